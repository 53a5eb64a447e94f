#pragma once

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Execution/AttributeTimestampWriting.h"
#include "Packages/Support/FileSystemCalling.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

class FileIdentityReading;

// The timestamp writer on Linux. Stateless; any thread may use it.
//
// In this order:
//   - a target whose nanoseconds lie outside 0...999,999,999 is refused (failed) without a call;
//   - an item whose grant resolved to a symbolic link is refused (unsupported) without a call;
//   - the creation (birth) time cannot be set on Linux: refused (unsupported) without a call,
//     never faked;
//   - modification or access time: the item must be held (AttributeHeldItem.h). When this call
//     is the first of the pass, it opens the folder that holds the item (one component at a time,
//     never through a symbolic link) and the item in it, and reads the item's identity; otherwise
//     it checks with one status reading that the item's path still leads to the held item (its
//     last component not followed; another object there: staleSource without a call). The held
//     item must be the authorized item (same resource as `resource.identity`); anything else is
//     refused (staleSource) without a call. Then one utimensat(item, "", {atime, mtime},
//     AT_EMPTY_PATH|AT_SYMLINK_NOFOLLOW) on the held O_PATH descriptor with the target to the
//     nanosecond and UTIME_OMIT for the other time, which the kernel then leaves exactly as it is
//     (no read-modify-write race). The call reaches the held item whatever its path leads to by
//     then: a folder on the path swapped for a link or for another folder, or another object put
//     at the item's name, after the check changes nothing else, and a symbolic link is never
//     followed.
// A failed open, status or identity reading or call throws AttributeClassifiedWriteError: the
// classification of its errno, the POSIX domain, the errno and its label (a folder whose path now
// leads elsewhere: ESTALE).
class LinuxAttributeTimestampWriter final : public AttributeTimestampWriting {
public:
    // `calls` opens and checks the folder and the item and makes the utimensat call (tests inject
    // failures there); `identityReader` reads the identity of an item this writer opens
    // (LinuxFileIdentityReader when absent).
    explicit LinuxAttributeTimestampWriter(FileSystemCalling& calls,
                                           std::shared_ptr<const FileIdentityReading> identityReader = nullptr);

    void write(const AttributeTimestampMutation& mutation, AttributeHeldItem& item) const override;

    // EPERM/EACCES permissionDenied; ENOENT/ESTALE/ENOTDIR staleSource (nothing of the item is at
    // its location any more); EROFS/EOPNOTSUPP unsupported; anything else failed.
    static AttributeTimestampWriteError::Case writeError(int posixErrno);
    // That classification with the POSIX domain, the errno and its label.
    static AttributeClassifiedWriteError classifiedWriteError(int posixErrno);

private:
    FileSystemCalling* m_calls;
    std::shared_ptr<const FileIdentityReading> m_identityReader;
};

} // namespace LQBatchRename::Infrastructure
