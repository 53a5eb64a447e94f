#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder bodies: source-folder authorization is built in this file.

void MainWorkspaceViewModel::chooseSeparateSourceMutationDirectories() {}
void MainWorkspaceViewModel::choosePersonalDirectoryAuthorization() {}
void MainWorkspaceViewModel::applySourceMutationAuthorization(const std::string&) {}
void MainWorkspaceViewModel::cancelSourceMutationAuthorization() {}

} // namespace LQBatchRename
