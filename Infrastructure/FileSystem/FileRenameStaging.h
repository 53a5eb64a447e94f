#pragma once

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/FileRenameExecutionPlan.h"
#include "Infrastructure/FileSystem/FileRenameExecutionResult.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// How a staging file is made: by moving the source into it, or by copying the source.
enum class FileRenameStagingOrigin { atomicMove, copy };

inline constexpr std::array kFileRenameStagingOriginRaw{
    std::pair{FileRenameStagingOrigin::atomicMove, std::string_view{"atomicMove"}},
    std::pair{FileRenameStagingOrigin::copy, std::string_view{"copy"}},
};

struct FileRenameStagingRequest {
    std::string itemID;
    AuthorizedFileResource source;
    StableFileIdentity expectedSourceIdentity;
    FileRenameStagingDescriptor staging;
    BatchRenameCore::DigestV1 expectedContentDigest;
    FileRenameStagingOrigin origin;
};

struct FileRenameStagingCommitRequest {
    std::string itemID;
    FileRenameStagingDescriptor staging;
    std::string targetURL;
    BatchRenameCore::DigestV1 expectedContentDigest;
    StableIdentityToken targetVolumeIdentity;

    friend bool operator==(const FileRenameStagingCommitRequest&, const FileRenameStagingCommitRequest&) = default;
};

struct FileRenameSourceRemovalRequest {
    AuthorizedFileResource source;
    StableFileIdentity expectedSourceIdentity;
};

// What an inspection of a staging or final file found there.
struct FileRenameArtifactSnapshot {
    std::string ownershipIdentity; // the ownership mark on the file ("" when it carries none)
    BatchRenameCore::DigestV1 contentDigest;
    StableFileIdentity fileIdentity;

    friend bool operator==(const FileRenameArtifactSnapshot&, const FileRenameArtifactSnapshot&) = default;
};

// Makes, inspects, commits and reclaims journal-owned staging files and removes sources. Every
// operation may throw an error of its own; the executor decides what an error means at each step.
class FileRenameStagingEffecting {
public:
    virtual ~FileRenameStagingEffecting() = default;

    // Makes the staging file from the source (moving or copying by `origin`), carrying the
    // ownership mark. Anything but `succeeded` leaves the caller not knowing what exists.
    virtual FileRenameEffectOutcome createStaging(const FileRenameStagingRequest& request) = 0;
    // What lies at the staging location; nothing when nothing lies there.
    virtual std::optional<FileRenameArtifactSnapshot> inspectStaging(const FileRenameStagingRequest& request) = 0;
    // Moves the staging file to the target without ever replacing anything.
    virtual FileRenameEffectOutcome commitStagingNoOverwrite(const FileRenameStagingCommitRequest& request) = 0;
    // What lies at the target; nothing when nothing lies there.
    virtual std::optional<FileRenameArtifactSnapshot> inspectFinal(const FileRenameStagingCommitRequest& request) = 0;
    // `succeeded`: nothing of the registered staging file remains at its location.
    virtual FileRenameEffectOutcome reclaimStaging(const FileRenameStagingRequest& request,
                                                   const BatchRenameCore::JournalCleanupAuthorizationV1& authorization) = 0;
    // `succeeded`: the source, still having the expected identity, was removed.
    virtual FileRenameEffectOutcome removeSource(const FileRenameSourceRemovalRequest& request) = 0;
};

// The journal side of staging: registration before creation, authorization before reclaim, and
// the record of the reclaim. Every call is durable before it returns, or throws.
class FileRenameJournalManaging {
public:
    virtual ~FileRenameJournalManaging() = default;

    virtual void fileRenameRegisterStaging(const BatchRenameCore::JournalOwnedArtifactV1& artifact,
                                           std::int64_t timestamp) = 0;
    virtual BatchRenameCore::JournalCleanupAuthorizationV1 fileRenameAuthorizeStagingReclaim(
        const std::string& artifactID, const BatchRenameCore::JournalArtifactEvidenceV1& evidence) = 0;
    virtual void fileRenameRecordStagingReclaimed(const BatchRenameCore::JournalCleanupAuthorizationV1& authorization,
                                                  std::int64_t timestamp) = 0;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileRenameStagingOrigin> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileRenameStagingOriginRaw;
};
