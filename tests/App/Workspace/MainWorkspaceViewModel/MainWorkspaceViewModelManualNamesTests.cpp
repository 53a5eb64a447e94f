// Dropping every listed row's manual name at once, and forgetting a folder grant kept across
// launches.

#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "MainWorkspaceViewModelStartSupport.h"

#include <gtest/gtest.h>

namespace LQBatchRename::Testing {
namespace {

class ApplyWorkbenchRules : public ::testing::Test {
protected:
    void SetUp() override {
        WorkspaceRuleDraft draft;
        draft.selectedTab = WorkspaceRuleTab::insert;
        draft.insertText = "X-";
        draft.sequenceEnabled = false;
        viewModel.setRuleDraft(draft);
        fixture.listFiles({"a.txt", "b.txt", "c.txt"});
        viewModel.preview().refreshLocalPreview();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& row : viewModel.rows()) out.push_back(row.previewName);
        return out;
    }

    StartFixture fixture;
    MainWorkspaceViewModel& viewModel = *fixture.viewModel;
};

TEST_F(ApplyWorkbenchRules, DropsEveryListedManualNameAndNamesTheRowsByTheRulesAgain) {
    ASSERT_TRUE(viewModel.preview().updateManualPreviewName("r0", "mine.txt"));
    fixture.bindReadyPlan();
    viewModel.preview().notePendingManualPreviewBaseName("r1", "typed");
    auto rows = viewModel.rows();
    rows[2].status = WorkspaceRowStatus::succeeded(); // an outcome of earlier work
    viewModel.setRows(rows);
    const std::int64_t revision = viewModel.sourceRevision();
    ASSERT_EQ(names(), (std::vector<std::string>{"mine.txt", "X-b.txt", "X-c.txt"}));

    viewModel.preview().applyWorkbenchRulesToAllRows();

    EXPECT_EQ(names(), (std::vector<std::string>{"X-a.txt", "X-b.txt", "X-c.txt"}));
    EXPECT_EQ(viewModel.preview().manualPreviewName("r0"), std::nullopt);
    EXPECT_TRUE(viewModel.preview().pendingManualPreviewBaseNames().empty());
    EXPECT_EQ(viewModel.sourceRevision(), revision + 1);
    EXPECT_FALSE(viewModel.preview().activePlan().has_value());
    for (const auto& row : viewModel.rows()) EXPECT_EQ(row.status, WorkspaceRowStatus::awaitingPreview()) << row.id();
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::editing));
    EXPECT_EQ(viewModel.operationStatus().message, "已应用工作台规则到全部项目，请重新预览");
}

TEST_F(ApplyWorkbenchRules, RefusesWhileBusyAndSaysSoWhenThereIsNothingToDrop) {
    viewModel.preview().applyWorkbenchRulesToAllRows();
    EXPECT_EQ(viewModel.operationStatus().message, "当前没有列表单项修改");

    ASSERT_TRUE(viewModel.preview().updateManualPreviewName("r1", "mine.txt"));
    fixture.setPhase(Phase::running);
    const std::int64_t revision = viewModel.sourceRevision();
    viewModel.preview().applyWorkbenchRulesToAllRows();
    EXPECT_EQ(viewModel.operationStatus().message, "当前正在处理，无法应用工作台规则");
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::running));
    EXPECT_EQ(viewModel.preview().manualPreviewName("r1"), "mine.txt");
    EXPECT_EQ(viewModel.sourceRevision(), revision);
}

TEST(MainWorkspaceViewModelPersistedGrants, ARevokedFolderGrantIsForgottenOnDiskAndInTheWorkbench) {
    StartFixture fixture({.persistsFolderGrants = true});
    const std::string folder = fixture.makeFolder("kept");
    ASSERT_TRUE(fixture.viewModel->importedAccess().retainUserAuthorizedDirectory(folder, true));
    const auto persisted = fixture.grantStore->load();
    ASSERT_EQ(persisted.size(), 1u);
    // Nothing is stored under another id: nothing goes.
    EXPECT_TRUE(fixture.viewModel->revokePersistedDirectoryAuthorization(BatchRenameCore::UUID::random()));
    EXPECT_EQ(fixture.grantStore->load(), persisted);

    EXPECT_TRUE(fixture.viewModel->revokePersistedDirectoryAuthorization(persisted[0].id));
    EXPECT_TRUE(fixture.grantStore->load().empty());
    EXPECT_FALSE(fixture.viewModel->importedAccess().hasActiveDirectoryScope(folder + "/inside"));

    StartFixture withoutStore;
    EXPECT_FALSE(withoutStore.viewModel->revokePersistedDirectoryAuthorization(persisted[0].id));
}

} // namespace
} // namespace LQBatchRename::Testing
