#include "Infrastructure/FileSystem/FileTreeRemoval.h"

#include "Infrastructure/FileSystem/FolderDescent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace LQBatchRename::Infrastructure::FileTreeRemoval {

namespace {

[[noreturn]] void fileTreeRemovalThrowErrno(int value, const char* operation) {
    throw std::system_error(value, std::system_category(), operation);
}

std::uint64_t mountOf(FileSystemCalling& calls, int fd) {
    std::uint64_t mount = 0;
    if (calls.mountIdentity(fd, &mount) != 0) fileTreeRemovalThrowErrno(errno, "statx");
    return mount;
}

// A folder being emptied: its names and how far the removal got through them.
struct Level {
    std::string name;
    std::vector<std::string> names;
    std::size_t next = 0;
};

// Opens the folder `name` of the current folder of `descent`, which lies on `mount`, makes it
// writable and searchable for its owner, lists it and enters it.
void enterFolder(FileSystemCalling& calls, FolderDescent& descent, std::vector<Level>& levels, const std::string& name,
                 const struct stat& st, std::uint64_t mount) {
    int fd = calls.openAt(descent.current(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd < 0) fileTreeRemovalThrowErrno(errno, "openat");
    ScopedDescriptor folder(calls, fd);
    // Another file system (or a bind mount) mounted here belongs to someone else: nothing of
    // it is changed or removed.
    if (mountOf(calls, folder.get()) != mount) fileTreeRemovalThrowErrno(EXDEV, "mount point");
    if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        if (calls.changeMode(folder.get(), (st.st_mode & 07777) | S_IRWXU) != 0) fileTreeRemovalThrowErrno(errno, "fchmod");
    }
    Level level{name, {}, 0};
    if (calls.listDirectory(folder.get(), level.names) != 0) fileTreeRemovalThrowErrno(errno, "readdir");
    if (descent.enter(std::move(folder), name) != 0) fileTreeRemovalThrowErrno(errno, "fstat");
    levels.push_back(std::move(level));
}

// Removes `name` of the open folder `directoryFD`, which lies on `mount`, depth first. The walk
// keeps its own stack, so the depth of the tree costs heap, never call stack, and holds a bounded
// number of descriptors.
void removeOnMount(FileSystemCalling& calls, int directoryFD, const std::string& name, std::uint64_t mount) {
    struct stat st {};
    if (calls.statAt(directoryFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fileTreeRemovalThrowErrno(errno, "fstatat");
    }
    if (!S_ISDIR(st.st_mode)) {
        if (calls.unlinkAt(directoryFD, name.c_str(), 0) != 0 && errno != ENOENT) fileTreeRemovalThrowErrno(errno, "unlinkat");
        return;
    }
    FolderDescent descent(calls, directoryFD);
    std::vector<Level> levels;
    enterFolder(calls, descent, levels, name, st, mount);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            const std::string folderName = std::move(level.name);
            levels.pop_back();
            if (descent.leave() != 0) fileTreeRemovalThrowErrno(errno, "openat");
            if (calls.unlinkAt(descent.current(), folderName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                fileTreeRemovalThrowErrno(errno, "unlinkat");
            }
            continue;
        }
        const std::string child = std::move(level.names[level.next++]);
        const int folderFD = descent.current();
        struct stat childStat {};
        if (calls.statAt(folderFD, child.c_str(), &childStat, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            fileTreeRemovalThrowErrno(errno, "fstatat");
        }
        if (S_ISDIR(childStat.st_mode)) {
            enterFolder(calls, descent, levels, child, childStat, mount);
        } else if (calls.unlinkAt(folderFD, child.c_str(), 0) != 0 && errno != ENOENT) {
            fileTreeRemovalThrowErrno(errno, "unlinkat");
        }
    }
}

} // namespace

void removeEntry(FileSystemCalling& calls, int directoryFD, const std::string& name) {
    removeOnMount(calls, directoryFD, name, mountOf(calls, directoryFD));
}

} // namespace LQBatchRename::Infrastructure::FileTreeRemoval
