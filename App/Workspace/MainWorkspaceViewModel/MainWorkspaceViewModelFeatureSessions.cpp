#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder bodies: feature sessions and remembered parameters are built in this file.

WorkspaceFeatureSession MainWorkspaceViewModel::captureSession(std::optional<double>) const { return WorkspaceFeatureSession(m_environment.clock->now()); }
void MainWorkspaceViewModel::applySession(const WorkspaceFeatureSession&, bool) {}
void MainWorkspaceViewModel::persistRememberedParametersIfEnabled() {}
void MainWorkspaceViewModel::handleFeatureChange(WorkspaceFeature) {}
void MainWorkspaceViewModel::restoreRememberedParametersIfEnabled() {}
void MainWorkspaceViewModel::scheduleRememberedParametersPersist() {}
void MainWorkspaceViewModel::handleRememberedParametersDidChange() {}

} // namespace LQBatchRename
