#pragma once

#include <cerrno>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {

// The system calls through which the verified copy, the content digests, tree removal and the
// operation families' planners, effects and undo reach the disk. Every call keeps the system's own contract: -1 (or a negative count) with errno set
// on failure. Names are single path components relative to an open folder descriptor; nothing
// here resolves a path or follows a symbolic link unless the caller asks for it in `flags`.
//
// Tests wrap the Linux calls in a fake that fails the N-th call, to prove that no failure at
// any point loses or overwrites a file.
class FileSystemCalling {
public:
    virtual ~FileSystemCalling() = default;

    // openat(2). Absolute paths are accepted with `directoryFD` AT_FDCWD.
    virtual int openAt(int directoryFD, const char* name, int flags, mode_t mode) = 0;
    virtual int close(int fd) = 0;
    // An O_PATH descriptor of the folder at the absolute, standardized `path`, resolved in one call
    // without following any symbolic link on the way (openat2 with RESOLVE_NO_SYMLINKS); a link
    // anywhere on the path fails ENOTDIR, as a walk one component at a time with O_NOFOLLOW does.
    // -1 with ENOSYS where the calls cannot resolve a path in one step: the caller then walks.
    virtual int openFolderWithoutLinks(const char* path) {
        (void)path;
        errno = ENOSYS;
        return -1;
    }
    // fstatat(2); `name` "" with AT_EMPTY_PATH stats the descriptor itself.
    virtual int statAt(int directoryFD, const char* name, struct stat* out, int flags) = 0;
    virtual int makeDirectoryAt(int directoryFD, const char* name, mode_t mode) = 0;
    virtual int symlinkAt(const char* linkTarget, int directoryFD, const char* name) = 0;
    virtual ssize_t readLinkAt(int directoryFD, const char* name, char* buffer, std::size_t size) = 0;
    // renameat2(2); never replaced by rename(2) where the flags are refused.
    virtual int renameAt2(int fromDirectoryFD, const char* fromName, int toDirectoryFD, const char* toName,
                          unsigned flags) = 0;
    virtual int unlinkAt(int directoryFD, const char* name, int flags) = 0;
    // The names in the open folder `directoryFD` (without "." and ".."), in the order the file
    // system gives them. Reads through a duplicate, so `directoryFD` stays usable. 0 or -1.
    virtual int listDirectory(int directoryFD, std::vector<std::string>& names) = 0;
    // The mount the open `fd` lies on (statx STATX_MNT_ID; the device number where the kernel
    // has no mount identifiers): two objects with different values are on different mounts,
    // bind mounts of one file system included. 0 or -1.
    virtual int mountIdentity(int fd, std::uint64_t* out) = 0;

    virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
    virtual ssize_t write(int fd, const void* buffer, std::size_t size) = 0;
    // pwrite(2): up to `size` bytes at `offset`, the file position untouched.
    virtual ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) = 0;
    // fdatasync(2).
    virtual int syncData(int fd) = 0;
    // ftruncate(2).
    virtual int truncate(int fd, off_t length) = 0;
    // ioctl(FICLONE): share the whole of `sourceFD`'s data with `targetFD`.
    virtual int cloneFile(int targetFD, int sourceFD) = 0;
    virtual ssize_t copyFileRange(int sourceFD, off_t* sourceOffset, int targetFD, off_t* targetOffset,
                                  std::size_t size) = 0;
    virtual int fsync(int fd) = 0;

    virtual int changeMode(int fd, mode_t mode) = 0;
    // fchownat(2); `name` "" with AT_EMPTY_PATH for a descriptor.
    virtual int changeOwnerAt(int directoryFD, const char* name, uid_t owner, gid_t group, int flags) = 0;
    // utimensat(2); a null `name` sets the times of `directoryFD` itself (futimens).
    virtual int setTimesAt(int directoryFD, const char* name, const struct timespec times[2], int flags) = 0;
    // flistxattr(2) into `names` (NUL-separated); fgetxattr(2) and fsetxattr(2).
    virtual int listAttributes(int fd, std::string& names) = 0;
    virtual int getAttribute(int fd, const char* name, std::string& value) = 0;
    virtual int setAttribute(int fd, const char* name, const std::string& value) = 0;

    // statx(2): the fields of `mask` the file system gives (`out->stx_mask` says which).
    // -1 with ENOSYS where the calls have no statx.
    virtual int statxAt(int directoryFD, const char* name, int flags, unsigned mask, struct statx* out) {
        (void)directoryFD, (void)name, (void)flags, (void)mask, (void)out;
        errno = ENOSYS;
        return -1;
    }
    // fcntl(2) F_GETFL then F_SETFL without O_NONBLOCK: reads of `fd` block again.
    virtual int clearNonBlocking(int fd) {
        (void)fd;
        errno = ENOSYS;
        return -1;
    }
    // pread(2): up to `size` bytes of `fd` from `offset`, the file position untouched.
    virtual ssize_t readAt(int fd, void* buffer, std::size_t size, off_t offset) {
        (void)fd, (void)buffer, (void)size, (void)offset;
        errno = ENOSYS;
        return -1;
    }
    // realpath(3): the absolute path with every symbolic link and "." and ".." resolved, into
    // `out`. -1 with errno when a component is missing or cannot be read.
    virtual int resolvePath(const char* path, std::string& out) {
        (void)path, (void)out;
        errno = ENOSYS;
        return -1;
    }
};

// The calls themselves.
class LinuxFileSystemCalls final : public FileSystemCalling {
public:
    // One shared instance; it holds no state.
    static FileSystemCalling& shared();

    int openAt(int directoryFD, const char* name, int flags, mode_t mode) override;
    int openFolderWithoutLinks(const char* path) override;
    int close(int fd) override;
    int statAt(int directoryFD, const char* name, struct stat* out, int flags) override;
    int makeDirectoryAt(int directoryFD, const char* name, mode_t mode) override;
    int symlinkAt(const char* linkTarget, int directoryFD, const char* name) override;
    ssize_t readLinkAt(int directoryFD, const char* name, char* buffer, std::size_t size) override;
    int renameAt2(int fromDirectoryFD, const char* fromName, int toDirectoryFD, const char* toName,
                  unsigned flags) override;
    int unlinkAt(int directoryFD, const char* name, int flags) override;
    int listDirectory(int directoryFD, std::vector<std::string>& names) override;
    int mountIdentity(int fd, std::uint64_t* out) override;
    ssize_t read(int fd, void* buffer, std::size_t size) override;
    ssize_t write(int fd, const void* buffer, std::size_t size) override;
    ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) override;
    int syncData(int fd) override;
    int truncate(int fd, off_t length) override;
    int cloneFile(int targetFD, int sourceFD) override;
    ssize_t copyFileRange(int sourceFD, off_t* sourceOffset, int targetFD, off_t* targetOffset,
                          std::size_t size) override;
    int fsync(int fd) override;
    int changeMode(int fd, mode_t mode) override;
    int changeOwnerAt(int directoryFD, const char* name, uid_t owner, gid_t group, int flags) override;
    int setTimesAt(int directoryFD, const char* name, const struct timespec times[2], int flags) override;
    int listAttributes(int fd, std::string& names) override;
    int getAttribute(int fd, const char* name, std::string& value) override;
    int setAttribute(int fd, const char* name, const std::string& value) override;
    int statxAt(int directoryFD, const char* name, int flags, unsigned mask, struct statx* out) override;
    int clearNonBlocking(int fd) override;
    ssize_t readAt(int fd, void* buffer, std::size_t size, off_t offset) override;
    int resolvePath(const char* path, std::string& out) override;
};

// A descriptor owned by one scope and closed through the calls that opened it.
class ScopedDescriptor {
public:
    ScopedDescriptor() = default;
    ScopedDescriptor(FileSystemCalling& calls, int fd) : m_calls(&calls), m_fd(fd) {}
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    ScopedDescriptor(ScopedDescriptor&& other) noexcept : m_calls(other.m_calls), m_fd(other.m_fd) { other.m_fd = -1; }
    ScopedDescriptor& operator=(ScopedDescriptor&& other) noexcept;
    ~ScopedDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now; an error of closing is ignored (the data was synced before, where it matters).
    void reset();

private:
    FileSystemCalling* m_calls = nullptr;
    int m_fd = -1;
};

// Writes all of `bytes` to `fd` through `calls`, again after an interrupted or short write. False
// when a write fails (errno tells why) or writes nothing.
bool writeFully(FileSystemCalling& calls, int fd, std::string_view bytes);

} // namespace LQBatchRename::Infrastructure
