/*
 * Carries out the file system interface with Linux calls, and adds a descriptor owner and a write
 * loop on top of it. Many methods pass their arguments to one system call and return its result,
 * so failure is a negative result with errno set. Others combine calls or translate the result,
 * and save errno around clean-up so that the caller reads the first error. The owner and the write
 * loop go through the interface, not straight to the system.
 */
#include "Packages/Support/FileSystemCalling.h"

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace LQBatchRename::Infrastructure {

FileSystemCalling& LinuxFileSystemCalls::shared() {
    // Built on first use; the language makes this initialisation thread-safe.
    static LinuxFileSystemCalls calls;
    return calls;
}

int LinuxFileSystemCalls::openAt(int directoryFD, const char* name, int flags, mode_t mode) {
    // Added whatever the caller passed, so that a program started by exec does not inherit the
    // descriptor.
    return ::openat(directoryFD, name, flags | O_CLOEXEC, mode);
}

int LinuxFileSystemCalls::openFolderWithoutLinks(const char* path) {
    open_how how{};
    // O_PATH gives a descriptor that stands for the folder but cannot be read or synced;
    // listDirectory still works with it because it reopens ".".
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW covers just the last component; these flags refuse a link anywhere in the path.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    if (fd < 0) {
        // A refused link then looks to the caller like any other component that is not a folder.
        if (errno == ELOOP) errno = ENOTDIR;
        return -1;
    }
    return static_cast<int>(fd);
}

int LinuxFileSystemCalls::close(int fd) { return ::close(fd); }

int LinuxFileSystemCalls::statAt(int directoryFD, const char* name, struct stat* out, int flags) {
    return ::fstatat(directoryFD, name, out, flags);
}

int LinuxFileSystemCalls::makeDirectoryAt(int directoryFD, const char* name, mode_t mode) {
    return ::mkdirat(directoryFD, name, mode);
}

int LinuxFileSystemCalls::symlinkAt(const char* linkTarget, int directoryFD, const char* name) {
    return ::symlinkat(linkTarget, directoryFD, name);
}

ssize_t LinuxFileSystemCalls::readLinkAt(int directoryFD, const char* name, char* buffer, std::size_t size) {
    return ::readlinkat(directoryFD, name, buffer, size);
}

int LinuxFileSystemCalls::renameAt2(int fromDirectoryFD, const char* fromName, int toDirectoryFD, const char* toName,
                                    unsigned flags) {
    return ::renameat2(fromDirectoryFD, fromName, toDirectoryFD, toName, flags);
}

int LinuxFileSystemCalls::unlinkAt(int directoryFD, const char* name, int flags) {
    return ::unlinkat(directoryFD, name, flags);
}

int LinuxFileSystemCalls::listDirectory(int directoryFD, std::vector<std::string>& names) {
    names.clear();
    // fdopendir takes over the descriptor it is given, and its reading position is shared with
    // every duplicate; reopening "." gives an independent one.
    int fd = ::openat(directoryFD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // A failed fdopendir has not taken the descriptor over, so it is closed here; after
        // success closedir does that.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    int status = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // clearing it before each call tells the two apart. After an error, the names read so far
        // stay in the list.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) status = -1;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    int saved = errno;
    ::closedir(dir);
    errno = saved;
    return status;
}

int LinuxFileSystemCalls::mountIdentity(int fd, std::uint64_t* out) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return -1;
    // The kernel sets this bit only when it filled in the identifier. Without it, device 8:1 gives
    // 0x8000000800000001: the top bit, 8 in the upper half and 1 in the lower.
    if ((sx.stx_mask & STATX_MNT_ID) != 0) {
        *out = sx.stx_mnt_id;
    } else {
        // Without mount identifiers another file system is still told by its device; the top bit
        // keeps the two kinds of value apart.
        *out = (std::uint64_t{1} << 63) | (std::uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    }
    return 0;
}

ssize_t LinuxFileSystemCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

ssize_t LinuxFileSystemCalls::readAt(int fd, void* buffer, std::size_t size, off_t offset) {
    return ::pread(fd, buffer, size, offset);
}

ssize_t LinuxFileSystemCalls::write(int fd, const void* buffer, std::size_t size) {
    return ::write(fd, buffer, size);
}

ssize_t LinuxFileSystemCalls::writeAt(int fd, const void* buffer, std::size_t size, off_t offset) {
    return ::pwrite(fd, buffer, size, offset);
}

int LinuxFileSystemCalls::syncData(int fd) { return ::fdatasync(fd); }

int LinuxFileSystemCalls::truncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int LinuxFileSystemCalls::cloneFile(int targetFD, int sourceFD) { return ::ioctl(targetFD, FICLONE, sourceFD); }

ssize_t LinuxFileSystemCalls::copyFileRange(int sourceFD, off_t* sourceOffset, int targetFD, off_t* targetOffset,
                                            std::size_t size) {
    // A non-null offset is used and advanced in place of the descriptor's own position. Fewer
    // bytes than asked may be copied, so the result has to be checked.
    return ::copy_file_range(sourceFD, sourceOffset, targetFD, targetOffset, size, 0);
}

int LinuxFileSystemCalls::fsync(int fd) { return ::fsync(fd); }

int LinuxFileSystemCalls::changeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int LinuxFileSystemCalls::changeOwnerAt(int directoryFD, const char* name, uid_t owner, gid_t group, int flags) {
    return ::fchownat(directoryFD, name, owner, group, flags);
}

int LinuxFileSystemCalls::setTimesAt(int directoryFD, const char* name, const struct timespec times[2], int flags) {
    // Without a name the times go to the descriptor itself, and `flags` plays no part.
    if (name == nullptr) return ::futimens(directoryFD, times);
    return ::utimensat(directoryFD, name, times, flags);
}

int LinuxFileSystemCalls::listAttributes(int fd, std::string& names) {
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return -1;
        // The names come back to back, each ended by a NUL: "user.a" and "user.b" take 7 + 7 = 14
        // bytes.
        names.assign(static_cast<std::size_t>(size), '\0');
        if (size == 0) return 0;
        ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return -1; // grew in between: ask again
    }
}

int LinuxFileSystemCalls::getAttribute(int fd, const char* name, std::string& value) {
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return -1;
        value.assign(static_cast<std::size_t>(size), '\0');
        // An empty value is a success. It must return here, since a call with size 0 would only
        // ask for the length again.
        if (size == 0) return 0;
        ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return -1;
    }
}

int LinuxFileSystemCalls::setAttribute(int fd, const char* name, const std::string& value) {
    return ::fsetxattr(fd, name, value.data(), value.size(), 0);
}

int LinuxFileSystemCalls::statxAt(int directoryFD, const char* name, int flags, unsigned mask, struct statx* out) {
    return ::statx(directoryFD, name, flags, mask, out);
}

int LinuxFileSystemCalls::clearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    // F_SETFL replaces the status flags as a set, so the others are read first and passed back.
    return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int LinuxFileSystemCalls::resolvePath(const char* path, std::string& out) {
    // Given no buffer, realpath allocates the result with malloc, so free releases it. On failure
    // `out` keeps its old value.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
    if (!resolved) return -1;
    out = resolved.get();
    return 0;
}

ScopedDescriptor& ScopedDescriptor::operator=(ScopedDescriptor&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor held so far before taking the other's. Without the self-assignment
        // check, this would close the very one to be kept.
        reset();
        m_calls = other.m_calls;
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void ScopedDescriptor::reset() {
    if (m_fd >= 0 && m_calls != nullptr) {
        // Keeps an earlier error readable when a descriptor is let go on a failure path.
        int saved = errno;
        m_calls->close(m_fd);
        errno = saved;
    }
    m_fd = -1;
}

bool writeFully(FileSystemCalling& calls, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // One call may take only part: if 4 of 10 bytes are written, the next pass offers the last
        // 6. After a failure, the earlier parts stay in the file.
        const ssize_t written = calls.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            // No progress and no errno: without this the loop could run forever.
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace LQBatchRename::Infrastructure
