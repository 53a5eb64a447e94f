#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

namespace LQBatchRename {

void AppOperationWorkspaceViewModel::requestPreview(const WorkspacePreviewIntent&) {}

} // namespace LQBatchRename
