#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

void MainWorkspaceViewModel::reportDestinationIssue(WorkspaceDestinationIssue) {}

} // namespace LQBatchRename
