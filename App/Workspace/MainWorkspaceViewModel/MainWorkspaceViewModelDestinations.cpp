#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder bodies: output and processing destinations are built in this file.

void MainWorkspaceViewModel::processingModeDidChange() {}

} // namespace LQBatchRename
