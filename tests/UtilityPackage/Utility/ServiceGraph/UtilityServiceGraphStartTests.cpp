/*
 * Drives the graph from construction through start, home window, tray hooks and start-up store
 * against fakes that write to one shared event log. The log is usually taken once before the main
 * executor is drained and once after, which separates what a call does at once from what it
 * queues. The fake client service counts launch and update requests, so a repeated start would
 * show up there. Two tests replace the runner with real threads to check that background results
 * still come back through the executor.
 */
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/ServiceGraph/ServiceGraphTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace Utility {
namespace {

using Events = std::vector<std::string>;
using TestSupport::GraphFixture;

// The flags are set before build, because the window layer and the tray receive their
// configuration during construction. Nothing has been started at this point, so the graph must
// report neither a start nor a running update.
TEST(UtilityServiceGraphConstruction, TellsTheWindowLayerItsConfigurationAndClosePolicyAndMakesTheTray) {
    GraphFixture fx;
    fx.configuration.featureFlags.isTrayIconVisible = true;
    fx.configuration.featureFlags.shouldMinimizeToTrayOnWindowClose = true;
    fx.build();

    EXPECT_EQ(fx.windowManager->configuration, fx.configuration);
    EXPECT_EQ(fx.windowManager->closePolicy, (HomeWindowClosePolicy{true, true}));
    EXPECT_EQ(fx.trayConfiguration, fx.configuration);
    EXPECT_EQ(fx.trayPresentationMode, UtilityTrayPresentationMode::customPanel);
    EXPECT_FALSE(fx.graph->hasStarted());
    EXPECT_FALSE(fx.graph->applicationMenuActions());
    EXPECT_FALSE(fx.graph->isDirectUpdateRunning());
}

TEST(UtilityServiceGraphConstruction, ConfiguresTheHomeWindowAfterTheConfigurationIsSet) {
    GraphFixture fx;
    fx.build();
    EXPECT_TRUE(fx.windowManager->configuredWithSettings);
}

// The start order for each presentation, tray icon and launch window: what happens before the
// launch sequence answers, and what follows its success.
struct StartCase {
    const char* name;
    UtilityStartupPresentation presentation;
    bool tray;
    bool launchWindow;
    Events beforeLaunch;
    Events afterLaunch;
};
// GoogleTest uses this to print a parameter; without it a failure would show the row's raw bytes.
void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }

// What follows a successful launch that ends with the home window. closeLoading is expected even
// in rows that never logged openLoading.
const Events openedHome{"closeLoading", "policy.regular", "activate", "prepareHome(visible)", "home.front"};
// What follows a successful tray-only launch. The home window is ordered out again here, although
// the same happened before the launch sequence ran.
const Events menuBarOnlyAfterLaunch{"closeLoading", "home.orderOut", "policy.accessory"};

class UtilityServiceGraphStartOrder : public ::testing::TestWithParam<StartCase> {};

// Runs each row through one start. The first take holds the events of the start call itself, the
// second those of the drained queue, so an event that moves from one side to the other fails the
// test.
TEST_P(UtilityServiceGraphStartOrder, PreparesTheWindowsRunsTheLaunchThenShowsTheShellAndChecksForUpdates) {
    const StartCase& row = GetParam();
    GraphFixture fx;
    fx.configuration.featureFlags.isTrayIconVisible = row.tray;
    fx.configuration.featureFlags.isLaunchWindowEnabled = row.launchWindow;
    // Gives the start's update check something to find; the expected version 2.0.0 at the end
    // comes from this set.
    fx.clientService->updateSet.res = TestSupport::completeUpdateSet();
    fx.build();

    bool finished = false;
    fx.graph->start(row.presentation, [&] { finished = true; });
    EXPECT_TRUE(fx.graph->hasStarted());
    EXPECT_EQ(fx.log.take(), row.beforeLaunch);
    EXPECT_FALSE(finished);

    fx.main.runAll();
    EXPECT_EQ(fx.log.take(), row.afterLaunch);
    EXPECT_TRUE(finished);
    EXPECT_EQ(fx.clientService->doLoadInfoRequests, 1);
    // The start's update check is recorded in the update state.
    EXPECT_EQ(fx.clientService->updateContexts().size(), 1u);
    EXPECT_TRUE(fx.updates.isUpdateAvailable());
    EXPECT_EQ(fx.updates.latestVersion(), "2.0.0");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UtilityServiceGraphStartOrder,
    ::testing::Values(
        StartCase{"ForegroundTrayLaunchWindow", UtilityStartupPresentation::foreground, true, true,
                  {"tray.setup", "prepareHome(hidden)", "openLoading"}, openedHome},
        StartCase{"ForegroundTray", UtilityStartupPresentation::foreground, true, false,
                  {"tray.setup", "prepareHome(visible)"}, openedHome},
        StartCase{"ForegroundLaunchWindow", UtilityStartupPresentation::foreground, false, true,
                  {"prepareHome(hidden)", "openLoading"}, openedHome},
        StartCase{"Foreground", UtilityStartupPresentation::foreground, false, false, {"prepareHome(visible)"},
                  openedHome},
        // Tray-only never shows the launch window and ends without the home window.
        StartCase{"MenuBarOnlyTrayLaunchWindow", UtilityStartupPresentation::menuBarOnly, true, true,
                  {"tray.setup", "prepareHome(hidden)", "home.orderOut", "policy.accessory"}, menuBarOnlyAfterLaunch},
        StartCase{"MenuBarOnlyTray", UtilityStartupPresentation::menuBarOnly, true, false,
                  {"tray.setup", "prepareHome(hidden)", "home.orderOut", "policy.accessory"}, menuBarOnlyAfterLaunch},
        // Without a tray icon, tray-only comes up like the foreground.
        StartCase{"MenuBarOnlyLaunchWindow", UtilityStartupPresentation::menuBarOnly, false, true,
                  {"prepareHome(hidden)", "openLoading"}, openedHome},
        StartCase{"MenuBarOnly", UtilityStartupPresentation::menuBarOnly, false, false, {"prepareHome(visible)"},
                  openedHome}),
    [](const auto& info) { return std::string(info.param.name); });

// A tray icon that no status-area host shows cannot bring the application back: tray-only comes
// up like the foreground, and closing the home window no longer hides it into the tray.
TEST(UtilityServiceGraphStart, WithoutATrayHostNothingReliesOnTheTray) {
    GraphFixture fx;
    fx.configuration.featureFlags.isTrayIconVisible = true;
    fx.configuration.featureFlags.shouldMinimizeToTrayOnWindowClose = true;
    fx.build();
    // The tray is made by build, so its host can only be switched off afterwards. The start has to
    // notice the missing host, since construction is already over.
    fx.tray->hostRunning = false;

    fx.graph->start(UtilityStartupPresentation::menuBarOnly);
    EXPECT_EQ(fx.log.take(), (Events{"tray.setup", "prepareHome(visible)"}));
    // With the same two flags, construction alone gives {true, true}. After the start the first
    // has fallen to false while the second still holds the configured wish to minimize.
    EXPECT_EQ(fx.windowManager->closePolicy, (HomeWindowClosePolicy{false, true}));
    fx.main.runAll();
    EXPECT_EQ(fx.log.take(), openedHome);
}

TEST(UtilityServiceGraphStart, ASecondStartFromEitherCallerDoesNothing) {
    GraphFixture fx;
    fx.configuration.featureFlags.isTrayIconVisible = true;
    fx.configuration.featureFlags.isLaunchWindowEnabled = true;
    fx.build();
    fx.graph->start(UtilityStartupPresentation::foreground);
    // The second caller comes while the launch sequence still runs, a third after it ended.
    int secondFinished = 0;
    // Asks for another presentation than the first call, to show that the running start is neither
    // replaced nor changed. Its completion is still owed.
    fx.graph->start(UtilityStartupPresentation::menuBarOnly, [&] { ++secondFinished; });
    fx.main.runAll();
    // Discards the events of the first start, so anything logged from here on would come from the
    // third call.
    fx.log.take();
    fx.graph->start(UtilityStartupPresentation::foreground, [&] { ++secondFinished; });
    // Still 1 after the third call returned: even a start with nothing to do completes on a later
    // turn.
    EXPECT_EQ(secondFinished, 1);
    fx.main.runAll();

    EXPECT_EQ(secondFinished, 2);
    EXPECT_TRUE(fx.log.events.empty());
    EXPECT_EQ(fx.clientService->doLoadInfoRequests, 1);
    EXPECT_EQ(fx.clientService->updateContexts().size(), 1u);
}

// The home window was prepared hidden and must stay so: the events end with the fatal alert,
// without home.front. The completion still runs, and the update state is untouched because no
// check was made.
TEST(UtilityServiceGraphStart, AFailedLaunchClosesTheLaunchWindowShowsTheFatalAlertAndChecksNothing) {
    GraphFixture fx;
    fx.configuration.featureFlags.isLaunchWindowEnabled = true;
    fx.configuration.featureFlags.isTrayIconVisible = false;
    fx.clientService->failDoLoadInfo = true;
    fx.build();
    bool finished = false;
    fx.graph->start(UtilityStartupPresentation::foreground, [&] { finished = true; });
    fx.main.runAll();

    EXPECT_EQ(fx.log.take(), (Events{"prepareHome(hidden)", "openLoading", "closeLoading", "fatal: 获取产品信息异常"}));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(fx.clientService->updateContexts().empty());
    EXPECT_EQ(fx.updates.processState(), UtilityUpdateProcessState::available());
    EXPECT_FALSE(fx.updates.lastCheckFailed());
}

TEST(UtilityServiceGraphStart, NothingComesBackOnceTheGraphIsGone) {
    GraphFixture fx;
    fx.build();
    bool finished = false;
    fx.graph->start(UtilityStartupPresentation::foreground, [&] { finished = true; });
    // Removes what start logged at once, so the empty log at the end speaks only for the queued
    // work.
    fx.log.take();
    // The launch work is still queued at this point. Draining the executor afterwards runs it
    // without a graph, and it must neither log nor complete.
    fx.graph.reset();
    fx.main.runAll();
    EXPECT_FALSE(finished);
    EXPECT_TRUE(fx.log.events.empty());
}

// The blocking work runs on threads of its own and comes back through the main executor.
TEST(UtilityServiceGraphStart, RunsTheWholeStartWithTheBlockingWorkOnOtherThreads) {
    // Declared before the fixture and so destroyed after it, which keeps the runner's owner alive
    // for as long as the graph can use it.
    TestSupport::JoiningThreadRunner threads;
    GraphFixture fx(TestSupport::validDirectConfiguration(), threads.runner());
    fx.clientService->updateSet.res = TestSupport::completeUpdateSet();
    fx.build();
    bool finished = false;
    fx.graph->start(UtilityStartupPresentation::foreground, [&] { finished = true; });
    // Each turn first waits for the threads, so their results are queued, then drains the queue,
    // which may start more threads. The limit of 2000 turns makes a start that never completes
    // fail at the assertion below instead of looping for ever.
    for (int turn = 0; turn < 2000 && !finished; ++turn) {
        threads.joinAll();
        fx.main.runAll();
    }
    // The last drain may have started another thread. It is joined before the results are read and
    // before the assertion can leave the test.
    threads.joinAll();
    ASSERT_TRUE(finished);
    // The same order as the ForegroundTray row of the table: real threads must not change the
    // sequence of events.
    Events expected{"tray.setup", "prepareHome(visible)"};
    expected.insert(expected.end(), openedHome.begin(), openedHome.end());
    EXPECT_EQ(fx.log.take(), expected);
    EXPECT_TRUE(fx.updates.isUpdateAvailable());
    ASSERT_EQ(fx.clientService->updateContexts().size(), 1u);
    EXPECT_EQ(fx.clientService->updateContexts()[0].machineID, "SN-42");
}

// The start's update check names the machine, the package and the device account (a consented
// launch made it known) only with consent to sharing usage data.
TEST(UtilityServiceGraphStart, TheUpdateCheckCarriesTheMachineAndPackageOnlyWithConsent) {
    for (const bool consent : {true, false}) {
        SCOPED_TRACE(consent ? "consent given" : "consent withheld");
        TestSupport::JoiningThreadRunner threads;
        GraphFixture fx(TestSupport::validDirectConfiguration(), threads.runner());
        fx.usageDataConsent = consent;
        // Recorded in both runs before the launch. Without a known user, an empty userId in the
        // request would not prove that it had been withheld.
        fx.runtime.recordUserId("1001", true);
        fx.clientService->updateSet.res = TestSupport::completeUpdateSet();
        fx.build();
        bool finished = false;
        fx.graph->start(UtilityStartupPresentation::foreground, [&] { finished = true; });
        for (int turn = 0; turn < 2000 && !finished; ++turn) {
            threads.joinAll();
            fx.main.runAll();
        }
        threads.joinAll();
        ASSERT_TRUE(finished);
        ASSERT_EQ(fx.clientService->updateContexts().size(), 1u);
        const UtilityUpdateRequestContext context = fx.clientService->updateContexts()[0];
        EXPECT_EQ(context.machineID, consent ? "SN-42" : "");
        EXPECT_EQ(context.packageName, consent ? "LQBatchRename_301_120" : "");
        if (!consent) {
            // The device account is still the runtime's user; its identifier stayed home.
            EXPECT_EQ(fx.runtime.userId(), "1001");
            EXPECT_EQ(context.userId, "");
        }
        // The version goes out with or without consent, and the update is found either way.
        EXPECT_FALSE(context.versionInfo.empty());
        EXPECT_TRUE(fx.updates.isUpdateAvailable());
    }
}

// Walks through three states of the window layer. Without menu actions the window opens but no
// menu is installed; a miniaturized window is restored before it comes to the front; while opening
// is suppressed nothing is logged, yet the menu is installed again and the count reaches 2.
TEST(UtilityServiceGraphHome, OpenHomeBringsTheHomeWindowBackAndReinstallsTheMenuAlsoWhileTheLaunchWindowIsUp) {
    GraphFixture fx;
    fx.build();
    fx.graph->openHome();
    EXPECT_EQ(fx.log.take(), (Events{"policy.regular", "activate", "prepareHome(visible)", "home.front"}));
    EXPECT_EQ(fx.presenter->installations, 0) << "no actions to install the menu with yet";

    fx.graph->setApplicationMenuActions(UtilityShellActions{});
    fx.windowManager->miniaturized = true;
    fx.graph->openHome();
    EXPECT_EQ(fx.log.take(),
              (Events{"policy.regular", "activate", "prepareHome(visible)", "home.deminiaturize", "home.front"}));
    EXPECT_EQ(fx.presenter->installations, 1);

    fx.windowManager->suppressed = true;
    fx.graph->openHome();
    EXPECT_TRUE(fx.log.take().empty());
    EXPECT_EQ(fx.presenter->installations, 2);
}

TEST(UtilityServiceGraphHome, CloseHomeClosesAndForgetsTheHomeWindow) {
    GraphFixture fx;
    fx.build();
    fx.graph->closeHome();
    EXPECT_EQ(fx.log.take(), (Events{"home.close", "home.clear"}));
    fx.graph->closeHome();
    // The second call finds no window to close and only clears, so closing twice is harmless.
    EXPECT_EQ(fx.log.take(), (Events{"home.clear"}));
}

TEST(UtilityServiceGraphTray, HooksOpenHomeShowMessagesOpenAddressesAndPostCommands) {
    GraphFixture fx;
    fx.build();
    ASSERT_TRUE(fx.tray);
    const UtilityTrayHooks hooks = fx.tray->hooks;
    // Actions are set so that the menu could be installed. Otherwise a count of 0 after
    // hooks.openHome would prove nothing.
    fx.graph->setApplicationMenuActions(UtilityShellActions{});

    hooks.openHome();
    EXPECT_EQ(fx.log.take(), (Events{"policy.regular", "activate", "prepareHome(visible)", "home.front"}));
    EXPECT_EQ(fx.presenter->installations, 0) << "the tray's home opening leaves the menu alone";

    const UtilityTrayMenuItemContext context = hooks.menuItemContextProvider();
    context.showMessage("已复制");
    ASSERT_EQ(fx.msgBox->alerts.size(), 1u);
    EXPECT_EQ(fx.msgBox->alerts[0].title, "LQBatchRename");
    EXPECT_EQ(fx.msgBox->alerts[0].message, "已复制");
    EXPECT_EQ(fx.msgBox->alerts[0].style, MsgBoxStyle::informational);
    context.openExternalURL("https://www.example.com/help");
    EXPECT_EQ(fx.browser->opened,
              (std::vector<std::pair<std::string, std::string>>{{"https://www.example.com/help", "tray.hostMenu"}}));

    context.openContact();
    hooks.exitApplication();
    // Both commands open the home window at once but post the command itself. The log therefore
    // already holds two openings while the command list is still empty.
    EXPECT_EQ(fx.log.take(), (Events{"windowManager.openHome", "windowManager.openHome"}));
    EXPECT_TRUE(fx.commands.empty()) << "commands are posted on the next turn";
    fx.main.runAll();
    EXPECT_EQ(fx.commands, (std::vector<std::string>{"utility.openContactCommand", "utility.exitApplicationCommand"}));
}

// The hooks are copied out first, then the graph and the fixture's window manager are released.
// Calls that need the window manager must do nothing, while commands are still posted in the order
// they were called: exit, then contact.
TEST(UtilityServiceGraphTray, HooksThatOutliveTheWindowManagerOnlyPostTheirCommands) {
    GraphFixture fx;
    fx.build();
    const UtilityTrayHooks hooks = fx.tray->hooks;
    fx.graph.reset();
    fx.windowManager.reset();
    hooks.openHome();
    hooks.exitApplication();
    hooks.menuItemContextProvider().openContact();
    fx.main.runAll();
    EXPECT_TRUE(fx.log.events.empty());
    EXPECT_EQ(fx.commands, (std::vector<std::string>{"utility.exitApplicationCommand", "utility.openContactCommand"}));
}

TEST(UtilityServiceGraphStore, MakesTheStartUpStoreUnderTheDataFolderOrNoneForBadStorageSettings) {
    LQBatchRename::TestSupport::TemporaryFolder tmp;
    const std::string home = tmp.path();
    // Answers only HOME, so the data folder has to be derived from it as .local/share below the
    // home folder. Every other name counts as unset.
    const UtilityStoragePathProvider::Environment environment = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return home;
        return std::nullopt;
    };
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    const auto store = UtilityServiceGraph::makeStartupConfigStore(configuration, environment, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->fileURL(), "file://" + home + "/.local/share/LQBatchRename/Shell/LQBatchRename/config.json");
    // Making the store already writes config.json. The calls go to the real file system, which is
    // why the home folder is a temporary one.
    EXPECT_TRUE(LQBatchRename::TestSupport::exists(home + "/.local/share/LQBatchRename/Shell/LQBatchRename/config.json"));

    // A name of two blanks counts as no name, and no store is returned.
    configuration.storage.startupConfigDirectoryName = "  ";
    EXPECT_FALSE(UtilityServiceGraph::makeStartupConfigStore(configuration, environment, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()));
    // The store edition may not keep its files in the direct edition's legacy folder.
    UtilityConfiguration store2 = TestSupport::validAppStoreConfiguration();
    store2.storage.mode = StorageMode::legacyDirectApplicationSupport();
    EXPECT_FALSE(UtilityServiceGraph::makeStartupConfigStore(store2, environment, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()));
    // Without a home folder nothing can be resolved.
    EXPECT_FALSE(UtilityServiceGraph::makeStartupConfigStore(TestSupport::validDirectConfiguration(),
                                                             [](std::string_view) { return std::nullopt; }, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()));
}

} // namespace
} // namespace Utility
