/*
 * Gives empty bodies to the members that receive previews, results, progress and permission or
 * destination reports, so calling them changes nothing in the view model.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

// Stand-ins for the result application's members until that concern is merged.

namespace LQBatchRename {

void MainWorkspaceViewModel::applyPreview(const BatchRenameCore::OperationRequestV1&, const BatchRenameCore::BatchPlanV1&,
                                          const std::map<std::string, std::string>&) {}
void MainWorkspaceViewModel::applyResult(const BatchRenameCore::ResultEnvelopeV1&) {}
void MainWorkspaceViewModel::applyProgress(const BatchRenameCore::BatchExecutionProgressV1&) {}
void MainWorkspaceViewModel::reportPermissionLimited(const std::string&) {}
void MainWorkspaceViewModel::reportDestinationIssue(WorkspaceDestinationIssue) {}
std::optional<WorkspaceSuccessToast> MainWorkspaceViewModel::attributeSuccessToast(
    WorkspaceFeature, const std::optional<std::string>&, std::int64_t, std::int64_t, BatchRenameCore::ResultEnvelopeStateV1,
    const std::optional<std::string>&, std::int64_t) {
    // Callers get no value, hence no toast, whatever feature, counts or state they pass in.
    return std::nullopt;
}

} // namespace LQBatchRename
