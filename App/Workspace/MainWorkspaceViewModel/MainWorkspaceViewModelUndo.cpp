#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

} // namespace LQBatchRename
