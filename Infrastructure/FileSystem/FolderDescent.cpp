/*
 * Keeps a stack of open folders in which the levels from m_firstHeld on hold descriptors and the
 * levels before it keep only a name, a device and an inode. enter pushes a level and, past the
 * limit, trades the shallowest descriptor for its identity. leave pops a level, but first reopens
 * the parent if its descriptor was given up. Both ways of reopening go through isSame, so a level
 * is held again only when it is the folder it was before.
 */
#include "Infrastructure/FileSystem/FolderDescent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <utility>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

} // namespace

FolderDescent::FolderDescent(FileSystemCalling& calls, int rootFD, std::size_t heldFolders)
    : m_calls(calls), m_root(rootFD), m_heldFolders(heldFolders < 1 ? 1 : heldFolders) {}

int FolderDescent::current() const { return m_levels.empty() ? m_root : m_levels.back().folder.get(); }

int FolderDescent::enter(ScopedDescriptor folder, std::string name) {
    m_levels.push_back(Level{std::move(name), std::move(folder)});
    // With a limit of 2, entering a third folder makes 3 - 0 exceed 2, so level 0 is closed and
    // m_firstHeld becomes 1.
    if (m_levels.size() - m_firstHeld <= m_heldFolders) return 0;
    // Give up the shallowest descriptor held, remembering what it pointed at.
    Level& oldest = m_levels[m_firstHeld];
    struct stat st {};
    if (m_calls.statAt(oldest.folder.get(), "", &st, AT_EMPTY_PATH) != 0) {
        const int error = errno;
        // The pop closes the new folder, which may change errno, so the value is saved around it.
        m_levels.pop_back();
        errno = error;
        return -1;
    }
    oldest.device = st.st_dev;
    oldest.inode = st.st_ino;
    oldest.folder.reset();
    ++m_firstHeld;
    return 0;
}

bool FolderDescent::isSame(int fd, const Level& level) const {
    struct stat st {};
    if (m_calls.statAt(fd, "", &st, AT_EMPTY_PATH) != 0) return false;
    if (st.st_dev == level.device && st.st_ino == level.inode) return true;
    errno = ESTALE;
    return false;
}

ScopedDescriptor FolderDescent::reopenFromRoot(std::size_t index) {
    // Every level above `index` gave its descriptor up too, so the walk starts at the root.
    ScopedDescriptor folder;
    int parent = m_root;
    for (std::size_t i = 0; i <= index; ++i) {
        const int fd = m_calls.openAt(parent, m_levels[i].name.c_str(), kFolderFlags, 0);
        if (fd < 0) return {};
        ScopedDescriptor next(m_calls, fd);
        if (!isSame(next.get(), m_levels[i])) return {};
        folder = std::move(next);
        parent = folder.get();
    }
    return folder;
}

int FolderDescent::leave() {
    assert(!m_levels.empty());
    const std::size_t size = m_levels.size();
    // Only the folder being left is still held here, so the parent must be reopened before the pop
    // closes the way to it through "..". With one level the parent is the root, which stays open.
    if (size >= 2 && m_firstHeld == size - 1) {
        Level& parent = m_levels[size - 2];
        ScopedDescriptor reopened;
        const int fd = m_calls.openAt(m_levels.back().folder.get(), "..", kFolderFlags, 0);
        if (fd >= 0) {
            reopened = ScopedDescriptor(m_calls, fd);
            if (!isSame(reopened.get(), parent)) return -1;
        } else {
            reopened = reopenFromRoot(size - 2);
            if (!reopened.valid()) return -1;
        }
        parent.folder = std::move(reopened);
        m_firstHeld = size - 2;
    }
    m_levels.pop_back();
    if (m_firstHeld > m_levels.size()) m_firstHeld = m_levels.size();
    return 0;
}

} // namespace LQBatchRename::Infrastructure
