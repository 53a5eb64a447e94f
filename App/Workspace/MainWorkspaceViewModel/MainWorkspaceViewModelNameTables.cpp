#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/WorkspaceRuleNameImport.h"

namespace LQBatchRename {

// MARK: - Rename features

void MainWorkspaceViewModel::beginRuleImportAttempt() { clearImportedRuleNames(); }

void MainWorkspaceViewModel::clearImportedRuleNames() {
    setRuleDraft(clearingRuleNameImport(m_ruleDraft));
    setRuleImportPresentation(std::nullopt);
}

void MainWorkspaceViewModel::applyImportedRuleNames(const std::string& fileName, const std::string& filePath,
                                                    const std::string& sheetName,
                                                    const std::vector<WorkspaceImportedRuleName>& names,
                                                    bool exceededRowLimit) {
    auto rows = WorkspaceImportedRows::split(names);
    const bool sheetIsEmpty = rows.isEmpty();

    // The rule editor shows the sheet on its import tab in every case, an empty sheet included.
    auto draft = m_ruleDraft;
    draft.selectedTab = WorkspaceRuleTab::importRule;
    draft.importedFileName = fileName;
    draft.importedFilePath = filePath;
    draft.importedSheetName = sheetName;
    draft.importedNames = rows.usable;
    draft.importIssues = rows.problems;
    draft.importExceededRowLimit = exceededRowLimit;
    setRuleDraft(std::move(draft));

    if (sheetIsEmpty) {
        replaceStatusMessage(std::string(WorkspaceImportFeedback::emptySheetMessage));
        setRuleImportPresentation(WorkspaceImportFeedback::emptySheet());
        return;
    }
    replaceStatusMessage(std::string(WorkspaceImportFeedback::importedStatusMessage(exceededRowLimit)));
    setRuleImportPresentation(WorkspaceImportFeedback::imported(rows, exceededRowLimit));
}

void MainWorkspaceViewModel::reportRuleImportEmpty(const std::string& message, const std::string& fileName,
                                                   const std::string& filePath) {
    clearImportedRuleNames();
    if (auto shown = shownWorkbookName(fileName, filePath)) {
        auto draft = m_ruleDraft;
        draft.importedFileName = std::move(*shown);
        draft.importedFilePath = filePath;
        setRuleDraft(std::move(draft));
    }
    setRuleImportPresentation(WorkspaceImportFeedback::emptySheet());
    replaceStatusMessage(message);
}

void MainWorkspaceViewModel::reportRuleImportFailure(const std::string& message) {
    clearImportedRuleNames();
    setRuleImportPresentation(WorkspaceImportFeedback::failure(message));
    replaceStatusMessage(message);
}

void MainWorkspaceViewModel::reportRuleImportBlocked(const std::string& message) {
    clearImportedRuleNames();
    setRuleImportPresentation(WorkspaceImportFeedback::blocked(message));
    replaceStatusMessage(message);
}

} // namespace LQBatchRename
