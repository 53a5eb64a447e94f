#include "Infrastructure/FileSystem/FileTreeRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace LQBatchRename::Infrastructure::FileTreeRemoval {

namespace {

[[noreturn]] void throwErrno(int value, const char* operation) {
    throw std::system_error(value, std::system_category(), operation);
}

std::uint64_t mountOf(FileSystemCalling& calls, int fd) {
    std::uint64_t mount = 0;
    if (calls.mountIdentity(fd, &mount) != 0) throwErrno(errno, "statx");
    return mount;
}

// Removes `name` of the open folder `directoryFD`, which lies on `mount`.
void removeOnMount(FileSystemCalling& calls, int directoryFD, const std::string& name, std::uint64_t mount) {
    struct stat st {};
    if (calls.statAt(directoryFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throwErrno(errno, "fstatat");
    }
    if (S_ISDIR(st.st_mode)) {
        int fd = calls.openAt(directoryFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (fd < 0) throwErrno(errno, "openat");
        ScopedDescriptor folder(calls, fd);
        // Another file system (or a bind mount) mounted here belongs to someone else: nothing of
        // it is changed or removed.
        if (mountOf(calls, folder.get()) != mount) throwErrno(EXDEV, "mount point");
        if ((st.st_mode & S_IRWXU) != S_IRWXU) {
            if (calls.changeMode(folder.get(), (st.st_mode & 07777) | S_IRWXU) != 0) throwErrno(errno, "fchmod");
        }
        std::vector<std::string> names;
        if (calls.listDirectory(folder.get(), names) != 0) throwErrno(errno, "readdir");
        for (const std::string& child : names) removeOnMount(calls, folder.get(), child, mount);
        folder.reset();
        if (calls.unlinkAt(directoryFD, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            throwErrno(errno, "unlinkat");
        }
        return;
    }
    if (calls.unlinkAt(directoryFD, name.c_str(), 0) != 0 && errno != ENOENT) throwErrno(errno, "unlinkat");
}

} // namespace

void removeEntry(FileSystemCalling& calls, int directoryFD, const std::string& name) {
    removeOnMount(calls, directoryFD, name, mountOf(calls, directoryFD));
}

} // namespace LQBatchRename::Infrastructure::FileTreeRemoval
