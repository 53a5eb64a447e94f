#include "MainWorkspaceViewModelListedItems.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <sys/stat.h>

namespace LQBatchRename::Testing {
namespace {

using namespace BatchRenameCore;

class SourceLocationsTest : public ListedItemsTest {
protected:
    void bindPlan() {
        const auto id = *UUID::parse("11111111-1111-4111-8111-111111111111");
        const OperationRequestV1 request(id, OperationEntrypointV1::gui, "rename-file", {}, OperationModeV1::preview,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         DigestV1(std::string(64, 'a')));
        const BatchPlanV1 plan(id, DigestV1(std::string(64, 'a')), DigestV1(std::string(64, 'c')), {});
        viewModel->setActivePlan(WorkspacePlanBinding(request, plan, viewModel->sourceRevision()));
    }
};

TEST_F(SourceLocationsTest, RowsFollowItemsRenamedOutside) {
    makeFile("a.txt");
    makeFile("b.txt");
    ::mkdir(path("folder").c_str(), 0755);
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}, {"b", "b.txt"}});
    auto rows = viewModel->rows();
    viewModel->setRows(rows);
    bindPlan();
    moveOnDisk("a.txt", "renamed-a.txt");
    moveOnDisk("b.txt", "renamed-b.txt");
    const auto revision = viewModel->sourceRevision();

    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());

    EXPECT_EQ(row("a").sourceURL, path("renamed-a.txt"));
    EXPECT_EQ(row("a").originalName, "renamed-a.txt");
    EXPECT_EQ(row("a").parentPath, root);
    EXPECT_TRUE(row("a").modifiedAt.has_value());
    EXPECT_EQ(row("b").originalName, "renamed-b.txt");
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_FALSE(viewModel->activePlan().has_value());

    // A folder row renamed outside follows as well.
    ::mkdir(path("d1").c_str(), 0755);
    list(WorkspaceFeature::folderRename, {{"d", "d1"}});
    moveOnDisk("d1", "d2");
    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());
    EXPECT_EQ(row("d").sourceURL, path("d2"));
    EXPECT_EQ(row("d").originalName, "d2");
}

TEST_F(SourceLocationsTest, NothingMovedWritesNothingAndKeepsThePlan) {
    makeFile("a.txt");
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}});
    bindPlan();
    const auto revision = viewModel->sourceRevision();
    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());
    EXPECT_EQ(viewModel->sourceRevision(), revision);
    EXPECT_TRUE(viewModel->activePlan().has_value());
}

TEST_F(SourceLocationsTest, VanishedItemsStopTheOperationWithTheirRowsBlocked) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) makeFile(name);
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}, {"b", "b.txt"}, {"c", "c.txt"}});
    bindPlan();
    ASSERT_EQ(std::remove(path("a.txt").c_str()), 0);
    ASSERT_EQ(std::remove(path("c.txt").c_str()), 0);
    const auto revision = viewModel->sourceRevision();

    EXPECT_FALSE(viewModel->refreshImportedSourceLocations());

    EXPECT_EQ(row("a").status, WorkspaceRowStatus::blocked());
    EXPECT_EQ(row("c").status, WorkspaceRowStatus::blocked());
    EXPECT_NE(row("b").status, WorkspaceRowStatus::blocked());
    const std::string message = "有 2 个项目的位置或权限已变化，请重新添加后再试";
    EXPECT_EQ(viewModel->operationStatus().message, message);
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::permissionLimited(message));
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_FALSE(viewModel->activePlan().has_value());
}

TEST_F(SourceLocationsTest, CreationFeaturesAndEmptyListsGoOn) {
    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    viewModel->setRows({WorkspaceFileRow::planned("p", "new.txt", path("nowhere"), false)});
    const auto revision = viewModel->sourceRevision();
    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());
    EXPECT_EQ(viewModel->sourceRevision(), revision);
}

} // namespace
} // namespace LQBatchRename::Testing
