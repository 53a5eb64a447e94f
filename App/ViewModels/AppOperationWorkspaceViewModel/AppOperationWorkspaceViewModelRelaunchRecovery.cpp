#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

namespace LQBatchRename {

void AppOperationWorkspaceViewModel::inspectRecoveryAtLaunch() {}

} // namespace LQBatchRename
