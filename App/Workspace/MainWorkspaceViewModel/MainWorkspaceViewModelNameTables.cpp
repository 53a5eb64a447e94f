/*
 * Writes the outcome of a rule-name sheet import to three places: the rule draft, the import
 * presentation and the status message. A sheet that was read is split into usable names and
 * problems, and both go into the draft in one update. The other outcomes start by clearing the
 * import, then set their own presentation and message. That order counts, since clearing also
 * resets the presentation.
 */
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
    // Emptiness and the presentation are both worked out before the two lists are moved into the
    // draft, as the moves leave nothing to count or describe in rows.
    const bool sheetIsEmpty = rows.isEmpty();
    auto presentation = sheetIsEmpty ? WorkspaceImportFeedback::emptySheet()
                                     : WorkspaceImportFeedback::imported(rows, exceededRowLimit);

    // The rule editor shows the sheet on its import tab in every case, an empty sheet included.
    // The rows move into lists the draft's copies share.
    auto draft = m_ruleDraft;
    draft.selectedTab = WorkspaceRuleTab::importRule;
    draft.importedFileName = fileName;
    draft.importedFilePath = filePath;
    draft.importedSheetName = sheetName;
    draft.importedNames = std::move(rows.usable);
    draft.importIssues = std::move(rows.problems);
    draft.importExceededRowLimit = exceededRowLimit;
    setRuleDraft(std::move(draft));

    replaceStatusMessage(sheetIsEmpty ? std::string(WorkspaceImportFeedback::emptySheetMessage)
                                      : std::string(WorkspaceImportFeedback::importedStatusMessage(exceededRowLimit)));
    setRuleImportPresentation(std::move(presentation));
}

void MainWorkspaceViewModel::reportRuleImportEmpty(const std::string& message, const std::string& fileName,
                                                   const std::string& filePath) {
    // Clearing comes first because it sets the presentation to nullopt and would wipe the one set
    // below.
    clearImportedRuleNames();
    // The draft is copied after the clearing, so the copy can't bring old import values back. When
    // there is no workbook name to show, the path isn't stored either.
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
    // The draft goes back to its cleared state before the failure is shown, and the message serves
    // both the presentation and the status line.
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
