// The workbench driven as a user would, without a window, on real folders: a tree imported, rules
// edited with the live preview watched, features switched and come back to, names taken from a
// workbook, and the list sorted, reordered, trimmed and cleared.

#include "MainWorkspaceViewModelHarness.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/WorkspaceRuleNameImport.h"
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> originalNames(const MainWorkspaceViewModel& viewModel) {
    std::vector<std::string> names;
    for (const auto& row : viewModel.rows()) names.push_back(row.originalName);
    return names;
}

std::vector<std::string> mainWorkspaceViewModelEndToEndPreviewNames(const MainWorkspaceViewModel& viewModel) {
    std::vector<std::string> names;
    for (const auto& row : viewModel.rows()) names.push_back(row.previewName);
    return names;
}

void importPicked(MainWorkspaceViewModelHarness& harness, MainWorkspaceViewModel& viewModel,
                  std::vector<std::string> urls) {
    bool ended = false;
    viewModel.imports().addURLsWithProgress(std::move(urls), [&] { ended = true; });
    ASSERT_TRUE(driveUntil(harness, [&] { return ended; }));
    harness.main->runAll();
}

class WorkbenchEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(harness.scratch.path()) / "照片";
        writeFile(root / "b.txt");
        writeFile(root / "a10.txt");
        writeFile(root / "a2.txt");
        writeFile(root / "旅行" / "海边.txt");
        writeFile(root / ".隐藏.txt");
        writeFile(fs::path(harness.scratch.path()) / "outside" / "elsewhere.txt");
        fs::create_directory_symlink(fs::path(harness.scratch.path()) / "outside", root / "link");
        viewModel = harness.make();
    }

    MainWorkspaceViewModelHarness harness;
    fs::path root;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
};

TEST_F(WorkbenchEndToEnd, ImportEditSwitchAndComeBack) {
    importPicked(harness, *viewModel, {root.string()});

    // The walk lists the files of the tree: hidden entries and what a link leads to stay out.
    auto names = originalNames(*viewModel);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a10.txt", "a2.txt", "b.txt", "海边.txt"}));
    EXPECT_FALSE(viewModel->isHomeVisible());
    EXPECT_FALSE(viewModel->isBusy());
    // The default rules number the rows in list order in front of their names.
    for (std::size_t i = 0; i < viewModel->rows().size(); ++i) {
        EXPECT_EQ(viewModel->rows()[i].previewName, std::to_string(i + 1) + viewModel->rows()[i].originalName);
    }

    // Sorted by name in natural order, then a rule typed: the preview follows the edit.
    viewModel->list().toggleListSort(WorkspaceListColumn::originalName);
    EXPECT_EQ(originalNames(*viewModel), (std::vector<std::string>{"a2.txt", "a10.txt", "b.txt", "海边.txt"}));
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "2024-";
    draft.sequenceEnabled = false;
    viewModel->setRuleDraft(draft);
    harness.main->runAll();
    EXPECT_EQ(mainWorkspaceViewModelEndToEndPreviewNames(*viewModel),
              (std::vector<std::string>{"2024-a2.txt", "2024-a10.txt", "2024-b.txt", "2024-海边.txt"}));

    // A manual name for one row wins over the rule.
    const std::string bID = viewModel->rows()[2].id();
    ASSERT_TRUE(viewModel->preview().updateManualPreviewBaseName(bID, "封面"));
    EXPECT_EQ(viewModel->rows()[2].previewName, "封面.txt");

    // Away to folder renaming and back: the list, its preview and the rules come back unchanged.
    const auto rowsBefore = viewModel->rows();
    const auto revisionBefore = viewModel->sourceRevision();
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_EQ(viewModel->ruleDraft().selectedTab, WorkspaceRuleTab::custom);
    importPicked(harness, *viewModel, {(root / "旅行").string()});
    ASSERT_EQ(originalNames(*viewModel), (std::vector<std::string>{"旅行"}));
    EXPECT_TRUE(viewModel->rows()[0].isDirectory());

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    harness.main->runAll();
    EXPECT_EQ(viewModel->rows(), rowsBefore);
    EXPECT_EQ(viewModel->sourceRevision(), revisionBefore);
    EXPECT_EQ(viewModel->ruleDraft(), draft);
    EXPECT_EQ(viewModel->featureSessionRevision(), 2);

    // Reordered, trimmed and cleared.
    ASSERT_TRUE(viewModel->list().moveRow(viewModel->rows()[0].id(), std::nullopt)); // the first row to the end
    EXPECT_EQ(originalNames(*viewModel), (std::vector<std::string>{"a10.txt", "b.txt", "海边.txt", "a2.txt"}));
    viewModel->list().remove(bID);
    EXPECT_EQ(originalNames(*viewModel), (std::vector<std::string>{"a10.txt", "海边.txt", "a2.txt"}));
    EXPECT_EQ(mainWorkspaceViewModelEndToEndPreviewNames(*viewModel), (std::vector<std::string>{"2024-a10.txt", "2024-海边.txt", "2024-a2.txt"}));
    viewModel->list().clear();
    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::empty));

    // The folder feature's list was left alone by the clear.
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    EXPECT_EQ(originalNames(*viewModel), (std::vector<std::string>{"旅行"}));
}

TEST_F(WorkbenchEndToEnd, NamesFromAWorkbookBecomeTheNewNamesRowByRow) {
    importPicked(harness, *viewModel, {(root / "a2.txt").string(), (root / "a10.txt").string(),
                                       (root / "b.txt").string()});
    ASSERT_EQ(originalNames(*viewModel), (std::vector<std::string>{"a2.txt", "a10.txt", "b.txt"}));

    // The rule editor reads the chosen sheet and hands its rows over.
    const fs::path workbook = fs::path(LQ_TEST_FIXTURES) / "xlsx" / "shared-strings-and-rich-text.xlsx";
    const auto decoded = Infrastructure::FoundationXLSXWorkbookReader(workbook).readWorkbook();
    const auto result = Infrastructure::XLSXRuleNameImporter().importNames(
        decoded, 0, Infrastructure::XLSXRuleNameImporter::maximumRowCount);
    std::vector<WorkspaceImportedRuleName> rows;
    for (const auto& name : result.names) rows.push_back(workspaceImportedRuleName(name));
    viewModel->applyImportedRuleNames(workbook.filename().string(), workbook.string(), result.sheetName, rows,
                                      result.exceededRowLimit);
    harness.main->runAll();

    EXPECT_EQ(viewModel->ruleDraft().selectedTab, WorkspaceRuleTab::importRule);
    EXPECT_EQ(mainWorkspaceViewModelEndToEndPreviewNames(*viewModel), (std::vector<std::string>{"alpha.txt", "inline rich.txt", "true.txt"}));
    ASSERT_TRUE(viewModel->ruleImportPresentation().has_value());
    EXPECT_EQ(viewModel->ruleImportPresentation()->kind, WorkspaceImportFeedback::Kind::success);

    // Clearing the import gives the rows back their own names.
    viewModel->clearImportedRuleNames();
    harness.main->runAll();
    EXPECT_EQ(mainWorkspaceViewModelEndToEndPreviewNames(*viewModel), originalNames(*viewModel));
    EXPECT_FALSE(viewModel->ruleImportPresentation().has_value());
}

} // namespace
} // namespace LQBatchRename::Testing
