// The whole road of a file-manager command: the helper, run as the file manager runs it, writes
// the hand-over and starts the application with the command URL; the application's intake reads
// the hand-over from the app group's private folder and the selection handler imports the items
// into the workbench.

#include "App/Entrypoints/EntrypointApplicationActivatingV1.h"
#include "App/Entrypoints/FinderCommandIntake.h"
#include "App/Entrypoints/WorkspaceFinderServiceSelectionHandlerV1.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/FileSystemCalling.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using FinderHelperTesting::InstalledHelper;
using FinderHelperTesting::listFolder;
using FinderHelperTesting::runProcess;
using FinderHelperTesting::UserTree;

struct FinderMenuToWorkbenchCountingActivator final : EntrypointApplicationActivatingV1 {
    void activateMainApplication() override { ++activations; }
    int activations = 0;
};

TEST(FinderMenuToWorkbench, AChosenCommandArrivesInTheWorkbenchOnce) {
    UserTree tree;
    tree.setMenuHidden(false);
    InstalledHelper installed(tree.folder / "bin");
    const std::string items = tree.folder / "items";
    ::mkdir(items.c_str(), 0755);
    const std::vector<std::string> chosen{items + "/b & c.txt", items + "/a\nline.txt"};
    for (const std::string& path : chosen) std::ofstream(path) << "x";

    std::string nulSeparated;
    for (const std::string& path : chosen) nulSeparated += path + '\0';
    const auto run = runProcess({installed.helper, "run", "fileRename", "--null-stdin"}, tree.environment(), nulSeparated,
                                tree.scratch);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const auto launches = installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 1u);
    const std::string url = launches[0][0];
    EXPECT_EQ(url.find("path="), std::string::npos) << "the items travel in the hand-over, not in the URL";

    // The application's side, in this process, over the same user's folders.
    Infrastructure::FileSystemCalling& calls = Infrastructure::LinuxFileSystemCalls::shared();
    Infrastructure::XDGAppGroupContainers containers([&](std::string_view name) { return tree.lookup(name); }, calls);
    SystemClock clock;
    FinderHandoffStoreReader handoffs({containers, calls, clock});
    const Infrastructure::BundleInformation bundle{"com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {},
                                                   tree.folder / "no-bundle-info.json", calls};
    ASSERT_TRUE(LQBatchRenameFinderCommandURL::isCommand(bundle, url));
    const std::optional<BatchRenameCore::UUID> requestID = LQBatchRenameFinderCommandURL::requestID(url);
    ASSERT_TRUE(requestID.has_value());
    const LQBatchRenameFinderHandoffV1 record = handoffs.readAndRemove(*requestID, UserTree::appGroup);
    EXPECT_EQ(record.command, LQBatchRenameFinderMenuCommand::fileRename);
    const std::vector<std::string> paths = LQBatchRenameFinderAuthorizedSelection::handoffURLs(record.itemPaths, {});
    EXPECT_EQ(paths, chosen);
    EXPECT_TRUE(listFolder(tree.handoffFolder()).empty()) << "the hand-over is removed once read";
    EXPECT_THROW(handoffs.readAndRemove(*requestID, UserTree::appGroup), LQBatchRenameFinderHandoffError);

    Testing::MainWorkspaceViewModelHarness harness;
    std::shared_ptr<MainWorkspaceViewModel> workspace = harness.make();
    auto activator = std::make_shared<FinderMenuToWorkbenchCountingActivator>();
    WorkspaceFinderServiceSelectionHandlerV1 handler(workspace, activator, harness.main);
    std::optional<FinderServiceSelectionOutcomeV1> outcome;
    handler.forwardOrderedSelection(paths, [&](FinderServiceSelectionOutcomeV1 answer) { outcome = std::move(answer); });
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return outcome.has_value() && !workspace->imports().isImporting(); }));
    ASSERT_TRUE(std::holds_alternative<EntrypointTransportAcknowledgementV1>(*outcome));
    std::vector<std::string> rows;
    for (const auto& row : workspace->rows()) rows.push_back(row.sourceURL());
    EXPECT_EQ(rows, chosen);
    EXPECT_EQ(activator->activations, 1);
}

} // namespace
} // namespace LQBatchRename
