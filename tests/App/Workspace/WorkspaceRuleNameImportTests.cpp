#include "App/Workspace/WorkspaceRuleNameImport.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Infrastructure::XLSXImportedRuleName;
using Infrastructure::XLSXRuleNameImportResult;
using Infrastructure::XLSXRuleNameIssue;

TEST(WorkspaceRuleNameImport, IssueMessages)
{
    const std::pair<XLSXRuleNameIssue, const char*> table[] = {
        {XLSXRuleNameIssue::emptyName, "空白单元格"},
        {XLSXRuleNameIssue::forbiddenCharacter, "含有不允许的字符、控制字符或结尾点号"},
        {XLSXRuleNameIssue::reservedName, "不能以英文点号“.”开头"},
        {XLSXRuleNameIssue::nameTooLong, "文件名长度超过 255 个字符"},
        {XLSXRuleNameIssue::unsupportedCell, "单元格内容不受支持"},
    };
    for (const auto& [issue, message] : table) EXPECT_EQ(importedRuleNameIssueMessage(issue), message);
}

TEST(WorkspaceRuleNameImport, SplitsUsableRowsFromIssuesInOneStep)
{
    XLSXRuleNameImportResult result;
    result.sheetName = "名单";
    result.names = {{1, "甲", std::nullopt},
                    {2, "", XLSXRuleNameIssue::emptyName},
                    {3, "乙", std::nullopt},
                    {4, "a/b", XLSXRuleNameIssue::forbiddenCharacter}};
    result.exceededRowLimit = true;
    WorkspaceRuleDraft draft;
    draft.customName = "kept";
    const WorkspaceRuleDraft imported = applyingRuleNameImport(draft, result, "names.xlsx", "/in/names.xlsx");
    EXPECT_EQ(imported.selectedTab, WorkspaceRuleTab::importRule);
    EXPECT_EQ(imported.importedFileName, "names.xlsx");
    EXPECT_EQ(imported.importedFilePath, "/in/names.xlsx");
    EXPECT_EQ(imported.importedSheetName, "名单");
    EXPECT_EQ(imported.importedNames,
              (std::vector<WorkspaceImportedRuleName>{{1, "甲", std::nullopt}, {3, "乙", std::nullopt}}));
    EXPECT_EQ(imported.importIssues, (std::vector<WorkspaceImportedRuleName>{
                                         {2, "", std::string("空白单元格")},
                                         {4, "a/b", std::string("含有不允许的字符、控制字符或结尾点号")}}));
    EXPECT_TRUE(imported.importExceededRowLimit);
    EXPECT_EQ(imported.customName, "kept");
    EXPECT_TRUE(imported.isValid());

    const WorkspaceRuleDraft cleared = clearingRuleNameImport(imported);
    EXPECT_TRUE(cleared.importedNames.empty());
    EXPECT_TRUE(cleared.importIssues.empty());
    EXPECT_EQ(cleared.importedFileName, "");
    EXPECT_FALSE(cleared.importExceededRowLimit);
    EXPECT_FALSE(cleared.isValid()); // still on the import tab, now without names
}

} // namespace
} // namespace LQBatchRename
