#include "App/Shared/Host/LQBatchRenameFinderIntakePorts.h"

#include "App/Settings/AppSettingsViewModel.h"
#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "FinderSync/FinderMenuContracts/FinderHandoffFixtures.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "support/QtTestApplication.h"

#include <QWidget>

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

// The intake as the application assembles it: a hand-over in the app group's folder, the command
// URL, and the items in the workbench's feature, the hand-over gone.
TEST(LQBatchRenameFinderIntakeAssembly, ImportsAHandedOverSelectionIntoTheWorkbench) {
    Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    const std::string album = harness.scratch / "Album";
    ASSERT_EQ(::mkdir(album.c_str(), 0755), 0);
    const std::string photo = harness.scratch.write("photo.jpg", "p");
    Testing::HandoffSandbox box;
    const std::string group = "group.assembly";
    box.root.write("bundle-info.json", R"({"LQBatchRenameFinderSettingsAppGroup":" )" + group + R"( "})");
    ::chmod((box.root / "bundle-info.json").c_str(), 0600); // only the user's own private file is read
    const Infrastructure::BundleInformation bundle{"com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {},
                                                   box.root / "bundle-info.json", Infrastructure::LinuxFileSystemCalls::shared()};
    Infrastructure::UserDefaultsFileStore grants(box.root / "group-defaults.json");

    std::unique_ptr<MainWorkspaceViewModel> workspace = harness.make();
    AppSettingsViewModelDependencies settingsDependencies;
    settingsDependencies.executor = harness.main;
    settingsDependencies.store = std::make_shared<UserDefaultsAppSettingsStore>(harness.defaults);
    std::shared_ptr<AppSettingsViewModel> settings = AppSettingsViewModel::make(settingsDependencies);
    QWidget window;
    int presentations = 0;
    std::shared_ptr<LQBatchRenameFinderIntake> intake = makeLQBatchRenameFinderIntake(
        {bundle, *workspace, *settings, harness.main, BatchRenameCore::RenameDiagnosticsV1::disabled(),
         [&] { ++presentations; }, [&] { return &window; }, box.fileManager(), {&grants, nullptr, nullptr}});

    LQBatchRenameFinderHandoffV1 record;
    record.requestID = BatchRenameCore::UUID::random();
    record.command = LQBatchRenameFinderMenuCommand::folderNameEdit;
    record.itemPaths = {photo, album};
    LQBatchRenameFinderHandoffStore::write(record, group, box.containers, Infrastructure::LinuxFileSystemCalls::shared());
    ASSERT_EQ(box.names().size(), 1u);

    intake->setReady();
    intake->openURLs({"lqbatchrename://finder/command?request_id=" + record.requestID.lowercaseString() +
                      "&command=folderNameEdit"});
    EXPECT_TRUE(box.names().empty()) << "the hand-over is removed once read";
    harness.main->advance(LQBatchRenameFinderIntake::grantWait);
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return !workspace->isBusy() && !workspace->rows().empty(); }));
    EXPECT_EQ(workspace->selectedFeature(), WorkspaceFeature::folderExtraction);
    ASSERT_EQ(workspace->rows().size(), 1u) << "folder name extraction keeps the folder only";
    EXPECT_EQ(workspace->rows()[0].sourceURL, album);
    EXPECT_GE(presentations, 1);
}

} // namespace
} // namespace LQBatchRename
