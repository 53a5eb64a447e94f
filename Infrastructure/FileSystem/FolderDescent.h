#pragma once

#include "Packages/Support/FileSystemCalling.h"

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {

// The chain of open folders from a root down to the folder a depth-first walk is in, holding at
// most `heldFolders` descriptors (plus the root, which the caller owns) however deep the tree is.
// A walk enters a child folder it opened itself and leaves it when done; the descriptor of an
// ancestor given up on the way down is reopened on the way back up, through ".." of the folder
// being left, or, where ".." cannot be opened, by name from the root. Either way the folder
// reached must be the one given up (same device and inode): a folder moved during the walk
// stops it with ESTALE instead of leading it into another folder. Trees of at most
// `heldFolders` levels make no call beyond the ones the walk makes itself.
class FolderDescent {
public:
    static constexpr std::size_t kHeldFolders = 32;

    // `rootFD` stays open and is never closed here.
    FolderDescent(FileSystemCalling& calls, int rootFD, std::size_t heldFolders = kHeldFolders);
    FolderDescent(const FolderDescent&) = delete;
    FolderDescent& operator=(const FolderDescent&) = delete;

    // The folder the walk is in: the root, or the folder entered last and not left yet.
    int current() const;
    // Folders entered and not left.
    std::size_t depth() const { return m_levels.size(); }

    // Makes `folder`, the entry `name` of the current folder opened with O_DIRECTORY and
    // O_NOFOLLOW, the current folder. 0, or -1 with errno set (the folder is closed then).
    int enter(ScopedDescriptor folder, std::string name);
    // Closes the current folder and makes its parent current again. 0, or -1 with errno set.
    int leave();

private:
    struct Level {
        std::string name;
        ScopedDescriptor folder;
        dev_t device = 0;
        ino_t inode = 0;
    };

    bool isSame(int fd, const Level& level) const;
    ScopedDescriptor reopenFromRoot(std::size_t index);

    FileSystemCalling& m_calls;
    int m_root;
    std::size_t m_heldFolders;
    std::vector<Level> m_levels;
    // The levels from here to the end hold their descriptor; the ones before it gave theirs up.
    std::size_t m_firstHeld = 0;
};

} // namespace LQBatchRename::Infrastructure
