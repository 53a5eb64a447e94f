#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/WorkspaceRuleNameImport.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"

namespace LQBatchRename {

namespace {

// The name shown for a workbook that gave nothing to read: the given file name, else the last
// component of its path (the path itself when it has none); nothing when neither is known.
std::optional<std::string> shownWorkbookName(const std::string& fileName, const std::string& filePath) {
    if (!fileName.empty()) return fileName;
    if (filePath.empty()) return std::nullopt;
    auto last = Infrastructure::ProcessingPaths::lastComponent(filePath);
    return last.empty() ? filePath : last;
}

} // namespace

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

// MARK: - Creation features

void MainWorkspaceViewModel::beginCreationImportAttempt() {
    setCreationImportedNames({});
    setCreationImportFileName({});
    setCreationImportFilePath({});
    setCreationImportPresentation(std::nullopt);
    // The rows then show the empty import state while the import tab is chosen.
    if (isCreationFeature(m_selectedFeature)) rebuildCreationPreviewRows();
}

void MainWorkspaceViewModel::applyImportedCreationNames(const std::string& fileName, const std::string& filePath,
                                                        const std::vector<WorkspaceImportedRuleName>& names,
                                                        bool exceededRowLimit) {
    const auto rows = WorkspaceImportedRows::split(names);
    setCreationImportFileName(fileName);
    setCreationImportFilePath(filePath);
    setCreationTab(WorkspaceCreationTab::importRule);

    if (rows.isEmpty()) {
        setCreationImportedNames({});
        replaceStatusMessage(std::string(WorkspaceImportFeedback::emptySheetMessage));
        setCreationImportPresentation(WorkspaceImportFeedback::emptySheet());
        rebuildCreationPreviewRows();
        return;
    }
    if (rows.usable.empty()) {
        // Only rejected rows: no names, and the count the user set stays.
        setCreationImportedNames({});
    } else {
        std::vector<std::string> values;
        values.reserve(rows.usable.size());
        for (const auto& row : rows.usable) values.push_back(row.value);
        setCreationImportedNames(std::move(values));
        setCreationCount(static_cast<std::int64_t>(rows.usable.size()));
    }
    replaceStatusMessage(std::string(WorkspaceImportFeedback::importedStatusMessage(exceededRowLimit)));
    setCreationImportPresentation(WorkspaceImportFeedback::imported(rows, exceededRowLimit));
    rebuildCreationPreviewRows();
}

void MainWorkspaceViewModel::reportCreationImportEmpty(const std::string& message, const std::string& fileName,
                                                       const std::string& filePath) {
    beginCreationImportAttempt();
    if (auto shown = shownWorkbookName(fileName, filePath)) {
        setCreationImportFileName(std::move(*shown));
        setCreationImportFilePath(filePath);
    }
    setCreationImportPresentation(WorkspaceImportFeedback::emptySheet());
    replaceStatusMessage(message);
    if (isCreationFeature(m_selectedFeature)) rebuildCreationPreviewRows();
}

void MainWorkspaceViewModel::reportCreationImportFailure(const std::string& message) {
    beginCreationImportAttempt();
    setCreationImportPresentation(WorkspaceImportFeedback::failure(message));
    replaceStatusMessage(message);
}

} // namespace LQBatchRename
