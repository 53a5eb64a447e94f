#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

// Stand-ins for the undo memory and the promotion of renamed rows, which result application calls.

namespace LQBatchRename {

bool MainWorkspaceViewModel::restoreLastRenameUndoEligibilityIfAvailable() { return false; }
bool MainWorkspaceViewModel::restoreLastAttributeUndoEligibilityIfAvailable() { return false; }
void MainWorkspaceViewModel::recordUndoSourceRows(const BatchRenameCore::OperationRequestV1&) {}
void MainWorkspaceViewModel::promoteSuccessfulRenameRows(const std::set<std::string>&,
                                                         const std::map<std::string, std::string>&) {}
void MainWorkspaceViewModel::rememberRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1&,
                                                     const std::optional<std::string>&) {}

} // namespace LQBatchRename
