/*
 * Puts a destination problem into the operation status as a failure and shows the same text in a
 * failure toast; extraction features get their own wording when space runs out.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

void MainWorkspaceViewModel::reportDestinationIssue(WorkspaceDestinationIssue issue) {
    const std::string text = issue == WorkspaceDestinationIssue::insufficientSpace && isExtractionFeature(m_selectedFeature)
                                 ? std::string(WorkspaceSuccessToast::extractionDiskSpaceMessage)
                                 : std::string(message(issue));
    auto status = m_operationStatus;
    status.phase = WorkspaceOperationPhase::failed(text);
    status.message = text;
    // The status starts as a copy, so retry ids of an earlier operation would otherwise survive
    // here.
    status.retryEligibleItemIDs.clear();
    setOperationStatus(std::move(status));
    showSuccessToast(WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::failureSymbol), text));
}

} // namespace LQBatchRename
