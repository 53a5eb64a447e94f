#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder: the item import is built in this file.

} // namespace LQBatchRename
