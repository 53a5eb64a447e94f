#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder bodies: the start action is built in this file.

void MainWorkspaceViewModel::startPrimaryAction() {}
bool MainWorkspaceViewModel::isBusy() const { return false; }
bool MainWorkspaceViewModel::canRequestPreview() const { return false; }
bool MainWorkspaceViewModel::canExecute() const { return false; }
bool MainWorkspaceViewModel::hasRestrictedGeneratedNames() const { return false; }
bool MainWorkspaceViewModel::hasAuthorizedCreationOutputDirectory() const { return false; }
std::string MainWorkspaceViewModel::creationResolvedOutputPath() const { return {}; }

} // namespace LQBatchRename
