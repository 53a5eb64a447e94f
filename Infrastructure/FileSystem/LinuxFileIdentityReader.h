#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"

#include <string>

namespace LQBatchRename::Infrastructure {

// The identity reader on Linux. Stateless and cache-free; any thread may use it.
//
// One read opens the object once and takes every value from that descriptor: statx (type,
// inode, birth time, device), fstatfs (file-system type and fsid) and, for a regular file or
// folder that may be read, the inode generation (FS_IOC_GETVERSION, where the file system
// answers). Anything else is opened with O_PATH|O_NOFOLLOW and never touched.
// Each token is the SHA-256 of a fixed text rendering of those values:
//   volume:     file-system type + fsid (+ the device number only when the fsid is zero, as on
//               some memory file systems), so it survives remounts and reboots;
//   resource:   volume rendering + inode number + birth time + inode generation;
//   generation: inode number + birth time + inode generation.
// Never ctime or mtime: changing times or attributes does not change an identity.
class LinuxFileIdentityReader final : public FileIdentityReading {
public:
    LinuxFileIdentityReader() = default;

    StableFileIdentity identity(const std::string& path) const override;
    StableFileIdentity identityAt(int directoryFD, const std::string& name) const override;
};

} // namespace LQBatchRename::Infrastructure
