#pragma once

#include "App/Workspace/WorkspaceRuleDraft.h"
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The message the rule editor shows for a name row the importer refused.
std::string_view importedRuleNameIssueMessage(Infrastructure::XLSXRuleNameIssue issue);

// One imported row as the rule draft keeps it: the row and the name copied, the issue as its message.
WorkspaceImportedRuleName workspaceImportedRuleName(const Infrastructure::XLSXImportedRuleName& row);
// The same, taking the row's name instead of copying it.
WorkspaceImportedRuleName workspaceImportedRuleName(Infrastructure::XLSXImportedRuleName&& row);

// The draft after a successful import, all import fields set in one step: the import tab selected,
// the workbook's file name and path and the sheet's name, the usable rows in worksheet order, the
// others as issues, and whether the sheet held more rows than the importer's limit.
WorkspaceRuleDraft applyingRuleNameImport(WorkspaceRuleDraft draft, const Infrastructure::XLSXRuleNameImportResult& result,
                                          std::string fileName, std::string filePath);

// The draft with its import cleared.
WorkspaceRuleDraft clearingRuleNameImport(WorkspaceRuleDraft draft);

// The name shown for a workbook that gave nothing to read: the given file name, else the last
// component of its path (the path itself when it has none); nothing when neither is known.
std::optional<std::string> shownWorkbookName(const std::string& fileName, const std::string& filePath);

} // namespace LQBatchRename
