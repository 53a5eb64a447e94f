#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

#include "Infrastructure/FileSystem/LinuxFileSystemUUID.h"
#include "Infrastructure/FileSystem/UniqueFileDescriptor.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {


[[noreturn]] void linuxFileIdentityReaderThrowErrno(int error, const char* what) {
    throw std::system_error(error, std::system_category(), what);
}

FileObjectKind kindOf(const struct statx& sx) {
    if ((sx.stx_mask & STATX_TYPE) == 0) return FileObjectKind::unknown;
    switch (sx.stx_mode & S_IFMT) {
    case S_IFLNK: return FileObjectKind::symbolicLink;
    case S_IFREG: return FileObjectKind::file;
    case S_IFDIR: return FileObjectKind::directory;
    default: return FileObjectKind::other;
    }
}

bool isFileOrFolder(const struct statx& sx) {
    const unsigned type = sx.stx_mode & S_IFMT;
    return (sx.stx_mask & STATX_TYPE) != 0 && (type == S_IFREG || type == S_IFDIR);
}

// The kernel's rendering of a device number where a file system reports it as its fsid
// (huge_encode_dev).
std::uint64_t encodedDevice(unsigned major, unsigned minor) {
    return (minor & 0xffULL) | (static_cast<std::uint64_t>(major) << 8) | (static_cast<std::uint64_t>(minor & ~0xffU) << 12);
}

// blkid's name for the file systems whose fsid is their device number, so that their UUID can be
// read in its place.
std::string_view blkidTypeName(unsigned long long fileSystemType) {
    switch (fileSystemType) {
    case 0x58465342: return "xfs";
    case 0x4d44: return "vfat";
    case 0x2011bab0: return "exfat";
    case 0xf2f52010: return "f2fs";
    case 0x482b: return "hfsplus";
    default: return {};
    }
}

// What the object's file handle says of its inode generation.
struct HandleGeneration {
    enum class Outcome { generation, noGeneration, otherInode, unreadable } outcome = Outcome::unreadable;
    std::uint32_t generation = 0;
    int mountID = 0;
};

// The inode generation, taken from the object's file handle so that it does not depend on who may
// open the object. Only handle layouts that start with the inode number are read, and only when
// that number is the object's: 32-bit inode + generation (FILEID_INO32_GEN: ext2/3/4 and file
// systems using the generic encoding), XFS's 64-bit inode + generation, and btrfs's object id +
// root id + generation. The generation is the value FS_IOC_GETVERSION answers on these file
// systems. `name` and `flags` as name_to_handle_at takes them (never following a link).
HandleGeneration handleGeneration(int directoryFD, const char* name, int flags, std::uint64_t inode) {
    HandleGeneration answer;
    alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<struct file_handle*>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    if (::name_to_handle_at(directoryFD, name, handle, &answer.mountID, flags) != 0) return answer;
    const unsigned char* bytes = handle->f_handle;
    const auto u32 = [bytes](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, bytes + at, sizeof value);
        return value;
    };
    const auto u64 = [bytes](std::size_t at) {
        std::uint64_t value;
        std::memcpy(&value, bytes + at, sizeof value);
        return value;
    };
    constexpr int kIno32Generation = 0x01;
    constexpr int kXfsIno64Generation = 0x81;
    constexpr int kBtrfsWithoutParent = 0x4d;
    // The inode number the handle names, as wide as the layout keeps it, and its generation.
    std::optional<std::uint64_t> handleInode;
    std::uint64_t expectedInode = inode;
    std::uint32_t generation = 0;
    switch (handle->handle_type) {
    case kIno32Generation:
        if (handle->handle_bytes == 8) {
            handleInode = u32(0);
            expectedInode = static_cast<std::uint32_t>(inode);
            generation = u32(4);
        }
        break;
    case kXfsIno64Generation:
        if (handle->handle_bytes == 12) {
            handleInode = u64(0);
            generation = u32(8);
        }
        break;
    case kBtrfsWithoutParent:
        if (handle->handle_bytes == 20) {
            handleInode = u64(0);
            generation = u32(16);
        }
        break;
    default: break;
    }
    if (!handleInode) {
        answer.outcome = HandleGeneration::Outcome::noGeneration;
    } else if (*handleInode != expectedInode) {
        answer.outcome = HandleGeneration::Outcome::otherInode;
    } else {
        answer.outcome = HandleGeneration::Outcome::generation;
        answer.generation = generation;
    }
    return answer;
}

std::optional<std::uint32_t> handleGeneration(int fd, std::uint64_t inode) {
    const HandleGeneration read = handleGeneration(fd, "", AT_EMPTY_PATH, inode);
    if (read.outcome != HandleGeneration::Outcome::generation) return std::nullopt;
    return read.generation;
}

// The rendering of the volume an object lies on: its file system's type and fsid, the object's
// device number. Where the fsid is the device number (XFS, FAT, ...) or zero, it would change when
// the same volume appears on another device, so the file system's UUID stands in for it where it
// can be read; else the device number does, as it always has (memory file systems do not outlive
// their mount anyway).
std::string volumeRendering(unsigned long long fileSystemType, const unsigned (&fsid)[2], unsigned deviceMajor,
                            unsigned deviceMinor, std::string_view udevDataFolder) {
    const std::uint64_t device = encodedDevice(deviceMajor, deviceMinor);
    const bool zeroFsid = fsid[0] == 0 && fsid[1] == 0;
    const bool deviceFsid = fsid[0] == static_cast<std::uint32_t>(device) && fsid[1] == (device >> 32);
    std::optional<std::string> uuid;
    if (zeroFsid || deviceFsid) {
        uuid = fileSystemUUIDOnDevice(deviceMajor, deviceMinor, blkidTypeName(fileSystemType), udevDataFolder);
    }
    char volume[160];
    if (uuid) {
        std::snprintf(volume, sizeof volume, "linux-volume type=%llx uuid=%s", fileSystemType, uuid->c_str());
    } else if (zeroFsid) {
        std::snprintf(volume, sizeof volume, "linux-volume type=%llx fsid=0:0 dev=%u:%u", fileSystemType, deviceMajor,
                      deviceMinor);
    } else {
        std::snprintf(volume, sizeof volume, "linux-volume type=%llx fsid=%x:%x", fileSystemType, fsid[0], fsid[1]);
    }
    return volume;
}

// The identity from the values read: the volume's rendering and token, then, where the inode is
// known, one incarnation of it: a number the file system may hand out again after a delete, told
// apart by its birth time and inode generation where the file system keeps them.
StableFileIdentity composedIdentity(FileObjectKind kind, const std::string& volume, StableIdentityToken volumeToken,
                                    std::optional<std::uint64_t> inode,
                                    std::optional<std::pair<long long, unsigned>> birthTime,
                                    std::optional<std::uint32_t> generation) {
    StableFileIdentity identity;
    identity.kind = kind;
    identity.volume = std::move(volumeToken);
    if (!inode) return identity;

    char incarnation[128];
    int length = std::snprintf(incarnation, sizeof incarnation, "ino=%llu", static_cast<unsigned long long>(*inode));
    if (birthTime) {
        length += std::snprintf(incarnation + length, sizeof incarnation - length, " btime=%lld.%09u",
                                birthTime->first, birthTime->second);
    } else {
        length += std::snprintf(incarnation + length, sizeof incarnation - length, " btime=none");
    }
    if (generation) {
        std::snprintf(incarnation + length, sizeof incarnation - length, " gen=%u", *generation);
    } else {
        std::snprintf(incarnation + length, sizeof incarnation - length, " gen=none");
    }
    identity.resource = StableIdentityToken::hashing(std::string("linux-resource ") + volume + " " + incarnation);
    identity.generation = StableIdentityToken::hashing(std::string("linux-generation ") + incarnation);
    return identity;
}

// Every value is read from one descriptor of the object, so they all describe one object even
// while its name changes hands; none of them depends on the object's permission bits.
// `sx` is the status of `fd` itself, type, inode and birth time asked for.
StableFileIdentity readOpenIdentity(int fd, const struct statx& sx, std::string_view udevDataFolder) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) linuxFileIdentityReaderThrowErrno(errno, "identity");

    unsigned fsid[2];
    static_assert(sizeof fsid == sizeof fs.f_fsid);
    std::memcpy(fsid, &fs.f_fsid, sizeof fsid);
    const std::string volume = volumeRendering(static_cast<unsigned long long>(fs.f_type), fsid, sx.stx_dev_major,
                                               sx.stx_dev_minor, udevDataFolder);
    std::optional<std::uint64_t> inode;
    std::optional<std::pair<long long, unsigned>> birthTime;
    std::optional<std::uint32_t> generation;
    if (sx.stx_mask & STATX_INO) {
        inode = sx.stx_ino;
        if (sx.stx_mask & STATX_BTIME) birthTime.emplace(static_cast<long long>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec);
        if (isFileOrFolder(sx)) generation = handleGeneration(fd, sx.stx_ino);
    }
    return composedIdentity(kindOf(sx), volume, StableIdentityToken::hashing(volume), inode, birthTime, generation);
}

StableFileIdentity readOpenIdentity(int fd, std::string_view udevDataFolder) {
    constexpr unsigned kMask = STATX_TYPE | STATX_INO | STATX_BTIME;
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) linuxFileIdentityReaderThrowErrno(errno, "identity");
    return readOpenIdentity(fd, sx, udevDataFolder);
}

// The object is opened once, with O_PATH: never through a link, never touching the object.
OpenedFileItem readOpenedIdentity(int directoryFD, const char* name, std::string_view udevDataFolder) {
    const int fd = ::openat(directoryFD, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) linuxFileIdentityReaderThrowErrno(errno, "identity");
    OpenedFileItem opened;
    opened.descriptor = UniqueFileDescriptor(fd);
    constexpr unsigned kMask = STATX_TYPE | STATX_INO | STATX_BTIME;
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) linuxFileIdentityReaderThrowErrno(errno, "identity");
    opened.deviceMajor = sx.stx_dev_major;
    opened.deviceMinor = sx.stx_dev_minor;
    opened.inode = sx.stx_ino;
    opened.identity = readOpenIdentity(fd, sx, udevDataFolder);
    return opened;
}

StableFileIdentity readIdentity(int directoryFD, const char* name, std::string_view udevDataFolder) {
    return readOpenedIdentity(directoryFD, name, udevDataFolder).identity;
}

// The path as the kernel is given it: a trailing "/" would make it follow a symbolic link in the
// last component.
std::string withoutTrailingSlashes(const std::string& path) {
    if (path.find('\0') != std::string::npos) linuxFileIdentityReaderThrowErrno(EINVAL, "identity");
    std::string::size_type end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

} // namespace

StableFileIdentity LinuxFileIdentityReader::identity(const std::string& path) const {
    return readIdentity(AT_FDCWD, withoutTrailingSlashes(path).c_str(), m_udevDataFolder);
}

OpenedFileItem LinuxFileIdentityReader::openedIdentity(const std::string& path) const {
    return readOpenedIdentity(AT_FDCWD, withoutTrailingSlashes(path).c_str(), m_udevDataFolder);
}

StableFileIdentity LinuxFileIdentityReader::identityAt(int directoryFD, const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        linuxFileIdentityReaderThrowErrno(EINVAL, "identity");
    }
    return readIdentity(directoryFD, name.c_str(), m_udevDataFolder);
}

StableFileIdentity LinuxFileIdentityReader::identityOfOpen(int fd) const {
    if (fd < 0) linuxFileIdentityReaderThrowErrno(EBADF, "identity");
    return readOpenIdentity(fd, m_udevDataFolder);
}

StableFileIdentity LinuxFileIdentityReader::identityOfOpenWithStatus(int fd, const struct statx& status) const {
    if (fd < 0) linuxFileIdentityReaderThrowErrno(EBADF, "identity");
    return readOpenIdentity(fd, status, m_udevDataFolder);
}

StableFileIdentity LinuxFileIdentityReader::discoveredIdentity(const std::string& path,
                                                               const DiscoveredEntryStatus& status,
                                                               DiscoveredVolumeCache& volumes) const {
    // The folder's file system is the entry's only where the entry is no mount of its own.
    constexpr unsigned kNeeded = STATX_TYPE | STATX_INO | STATX_MNT_ID;
    if ((status.statMask & kNeeded) != kNeeded || status.isMountRoot || path.empty() || path.front() != '/' ||
        path.find('\0') != std::string::npos) {
        return identity(path);
    }
    struct statx sx {};
    sx.stx_mask = status.statMask;
    sx.stx_mode = status.mode;
    std::optional<std::uint32_t> generation;
    if (isFileOrFolder(sx)) {
        // The only value the walk did not read; the handle also tells whether the object at the
        // path is still the one the walk found, on the same mount.
        std::string::size_type end = path.size();
        while (end > 1 && path[end - 1] == '/') --end;
        const HandleGeneration read = handleGeneration(AT_FDCWD, path.substr(0, end).c_str(), 0, status.inode);
        const bool sameObject = (read.outcome == HandleGeneration::Outcome::generation ||
                                 read.outcome == HandleGeneration::Outcome::noGeneration) &&
                                static_cast<std::uint64_t>(read.mountID) == status.mountID;
        if (!sameObject) return identity(path);
        if (read.outcome == HandleGeneration::Outcome::generation) generation = read.generation;
    }

    const DiscoveredVolumeCache::Entry* volume = nullptr;
    for (const auto& entry : volumes.m_entries) {
        if (entry.fileSystemType == status.fileSystemType && entry.fileSystemID[0] == status.fileSystemID[0] &&
            entry.fileSystemID[1] == status.fileSystemID[1] && entry.deviceMajor == status.deviceMajor &&
            entry.deviceMinor == status.deviceMinor) {
            volume = &entry;
            break;
        }
    }
    if (volume == nullptr) {
        DiscoveredVolumeCache::Entry entry;
        entry.fileSystemType = status.fileSystemType;
        entry.fileSystemID[0] = status.fileSystemID[0];
        entry.fileSystemID[1] = status.fileSystemID[1];
        entry.deviceMajor = status.deviceMajor;
        entry.deviceMinor = status.deviceMinor;
        const unsigned fsid[2] = {status.fileSystemID[0], status.fileSystemID[1]};
        entry.rendering = volumeRendering(static_cast<unsigned long long>(status.fileSystemType), fsid,
                                          status.deviceMajor, status.deviceMinor, m_udevDataFolder);
        entry.token = StableIdentityToken::hashing(entry.rendering);
        volumes.m_entries.push_back(std::move(entry));
        volume = &volumes.m_entries.back();
    }
    std::optional<std::pair<long long, unsigned>> birthTime;
    if (status.statMask & STATX_BTIME) birthTime.emplace(static_cast<long long>(status.birthSeconds), status.birthNanoseconds);
    return composedIdentity(kindOf(sx), volume->rendering, *volume->token, status.inode, birthTime, generation);
}

} // namespace LQBatchRename::Infrastructure
