#pragma once

#include "Infrastructure/FileSystem/AttributeTimestampWriting.h"
#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"

namespace LQBatchRename::Infrastructure {

// The timestamp writer on Linux. Stateless; any thread may use it.
//
// In this order:
//   - a target whose nanoseconds lie outside 0...999,999,999 is refused (failed) without a call;
//   - an item whose grant resolved to a symbolic link is refused (unsupported) without a call;
//   - the creation (birth) time cannot be set on Linux: refused (unsupported) without a call,
//     never faked;
//   - modification or access time: one utimensat(AT_FDCWD, path, {atime, mtime},
//     AT_SYMLINK_NOFOLLOW) with the target to the nanosecond and UTIME_OMIT for the other time,
//     which the kernel then leaves exactly as it is (no read-modify-write race). Should the path
//     have become a symbolic link meanwhile, the link itself is changed, never its target.
// A failed call throws AttributeClassifiedWriteError: the classification of its errno, the POSIX
// domain, the errno and its label.
class LinuxAttributeTimestampWriter final : public AttributeTimestampWriting {
public:
    // `calls` makes the utimensat call (tests inject failures there).
    explicit LinuxAttributeTimestampWriter(FileSystemCalling& calls = LinuxFileSystemCalls::shared());

    void write(const AttributeTimestampMutation& mutation, const AuthorizedFileResource& resource) const override;

    // EPERM/EACCES permissionDenied; ENOENT/ESTALE/ENOTDIR staleSource (nothing of the item is at
    // its location any more); EROFS/EOPNOTSUPP unsupported; anything else failed.
    static AttributeTimestampWriteError::Case writeError(int posixErrno);
    // That classification with the POSIX domain, the errno and its label.
    static AttributeClassifiedWriteError classifiedWriteError(int posixErrno);

private:
    FileSystemCalling* m_calls;
};

} // namespace LQBatchRename::Infrastructure
