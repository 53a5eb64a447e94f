/*
 * Supplies no extra operation spec: each family gets nullopt, whichever one is asked for.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

namespace LQBatchRename {

std::optional<BatchRenameCore::JSONObject> AppOperationWorkspaceViewModel::operationSpec(AppOperationFamilyV1) const {
    return std::nullopt;
}

} // namespace LQBatchRename
