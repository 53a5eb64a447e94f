#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder: the list commands are built in this file.

} // namespace LQBatchRename
