/*
 * Checks how rows read from a spreadsheet become stored names, a banner and a status line, on the
 * rename side through the view model itself and on the creation side through creation(). The tests
 * feed in rows built by name() and problem(), then read the outcome back through getters. A row
 * with text and no issue is stored as a name; a row with an issue or with empty text is reported
 * as a problem, and the mix decides the banner's kind. Each side keeps a banner of its own, while
 * both write the one status line. Expected texts are compared whole, so a change of wording must
 * be made here too.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "MainWorkspaceViewModelHarness.h"

#include <gtest/gtest.h>

namespace LQBatchRename::Testing {
namespace {

using MainWorkspaceViewModelNameTablesKind = WorkspaceImportFeedback::Kind;
using BatchRenameCore::fromRawValue;
using BatchRenameCore::rawValue;

// Serves both as the banner's title and as the status line when an import brings no rows.
constexpr const char* kEmptySheet = "表格内容为空，请检查表格是否有误。";
// Stands alone in the status line and opens the banner's detail, where counts follow it with no
// space between. Joining needs a std::string first, because two character pointers cannot be
// added.
constexpr const char* kRowLimit = "表格超过 10,000 行，已读取前 10,000 行，超出部分未导入。";

// Builds a row without an issue. The number is the row's place in the sheet as the user sees it,
// not an index into the imported list.
WorkspaceImportedRuleName name(std::int64_t row, std::string value) { return {row, std::move(value), std::nullopt}; }
// Builds a row that must be refused. Empty text with no issue stands for a blank cell, for which
// the banner supplies the words 空白单元格; otherwise the banner quotes the issue given here.
WorkspaceImportedRuleName problem(std::int64_t row, std::string value, std::optional<std::string> issue) {
    return {row, std::move(value), std::move(issue)};
}

TEST(WorkspaceImportFeedbackKind, RawValuesAreTheCaseNames) {
    // The views point into string literals, so they stay valid for the whole test.
    const std::vector<std::pair<MainWorkspaceViewModelNameTablesKind, std::string_view>> table{{MainWorkspaceViewModelNameTablesKind::success, "success"},
                                                               {MainWorkspaceViewModelNameTablesKind::partial, "partial"},
                                                               {MainWorkspaceViewModelNameTablesKind::empty, "empty"},
                                                               {MainWorkspaceViewModelNameTablesKind::blocked, "blocked"},
                                                               {MainWorkspaceViewModelNameTablesKind::failure, "failure"}};
    for (const auto& [kind, raw] : table) {
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(fromRawValue<MainWorkspaceViewModelNameTablesKind>(raw), kind);
    }
    // The lookup is case-sensitive, and a text that names no case gives an empty optional instead
    // of a default kind.
    EXPECT_FALSE(fromRawValue<MainWorkspaceViewModelNameTablesKind>("Success").has_value());
    EXPECT_FALSE(fromRawValue<MainWorkspaceViewModelNameTablesKind>("").has_value());
}

// MARK: - Banners of the rename side

struct BannerCase {
    // Becomes the end of the generated test name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::vector<WorkspaceImportedRuleName> rows;
    // Handed over by the caller along with the rows; the view model does not work it out from
    // their number. The RowsLeftUnread case sets it with three rows.
    bool exceededRowLimit;
    std::string status;
    WorkspaceImportFeedback banner;
};

class RuleImportBanner : public ::testing::TestWithParam<BannerCase> {};

// Runs one import per case on a fresh view model and checks the three places that report it:
// status line, banner and draft.
TEST_P(RuleImportBanner, SaysWhatTheSheetGave) {
    const auto& c = GetParam();
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();

    // The view model is new, so there is nothing to drop yet; the call shows that an import that
    // follows a clear still leaves its own data in place.
    viewModel->clearImportedRuleNames();
    viewModel->applyImportedRuleNames("名单.xlsx", "/data/名单.xlsx", "Sheet1", c.rows, c.exceededRowLimit);

    EXPECT_EQ(viewModel->operationStatus().message, c.status);
    // Compares an optional with a plain value. A missing banner therefore fails the check instead
    // of being dereferenced.
    EXPECT_EQ(viewModel->ruleImportPresentation(), c.banner);
    // The editor shows the sheet on its import tab whatever it held.
    const auto& draft = viewModel->ruleDraft();
    EXPECT_EQ(draft.selectedTab, WorkspaceRuleTab::importRule);
    EXPECT_EQ(draft.importedFileName, "名单.xlsx");
    EXPECT_EQ(draft.importedFilePath, "/data/名单.xlsx");
    EXPECT_EQ(draft.importedSheetName, "Sheet1");
    EXPECT_EQ(draft.importExceededRowLimit, c.exceededRowLimit);
    // A row lands in exactly one of the two lists, so none is lost or counted twice: SomeRejected
    // gives 3 names and 2 issues for 5 rows.
    EXPECT_EQ(draft.importedNames.size() + draft.importIssues.size(), c.rows.size());
}

// The kind follows from the rows: none gives empty, rows without a usable one give failure, a mix
// gives partial, and usable rows alone give success. In SomeRejected, sheet rows 5 and 9 are
// refused, so the banner says 3 imported and 2 ignored and lists both numbers. With the limit
// exceeded, the detail starts with the limit text and words the counts differently. The status
// line still says 导入完成 when each row was refused.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleImportBanner,
    ::testing::Values(
        BannerCase{"AllUsable",
                   {name(2, "甲"), name(3, "乙"), name(4, "丙")},
                   false,
                   "导入完成",
                   {MainWorkspaceViewModelNameTablesKind::success, "导入完成", "成功导入 3 条，忽略 0 条。", {}, {}}},
        BannerCase{"SomeRejected",
                   {name(2, "甲"), name(3, "乙"), name(4, "丙"), problem(5, "a/b", "包含不支持的字符"), problem(9, "", {})},
                   false,
                   "导入完成",
                   {MainWorkspaceViewModelNameTablesKind::partial,
                    "导入完成",
                    "成功导入 3 条，忽略 2 条。",
                    {5, 9},
                    {"第5行格式有误：包含不支持的字符", "第9行格式有误：空白单元格"}}},
        BannerCase{"OnlyRejected",
                   {problem(2, "", {}), problem(3, "x", "单元格是公式")},
                   false,
                   "导入完成",
                   {MainWorkspaceViewModelNameTablesKind::failure,
                    "没有可导入的有效名称",
                    "成功导入 0 条，忽略 2 条。",
                    {2, 3},
                    {"第2行格式有误：空白单元格", "第3行格式有误：单元格是公式"}}},
        BannerCase{"RowsLeftUnread",
                   {name(1, "甲"), problem(2, "", {}), name(3, "乙")},
                   true,
                   kRowLimit,
                   {MainWorkspaceViewModelNameTablesKind::partial,
                    "导入完成",
                    std::string(kRowLimit) + "成功导入 2 个名称，1 行格式有误。",
                    {2},
                    {"第2行格式有误：空白单元格"}}},
        BannerCase{"EmptySheet", {}, false, kEmptySheet, {MainWorkspaceViewModelNameTablesKind::empty, kEmptySheet, std::nullopt, {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Storing must neither trim, sort nor drop duplicates, since a name's place in the list decides
// which file it goes to.
TEST(MainWorkspaceViewModelNameTables, RuleNamesAreStoredExactlyAsReadInSheetOrder) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    // The sheet numbers are out of order so that sorting would show: the names must come out as 7,
    // 2, 4, where a sort would give 2, 4, 7. Row 5 holds text, yet its issue alone makes it a
    // problem.
    const std::vector rows{name(7, " 甲 "), problem(3, "", {}), name(2, "甲"), name(4, "甲"), problem(5, "乙", "重复")};

    viewModel->applyImportedRuleNames("n.xlsx", "/n.xlsx", "S", rows, false);

    EXPECT_EQ(viewModel->ruleDraft().importedNames, (std::vector{name(7, " 甲 "), name(2, "甲"), name(4, "甲")}));
    EXPECT_EQ(viewModel->ruleDraft().importIssues, (std::vector{problem(3, "", {}), problem(5, "乙", "重复")}));
    EXPECT_EQ(viewModel->ruleImportPresentation()->problemRows, (std::vector<std::int64_t>{3, 5}));
}

// A sheet of 10,000 refused rows is kept once: the draft is copied at every edit and by every view
// that hears of it, and each copy shares the rows the import put in place instead of copying them.
TEST(MainWorkspaceViewModelNameTables, CopiesOfTheDraftShareTheImportedRows) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    std::vector<WorkspaceImportedRuleName> rows{name(1, "甲")};
    // Rows 2 to 10,001 make 10,000 refused rows, next to the one usable name from row 1.
    for (int row = 2; row <= 10'001; ++row) rows.push_back(problem(row, "a/b", "含有不允许的字符"));
    // Holds addresses taken from copies that die when the observer returns; they are compared
    // later, never read through.
    std::vector<const WorkspaceImportedRuleName*> heard;
    auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        // Before the change is done, the draft would still hold the earlier rows, so notices of
        // another phase are passed over.
        if (change.phase != WorkspaceChangePhase::didChange || change.property != WorkspacePublishedProperty::ruleDraft) return;
        const WorkspaceRuleDraft copy = viewModel->ruleDraft(); // as a view's binding takes it
        // The issue's address goes in before the name's. The check at the end relies on this
        // order: even places are issues and odd places are names, which holds as long as both
        // lists have rows at each notice.
        if (!copy.importIssues.empty()) heard.push_back(&copy.importIssues.front());
        if (!copy.importedNames.empty()) heard.push_back(&copy.importedNames.front());
    });

    viewModel->applyImportedRuleNames("n.xlsx", "/n.xlsx", "S", rows, false);
    const WorkspaceImportedRuleName* issues = &viewModel->ruleDraft().importIssues.front();
    const WorkspaceImportedRuleName* names = &viewModel->ruleDraft().importedNames.front();
    // Edits the way a view does: copy the draft, change one field, set it back. The rows must
    // survive both copies at the same address.
    auto edited = viewModel->ruleDraft();
    edited.sequenceStart = 5;
    viewModel->setRuleDraft(edited);

    ASSERT_EQ(viewModel->ruleDraft().importIssues.size(), 10'000U);
    EXPECT_EQ(&viewModel->ruleDraft().importIssues.front(), issues);
    EXPECT_EQ(&viewModel->ruleDraft().importedNames.front(), names);
    // The import and the edit each give at least one notice, and each notice records two
    // addresses. Fewer than four would mean that the loop below checks too little.
    ASSERT_GE(heard.size(), 4U);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i], i % 2 == 0 ? issues : names) << "copy " << i << " of the draft copied the rows";
    }
}

// Covers a workbook that could be opened but has no sheet. The file is still recorded in the
// draft, unlike after a failure.
TEST(MainWorkspaceViewModelNameTables, AWorkbookWithoutSheetsNamesTheFileFromItsPath) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();

    viewModel->clearImportedRuleNames();
    // With an empty file name, the last component of the path is used: /a/b/names.xlsx gives
    // names.xlsx.
    viewModel->reportRuleImportEmpty("表格没有工作表", "", "/a/b/names.xlsx");

    EXPECT_EQ(viewModel->ruleDraft().importedFileName, "names.xlsx");
    EXPECT_EQ(viewModel->ruleDraft().importedFilePath, "/a/b/names.xlsx");
    EXPECT_TRUE(viewModel->ruleDraft().importedNames.empty());
    // The banner's title is the fixed text for an empty sheet, while the message passed in goes to
    // the status line alone.
    EXPECT_EQ(viewModel->ruleImportPresentation(), (WorkspaceImportFeedback{MainWorkspaceViewModelNameTablesKind::empty, kEmptySheet, {}, {}, {}}));
    EXPECT_EQ(viewModel->operationStatus().message, "表格没有工作表");

    // A name that is given wins over the one in the path.
    viewModel->reportRuleImportEmpty("表格没有工作表", "给定.xlsx", "/a/b/names.xlsx");
    EXPECT_EQ(viewModel->ruleDraft().importedFileName, "给定.xlsx");
    // With neither name nor path, both fields must end empty; leaving 给定.xlsx in place would show
    // a file that this import did not read.
    viewModel->reportRuleImportEmpty("表格没有工作表", "", "");
    EXPECT_EQ(viewModel->ruleDraft().importedFileName, "");
    EXPECT_EQ(viewModel->ruleDraft().importedFilePath, "");
}

TEST(MainWorkspaceViewModelNameTables, AFailureAfterASuccessLeavesNothingOfTheEarlierImport) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    // Fills each import field, with a problem row and the limit flag set, so that a field the
    // failure forgets to reset would show below.
    viewModel->applyImportedRuleNames("n.xlsx", "/d/n.xlsx", "S", {name(2, "甲"), problem(3, "", {})}, true);

    viewModel->reportRuleImportFailure("无法读取表格");

    const auto& draft = viewModel->ruleDraft();
    EXPECT_EQ(draft.selectedTab, WorkspaceRuleTab::importRule); // the tab stays
    EXPECT_TRUE(draft.importedFileName.empty());
    EXPECT_TRUE(draft.importedFilePath.empty());
    EXPECT_TRUE(draft.importedSheetName.empty());
    EXPECT_TRUE(draft.importedNames.empty());
    EXPECT_TRUE(draft.importIssues.empty());
    EXPECT_FALSE(draft.importExceededRowLimit);
    // The message passed in becomes the banner's detail under a fixed title, and is also the
    // status line.
    EXPECT_EQ(viewModel->ruleImportPresentation(),
              (WorkspaceImportFeedback{MainWorkspaceViewModelNameTablesKind::failure, "导入失败", "无法读取表格", {}, {}}));
    EXPECT_EQ(viewModel->operationStatus().message, "无法读取表格");

    // Differs from a failure in the banner's kind alone; title, detail and status line are built
    // the same way.
    viewModel->reportRuleImportBlocked("当前正在处理，请稍候");
    EXPECT_EQ(viewModel->ruleImportPresentation(),
              (WorkspaceImportFeedback{MainWorkspaceViewModelNameTablesKind::blocked, "导入失败", "当前正在处理，请稍候", {}, {}}));
    EXPECT_EQ(viewModel->operationStatus().message, "当前正在处理，请稍候");

    // A new attempt takes the earlier banner away before its own result is known.
    viewModel->beginRuleImportAttempt();
    EXPECT_FALSE(viewModel->ruleImportPresentation().has_value());
}

// An import changes the draft, which refreshes the preview and writes a status of its own. The
// import's message has to be written after that, without replacing the rest of the status.
TEST(MainWorkspaceViewModelNameTables, StatusLineMessagesKeepThePhaseAndCounters) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    std::vector<WorkspaceFileRow> rows;
    for (const char* path : {"/x/a.txt", "/x/b.txt", "/x/c.txt", "/x/d.txt"}) {
        // The path serves as the row's id as well, so the ids are distinct.
        rows.emplace_back(path, WorkspaceFileImportMetadata{path});
    }
    viewModel->setRows(rows);

    viewModel->applyImportedRuleNames("n.xlsx", "/n.xlsx", "S", {name(2, "甲")}, false);

    // The phase and counters the rules' change left (an editing list of four rows); the message is the import's.
    auto status = WorkspaceOperationStatus{};
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    status.total = 4;
    status.message = "导入完成";
    // Compares the whole status, so the fields not set above must still have their default values.
    EXPECT_EQ(viewModel->operationStatus(), status);
}

// MARK: - Creation side

TEST(MainWorkspaceViewModelNameTables, CreationImportSwitchesToTheImportTabAndLeavesTheCustomCount) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    // The custom tab and a count of 3 are set first, so that both the switch of tab and a changed
    // count would be noticed.
    viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
    viewModel->creation().setCreationCount(3);
    std::vector<WorkspaceImportedRuleName> rows;
    std::vector<std::string> expectedNames;
    for (int i = 0; i < 25; ++i) {
        // Sheet rows 2 to 26 give 25 names, a number that cannot be mistaken for the count of 3.
        rows.push_back(name(i + 2, "项目" + std::to_string(i)));
        expectedNames.push_back("项目" + std::to_string(i));
    }

    viewModel->creation().beginCreationImportAttempt();
    viewModel->creation().applyImportedCreationNames("c.xlsx", "/d/c.xlsx", rows, false);

    EXPECT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::importRule);
    EXPECT_EQ(viewModel->creation().creationCount(), 3) << "the count belongs to the custom tab";
    EXPECT_EQ(viewModel->creation().creationImportedNames(), expectedNames);
    EXPECT_EQ(viewModel->creation().creationImportFileName(), "c.xlsx");
    EXPECT_EQ(viewModel->creation().creationImportFilePath(), "/d/c.xlsx");
    EXPECT_EQ(viewModel->creation().creationImportPresentation(),
              (WorkspaceImportFeedback{MainWorkspaceViewModelNameTablesKind::success, "导入完成", "成功导入 25 条，忽略 0 条。", {}, {}}));
    EXPECT_EQ(viewModel->operationStatus().message, "导入完成");
}

// The second import must replace the three names of the first with nothing, not keep them because
// it brought none of its own.
TEST(MainWorkspaceViewModelNameTables, CreationImportOfOnlyRejectedRowsKeepsTheCount) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->creation().setCreationCount(3);
    viewModel->creation().applyImportedCreationNames("c.xlsx", "/c.xlsx", {name(2, "甲"), name(3, "乙"), name(4, "丙")}, false);

    viewModel->creation().beginCreationImportAttempt();
    viewModel->creation().applyImportedCreationNames("d.xlsx", "/d.xlsx", {problem(2, "", {}), problem(3, "", {})}, false);

    EXPECT_EQ(viewModel->creation().creationCount(), 3);
    EXPECT_TRUE(viewModel->creation().creationImportedNames().empty());
    EXPECT_EQ(viewModel->creation().creationImportFileName(), "d.xlsx");
    EXPECT_EQ(viewModel->creation().creationImportPresentation()->kind, MainWorkspaceViewModelNameTablesKind::failure);
    EXPECT_EQ(viewModel->creation().creationImportPresentation()->problemMessages,
              (std::vector<std::string>{"第2行格式有误：空白单元格", "第3行格式有误：空白单元格"}));
    // The status line reports that the reading ended; that no row was usable is told by the
    // banner's failure kind.
    EXPECT_EQ(viewModel->operationStatus().message, "导入完成");
}

TEST(MainWorkspaceViewModelNameTables, CreationImportOfAFullSheetUsesTheFirstTenThousandRows) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    std::vector<WorkspaceImportedRuleName> rows;
    // Exactly 10,000 rows are handed over, already cut to the limit; the flag alone says that the
    // sheet had more.
    for (int i = 0; i < 10'000; ++i) rows.push_back(name(i + 1, "n" + std::to_string(i)));

    viewModel->creation().applyImportedCreationNames("big.xlsx", "/big.xlsx", rows, true);

    // Still the starting count: importing 10,000 names does not turn into a custom count of
    // 10,000.
    EXPECT_EQ(viewModel->creation().creationCount(), 1);
    EXPECT_EQ(viewModel->creation().creationImportedNames().size(), 10'000u);
    EXPECT_EQ(viewModel->operationStatus().message, kRowLimit);
    // The count is written as plain digits, 10000, while the limit text before it has a thousands
    // separator.
    EXPECT_EQ(viewModel->creation().creationImportPresentation()->detail,
              std::string(kRowLimit) + "成功导入 10000 个名称，0 行格式有误。");
}

TEST(MainWorkspaceViewModelNameTables, CreationEmptySheetAndFailureForgetTheEarlierNames) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->creation().applyImportedCreationNames("c.xlsx", "/c.xlsx", {name(2, "甲"), name(3, "乙")}, false);

    viewModel->creation().beginCreationImportAttempt();
    // An import without rows takes the same route as any other but ends as empty. The earlier
    // names go, and the file's name and path are the new ones.
    viewModel->creation().applyImportedCreationNames("e.xlsx", "/e.xlsx", {}, false);
    EXPECT_TRUE(viewModel->creation().creationImportedNames().empty());
    EXPECT_EQ(viewModel->creation().creationCount(), 1);
    EXPECT_EQ(viewModel->creation().creationImportFileName(), "e.xlsx");
    EXPECT_EQ(viewModel->creation().creationImportPresentation(), (WorkspaceImportFeedback{MainWorkspaceViewModelNameTablesKind::empty, kEmptySheet, {}, {}, {}}));
    EXPECT_EQ(viewModel->operationStatus().message, kEmptySheet);

    // The name is taken from the path here too, with a file name outside ASCII.
    viewModel->creation().reportCreationImportEmpty("表格没有工作表", "", "/x/y/无表.xlsx");
    EXPECT_EQ(viewModel->creation().creationImportFileName(), "无表.xlsx");
    EXPECT_EQ(viewModel->creation().creationImportFilePath(), "/x/y/无表.xlsx");
    EXPECT_EQ(viewModel->creation().creationImportPresentation()->kind, MainWorkspaceViewModelNameTablesKind::empty);
    EXPECT_EQ(viewModel->operationStatus().message, "表格没有工作表");

    // Puts names and a file back in place, so that the failure has something to erase.
    viewModel->creation().applyImportedCreationNames("c.xlsx", "/c.xlsx", {name(2, "甲")}, false);
    // A failure also forgets the file name and path, whereas an empty import records them.
    viewModel->creation().reportCreationImportFailure("文件已损坏");
    EXPECT_TRUE(viewModel->creation().creationImportedNames().empty());
    EXPECT_TRUE(viewModel->creation().creationImportFileName().empty());
    EXPECT_TRUE(viewModel->creation().creationImportFilePath().empty());
    EXPECT_EQ(viewModel->creation().creationImportPresentation(),
              (WorkspaceImportFeedback{MainWorkspaceViewModelNameTablesKind::failure, "导入失败", "文件已损坏", {}, {}}));
    EXPECT_EQ(viewModel->operationStatus().message, "文件已损坏");

    viewModel->creation().beginCreationImportAttempt();
    EXPECT_FALSE(viewModel->creation().creationImportPresentation().has_value());
}

// A failure on the creation side overwrites the shared status line, but must leave the rename
// side's banner and names as they were.
TEST(MainWorkspaceViewModelNameTables, TheTwoSidesKeepTheirOwnBanners) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->applyImportedRuleNames("r.xlsx", "/r.xlsx", "S", {name(2, "甲")}, false);
    viewModel->creation().reportCreationImportFailure("文件已损坏");

    EXPECT_EQ(viewModel->ruleImportPresentation()->kind, MainWorkspaceViewModelNameTablesKind::success);
    EXPECT_EQ(viewModel->ruleDraft().importedNames.size(), 1u);
    EXPECT_EQ(viewModel->creation().creationImportPresentation()->kind, MainWorkspaceViewModelNameTablesKind::failure);
}

} // namespace
} // namespace LQBatchRename::Testing
