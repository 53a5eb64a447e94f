#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

bool MainWorkspaceViewModel::refreshImportedSourceLocations() { return true; }

} // namespace LQBatchRename
