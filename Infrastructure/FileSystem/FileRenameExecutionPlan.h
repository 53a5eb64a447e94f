#pragma once

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// How one file rename reaches the disk.
enum class FileRenameTransferMode {
    noOp,                        // nothing changes on disk
    sameVolumeAtomic,            // one no-overwrite rename of the source to the target
    sameVolumeStaged,            // source -> journal-owned staging file beside the target -> target
    crossVolumeCopyVerifyCommit, // copy into such a staging file, verify, commit, then remove the source
};

inline constexpr std::array kFileRenameTransferModeRaw{
    std::pair{FileRenameTransferMode::noOp, std::string_view{"no-op"}},
    std::pair{FileRenameTransferMode::sameVolumeAtomic, std::string_view{"same-volume-atomic"}},
    std::pair{FileRenameTransferMode::sameVolumeStaged, std::string_view{"same-volume-staged"}},
    std::pair{FileRenameTransferMode::crossVolumeCopyVerifyCommit, std::string_view{"cross-volume-copy-verify-commit"}},
};

// A staging file that the operation journal owns: registered before it is created, reclaimed
// only under the journal's cleanup authorization.
struct FileRenameStagingDescriptor {
    std::string artifactID;        // the artifact's identifier in the journal
    std::string relativePath;      // the artifact's relative path as registered
    std::string url;               // absolute path of the staging file (in the target's folder)
    std::string ownershipIdentity; // the mark every inspection must report; the journal's captured identity

    friend bool operator==(const FileRenameStagingDescriptor&, const FileRenameStagingDescriptor&) = default;
};

// Everything the executor needs to carry out one planned rename. Immutable once built; no
// equality and no encoded form.
struct FileRenameExecutionPlan {
    std::string itemID;
    std::optional<BatchRenameCore::UUID> requestID; // absent from the planner
    AuthorizedFileResource source;
    std::string targetURL;                          // absolute path: parent folder and new name
    StableFileIdentity expectedSourceIdentity;      // what the source must still be when it is moved or removed
    StableIdentityToken targetVolumeIdentity;       // where the staged and final file must lie
    BatchRenameCore::DigestV1 expectedContentDigest;
    FileRenameTransferMode transferMode;
    std::optional<FileRenameStagingDescriptor> staging; // present exactly for the two staged modes
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileRenameTransferMode> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileRenameTransferModeRaw;
};
