#include "App/Shared/Host/LQBatchRenameFinderIntakePorts.h"

#include "App/Settings/AppSettingsViewModel.h"
#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "FileManagerIntegration/MenuContracts/FinderHandoffFixtures.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/QtTestApplication.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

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
    EXPECT_EQ(workspace->rows()[0].sourceURL(), folder);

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
    Infrastructure::UserDefaultsFileStore grants(box.root / "group-defaults.json", Infrastructure::LinuxFileSystemCalls::shared());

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
    EXPECT_EQ(workspace->rows()[0].sourceURL(), album);
    EXPECT_GE(presentations, 1);
}

// A selection holding a name that is not UTF-8, through the real helper run as a file manager
// runs it: the rest arrives in the workbench, and the window says how many items were left out and
// why; with nothing left the window still says so.
TEST(LQBatchRenameFinderIntakeAssembly, NamesTheHelperLeftOutAreCountedInTheWindowWhereTheRestArrives) {
    using FinderHelperTesting::UserTree;
    Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    UserTree tree;
    tree.setMenuHidden(false);
    FinderHelperTesting::InstalledHelper installed(tree.folder / "bin");
    const std::string items = tree.folder / "items";
    ASSERT_EQ(::mkdir(items.c_str(), 0755), 0);
    const std::string kept = items + "/kept.txt";
    const std::string loneByte = items + "/\xff.txt";
    std::ofstream(kept) << "k";
    std::ofstream(loneByte) << "x";

    Infrastructure::FileSystemCalling& calls = Infrastructure::LinuxFileSystemCalls::shared();
    const Infrastructure::BundleInformation bundle{
        "com.qm.lqbatchrename", "/usr/bin/lqbatchrename",
        BatchRenameCore::JSONObject{{"LQBatchRenameFinderSettingsAppGroup", BatchRenameCore::JSONValue(UserTree::appGroup)}},
        "", calls};
    Infrastructure::XDGAppGroupContainers containers([&](std::string_view name) { return tree.lookup(name); }, calls);
    SystemClock clock;
    Infrastructure::UserDefaultsFileStore grants(tree.folder / "group-defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    std::unique_ptr<MainWorkspaceViewModel> workspace = harness.make();
    AppSettingsViewModelDependencies settingsDependencies;
    settingsDependencies.executor = harness.main;
    settingsDependencies.store = std::make_shared<UserDefaultsAppSettingsStore>(harness.defaults);
    std::shared_ptr<AppSettingsViewModel> settings = AppSettingsViewModel::make(settingsDependencies);
    QWidget window;
    window.show();
    std::shared_ptr<LQBatchRenameFinderIntake> intake = makeLQBatchRenameFinderIntake(
        {bundle, *workspace, *settings, harness.main, BatchRenameCore::RenameDiagnosticsV1::disabled(), [] {},
         [&] { return &window; }, {containers, calls, clock}, {&grants, nullptr, nullptr}});
    intake->setReady();

    // The helper's launch of the application, its URL handed to the intake.
    const auto chooseInFileManager = [&](const std::vector<std::string>& selection, std::size_t launch) {
        std::vector<std::string> arguments{installed.helper, "run", "fileRename", "--"};
        arguments.insert(arguments.end(), selection.begin(), selection.end());
        const auto run = FinderHelperTesting::runProcess(arguments, tree.environment(), {}, tree.scratch);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        const auto launches = installed.waitForLaunches(launch);
        ASSERT_EQ(launches.size(), launch);
        for (const auto& launched : launches) {
            ASSERT_EQ(launched.size(), 1u);
            intake->openURLs(launched);
        }
    };
    const auto openAlert = [&]() -> QMessageBox* {
        for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
            if (box->isVisible()) return box;
        }
        return nullptr;
    };

    chooseInFileManager({loneByte, kept}, 1);
    harness.main->advance(LQBatchRenameFinderIntake::grantWait);
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return !workspace->isBusy() && !workspace->rows().empty(); }));
    ASSERT_EQ(workspace->rows().size(), 1u);
    EXPECT_EQ(workspace->rows()[0].sourceURL(), kept);
    QMessageBox* box = openAlert();
    ASSERT_NE(box, nullptr) << "the window tells what was left out";
    EXPECT_TRUE(box->text().contains(QStringLiteral("有 1 个"))) << box->text().toStdString();
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("名称不是有效的 UTF-8")))
        << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("其余 1 个项目已导入")))
        << box->informativeText().toStdString();
    box->close();

    // Every launch so far is in the folder; the intake drops the request it has taken up already.
    chooseInFileManager({loneByte}, 2);
    harness.main->runAll();
    box = openAlert();
    ASSERT_NE(box, nullptr) << "with nothing left the window still says why";
    EXPECT_TRUE(box->text().contains(QStringLiteral("所选的 1 个项目都未能导入"))) << box->text().toStdString();
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("名称不是有效的 UTF-8")));
    EXPECT_EQ(workspace->rows().size(), 1u) << "nothing more arrives";
}

// A selection far beyond what one command-line argument carries: the helper, run as the file
// manager runs it, puts the items in the hand-over only; the application's intake reads it and
// the workbench lists every item once, in the user's order, while file URLs the file manager
// handed over earlier are held as grants.
TEST(LQBatchRenameFinderIntakeAssembly, AHundredThousandItemsFromTheHelperReachTheWorkbenchWhole) {
    Testing::qtTestApplication();
    using namespace FinderHelperTesting;
    constexpr std::size_t count = 100'000;
    UserTree tree;
    tree.setMenuHidden(false);
    InstalledHelper installed(tree.folder / "bin");
    const std::string items = tree.folder / "items";
    ASSERT_EQ(::mkdir(items.c_str(), 0755), 0);
    // Created in one order, chosen in another: the workbench keeps the order of the selection.
    std::vector<std::string> chosen;
    chosen.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        char name[64];
        std::snprintf(name, sizeof name, "/%06zu 照片 %s.jpg", (index * 7919) % count, index % 3 == 0 ? "a b" : "c");
        chosen.push_back(items + name);
        const int fd = ::open(chosen.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << chosen.back();
        ::close(fd);
    }
    std::string nulSeparated;
    for (const std::string& path : chosen) nulSeparated += path + '\0';
    const auto run = runProcess({installed.helper, "run", "fileRename", "--null-stdin"}, tree.environment(), nulSeparated,
                                tree.scratch);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const auto launches = installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 1u);
    const std::string url = launches[0][0];
    EXPECT_EQ(url.find("path="), std::string::npos) << "the items travel in the hand-over only";
    ASSERT_EQ(listFolder(tree.handoffFolder()).size(), 1u);

    // The application over the same user's folders, its app group the helper's.
    Infrastructure::FileSystemCalling& calls = Infrastructure::LinuxFileSystemCalls::shared();
    Infrastructure::XDGAppGroupContainers containers([&](std::string_view name) { return tree.lookup(name); }, calls);
    SystemClock clock;
    tree.folder.write("bundle-info.json", std::string(R"({"LQBatchRenameFinderSettingsAppGroup":")") +
                                              UserTree::appGroup + R"("})");
    ::chmod((tree.folder / "bundle-info.json").c_str(), 0600);
    const Infrastructure::BundleInformation bundle{"com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {},
                                                   tree.folder / "bundle-info.json", calls};
    Infrastructure::UserDefaultsFileStore grants(tree.folder / "group-defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> workspace = harness.make();
    AppSettingsViewModelDependencies settingsDependencies;
    settingsDependencies.executor = harness.main;
    settingsDependencies.store = std::make_shared<UserDefaultsAppSettingsStore>(harness.defaults);
    std::shared_ptr<AppSettingsViewModel> settings = AppSettingsViewModel::make(settingsDependencies);
    QWidget window;
    std::shared_ptr<LQBatchRenameFinderIntake> intake = makeLQBatchRenameFinderIntake(
        {bundle, *workspace, *settings, harness.main, BatchRenameCore::RenameDiagnosticsV1::disabled(), [] {},
         [&] { return &window; }, {containers, calls, clock}, {&grants, nullptr, nullptr}});
    intake->setReady();
    // File URLs of part of the selection, as many as are held, arrived just before the command.
    std::vector<std::string> fileURLs;
    for (std::size_t index = 0; index < LQBatchRenameFinderIntake::maximumGrantedPaths; ++index) {
        fileURLs.push_back("file://" + chosen[index * 7]);
    }
    intake->openURLs(fileURLs);
    ASSERT_EQ(intake->grantedPaths().size(), LQBatchRenameFinderIntake::maximumGrantedPaths);

    const auto start = std::chrono::steady_clock::now();
    intake->openURLs({url});
    EXPECT_TRUE(listFolder(tree.handoffFolder()).empty()) << "the hand-over is removed once read";
    harness.main->advance(LQBatchRenameFinderIntake::grantWait);
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return !workspace->isBusy() && workspace->rows().size() >= count; }));
    // Reported, never asserted: how long the intake and the workbench took from the hand-over.
    ::testing::Test::RecordProperty(
        "handoverToRowsMilliseconds",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
    EXPECT_EQ(workspace->selectedFeature(), WorkspaceFeature::fileRename);
    ASSERT_EQ(workspace->rows().size(), count);
    std::size_t misplaced = 0;
    for (std::size_t index = 0; index < count; ++index) misplaced += workspace->rows()[index].sourceURL() != chosen[index];
    EXPECT_EQ(misplaced, 0u);
    EXPECT_TRUE(intake->grantedPaths().empty()) << "the grants went to the import";
}

// The immutable attribute, set with chattr on an ext4 image: the folder (and so every rename in
// it) is locked, a file beside it is not; access(2) refuses the folder even to root.
TEST(PosixFinderItemAccess, TellsAnImmutableFolderFromAPlainOne) {
    LQ_REQUIRE_ROOT("mounting a loop image and setting the immutable attribute need root");
    TestSupport::TemporaryFolder temp;
    const std::string volume = temp / "volume";
    ASSERT_EQ(::mkdir(volume.c_str(), 0755), 0);
    LQ_REQUIRE_DONE(temp.mountExt4Image(temp / "ext4.img", volume, 16));
    const std::string locked = volume + "/locked";
    const std::string plain = volume + "/plain";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(plain.c_str(), 0755), 0);
    std::FILE* file = std::fopen((locked + "/a.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(std::system(("chattr +i '" + locked + "'").c_str()), 0);
    PosixFinderItemAccess access;
    EXPECT_TRUE(access.isLocked(locked));
    EXPECT_FALSE(access.isWritable(locked));
    EXPECT_FALSE(access.isLocked(plain));
    EXPECT_FALSE(access.isLocked(locked + "/a.txt"));
    EXPECT_FALSE(access.isLocked(volume + "/missing"));
    // The folder must be unlocked again for the image to be taken down.
    EXPECT_EQ(std::system(("chattr -i '" + locked + "'").c_str()), 0);
}

} // namespace
} // namespace LQBatchRename
