#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/LinuxFileSystemUUID.h"

#include <string>
#include <utility>

namespace LQBatchRename::Infrastructure {

// The identity reader on Linux. Keeps no state beyond its configuration and caches nothing; any
// thread may use it.
//
// One read opens the object once with O_PATH|O_NOFOLLOW (the object itself is never touched) and
// takes every value from that descriptor: statx (type, inode, birth time, device), fstatfs
// (file-system type and fsid) and, for a regular file or folder, the inode generation from its file
// handle (name_to_handle_at, where the file system hands out one that carries it). Nothing read
// depends on the object's permission bits.
// Each token is the SHA-256 of a fixed text rendering of those values:
//   volume:     file-system type + fsid, so it survives remounts and reboots. Where the fsid is the
//               device number (XFS, FAT, ...) or zero, the file system's UUID (see
//               LinuxFileSystemUUID.h) stands in where it can be read, so the volume keeps its token
//               on another device; without it, the device number;
//   resource:   volume rendering + inode number + birth time + inode generation;
//   generation: inode number + birth time + inode generation.
// Never ctime or mtime: changing times or attributes does not change an identity.
class LinuxFileIdentityReader final : public FileIdentityReading {
public:
    LinuxFileIdentityReader() = default;
    // Reads udev's device records from `udevDataFolder` instead of kUdevDataFolder.
    explicit LinuxFileIdentityReader(std::string udevDataFolder) : m_udevDataFolder(std::move(udevDataFolder)) {}

    StableFileIdentity identity(const std::string& path) const override;
    // The same reading, its O_PATH descriptor kept open.
    OpenedFileItem openedIdentity(const std::string& path) const override;
    StableFileIdentity identityAt(int directoryFD, const std::string& name) const override;
    // Reads the values from `fd` itself (the same reading, without opening anything).
    StableFileIdentity identityOfOpen(int fd) const override;
    // The same reading, with the type, inode, device and birth time taken from `status`.
    StableFileIdentity identityOfOpenWithStatus(int fd, const struct statx& status) const override;
    // Takes the walk's values; reads the inode generation through the path's file handle, which
    // also shows that the path still names the object the walk found on the same mount. Reads
    // everything afresh (identity()) where it does not, where the entry is a mount of its own, or
    // where the walk lacks a value. Each volume is rendered once per cache.
    StableFileIdentity discoveredIdentity(const std::string& path, const DiscoveredEntryStatus& status,
                                          DiscoveredVolumeCache& volumes) const override;

private:
    std::string m_udevDataFolder{kUdevDataFolder};
};

} // namespace LQBatchRename::Infrastructure
