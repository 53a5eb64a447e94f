/*
 * Brings the rows read from a worksheet into a rule draft and clears them out again.
 * applyingRuleNameImport converts each row, puts it into the usable or the refused list and
 * selects the import tab; rows keep the order of the result, which the draft's lookup by row
 * depends on. Both draft functions take the draft by value and return the changed copy.
 */
#include "App/Workspace/WorkspaceRuleNameImport.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"

namespace LQBatchRename {

using Infrastructure::XLSXRuleNameIssue;

std::string_view importedRuleNameIssueMessage(XLSXRuleNameIssue issue) {
    switch (issue) {
    case XLSXRuleNameIssue::emptyName: return "空白单元格";
    case XLSXRuleNameIssue::forbiddenCharacter: return "含有不允许的字符、控制字符或结尾点号";
    case XLSXRuleNameIssue::reservedName: return "不能以英文点号“.”开头";
    case XLSXRuleNameIssue::nameTooLong: return "文件名长度超过 255 个字节（一个汉字占 3 个字节）";
    case XLSXRuleNameIssue::unsupportedCell: return "单元格内容不受支持";
    }
    return "单元格内容不受支持";
}

WorkspaceImportedRuleName workspaceImportedRuleName(const Infrastructure::XLSXImportedRuleName& row) {
    WorkspaceImportedRuleName name{row.sourceRow, row.value, std::nullopt};
    if (row.issue) name.issue = std::string(importedRuleNameIssueMessage(*row.issue));
    return name;
}

// Only the value is moved out of the row, so its issue can still be read afterwards.
WorkspaceImportedRuleName workspaceImportedRuleName(Infrastructure::XLSXImportedRuleName&& row) {
    WorkspaceImportedRuleName name{row.sourceRow, std::move(row.value), std::nullopt};
    if (row.issue) name.issue = std::string(importedRuleNameIssueMessage(*row.issue));
    return name;
}

WorkspaceRuleDraft applyingRuleNameImport(WorkspaceRuleDraft draft, const Infrastructure::XLSXRuleNameImportResult& result,
                                          std::string fileName, std::string filePath) {
    draft.selectedTab = WorkspaceRuleTab::importRule;
    draft.importedFileName = std::move(fileName);
    draft.importedFilePath = std::move(filePath);
    draft.importedSheetName = result.sheetName;
    std::vector<WorkspaceImportedRuleName> usable;
    std::vector<WorkspaceImportedRuleName> issues;
    for (const auto& row : result.names) {
        // A row with an empty name is refused even without an issue, and then carries no reason
        // text.
        WorkspaceImportedRuleName name = workspaceImportedRuleName(row);
        (name.isValid() ? usable : issues).push_back(std::move(name));
    }
    draft.importedNames = std::move(usable);
    draft.importIssues = std::move(issues);
    draft.importExceededRowLimit = result.exceededRowLimit;
    return draft;
}

// selectedTab stays as it is; on the import tab the draft is then invalid, having no usable row.
WorkspaceRuleDraft clearingRuleNameImport(WorkspaceRuleDraft draft) {
    draft.importedFileName.clear();
    draft.importedFilePath.clear();
    draft.importedSheetName.clear();
    draft.importedNames.clear();
    draft.importIssues.clear();
    draft.importExceededRowLimit = false;
    return draft;
}

// Falls back from the file name to the last part of the path, then to the whole path if that part
// is empty.
std::optional<std::string> shownWorkbookName(const std::string& fileName, const std::string& filePath) {
    if (!fileName.empty()) return fileName;
    if (filePath.empty()) return std::nullopt;
    auto last = Infrastructure::ProcessingPaths::lastComponent(filePath);
    return last.empty() ? filePath : last;
}

} // namespace LQBatchRename
