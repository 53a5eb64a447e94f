#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Stands in for the result application's report until that concern lands: the message goes to
// the status line with the permission-limited phase and is repeated as a notice.
void MainWorkspaceViewModel::reportPermissionLimited(const std::string& message) {
    m_pendingExecuteAfterPreview = false;
    auto status = m_operationStatus;
    status.phase = WorkspaceOperationPhase::permissionLimited(message);
    status.message = message;
    setOperationStatus(std::move(status));
    reportOperationNotice(message);
}

} // namespace LQBatchRename
