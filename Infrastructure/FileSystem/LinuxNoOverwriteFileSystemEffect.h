#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"
#include "Infrastructure/FileSystem/VolumeCapabilityProbing.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/Support/FileSystemCalling.h"

#include <cstdint>
#include <memory>
#include <string>

namespace LQBatchRename::Infrastructure {

// The no-overwrite move on Linux, every call of it through `calls` (the program's file-system
// port, so that a test can fail any of them). Opens both parent folders with O_DIRECTORY|O_NOFOLLOW and
// does everything relative to those descriptors: reads the source's identity, checks the target
// name, renames with renameat2(RENAME_NOREPLACE) — never rename(2), whatever the file system
// says — and reads the identity at the target. A symbolic link is never followed: a link as
// source is moved as the link, a link as a parent folder is refused.
//
// A case-only rename on a case-insensitive volume (the target name resolves to the source
// itself) is not "occupied": it goes through a hidden intermediate name in the same folder,
// each step again without replacing, and is undone when the second step is refused.
//
// Once the rename has landed, nothing later turns it into a failure: an unreadable identity at
// the target gives `postIdentityUnverifiable`, never a thrown error.
class LinuxNoOverwriteFileSystemEffect final : public NoOverwriteFileSystemEffecting {
public:
    // `calls` must outlive the effect. `caseProbe` is asked only when the target name resolves to
    // the source itself; absent, the Linux volume probe is used.
    LinuxNoOverwriteFileSystemEffect(FileSystemCalling& calls, std::shared_ptr<const FileIdentityReading> identityReader,
                                     BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                                     std::shared_ptr<const VolumeCapabilityProbing> caseProbe = nullptr);

    NoOverwriteMoveOutcome move(const NoOverwriteMoveRequest& request) const override;

    // By symbolic errno name: EPERM/EACCES "permission-denied"; ENOENT/ENOTDIR
    // "rename-path-missing"; EBUSY "rename-resource-busy"; EEXIST/ENOTEMPTY "target-occupied";
    // EXDEV "cross-volume-unsupported"; ENOSPC/EDQUOT "disk-full"; EROFS "read-only-volume";
    // EOPNOTSUPP/ENOSYS/EINVAL "capability-limited"; anything else "rename-io-failure".
    // (EINVAL that means "moved into itself" is told apart by move(), not here.)
    static std::string errorCode(std::int32_t errnoValue);
    static NoOverwriteMoveOutcome outcome(std::int32_t errnoValue);

private:
    // The target name resolves to the source itself and the volume folds case.
    bool isOwnNameInAnotherCase(const NoOverwriteMoveRequest& request, const StableFileIdentity& sourceIdentity,
                                int targetFolderFD, const std::string& targetName) const;

    FileSystemCalling* m_calls;
    std::shared_ptr<const FileIdentityReading> m_identityReader;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    std::shared_ptr<const VolumeCapabilityProbing> m_caseProbe;
};

} // namespace LQBatchRename::Infrastructure
