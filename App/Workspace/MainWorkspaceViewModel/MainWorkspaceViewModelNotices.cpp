#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder bodies: the progress overlay, notices and toasts are built in this file.

std::optional<WorkspaceProgressPresentation> MainWorkspaceViewModel::progressPresentation() const { return std::nullopt; }
void MainWorkspaceViewModel::hideSuccessToast() {}
void MainWorkspaceViewModel::reportFilenameValidationNotice() {}

} // namespace LQBatchRename
