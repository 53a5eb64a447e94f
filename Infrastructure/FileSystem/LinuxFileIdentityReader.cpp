#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

#include "Infrastructure/FileSystem/UniqueFileDescriptor.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {


[[noreturn]] void throwErrno(int error, const char* what) {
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

// The object is opened once and every value is read from that descriptor, so they all describe
// one object even while its name changes hands. A regular file or folder is opened for reading
// (never through a link, never blocking), which lets it answer its inode generation; anything
// else, or an item that may not be read, is opened with O_PATH, which never touches the object.
StableFileIdentity readIdentity(int directoryFD, const char* name) {
    constexpr unsigned kMask = STATX_TYPE | STATX_INO | STATX_BTIME;
    struct statx sx {};
    if (::statx(directoryFD, name, AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) throwErrno(errno, "identity");

    int fd = -1;
    if (isFileOrFolder(sx)) {
        const int folder = (sx.stx_mode & S_IFMT) == S_IFDIR ? O_DIRECTORY : 0;
        fd = ::openat(directoryFD, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | folder);
    }
    const bool readable = fd >= 0;
    if (!readable) fd = ::openat(directoryFD, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throwErrno(errno, "identity");
    UniqueFileDescriptor guard(fd);

    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) throwErrno(errno, "identity");
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) throwErrno(errno, "identity");

    StableFileIdentity identity;
    identity.kind = kindOf(sx);

    // Volume: the file-system type and its fsid, which file systems on disks derive from their
    // UUID. Where the fsid is zero the device number stands in; such file systems do not outlive
    // their mount.
    unsigned fsid[2];
    static_assert(sizeof fsid == sizeof fs.f_fsid);
    __builtin_memcpy(fsid, &fs.f_fsid, sizeof fsid);
    char volume[96];
    if (fsid[0] == 0 && fsid[1] == 0) {
        std::snprintf(volume, sizeof volume, "linux-volume type=%llx fsid=0:0 dev=%u:%u",
                      static_cast<unsigned long long>(fs.f_type), sx.stx_dev_major, sx.stx_dev_minor);
    } else {
        std::snprintf(volume, sizeof volume, "linux-volume type=%llx fsid=%x:%x",
                      static_cast<unsigned long long>(fs.f_type), fsid[0], fsid[1]);
    }
    identity.volume = StableIdentityToken::hashing(volume);

    if ((sx.stx_mask & STATX_INO) == 0) return identity;

    // One incarnation of the inode: a number the file system may hand out again after a delete,
    // told apart by its birth time and inode generation where the file system keeps them.
    // The inode generation, where the file system keeps one.
    std::optional<std::uint32_t> generation;
    int inodeGeneration = 0;
    if (readable && isFileOrFolder(sx) && ::ioctl(fd, FS_IOC_GETVERSION, &inodeGeneration) == 0) {
        generation = static_cast<std::uint32_t>(inodeGeneration);
    }
    char incarnation[128];
    int length = std::snprintf(incarnation, sizeof incarnation, "ino=%llu",
                               static_cast<unsigned long long>(sx.stx_ino));
    if (sx.stx_mask & STATX_BTIME) {
        length += std::snprintf(incarnation + length, sizeof incarnation - length, " btime=%lld.%09u",
                                static_cast<long long>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec);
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

} // namespace

StableFileIdentity LinuxFileIdentityReader::identity(const std::string& path) const {
    if (path.find('\0') != std::string::npos) throwErrno(EINVAL, "identity");
    // A trailing "/" would make the kernel follow a symbolic link in the last component.
    std::string::size_type end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return readIdentity(AT_FDCWD, path.substr(0, end).c_str());
}

StableFileIdentity LinuxFileIdentityReader::identityAt(int directoryFD, const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        throwErrno(EINVAL, "identity");
    }
    return readIdentity(directoryFD, name.c_str());
}

} // namespace LQBatchRename::Infrastructure
