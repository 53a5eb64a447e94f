#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

namespace LQBatchRename {


} // namespace LQBatchRename
