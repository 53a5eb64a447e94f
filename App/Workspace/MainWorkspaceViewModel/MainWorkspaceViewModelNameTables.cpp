#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder bodies: imported name tables are built in this file.

void MainWorkspaceViewModel::beginRuleImportAttempt() {}
void MainWorkspaceViewModel::clearImportedRuleNames() {}
void MainWorkspaceViewModel::applyImportedRuleNames(const std::string&, const std::string&, const std::string&, const std::vector<WorkspaceImportedRuleName>&, bool) {}
void MainWorkspaceViewModel::reportRuleImportEmpty(const std::string&, const std::string&, const std::string&) {}
void MainWorkspaceViewModel::reportRuleImportFailure(const std::string&) {}
void MainWorkspaceViewModel::reportRuleImportBlocked(const std::string&) {}
void MainWorkspaceViewModel::beginCreationImportAttempt() {}
void MainWorkspaceViewModel::applyImportedCreationNames(const std::string&, const std::string&, const std::vector<WorkspaceImportedRuleName>&, bool) {}
void MainWorkspaceViewModel::reportCreationImportEmpty(const std::string&, const std::string&, const std::string&) {}
void MainWorkspaceViewModel::reportCreationImportFailure(const std::string&) {}

} // namespace LQBatchRename
