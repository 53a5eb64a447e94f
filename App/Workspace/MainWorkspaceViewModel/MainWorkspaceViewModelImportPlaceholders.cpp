#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Stand-in for a member that the local preview defines; this file goes once it does.

void MainWorkspaceViewModel::reportGeneratedFilenameRestrictions(
    const std::vector<WorkspaceFileRow>&, const std::unordered_map<std::string, std::string>&) {}

} // namespace LQBatchRename
