#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"

#include "UtilityPackage/Utility/Configuration/UtilityConfigurationValidator.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "UtilityPackage/Utility/Shell/CoordinatorTestSupport.h"
#include "UtilityPackage/Utility/Tray/TrayManager.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Utility {
namespace {

using TestSupport::CoordinatorFixture;

// Ignores position and repeats, for checks where other events may be logged as well. Where the
// exact sequence matters, the tests compare the whole vector instead.
bool contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

// ---- Construction ----

TEST(UtilityAppCoordinatorConstruction, EveryFormRejectsAnInvalidConfigurationBeforeMakingAnything) {
    using Make = std::function<void(CoordinatorFixture&)>;
    // Each row calls a different constructor overload, and the name labels its failures. A new
    // overload needs its own row, or its validation goes untested.
    const std::vector<std::pair<const char*, Make>> forms = {
        {"configuration", [](CoordinatorFixture& fx) { UtilityAppCoordinator(fx.configuration, fx.environment()); }},
        {"menu items",
         [](CoordinatorFixture& fx) {
             UtilityAppCoordinator(fx.configuration, std::vector<UtilityTrayMenuItem>{{"A", {}}}, fx.environment());
         }},
        {"presentation",
         [](CoordinatorFixture& fx) {
             UtilityAppCoordinator(fx.configuration, UtilityTrayPresentation::systemMenu({}), fx.environment());
         }},
        {"update service",
         [](CoordinatorFixture& fx) {
             // The empty pointer is given its type so that the argument plainly names the update
             // service and no other three-argument form.
             UtilityAppCoordinator(fx.configuration, std::shared_ptr<UtilityUpdateService>(), fx.environment());
         }},
        {"update service and menu items",
         [](CoordinatorFixture& fx) {
             UtilityAppCoordinator(fx.configuration, nullptr, std::vector<UtilityTrayMenuItem>{}, fx.environment());
         }},
        {"update service and presentation",
         [](CoordinatorFixture& fx) {
             UtilityAppCoordinator(fx.configuration, nullptr, UtilityTrayPresentation::systemMenu({}), fx.environment());
         }},
    };
    for (const auto& [name, make] : forms) {
        SCOPED_TRACE(name);
        CoordinatorFixture fx;
        // One empty key is enough to fail validation. It has to be cleared before make(fx),
        // because the lambdas read fx.configuration when they run.
        fx.configuration.signingKeys.wcKey.clear();
        try {
            make(fx);
            // Reached when the constructor returns normally. Without this line a form that
            // accepted the configuration would skip the catch block and its check unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const UtilityConfigurationValidationError& error) {
            EXPECT_EQ(error.fieldPath, "signingKeys.wcKey");
        }
        // Runs whatever might have been queued before the throw, so that a deferred menu
        // installation would be counted too.
        fx.main.runAll();
        EXPECT_EQ(fx.presenter->installations, 0);
        EXPECT_FALSE(fx.menuController->actions());
        EXPECT_TRUE(fx.log.events.empty());
    }
}

TEST(UtilityAppCoordinatorConstruction, MakesTheContextAndInstallsTheBaseTableWithoutStarting) {
    CoordinatorFixture fx(TestSupport::validAppStoreConfiguration());
    // Version and homepage are changed before build() so that the context below has values of this
    // test to show: "2.1.0" and "45" become "V2.1.0 (45)".
    fx.configuration.appIdentity.marketingVersion = "2.1.0";
    fx.configuration.appIdentity.buildNumber = "45";
    fx.configuration.appIdentity.homepageURL = "https://home.example.com";
    UtilityAppCoordinator& coordinator = fx.build();

    const UtilityShellContext context = coordinator.shellContext();
    // Addresses are compared, not contents: the context has to share the coordinator's own state
    // objects, because a copy would miss later changes.
    EXPECT_EQ(context.runtimeState.get(), &coordinator.runtimeState());
    EXPECT_EQ(context.updateState.get(), &coordinator.updateState());
    EXPECT_EQ(context.distributionMode, DistributionMode::appStore);
    EXPECT_EQ(context.homepageURL, "https://home.example.com");
    EXPECT_EQ(context.versionText, "V2.1.0 (45)");
    EXPECT_FALSE(context.isMaskVisible);

    // The menu is installed now and again three times within a second.
    EXPECT_EQ(fx.presenter->installations, 1);
    fx.main.advance(std::chrono::seconds(1));
    EXPECT_EQ(fx.presenter->installations, 4);
    // The graph and the menu hold the base table: its exit slot posts the exit command.
    ASSERT_TRUE(coordinator.serviceGraph().applicationMenuActions());
    fx.menuController->exitApplication();
    // The exit slot queues its command, so fx.commands is filled by this run and not by the call
    // above.
    fx.main.runAll();
    EXPECT_EQ(fx.commands, std::vector<std::string>{std::string(utilityExitApplicationCommand)});
    // Nothing started: no launch request, no status icon.
    EXPECT_FALSE(coordinator.serviceGraph().hasStarted());
    EXPECT_EQ(fx.clientService->doLoadInfoRequests, 0);
    EXPECT_FALSE(contains(fx.log.events, "statusItem.made"));
}

TEST(UtilityAppCoordinatorConstruction, TheTrayPresentsTheSystemMenuWithTheHostEntriesOrTheGivenPresentation) {
    {
        // Given no entries, the tray still presents the system menu with an empty list. The
        // assertion on the pointer stops this test before the list is dereferenced.
        CoordinatorFixture fx;
        UtilityAppCoordinator coordinator(fx.configuration, fx.environment());
        const auto* items = coordinator.trayManager().presentation().additionalItems();
        ASSERT_NE(items, nullptr);
        EXPECT_TRUE(items->empty());
    }
    {
        CoordinatorFixture fx;
        // Each entry is a title and an empty second member. Both the number and the order of the
        // host's entries must survive, so the size is asserted before indexing.
        UtilityAppCoordinator coordinator(fx.configuration, {{"反馈", {}}, {"官网", {}}}, fx.environment());
        const auto* items = coordinator.trayManager().presentation().additionalItems();
        ASSERT_NE(items, nullptr);
        ASSERT_EQ(items->size(), 2u);
        EXPECT_EQ((*items)[0].title, "反馈");
        EXPECT_EQ((*items)[1].title, "官网");
    }
    {
        CoordinatorFixture fx;
        UtilityAppCoordinator coordinator(fx.configuration, nullptr,
                                          UtilityTrayPresentation::customPanel({{320, 240}, {}}), fx.environment());
        EXPECT_EQ(coordinator.trayManager().presentation().mode(), UtilityTrayPresentationMode::customPanel);
    }
}

// The name becomes the suffix of the generated test, so it must be unique within the suite and
// hold characters GoogleTest accepts in test names.
struct VersionCase {
    const char* name;
    std::string marketingVersion;
    std::optional<std::string> buildNumber;
    std::string expected;
};

class UtilityAppCoordinatorVersionText : public ::testing::TestWithParam<VersionCase> {};

// versionText is static and takes a configuration, so the text can be checked without building a
// coordinator.
TEST_P(UtilityAppCoordinatorVersionText, ComposesMarketingVersionAndBuild) {
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    configuration.appIdentity.marketingVersion = GetParam().marketingVersion;
    configuration.appIdentity.buildNumber = GetParam().buildNumber;
    EXPECT_EQ(UtilityAppCoordinator::versionText(configuration), GetParam().expected);
}

// A missing build and an empty one both leave out the brackets, giving "V2.1.0". Any other build
// is copied unchanged: " 7" keeps its space and gives "V3.0 ( 7)".
INSTANTIATE_TEST_SUITE_P(Cases, UtilityAppCoordinatorVersionText,
                         ::testing::Values(VersionCase{"WithBuild", "2.1.0", "45", "V2.1.0 (45)"},
                                           VersionCase{"NoBuild", "2.1.0", std::nullopt, "V2.1.0"},
                                           VersionCase{"EmptyBuild", "2.1.0", "", "V2.1.0"},
                                           VersionCase{"BuildKeptAsWritten", "3.0", " 7", "V3.0 ( 7)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Start ----

TEST(UtilityAppCoordinatorStart, StartsOnceFromEitherCaller) {
    CoordinatorFixture fx;
    UtilityAppCoordinator& coordinator = fx.build();
    coordinator.registerHomeWindow(fx.home);
    int finished = 0;
    // The first call asks for the foreground by default and the second for the menu bar only. The
    // second must not change the presentation or load again, yet its completion still has to run,
    // which is why finished reaches 2.
    coordinator.start([&] { ++finished; });
    coordinator.start(UtilityStartupPresentation::menuBarOnly, [&] { ++finished; });
    EXPECT_EQ(finished, 0) << "completions run on a later turn";
    fx.main.runAll();

    EXPECT_EQ(finished, 2);
    // Two calls to start() lead to one load request.
    EXPECT_EQ(fx.clientService->doLoadInfoRequests, 1);
    const auto events = fx.log.take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "statusItem.made"), 1);
    // The foreground start won: the home window is in front, the application stays regular.
    EXPECT_TRUE(contains(events, "home.front"));
    EXPECT_FALSE(contains(events, "policy.accessory"));
}

// The same call is made before and after the start: first it hides the home window and holds back
// its opening, later it must do neither.
TEST(UtilityAppCoordinatorStart, PreparingForTheLaunchWindowHidesHomeOnlyBeforeTheStart) {
    CoordinatorFixture fx;
    fx.configuration.featureFlags.isLaunchWindowEnabled = true;
    UtilityAppCoordinator& coordinator = fx.build();
    coordinator.registerHomeWindow(fx.home);
    coordinator.prepareForInitialWindowPresentation();
    // Comparing the whole vector also proves that building and registering the window logged
    // nothing.
    EXPECT_EQ(fx.log.take(), std::vector<std::string>{"home.orderOut"});
    EXPECT_TRUE(coordinator.windowManager().isHomeOpeningSuppressedByLaunchWindow());

    coordinator.start();
    fx.main.runAll();
    // The window is hidden by hand and the log emptied, so that anything the second prepare call
    // did would stand out.
    fx.home->orderOut();
    fx.log.take();
    coordinator.prepareForInitialWindowPresentation();
    EXPECT_TRUE(fx.log.take().empty());
    EXPECT_FALSE(coordinator.windowManager().isHomeOpeningSuppressedByLaunchWindow());
}

// ---- The base action table ----

struct OpenAndPostCase {
    const char* name;
    std::function<void(const UtilityShellActions&)> call;
    // A view does not own its text, so rows must pass strings that outlive the tests, such as the
    // command constants.
    std::string_view command;

    // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
    // raw bytes of the struct.
    friend void PrintTo(const OpenAndPostCase& c, std::ostream* os) { *os << c.name; }
};

class UtilityAppCoordinatorBaseTable : public ::testing::TestWithParam<OpenAndPostCase> {};

TEST_P(UtilityAppCoordinatorBaseTable, OpensTheHomeWindowThenPostsTheCommand) {
    CoordinatorFixture fx;
    UtilityAppCoordinator& coordinator = fx.build();
    coordinator.registerHomeWindow(fx.home);
    fx.home->orderOut(); // hidden in the status bar
    fx.log.take();
    // Construction has already installed the menu, so the test looks for growth over this baseline
    // and not for a fixed count.
    const int installationsBefore = fx.presenter->installations;

    // The slot is called through the table in the shell context and not through the coordinator's
    // own methods, so the wiring of the table is what gets tested.
    GetParam().call(coordinator.shellContext().actions);
    // The window comes to the front at once; the command arrives on a later turn.
    EXPECT_TRUE(fx.home->isVisible);
    EXPECT_TRUE(contains(fx.log.take(), "home.front"));
    EXPECT_TRUE(fx.commands.empty());
    fx.main.runAll();
    EXPECT_EQ(fx.commands, std::vector<std::string>{std::string(GetParam().command)});
    // Opening home reinstalled the application menu with the base table.
    EXPECT_GT(fx.presenter->installations, installationsBefore);
}

// Each row ties one slot to the command it must post, so two slots wired the wrong way round fail
// here. A new slot that opens home and posts a command belongs in this list.
INSTANTIATE_TEST_SUITE_P(
    Slots, UtilityAppCoordinatorBaseTable,
    ::testing::Values(OpenAndPostCase{"OpenAbout", [](const UtilityShellActions& a) { a.openAbout(); }, utilityOpenAboutCommand},
                      OpenAndPostCase{"OpenUpdatePrompt", [](const UtilityShellActions& a) { a.openUpdatePrompt(); },
                                      utilityOpenUpdatePromptCommand},
                      OpenAndPostCase{"OpenFeedback", [](const UtilityShellActions& a) { a.openFeedback(); },
                                      utilityOpenFeedbackCommand},
                      OpenAndPostCase{"OpenContact", [](const UtilityShellActions& a) { a.openContact(); },
                                      utilityOpenContactCommand},
                      OpenAndPostCase{"ExitApplication", [](const UtilityShellActions& a) { a.exitApplication(); },
                                      utilityExitApplicationCommand}),
    [](const auto& info) { return std::string(info.param.name); });

// The slots without effect come first, while nothing has been logged, posted or opened. The slots
// that reach a service follow, each checked right after its call.
TEST(UtilityAppCoordinatorBaseTableSlots, ViewOnlySlotsDoNothingAndServiceSlotsReachTheServices) {
    CoordinatorFixture fx;
    UtilityAppCoordinator& coordinator = fx.build();
    coordinator.registerHomeWindow(fx.home);
    const UtilityShellActions actions = coordinator.shellContext().actions;

    actions.setMaskVisible(true);
    actions.showModal(UtilityShellModal{"m", UtilityShellModal::Role::information(), "title", std::nullopt, true});
    actions.dismissModal();
    actions.openWebView("https://www.example.com", UtilityWebViewOptions{});
    actions.closeWebView();
    actions.closeWebViewAfterPageDestroy();
    actions.openUserCenterOrLogin();
    actions.openLoginPage();
    // Flushes deferred work before the three checks, so they cover late effects as well. The log
    // has not been emptied since the fixture was made, so building and registering must have
    // logged nothing either.
    fx.main.runAll();
    EXPECT_TRUE(fx.log.events.empty());
    EXPECT_TRUE(fx.commands.empty());
    EXPECT_TRUE(fx.browser->opened.empty());

    actions.showToast("已复制");
    EXPECT_EQ(coordinator.windowManager().lastToastMessage(), "已复制");
    actions.openExternalURL("https://www.example.com/help");
    // The second string names the caller that asked for the page and is recorded together with the
    // address.
    EXPECT_EQ(fx.browser->opened.back(),
              std::make_pair(std::string("https://www.example.com/help"), std::string("coordinator.openExternalURL")));
    // Closing both closes the window and makes the window manager forget it, so this has to come
    // after the steps that may need a home window.
    actions.closeHome();
    EXPECT_TRUE(fx.home->isClosed);
    EXPECT_FALSE(coordinator.windowManager().hasHomeWindow());

    // Stays empty until the callback runs, which lets the test tell "not answered yet" from any
    // result.
    std::optional<UtilityUpdateCheckResult> checked;
    actions.checkForUpdates([&](UtilityUpdateCheckResult result) { checked = std::move(result); });
    EXPECT_FALSE(checked) << "never inline";
    fx.main.runAll();
    ASSERT_TRUE(checked);
    // No launch has run, so the service has told nothing: the check says so instead of "no update".
    EXPECT_EQ(*checked, UtilityUpdateCheckResult::failed(
                            std::string(updateUserText(UtilityUpdateMessage::serviceUnreachable))));
    EXPECT_FALSE(actions.cancelActiveUpdate()) << "nothing is installing";
}

TEST(UtilityAppCoordinatorBaseTableSlots, HoldTheServicesWeaklyOnceTheCoordinatorIsGone) {
    CoordinatorFixture fx;
    // The reference from build() is not kept, because it would dangle after the reset below.
    fx.build().registerHomeWindow(fx.home);
    // Copied by value, so the table outlives the coordinator it came from.
    const UtilityShellActions actions = fx.coordinator->shellContext().actions;
    fx.coordinator.reset();
    // Work queued while the coordinator lived is run and its traces are cleared. What the checks
    // below find was therefore caused by the table alone.
    fx.main.runAll();
    fx.log.take();
    fx.commands.clear();

    std::optional<UtilityUpdateCheckResult> checked;
    int completions = 0;
    // Calls with a completion must still answer when the services are gone, or a waiting caller
    // would hang. The answer comes on a later turn, as it does with a live coordinator.
    actions.checkForUpdates([&](UtilityUpdateCheckResult result) { checked = std::move(result); });
    actions.performUpdate([&] { ++completions; });
    actions.sendClientActionLog(UtilityClientActionLogEvent{}, [&] { ++completions; });
    EXPECT_FALSE(checked);
    EXPECT_EQ(completions, 0) << "never inline";
    EXPECT_FALSE(actions.cancelActiveUpdate());
    actions.showToast("gone");
    actions.setTrayIconVisible(true);
    actions.setTrayPresentation(UtilityTrayPresentation::systemMenu({}));
    actions.openHome();
    actions.closeHome();
    actions.recordLogin("token", "42");
    actions.logoutCurrentAccount();
    actions.openContact();
    actions.openExternalURL("https://www.example.com");
    fx.main.runAll();

    // Comparing the optional with a value also fails when no answer came at all.
    EXPECT_EQ(checked, UtilityUpdateCheckResult::failed("Coordinator is unavailable."));
    // One completion comes from performUpdate and one from sendClientActionLog.
    EXPECT_EQ(completions, 2);
    // Nothing reached a window, the status area or the client service; the command and the
    // browser need no services.
    EXPECT_TRUE(fx.log.events.empty());
    EXPECT_TRUE(fx.clientService->userRequests().empty());
    EXPECT_EQ(fx.commands, std::vector<std::string>{std::string(utilityOpenContactCommand)});
    EXPECT_EQ(fx.browser->opened.size(), 1u);
    // The application menu still holds the table and still posts through it.
    fx.menuController->openFeedback();
    // The menu's own copy of the table defers its command too, so the queue has to run before the
    // last command is read.
    fx.main.runAll();
    EXPECT_EQ(fx.commands.back(), utilityOpenFeedbackCommand);
}

// ---- Quit requests ----

TEST(UtilityAppCoordinatorQuit, AQuitBecomesTheExitFlowAndTheNextQuitAfterConsentTerminates) {
    // The path under test: a quit request is cancelled and posts the exit command, the command
    // starts the exit flow, the flow asks the host, consent terminates the application, and the
    // second quit request goes through.
    CoordinatorFixture fx;
    UtilityAppCoordinator& coordinator = fx.build();
    coordinator.registerHomeWindow(fx.home);
    // The handler stores each proceed function instead of calling it, so the test can look at the
    // state between the question and the consent.
    std::vector<std::function<void()>> proceeds;
    coordinator.setApplicationExitConfirmationHandler([&](std::function<void()> proceed) { proceeds.push_back(proceed); });
    // The root shell view answers the exit command with the exit flow.
    fx.onCommand = [&](std::string_view name) {
        if (name == utilityExitApplicationCommand) coordinator.exitApplication();
    };
    fx.home->orderOut();
    fx.log.take();

    // No current desktop event: not the privacy pane, nothing installing.
    EXPECT_EQ(coordinator.handleApplicationTerminationRequest(), UtilityTerminateReply::terminateCancel);
    EXPECT_TRUE(fx.home->isVisible);
    fx.main.runAll();
    EXPECT_EQ(fx.commands, std::vector<std::string>{std::string(utilityExitApplicationCommand)});
    ASSERT_EQ(proceeds.size(), 1u) << "the host is asked";
    // Until the host consents the application must not be told to terminate.
    EXPECT_EQ(fx.application->terminations, 0);
    EXPECT_TRUE(fx.alerts->presented.empty());

    // Consent acts at once: the window is closed and the termination requested without another
    // turn of the queue.
    proceeds.front()();
    EXPECT_EQ(fx.application->terminations, 1);
    EXPECT_TRUE(fx.home->isClosed);
    // The termination the exit asked for comes back as a quit request: it goes through now.
    EXPECT_EQ(coordinator.handleApplicationTerminationRequest(), UtilityTerminateReply::terminateNow);
    fx.main.runAll();
    // Still the one command from the first request. Had the second request posted it again, the
    // exit flow would start over.
    EXPECT_EQ(fx.commands.size(), 1u);
}

TEST(UtilityAppCoordinatorQuit, TheCurrentEventIsReadForThePrivacyPaneRule) {
    // Four-character codes hold one ASCII byte per letter with the first letter highest: 0x61,
    // 0x65, 0x76, 0x74 spell a, e, v, t.
    constexpr std::uint32_t aevt = 0x61657674; // "aevt"
    constexpr std::uint32_t quit = 0x71756974; // "quit"
    struct Case {
        const char* name;
        // Empty means that no bundle identifier can be found for the sender.
        std::optional<std::string> sender;
        UtilityTerminateReply expected;
    };
    for (const Case& c : {Case{"PrivacyPane", "com.apple.settings.PrivacySecurity.extension", UtilityTerminateReply::terminateNow},
                          Case{"OtherSender", "org.example.other", UtilityTerminateReply::terminateCancel},
                          Case{"UnknownSender", std::nullopt, UtilityTerminateReply::terminateCancel}}) {
        SCOPED_TRACE(c.name);
        CoordinatorFixture fx;
        // 77 is an arbitrary sender number. It must match the key used on the next line, because
        // that is how the sender's bundle identifier is found.
        fx.applicationEvents->event = UtilityApplicationEvent{aevt, quit, 77};
        if (c.sender) fx.applicationEvents->bundleIdentifiers[77] = *c.sender;
        EXPECT_EQ(fx.build().handleApplicationTerminationRequest(), c.expected);
        fx.main.runAll();
        // The two replies exclude each other's effect: terminating now posts nothing, while
        // cancelling must post the exit command.
        EXPECT_EQ(fx.commands.empty(), c.expected == UtilityTerminateReply::terminateNow);
    }
}

// ---- Operations ----

TEST(UtilityAppCoordinatorOperations, HidingTheTrayIconTeachesTheCloseRuleBeforeTheIconGoes) {
    CoordinatorFixture fx;
    // Both flags are needed for this scenario: the icon gives the hidden window a place to return
    // from, and the second flag asks for hiding on close.
    fx.configuration.featureFlags.isTrayIconVisible = true;
    fx.configuration.featureFlags.shouldMinimizeToTrayOnWindowClose = true;
    UtilityAppCoordinator& coordinator = fx.build();
    coordinator.registerHomeWindow(fx.home);
    coordinator.start();
    fx.main.runAll();

    // With the icon shown, closing the home window hides it into the status bar.
    EXPECT_FALSE(fx.home->clickCloseButton());
    // The click returned false, so the window was hidden and not closed, and openHome() below can
    // bring it back.
    EXPECT_FALSE(fx.home->isVisible);
    EXPECT_EQ(fx.application->policy, UtilityActivationPolicy::accessory);
    coordinator.openHome();
    fx.log.take();

    // Without the icon the window must stay reachable: from the moment the icon goes, closing it
    // asks to quit instead.
    std::optional<bool> closedWhileRemoving;
    // Clicks the close button in the middle of the icon's removal. If the close rule changed only
    // after the icon had gone, this click would hide the window with no icon left to reopen it.
    fx.statusBar->onItemRemoved = [&] { closedWhileRemoving = fx.home->clickCloseButton(); };
    coordinator.setTrayIconVisible(false);
    // The hook captures a local variable and belongs to this one removal, so it is taken off
    // before the icon is shown again.
    fx.statusBar->onItemRemoved = nullptr;
    // Must be false and not empty: an empty value would mean that the hook never ran.
    EXPECT_EQ(closedWhileRemoving, false);
    EXPECT_TRUE(fx.home->isVisible);
    // Removal is the single event, so the click inside the hook neither hid the window nor changed
    // the activation policy.
    EXPECT_EQ(fx.log.take(), std::vector<std::string>{"statusItem.removed"});
    fx.main.runAll();
    EXPECT_EQ(fx.commands, std::vector<std::string>{std::string(utilityExitApplicationCommand)});

    // Showing the icon must restore the first rule as well, so the next click hides the window
    // again.
    coordinator.setTrayIconVisible(true);
    EXPECT_EQ(fx.log.take(), std::vector<std::string>{"statusItem.made"});
    EXPECT_FALSE(fx.home->clickCloseButton());
    EXPECT_FALSE(fx.home->isVisible) << "hidden into the icon again";
}

TEST(UtilityAppCoordinatorOperations, AnIconNoStatusAreaHostShowsNeverTakesTheHomeWindow) {
    CoordinatorFixture fx;
    fx.configuration.featureFlags.shouldMinimizeToTrayOnWindowClose = true;
    fx.configuration.featureFlags.isTrayIconVisible = false;
    // With no status area host, the icon can count as shown while the user sees none. The close
    // rule therefore has to depend on more than isIconShown().
    fx.statusBar->available = false;
    UtilityAppCoordinator& coordinator = fx.build();
    coordinator.registerHomeWindow(fx.home);
    coordinator.openHome();

    coordinator.setTrayIconVisible(true);
    EXPECT_TRUE(coordinator.trayManager().isIconShown());
    EXPECT_FALSE(fx.home->clickCloseButton());
    EXPECT_TRUE(fx.home->isVisible) << "closing asks to quit instead";
    fx.main.runAll();
    EXPECT_EQ(fx.commands, std::vector<std::string>{std::string(utilityExitApplicationCommand)});
}

TEST(UtilityAppCoordinatorOperations, RefreshingTheMenuReinstallsTheBaseTable) {
    CoordinatorFixture fx;
    UtilityAppCoordinator& coordinator = fx.build();
    // Lets the repeated installations that follow construction finish, so they cannot be mistaken
    // for the refresh.
    fx.main.runAll();
    const int installations = fx.presenter->installations;
    coordinator.refreshApplicationMenu();
    // Read before the queue runs, so the refresh must install the menu exactly once within the
    // call.
    EXPECT_EQ(fx.presenter->installations, installations + 1);

    // Without a table the graph holds, nothing is installed.
    coordinator.serviceGraph().setApplicationMenuActions(std::nullopt);
    // Drains what the first refresh may have queued before the second baseline is taken.
    fx.main.runAll();
    const int later = fx.presenter->installations;
    coordinator.refreshApplicationMenu();
    // Run again so that a deferred installation would be caught as well as an immediate one.
    fx.main.runAll();
    EXPECT_EQ(fx.presenter->installations, later);
}

TEST(UtilityAppCoordinatorOperations, BehaviourLogsDropOrHandBackTheUploadFailure) {
    CoordinatorFixture fx;
    fx.clientService->failLogPosting = true;
    UtilityAppCoordinator& coordinator = fx.build();
    UtilityClientActionLogEvent event;
    event.type = "diagnostic"; // sent whatever the service's posting switch says

    bool sent = false;
    std::exception_ptr failure;
    // This form has no way to report an error, so its completion must run even though the upload
    // fails.
    coordinator.sendClientActionLog(event, [&] { sent = true; });
    coordinator.sendClientActionLogThrowing(event, [&](std::exception_ptr error) { failure = error; });
    fx.main.runAll();

    EXPECT_TRUE(sent);
    // Both forms really tried to upload, so the first did not finish merely by skipping the post.
    EXPECT_EQ(fx.clientService->logPosts, 2);
    // Asserted first because std::rethrow_exception must not be given a null pointer.
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), APIError);
}

} // namespace
} // namespace Utility
