#pragma once

#include "Infrastructure/FileSystem/FileRenameStaging.h"

#include <cstdint>
#include <optional>
#include <string>

namespace LQBatchRename {

// The staging ports of the file rename executor as this system fills them: staged and
// cross-volume renames are not carried out, so every staging effect answers `capabilityLimited`
// (or finds nothing) without touching the disk, and every journal call refuses with
// BatchExecutionErrorV1::unsupportedOperation("staged-file-rename"). Only direct renames (no-op,
// same-volume atomic) ever change the file system. Stateless; any thread may call them.
class FailClosedFileRenameStagingEffectV1 final : public Infrastructure::FileRenameStagingEffecting {
public:
    Infrastructure::FileRenameEffectOutcome createStaging(const Infrastructure::FileRenameStagingRequest&) override;
    std::optional<Infrastructure::FileRenameArtifactSnapshot>
    inspectStaging(const Infrastructure::FileRenameStagingRequest&) override;
    Infrastructure::FileRenameEffectOutcome
    commitStagingNoOverwrite(const Infrastructure::FileRenameStagingCommitRequest&) override;
    std::optional<Infrastructure::FileRenameArtifactSnapshot>
    inspectFinal(const Infrastructure::FileRenameStagingCommitRequest&) override;
    Infrastructure::FileRenameEffectOutcome
    reclaimStaging(const Infrastructure::FileRenameStagingRequest&,
                   const BatchRenameCore::JournalCleanupAuthorizationV1&) override;
    Infrastructure::FileRenameEffectOutcome
    removeSource(const Infrastructure::FileRenameSourceRemovalRequest&) override;
};

class FailClosedFileRenameStagingJournalV1 final : public Infrastructure::FileRenameJournalManaging {
public:
    static constexpr const char* refusedOperation = "staged-file-rename";

    void fileRenameRegisterStaging(const BatchRenameCore::JournalOwnedArtifactV1&, std::int64_t) override;
    BatchRenameCore::JournalCleanupAuthorizationV1
    fileRenameAuthorizeStagingReclaim(const std::string&, const BatchRenameCore::JournalArtifactEvidenceV1&) override;
    void fileRenameRecordStagingReclaimed(const BatchRenameCore::JournalCleanupAuthorizationV1&,
                                          std::int64_t) override;
};

} // namespace LQBatchRename
