/*
 * Runs the window manager against fakes to pin its rules for closing, exiting, fatal errors and
 * the change from launch window to home window. The fakes write to one shared event log, so tests
 * can check the order of effects across windows, alerts and the application. A refused close click
 * only posts an exit command, while exitApplication asks for confirmation if needed, closes the
 * windows and terminates. Once exiting has begun, later requests and late answers must not
 * terminate a second time.
 */
#include "UtilityPackage/Utility/Windows/WindowManager.h"

#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Windows/WindowsFakes.h"
#include "support/ManualMainExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Fakes::ManualMainExecutor;
using LQBatchRename::Infrastructure::InProcessNotificationBroadcaster;
using LQBatchRename::Infrastructure::NotificationObservation;
using TestSupport::FakeAlerts;
using TestSupport::FakeApplicationControl;
using TestSupport::FakeShellWindow;
using TestSupport::FakeWindowProvider;
using TestSupport::WindowEventLog;
using testing::ElementsAre;
using testing::IsEmpty;

// With these defaults a close click is refused and leads to the exit flow, and
// exitApplication(false) asks first. Tests that pass {} rely on both.
struct Flags {
    bool launchWindow = false;
    bool quitConfirmation = true;
    bool trayIcon = true;
    bool minimizeToTray = false;
    bool maximizeButton = true;
};

UtilityConfiguration configurationWith(Flags flags) {
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    // FeatureFlags is filled by position, and all the values are bool, so a swapped pair would
    // compile and silently test the wrong rule.
    configuration.featureFlags = FeatureFlags{flags.launchWindow, flags.quitConfirmation, flags.trayIcon,
                                              flags.minimizeToTray, flags.maximizeButton};
    return configuration;
}

// A manager over fakes, with the host's main window registered as the home window.
struct Shell {
    // Declared first because members are initialised in declaration order and the fakes below take
    // the log in their constructors.
    WindowEventLog log;
    ManualMainExecutor executor;
    std::shared_ptr<InProcessNotificationBroadcaster> centre = std::make_shared<InProcessNotificationBroadcaster>();
    std::shared_ptr<FakeWindowProvider> windows = std::make_shared<FakeWindowProvider>(log);
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>(log);
    std::shared_ptr<FakeApplicationControl> application = std::make_shared<FakeApplicationControl>(log);
    std::shared_ptr<FakeShellWindow> home = std::make_shared<FakeShellWindow>(log, "home");
    std::shared_ptr<WindowManager> manager;
    int exitCommands = 0;
    // Must follow centre and exitCommands, which it uses. The callback captures this, so a Shell
    // has to stay at the address where it was built.
    NotificationObservation exitObservation{centre, std::string(utilityExitApplicationCommand), [this] { ++exitCommands; }};

    explicit Shell(std::optional<UtilityConfiguration> configuration, bool registerHome = true) {
        manager = WindowManager::make(std::move(configuration), {windows, alerts, application},
                                      UtilityShellCommandCenter(executor, centre));
        windows->applicationWindows.push_back(home);
        if (registerHome) manager->registerHomeWindow(home);
        // Drops whatever the setup logged, so each test sees only the events it causes itself.
        log.take();
    }

    // The exit commands posted so far, once they reached the notification centre.
    int postedExitCommands() {
        // Commands are posted through the executor, so the count is stale until the queued work
        // has run.
        executor.runAll();
        return exitCommands;
    }
};

TEST(WindowManagerCloseRule, CloseButtonFollowsPolicyTrayAndExitingState) {
    struct Case {
        const char* name;
        bool hasConfiguration;
        bool trayIcon;
        bool minimizeToTray;
        bool trayHiddenAtRunTime;
        bool exiting;
        bool closes;
        bool hidesToTray;
        bool postsExit;
    };
    // Exiting, or having no configuration, lets the window close. Otherwise the click is refused:
    // the window hides only if the tray icon is configured, close-to-tray is on and the icon has
    // not been hidden at run time. In the remaining cases an exit command is posted.
    const Case cases[] = {
        {"no configuration: an ordinary window", false, false, false, false, false, true, false, false},
        {"tray and close-to-tray: hidden to the tray", true, true, true, false, false, false, true, false},
        {"close-to-tray without a tray icon: exit flow", true, false, true, false, false, false, false, true},
        {"tray icon hidden at run time: exit flow", true, true, true, true, false, false, false, true},
        {"tray without close-to-tray: exit flow", true, true, false, false, false, false, false, true},
        {"neither: exit flow", true, false, false, false, false, false, false, true},
        {"exiting: closes whatever the policy", true, true, true, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<UtilityConfiguration> configuration;
        if (c.hasConfiguration) configuration = configurationWith({.trayIcon = c.trayIcon, .minimizeToTray = c.minimizeToTray});
        // Registration waits until the state is set up, because exitApplication(true) closes the
        // registered home window and would leave nothing open to click.
        Shell shell(configuration, /*registerHome=*/false);
        if (c.trayHiddenAtRunTime) shell.manager->updateTrayIconVisibility(false);
        if (c.exiting) {
            shell.manager->exitApplication(true);
            ASSERT_TRUE(shell.manager->isExitingAll());
        }
        shell.manager->registerHomeWindow(shell.home);
        shell.log.take();
        // The exiting case has already terminated once during its setup, so the check below
        // compares against this count and not against zero.
        const int terminationsBefore = shell.application->terminations;

        EXPECT_EQ(shell.home->clickCloseButton(), c.closes);
        EXPECT_EQ(shell.home->isClosed, c.closes);
        // Without a configuration the window has no close delegate: the manager is not told.
        if (c.hasConfiguration) {
            EXPECT_EQ(shell.manager->hasHomeWindow(), !c.closes) << "a closed home window is forgotten";
        }
        // The click only asks for an exit. Nothing in this test answers the command by calling
        // exitApplication, so the termination count must stay the same.
        EXPECT_EQ(shell.postedExitCommands(), c.postsExit ? 1 : 0);
        if (c.hidesToTray) {
            EXPECT_THAT(shell.log.take(), ElementsAre("home.orderOut", "policy.accessory"));
            EXPECT_FALSE(shell.home->isVisible);
        } else {
            EXPECT_THAT(shell.log.take(), IsEmpty()) << "the close rule itself shows, hides and terminates nothing";
        }
        EXPECT_EQ(shell.application->terminations, terminationsBefore);
    }
}

// Run-time visibility can be switched back; hiding the icon once must not disable close-to-tray
// for the rest of the session.
TEST(WindowManagerCloseRule, TrayIconShownAgainRestoresHidingToTheTray) {
    Shell shell(configurationWith({.trayIcon = true, .minimizeToTray = true}));
    shell.manager->updateTrayIconVisibility(false);
    shell.manager->updateTrayIconVisibility(true);
    EXPECT_FALSE(shell.home->clickCloseButton());
    EXPECT_EQ(shell.postedExitCommands(), 0);
    EXPECT_FALSE(shell.home->isVisible);
}

TEST(WindowManagerCloseRule, ProgramCloseOfTheHomeWindowIsNotAskedAndForgetsIt) {
    Shell shell(configurationWith({}));
    // With this configuration a click would be refused and an exit command posted. A close made by
    // the program skips that question but must still clear the manager's record of the window.
    shell.manager->closeHome();
    EXPECT_TRUE(shell.home->isClosed);
    EXPECT_FALSE(shell.manager->hasHomeWindow());
    EXPECT_EQ(shell.postedExitCommands(), 0);
    EXPECT_EQ(shell.application->terminations, 0);
}

TEST(WindowManagerCloseRule, ConfiguringAppliesTheResizeRuleAndNeedsAConfiguration) {
    Shell withoutMaximize(configurationWith({.maximizeButton = false}));
    EXPECT_EQ(withoutMaximize.home->resizeAllowed, false);
    // The home window is already registered, so a new configuration has to be applied to it as
    // well as to windows registered later.
    withoutMaximize.manager->applyConfiguration(configurationWith({.maximizeButton = true}));
    EXPECT_EQ(withoutMaximize.home->resizeAllowed, true);

    Shell unconfigured(std::nullopt);
    // nullopt means the resize rule was never set, which is different from it being set to false.
    EXPECT_EQ(unconfigured.home->resizeAllowed, std::nullopt);
    EXPECT_FALSE(unconfigured.home->hasDelegate());
}

TEST(WindowManagerCloseRule, AGoneManagerLetsTheWindowClose) {
    Shell shell(configurationWith({}));
    shell.manager.reset();
    // The delegate went with the manager; the window closes as an ordinary window.
    EXPECT_TRUE(shell.home->clickCloseButton());
    EXPECT_EQ(shell.postedExitCommands(), 0);
}

TEST(WindowManagerCloseRule, AnEarlierHomeWindowClosingKeepsTheNewerOne) {
    Shell shell(configurationWith({}));
    auto newer = std::make_shared<FakeShellWindow>(shell.log, "newer");
    const auto older = shell.home;
    shell.manager->registerHomeWindow(newer);
    // The manager must compare the closing window with its current home window before forgetting
    // it. If it cleared the record on any close, the newer window would be lost and the exit below
    // would leave it open.
    older->close();
    EXPECT_TRUE(shell.manager->hasHomeWindow());
    shell.manager->exitApplication(true);
    EXPECT_TRUE(newer->isClosed);
}

// The exit flow.

TEST(WindowManagerExit, WithoutConfirmationOrWhenSuppressedExitsAtOnce) {
    struct Case {
        const char* name;
        std::optional<UtilityConfiguration> configuration;
        bool suppressing;
        bool withHandler;
    };
    // Each row reaches the exit without a question by a different route. Rows with a handler also
    // show that it is bypassed, not merely that the alert is.
    const Case cases[] = {
        {"no configuration", std::nullopt, false, false},
        {"quit confirmation off", configurationWith({.quitConfirmation = false}), false, true},
        {"suppressing the confirmation, handler installed", configurationWith({}), true, true},
        {"suppressing the confirmation, own alert", configurationWith({}), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell(c.configuration);
        int handlerCalls = 0;
        if (c.withHandler) shell.manager->setApplicationExitConfirmationHandler([&](auto) { ++handlerCalls; });
        // Gives the exit a second window to close, so the log can show both windows closing before
        // the application terminates.
        shell.manager->openLoading(configurationWith({}));
        shell.log.take();

        shell.manager->exitApplication(c.suppressing);

        EXPECT_TRUE(shell.manager->isExitingAll());
        EXPECT_THAT(shell.log.take(), ElementsAre("home.close", "launch.close", "terminate"));
        EXPECT_EQ(handlerCalls, 0);
        EXPECT_TRUE(shell.alerts->presented.empty());
        EXPECT_FALSE(shell.manager->hasHomeWindow());
    }
}

TEST(WindowManagerExit, OwnAlertAsksAndOnlyTheFirstButtonExits) {
    Shell shell(configurationWith({}));
    shell.manager->exitApplication(false);
    ASSERT_EQ(shell.alerts->open.size(), 1u);
    // This refers to the entry in the open list, so it is read only before the first answer is
    // given.
    const UtilityWindowAlert& alert = shell.alerts->open.front().alert;
    EXPECT_EQ(alert.messageText, "是否关闭客户端？");
    EXPECT_EQ(alert.informativeText, "");
    EXPECT_THAT(alert.buttons, ElementsAre("确定", "取消"));
    EXPECT_FALSE(shell.manager->isExitingAll()) << "asking is not exiting";

    // Declined, or dismissed without a button: nothing changes.
    for (const std::optional<std::size_t> answer : {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
        if (shell.alerts->open.empty()) shell.manager->exitApplication(false);
        shell.log.take();
        shell.alerts->answer(answer);
        EXPECT_THAT(shell.log.take(), IsEmpty());
        EXPECT_FALSE(shell.manager->isExitingAll());
        EXPECT_TRUE(shell.manager->hasHomeWindow());
        // Still unset, so neither asking nor declining has touched the activation policy.
        EXPECT_EQ(shell.application->policy, std::nullopt);
    }

    shell.manager->exitApplication(false);
    shell.log.take();
    shell.alerts->answer(0);
    EXPECT_THAT(shell.log.take(), ElementsAre("home.close", "terminate"));
    EXPECT_TRUE(shell.manager->isExitingAll());
}

// While the alert is up, a repeated request is absorbed by it. After the first button is chosen,
// the exiting state lets a request through without asking, and it must not terminate again.
TEST(WindowManagerExit, ASecondRequestWhileTheAlertIsOpenAsksNothingMoreAndTerminatesOnce) {
    Shell shell(configurationWith({}));
    shell.manager->exitApplication(false);
    shell.manager->exitApplication(false);
    EXPECT_EQ(shell.alerts->presented.size(), 1u);

    shell.alerts->answer(0);
    shell.manager->exitApplication(false);
    EXPECT_EQ(shell.alerts->presented.size(), 1u) << "once exiting, requests no longer ask";
    EXPECT_EQ(shell.application->terminations, 1);
}

TEST(WindowManagerExit, AFinalQuitWhileTheAlertIsOpenTerminatesOnceAndTheLateAnswerDoesNothing) {
    Shell shell(configurationWith({}));
    shell.manager->exitApplication(false);
    shell.manager->exitApplication(true);
    EXPECT_EQ(shell.application->terminations, 1);
    // The alert outlives the exit that overtook it, so its answer has to check whether exiting has
    // already begun.
    shell.alerts->answer(0);
    EXPECT_EQ(shell.application->terminations, 1);
}

// Here proceed runs inside the handler, while exitApplication is still on the stack, so the
// manager has to cope with being re-entered at that point.
TEST(WindowManagerExit, HostHandlerAnsweringAtOnceExitsWithoutAlert) {
    Shell shell(configurationWith({}));
    int handlerCalls = 0;
    shell.manager->setApplicationExitConfirmationHandler([&](std::function<void()> proceed) {
        ++handlerCalls;
        proceed();
    });
    shell.manager->exitApplication(false);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_TRUE(shell.alerts->presented.empty());
    EXPECT_EQ(shell.application->terminations, 1);
    EXPECT_TRUE(shell.home->isClosed);
}

// Unlike the manager's own alert, a host handler is called again for each request made before an
// answer. Several proceed callbacks can therefore be outstanding, and only the first one used may
// exit.
TEST(WindowManagerExit, HostHandlerAnsweringLaterIsAskedForEachRequestAndExitsOnce) {
    Shell shell(configurationWith({}));
    std::vector<std::function<void()>> pending;
    shell.manager->setApplicationExitConfirmationHandler([&](std::function<void()> proceed) { pending.push_back(proceed); });

    shell.manager->exitApplication(false);
    EXPECT_FALSE(shell.manager->isExitingAll());
    EXPECT_FALSE(shell.home->isClosed);
    shell.manager->exitApplication(false);
    ASSERT_EQ(pending.size(), 2u) << "a second request before the answer asks the handler again";
    EXPECT_TRUE(shell.alerts->presented.empty());

    // Answered in reverse order to show that whichever callback comes first exits, not the one
    // from the oldest request.
    pending[1]();
    EXPECT_TRUE(shell.manager->isExitingAll());
    EXPECT_TRUE(shell.home->isClosed);
    pending[0]();
    EXPECT_EQ(shell.application->terminations, 1);
    EXPECT_EQ(pending.size(), 2u) << "proceeding asks nothing further";
}

// The test's copy of proceed outlives the manager. The callback must not keep the manager alive,
// or this late call would still close the window and terminate.
TEST(WindowManagerExit, ProceedAfterTheManagerIsGoneDoesNothing) {
    Shell shell(configurationWith({}));
    std::function<void()> proceed;
    shell.manager->setApplicationExitConfirmationHandler([&](std::function<void()> given) { proceed = given; });
    shell.manager->exitApplication(false);
    shell.manager.reset();
    proceed();
    EXPECT_EQ(shell.application->terminations, 0);
    EXPECT_FALSE(shell.home->isClosed);
}

TEST(WindowManagerExit, RemovingTheHandlerBringsBackTheOwnAlert) {
    Shell shell(configurationWith({}));
    int handlerCalls = 0;
    shell.manager->setApplicationExitConfirmationHandler([&](auto) { ++handlerCalls; });
    // An empty std::function removes the handler; calling it instead would throw
    // std::bad_function_call.
    shell.manager->setApplicationExitConfirmationHandler({});
    shell.manager->exitApplication(false);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(shell.alerts->presented.size(), 1u);
}

// A fatal error leaves no way to decline: pressing the button and dismissing the alert both end in
// a failure exit, hence the loop over the two answers.
TEST(WindowManagerFatalAlert, ClosesTheLaunchWindowAlertsThenExitsHoweverItEnds) {
    for (const std::optional<std::size_t> answer : {std::optional<std::size_t>(0), std::optional<std::size_t>()}) {
        Shell shell(configurationWith({.launchWindow = true}));
        shell.manager->prepareHome(true);
        shell.manager->openLoading(configurationWith({}));
        shell.log.take();

        shell.manager->showFatalErrorAndExit("获取产品信息异常");
        // The launch window goes first, then the application becomes regular and active, and only
        // then does the alert appear. The home window stays open until the answer arrives.
        EXPECT_THAT(shell.log.take(),
                    ElementsAre("launch.close", "policy.regular", "activate", "alert: LQBatchRename"));
        EXPECT_FALSE(shell.manager->isHomeOpeningSuppressedByLaunchWindow());
        ASSERT_EQ(shell.alerts->open.size(), 1u);
        EXPECT_EQ(shell.alerts->open.front().alert,
                  (UtilityWindowAlert{"LQBatchRename", "获取产品信息异常", {"确定"}, UtilityWindowAlertStyle::critical}));
        EXPECT_EQ(shell.application->terminations, 0) << "the alert is shown before anything ends";

        shell.alerts->answer(answer);
        EXPECT_THAT(shell.log.take(), ElementsAre("home.close", "terminate(failure)")) << "the process reports the failure";
        EXPECT_TRUE(shell.manager->isExitingAll());
    }
}

// Without a configuration the alert falls back to a general title in place of the product name.
// The answer must end the process even after the manager is gone, unlike an ordinary proceed
// callback, which then does nothing. With no manager left, the home window is not closed, so
// termination is the only event.
TEST(WindowManagerFatalAlert, WithoutConfigurationOrManagerStillEndsTheApplication) {
    Shell shell(std::nullopt);
    shell.manager->showFatalErrorAndExit("launch failed");
    ASSERT_EQ(shell.alerts->open.size(), 1u);
    EXPECT_EQ(shell.alerts->open.front().alert.messageText, "获取产品信息异常");
    shell.manager.reset();
    shell.log.take();
    shell.alerts->answer(0);
    EXPECT_EQ(shell.application->terminations, 1);
    EXPECT_THAT(shell.log.take(), ElementsAre("terminate(failure)"));
}

// Home and launch windows.

TEST(WindowManagerHome, OpeningWaitsForTheLaunchWindowThenBringsTheHomeWindowBack) {
    Shell shell(configurationWith({.launchWindow = true}));
    shell.manager->prepareHomeForLaunchWindow();
    EXPECT_THAT(shell.log.take(), ElementsAre("home.orderOut"));
    shell.manager->openLoading(configurationWith({}));
    // The second call finds a launch window already up, so the log shows just one being made.
    shell.manager->openLoading(configurationWith({}));
    EXPECT_THAT(shell.log.take(), ElementsAre("makeLaunchWindow", "launch.front", "activate"));

    shell.manager->openHome();
    EXPECT_THAT(shell.log.take(), IsEmpty()) << "held back while the launch window is up";

    shell.manager->closeLoading();
    // A miniaturized window has to be restored before it is brought to the front, which the order
    // of the last two events checks.
    shell.home->miniaturized = true;
    shell.manager->openHome();
    EXPECT_THAT(shell.log.take(),
                ElementsAre("launch.close", "policy.regular", "activate", "home.deminiaturize", "home.front"));
    EXPECT_TRUE(shell.manager->hasHomeWindow()) << "the launch window is never taken for the home window";
    shell.manager->exitApplication(true);
    EXPECT_TRUE(shell.home->isClosed);
}

// The flag decides, not the call: with it off, preparing for a launch window must leave the home
// window on screen, since nothing would later bring it back.
TEST(WindowManagerHome, LaunchWindowOffMeansNoSuppression) {
    Shell shell(configurationWith({.launchWindow = false}));
    shell.manager->prepareHomeForLaunchWindow();
    EXPECT_FALSE(shell.manager->isHomeOpeningSuppressedByLaunchWindow());
    EXPECT_THAT(shell.log.take(), IsEmpty());
}

TEST(WindowManagerHome, AdoptsTheFirstWindowThatCanBeMainAndNotTheLaunchWindow) {
    Shell shell(configurationWith({}), /*registerHome=*/false);
    // Removes the window that Shell listed, which would otherwise be adopted at once.
    shell.windows->applicationWindows.clear();
    shell.manager->openLoading(configurationWith({}));
    auto tool = std::make_shared<FakeShellWindow>(shell.log, "tool", /*canBecomeMain=*/false);
    shell.windows->applicationWindows.push_back(tool);
    shell.manager->prepareHome(false);
    EXPECT_FALSE(shell.manager->hasHomeWindow()) << "neither the launch window nor a tool window";

    auto main = std::make_shared<FakeShellWindow>(shell.log, "main");
    shell.windows->applicationWindows.push_back(main);
    shell.manager->prepareHome(false);
    ASSERT_TRUE(shell.manager->hasHomeWindow());
    EXPECT_TRUE(main->hasDelegate());
    // Having a delegate is not enough; the refused click shows that the close rule is really
    // attached to an adopted window.
    EXPECT_FALSE(main->clickCloseButton()) << "the adopted window follows the close rule";
}

TEST(WindowManagerHome, HidingToTheTrayAndBack) {
    Shell shell(configurationWith({.trayIcon = true, .minimizeToTray = true}));
    shell.home->clickCloseButton();
    EXPECT_EQ(shell.application->policy, UtilityActivationPolicy::accessory);
    // Reopening must reverse both halves of hiding: the activation policy returns to regular and
    // the same window is shown again, never having been closed.
    shell.manager->openHome();
    EXPECT_EQ(shell.application->policy, UtilityActivationPolicy::regular);
    EXPECT_TRUE(shell.home->isVisible);
    EXPECT_FALSE(shell.home->isClosed);
}

// The configuration passed to openLoading counts only when the manager has none of its own. The
// second manager holds the App Store one and is passed the direct one, so its result shows which
// of the two wins.
TEST(WindowManagerHome, LaunchWindowEditionFollowsTheManagersConfiguration) {
    Shell direct(std::nullopt);
    direct.manager->openLoading(TestSupport::validAppStoreConfiguration());
    Shell store(TestSupport::validAppStoreConfiguration());
    store.manager->openLoading(configurationWith({}));
    EXPECT_THAT(direct.windows->launchModes, ElementsAre(DistributionMode::directDistribution));
    EXPECT_THAT(store.windows->launchModes, ElementsAre(DistributionMode::appStore));
}

} // namespace
} // namespace Utility
