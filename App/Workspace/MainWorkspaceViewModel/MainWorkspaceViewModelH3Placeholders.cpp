/*
 * Moves the workbench to the permission-limited phase, with one message for status and notice,
 * after dropping the waiting execution, the extraction progress and the retry ids.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

void MainWorkspaceViewModel::reportPermissionLimited(const std::string& message) {
    m_pendingExecuteAfterPreview = false;
    setExtractionProgress(std::nullopt);
    auto status = m_operationStatus;
    status.phase = WorkspaceOperationPhase::permissionLimited(message);
    status.message = message;
    status.retryEligibleItemIDs.clear();
    setOperationStatus(std::move(status));
    reportOperationNotice(message);
}

} // namespace LQBatchRename
