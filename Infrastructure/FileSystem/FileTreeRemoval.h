#pragma once

#include "Packages/Support/FileSystemCalling.h"

#include <string>

namespace LQBatchRename::Infrastructure::FileTreeRemoval {

// Removes the entry `name` of the open folder `directoryFD` and, for a folder, everything below
// it, depth first. Works only through folder descriptors opened with O_NOFOLLOW and unlinkat, so
// a symbolic link anywhere in the tree is removed as a link and never followed, and a folder
// swapped for a link during the walk stops the removal instead of leading it elsewhere. A folder
// of the tree without write or search permission for its owner gets them first. It never
// descends into another mount: a folder of the tree that lies on a mount other than
// `directoryFD`'s (another file system or a bind mount) stops the removal with EXDEV before
// anything inside it is touched. The walk holds a bounded number of descriptors however deep
// the tree (FolderDescent); a folder moved while the walk is below it stops the removal with
// ESTALE. An entry that is already gone counts as removed. Throws std::system_error with the errno of the failed call;
// what was removed before stays removed.
void removeEntry(FileSystemCalling& calls, int directoryFD, const std::string& name);

} // namespace LQBatchRename::Infrastructure::FileTreeRemoval
