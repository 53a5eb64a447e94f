#include "App/Shared/Host/LQBatchRenameFinderIntakePorts.h"

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace LQBatchRename {
namespace {

// The workbench port over the real view model: the feature opens from the home screen, and the
// idle callback comes once, after the import that kept the workbench busy has ended.
TEST(MainWorkspaceFinderIntakeWorkbench, OpensTheFeatureAndTellsWhenTheImportHasEnded) {
    Testing::MainWorkspaceViewModelHarness harness;
    const std::string folder = harness.scratch / "Album";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::unique_ptr<MainWorkspaceViewModel> workspace = harness.make();
    MainWorkspaceFinderIntakeWorkbench workbench(*workspace, *harness.main);
    ASSERT_TRUE(workspace->isHomeVisible());

    workbench.switchFeature(WorkspaceFeature::folderExtraction);
    EXPECT_EQ(workbench.selectedFeature(), WorkspaceFeature::folderExtraction);
    EXPECT_FALSE(workspace->isHomeVisible());

    int imported = 0;
    int idle = 0;
    workbench.addURLsWithProgress({folder}, [&] { ++imported; });
    ASSERT_TRUE(workbench.isBusy());
    workbench.notifyWhenIdle([&] { ++idle; });
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return idle > 0; }));
    EXPECT_FALSE(workbench.isBusy());
    EXPECT_EQ(imported, 1);
    ASSERT_EQ(workspace->rows().size(), 1u);
    EXPECT_EQ(workspace->rows()[0].sourceURL, folder);

    // Once only: later changes do not call it again.
    workbench.clear();
    harness.main->runAll();
    EXPECT_EQ(idle, 1);
    EXPECT_TRUE(workspace->rows().empty());
}

} // namespace
} // namespace LQBatchRename
