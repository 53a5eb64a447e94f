/*
 * Pins how a sheet's rows become part of a rule draft. A result goes into applyingRuleNameImport
 * together with a draft and the file's name and path; the returned draft holds usable and refused
 * rows in separate lists, both with their sheet row numbers. importedPlaceCount, importedNameAt
 * and importRefusedPlace then read the rows as one run of places, so a refused row leaves a gap.
 * clearingRuleNameImport takes such a draft and empties its import fields.
 */
#include "App/Workspace/WorkspaceRuleNameImport.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Infrastructure::XLSXImportedRuleName;
using Infrastructure::XLSXRuleNameImportResult;
using Infrastructure::XLSXRuleNameIssue;

TEST(WorkspaceRuleNameImport, IssueMessages)
{
    // Compared letter for letter, since the same texts end up in a draft's importIssues. The limit
    // in nameTooLong is in bytes: at 3 bytes each, 85 Chinese characters fill the 255.
    const std::pair<XLSXRuleNameIssue, const char*> table[] = {
        {XLSXRuleNameIssue::emptyName, "空白单元格"},
        {XLSXRuleNameIssue::forbiddenCharacter, "含有不允许的字符、控制字符或结尾点号"},
        {XLSXRuleNameIssue::reservedName, "不能以英文点号“.”开头"},
        {XLSXRuleNameIssue::nameTooLong, "文件名长度超过 255 个字节（一个汉字占 3 个字节）"},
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
    // Set by hand on a result of four rows, so the draft must take the flag from the result, not
    // work it out from the row count.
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

// Row i of the list is named by the imported row in place i, refused rows included: a refused
// row names nothing (its item keeps its name), and no later row moves up into its place. An
// extraction's header row is no place.
TEST(WorkspaceRuleNameImport, ARefusedRowKeepsItsPlace)
{
    XLSXRuleNameImportResult result;
    // The names start at sheet row 2, so place i is row i + 2; the refused rows 3 and 5 are places
    // 1 and 3.
    result.names = {{2, "甲.txt", std::nullopt},
                    {3, "a\rb.txt", XLSXRuleNameIssue::forbiddenCharacter},
                    {4, "乙.txt", std::nullopt},
                    {5, "a\tb.txt", XLSXRuleNameIssue::forbiddenCharacter},
                    {6, "丙.txt", std::nullopt}};
    const WorkspaceRuleDraft draft = applyingRuleNameImport(WorkspaceRuleDraft{}, result, "n.xlsx", "/n.xlsx");
    EXPECT_EQ(draft.importedPlaceCount(), 5u);
    // The sixth entry probes one place past the end, where the answer is no name and no refusal.
    const std::vector<std::optional<std::string>> expected = {"甲.txt", std::nullopt, "乙.txt", std::nullopt, "丙.txt",
                                                              std::nullopt};
    for (std::size_t place = 0; place < expected.size(); ++place) {
        // Null stands both for a refused row and for a place past the end; importRefusedPlace
        // tells them apart.
        const WorkspaceImportedRuleName* name = draft.importedNameAt(place);
        EXPECT_EQ(name ? std::optional(name->value) : std::nullopt, expected[place]) << place;
        EXPECT_EQ(draft.importRefusedPlace(place), place == 1 || place == 3) << place;
    }

    // Without a refused row the usable rows follow one another.
    result.names = {{1, "甲", std::nullopt}, {2, "乙", std::nullopt}};
    const WorkspaceRuleDraft plain = applyingRuleNameImport(WorkspaceRuleDraft{}, result, "n.xlsx", "/n.xlsx");
    EXPECT_EQ(plain.importedPlaceCount(), 2u);
    // Stops the test here on null, before the next line reads through the pointer.
    ASSERT_NE(plain.importedNameAt(1), nullptr);
    EXPECT_EQ(plain.importedNameAt(1)->value, "乙");
    EXPECT_EQ(plain.importedNameAt(2), nullptr);
}

} // namespace
} // namespace LQBatchRename
