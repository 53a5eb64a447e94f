#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

namespace LQBatchRename {

void AppOperationWorkspaceViewModel::reportOperationClientActionLog(std::int64_t, std::int64_t, std::int64_t) {}

} // namespace LQBatchRename
