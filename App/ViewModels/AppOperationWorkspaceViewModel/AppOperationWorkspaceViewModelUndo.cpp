#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

namespace LQBatchRename {

void AppOperationWorkspaceViewModel::undo(const UUID&) {}
void AppOperationWorkspaceViewModel::redo(const UUID&) {}

} // namespace LQBatchRename
