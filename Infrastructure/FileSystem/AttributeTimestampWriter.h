#pragma once

#include "Infrastructure/FileSystem/AttributeTimestampWriting.h"
#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"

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
//   - modification or access time: the folder that holds the item is opened and held for the
//     write (HeldFolder.h: one component at a time, never through a symbolic link); the item's
//     name in that folder must still be the authorized item (same resource as
//     `resource.identity`), else the write is refused (staleSource) without a call; then one
//     utimensat(folder, name, {atime, mtime}, AT_SYMLINK_NOFOLLOW) with the target to the
//     nanosecond and UTIME_OMIT for the other time, which the kernel then leaves exactly as it is
//     (no read-modify-write race). A folder on the path swapped for a link or for another folder
//     after it was opened changes nothing outside the held folder, and a symbolic link is never
//     followed.
// A failed open, identity reading or call throws AttributeClassifiedWriteError: the
// classification of its errno, the POSIX domain, the errno and its label.
class LinuxAttributeTimestampWriter final : public AttributeTimestampWriting {
public:
    // `calls` opens the folder and makes the utimensat call (tests inject failures there);
    // `identityReader` compares the entry with the authorized item (LinuxFileIdentityReader when
    // absent).
    explicit LinuxAttributeTimestampWriter(FileSystemCalling& calls = LinuxFileSystemCalls::shared(),
                                           std::shared_ptr<const FileIdentityReading> identityReader = nullptr);

    void write(const AttributeTimestampMutation& mutation, const AuthorizedFileResource& resource) const override;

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
