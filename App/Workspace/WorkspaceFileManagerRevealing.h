#pragma once

#include <string>

namespace LQBatchRename {

// Port: the desktop's file manager, through which the workbench shows an item or a folder. The
// views' adapter asks the file manager over its D-Bus interface, or opens the folder; it never opens
// a file itself, and does nothing for a path where nothing exists.
class WorkspaceFileManagerRevealing {
public:
    virtual ~WorkspaceFileManagerRevealing() = default;
    // Shows the item at `itemPath` (absolute; a file, a folder or a link) selected in its folder;
    // false when no file manager took it.
    virtual bool revealItem(const std::string& itemPath) = 0;
    // Shows the folder at `directoryPath` (absolute) in a file manager window; false when no file
    // manager took it.
    virtual bool openFolder(const std::string& directoryPath) = 0;
};

} // namespace LQBatchRename
