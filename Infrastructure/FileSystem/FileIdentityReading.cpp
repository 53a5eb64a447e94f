#include "Infrastructure/FileSystem/FileIdentityReading.h"

#include <cerrno>
#include <climits>
#include <system_error>

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>

namespace LQBatchRename::Infrastructure {

OpenedFileItem FileIdentityReading::openedIdentity(const std::string& path) const {
    OpenedFileItem opened;
    opened.identity = identity(path);
    return opened;
}

StableFileIdentity FileIdentityReading::identityAt(int directoryFD, const std::string& name) const {
    return identity("/proc/self/fd/" + std::to_string(directoryFD) + "/" + name);
}

StableFileIdentity FileIdentityReading::identityOfOpen(int fd) const {
    char path[PATH_MAX];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (length < 0) throw std::system_error(errno, std::system_category(), "identity");
    if (static_cast<std::size_t>(length) == sizeof path) throw std::system_error(ENAMETOOLONG, std::system_category(), "identity");
    return identity(std::string(path, static_cast<std::size_t>(length)));
}

StableFileIdentity FileIdentityReading::identityOfOpenWithStatus(int fd, const struct statx&) const {
    return identityOfOpen(fd);
}

StableFileIdentity FileIdentityReading::discoveredIdentity(const std::string& path, const DiscoveredEntryStatus&,
                                                          DiscoveredVolumeCache&) const {
    return identity(path);
}

DiscoveredEntryStatus DiscoveredEntryStatus::of(const struct statx& entry, const struct statfs& folder) {
    DiscoveredEntryStatus status;
    status.statMask = entry.stx_mask;
    status.mode = entry.stx_mode;
    status.inode = entry.stx_ino;
    status.mountID = entry.stx_mnt_id;
    status.birthSeconds = entry.stx_btime.tv_sec;
    status.birthNanoseconds = entry.stx_btime.tv_nsec;
    status.deviceMajor = entry.stx_dev_major;
    status.deviceMinor = entry.stx_dev_minor;
    status.isMountRoot =
        (entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 || (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    status.fileSystemType = static_cast<std::int64_t>(folder.f_type);
    static_assert(sizeof status.fileSystemID == sizeof folder.f_fsid);
    std::memcpy(status.fileSystemID, &folder.f_fsid, sizeof status.fileSystemID);
    return status;
}

} // namespace LQBatchRename::Infrastructure
