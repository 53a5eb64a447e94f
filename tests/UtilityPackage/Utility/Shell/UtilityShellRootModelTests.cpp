/*
 * Drives the shell's root model through the action tables it hands out and through its own
 * methods, then reads its overlay state. RootFixture puts the model on a real coordinator whose
 * desktop, client service and browser are faked, so effects outside the overlays show up in the
 * fakes' logs, the recorded exit questions and the termination count. Overlay changes happen at
 * once. Update prompt requests, menu items, posted commands and toast timers go through the
 * fixture's executor, so a test must run or advance it before looking at the result.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellRootModel.h"

#include "CoordinatorTestSupport.h"
#include "UpdatePromptTestSupport.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/Utility/Shell/UpdatePromptViewModel.h"
#include "UtilityPackage/Utility/Shell/UtilityShellWebPages.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using namespace std::chrono_literals;
using TestSupport::CoordinatorFixture;
using Kind = UtilityUpdateProcessState::Kind;

// A root model over a real coordinator (faked desktop, client service and browser), page builders
// the test answers, and an exit-confirmation handler that records each question.
struct RootFixture {
    // The coordinator is made before the model, which receives it in its constructor. With
    // withCoordinator false the pointer stays null, and that is how the tests get a model working
    // on its own states.
    explicit RootFixture(UtilityConfiguration configuration = TestSupport::validDirectConfiguration(),
                         bool withCoordinator = true)
        : fx(std::move(configuration)) {
        if (withCoordinator) {
            coordinator = std::make_shared<UtilityAppCoordinator>(fx.configuration, fx.environment());
            coordinator->registerHomeWindow(fx.home);
            // The question is stored and proceed is not called, so a quit that asks stops here. An
            // entry in questions with no termination means the confirmation was reached; a
            // termination without an entry means it was skipped.
            coordinator->setApplicationExitConfirmationHandler(
                [this](std::function<void()> proceed) { questions.push_back(std::move(proceed)); });
        }
        model = std::make_unique<UtilityShellRootModel>(fx.configuration, coordinator, environment());
        changes = model->observe([this] { ++changeCount; });
        // Work queued during construction runs now and its log entries are thrown away, so a test
        // sees just what it caused. changeCount is not reset: tests that count from 0 also rely on
        // this run changing no overlay state.
        fx.main.runAll();
        fx.log.take();
    }

    // Can be called again to build a second model on the same fakes. It hands out pointers to fx
    // and callbacks that capture this, so the fixture must outlive a model built from it.
    UtilityShellRootModelEnvironment environment() {
        UtilityShellRootModelEnvironment environment;
        environment.mainExecutor = &fx.main;
        environment.clock = &fx.clock;
        environment.browser = fx.browser;
        environment.menuController = fx.menuController;
        environment.notificationCenter = fx.centre;
        // The builder keeps a pointer to the fixture's answer and reads it on each call, so a test
        // can change an address after the model exists. The name is recorded first, which also
        // shows requests that end without an address.
        const auto page = [this](std::string name, std::optional<std::string>* answer) {
            return [this, name, answer](const UtilityRuntimeStateReadable&) {
                pageRequests.push_back(name);
                return *answer;
            };
        };
        environment.pageAddresses = UtilityShellPageAddresses{page("userCenter", &userCenterURL), page("login", &loginURL),
                                                              page("feedback", &feedbackURL), page("contact", &contactURL)};
        return environment;
    }

    // Gives tests write access to the state the coordinator exposes as readable. The cast throws
    // if the object is of another type, and the call needs a coordinator, so it cannot be used
    // after withCoordinator false.
    UtilityUpdateState& updates() { return dynamic_cast<UtilityUpdateState&>(coordinator->updateState()); }
    const UtilityShellOverlayState& state() const { return model->state(); }
    // Builds a new table on each call. The tables share the one model, so it does not matter which
    // of them an action comes from.
    UtilityShellActions actions() { return model->makeContext().actions; }

    // Declared first and so destroyed last: the coordinator and the model below work with its
    // executor, clock and fakes.
    CoordinatorFixture fx;
    std::shared_ptr<UtilityAppCoordinator> coordinator;
    std::vector<std::function<void()>> questions;
    // Empty by default, which stands for a user who has no centre page yet; the user centre action
    // then goes on to the login address.
    std::optional<std::string> userCenterURL;
    std::optional<std::string> loginURL = "https://pages.example.com/login";
    std::optional<std::string> feedbackURL = "https://pages.example.com/feedback";
    std::optional<std::string> contactURL = "https://pages.example.com/contact";
    std::vector<std::string> pageRequests;
    std::unique_ptr<UtilityShellRootModel> model;
    int changeCount = 0;
    UtilityObservationToken changes;
};

// The overlays as a compact picture: mask, about, prompt, modal, page.
struct Overlays {
    bool mask, about, prompt, modal, page;
    friend bool operator==(const Overlays&, const Overlays&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Overlays& o) {
        return os << "{mask " << o.mask << ", about " << o.about << ", prompt " << o.prompt << ", modal " << o.modal
                  << ", page " << o.page << "}";
    }
};

// Only presence is compared. Page address, options and toast are left out and need checks of their
// own.
Overlays overlays(const UtilityShellOverlayState& s) {
    return {s.isMaskVisible, s.showAbout, s.isUpdatePromptVisible, s.modal.has_value(), s.webView.has_value()};
}

const UtilityShellModal& aModal() {
    static const UtilityShellModal modal = UtilityShellModal{"confirm", UtilityShellModal::Role::confirmation(), "确认", "继续吗？", true};
    return modal;
}

UtilityWebViewOptions pageOptions(bool showsMask) {
    UtilityWebViewOptions options;
    options.showsMask = showsMask;
    return options;
}

// ---- Overlay state and mask release ----

struct OverlayCase {
    const char* name;
    // setup brings the overlays into the starting position and operation is the single step under
    // test. Both get the same table, made before either runs.
    std::function<void(RootFixture&, const UtilityShellActions&)> setup;
    std::function<void(RootFixture&, const UtilityShellActions&)> operation;
    Overlays expected;
    friend void PrintTo(const OverlayCase& c, std::ostream* os) { *os << c.name; }
};

class UtilityShellRootModelOverlays : public ::testing::TestWithParam<OverlayCase> {};

// The executor is not run between the operation and the comparison, so these cases also require
// the overlay operations to take effect before they return.
TEST_P(UtilityShellRootModelOverlays, OperationLeavesTheExpectedOverlays) {
    RootFixture root;
    const UtilityShellActions actions = root.actions();
    GetParam().setup(root, actions);
    GetParam().operation(root, actions);
    EXPECT_EQ(overlays(root.state()), GetParam().expected);
}

// These share OverlayCase's function signature, so each can serve as a setup, as an operation, or
// as a step called from a longer setup.
const auto openPage = [](RootFixture&, const UtilityShellActions& a) { a.openWebView("https://p.example.com", pageOptions(true)); };
const auto openModal = [](RootFixture&, const UtilityShellActions& a) { a.showModal(aModal()); };
const auto openAbout = [](RootFixture&, const UtilityShellActions& a) { a.openAbout(); };
const auto openPrompt = [](RootFixture& r, const UtilityShellActions&) { r.model->presentUpdatePrompt(); };
const auto nothing = [](RootFixture&, const UtilityShellActions&) {};

// Two rules meet here. Opening: the about panel and the prompt clear the other overlays, a modal
// closes the prompt, and a page sets the mask to what its options ask, even over a modal. Closing:
// a modal, page or prompt releases the mask only if no remaining overlay needs it. The about panel
// is the exception, as its dismissal drops the mask even with a modal still showing.
INSTANTIATE_TEST_SUITE_P(
    Cases, UtilityShellRootModelOverlays,
    ::testing::Values(
        OverlayCase{"AboutReplacesPageModalAndPrompt",
                    [](RootFixture& r, const UtilityShellActions& a) {
                        // The prompt raises the mask, the modal closes the prompt, and the page
                        // without a mask takes the mask down again. The panel therefore starts
                        // from a modal and a page with no mask, and the expected mask can only
                        // come from opening the panel.
                        r.model->presentUpdatePrompt();
                        a.showModal(aModal());
                        a.openWebView("https://p.example.com", pageOptions(false));
                    },
                    openAbout, {true, true, false, false, false}},
        OverlayCase{"ModalClosesThePromptAndKeepsTheMask", openPrompt, openModal, {true, false, false, true, false}},
        OverlayCase{"PageWithoutMaskDropsTheMaskOverAModal", openModal,
                    [](RootFixture&, const UtilityShellActions& a) { a.openWebView("https://p.example.com", pageOptions(false)); },
                    {false, false, false, true, true}},
        OverlayCase{"PageOverTheAboutPanelLeavesItRequested", openAbout, openPage, {true, true, false, false, true}},
        OverlayCase{"PromptReplacesEveryOtherOverlay",
                    [](RootFixture& r, const UtilityShellActions& a) {
                        openAbout(r, a);
                        openModal(r, a);
                        openPage(r, a);
                    },
                    openPrompt, {true, false, true, false, false}},
        OverlayCase{"MaskFlagAlone", nothing, [](RootFixture&, const UtilityShellActions& a) { a.setMaskVisible(true); },
                    {true, false, false, false, false}},
        // Mask release: the mask stays while another overlay needs it.
        OverlayCase{"DismissModalKeepsTheMaskForAPage",
                    [](RootFixture& r, const UtilityShellActions& a) {
                        // Both overlays want the mask. Dismissing the modal leaves the page, so
                        // the picture goes from mask, modal and page to mask and page.
                        openModal(r, a);
                        openPage(r, a);
                    },
                    [](RootFixture&, const UtilityShellActions& a) { a.dismissModal(); }, {true, false, false, false, true}},
        OverlayCase{"DismissModalAloneDropsTheMask", openModal,
                    [](RootFixture&, const UtilityShellActions& a) { a.dismissModal(); }, {false, false, false, false, false}},
        OverlayCase{"CloseWebViewKeepsTheMaskForAModal",
                    [](RootFixture& r, const UtilityShellActions& a) {
                        openModal(r, a);
                        openPage(r, a);
                    },
                    [](RootFixture&, const UtilityShellActions& a) { a.closeWebView(); }, {true, false, false, true, false}},
        OverlayCase{"CloseWebViewAloneDropsTheMask", openPage,
                    [](RootFixture&, const UtilityShellActions& a) { a.closeWebView(); }, {false, false, false, false, false}},
        OverlayCase{"PageGoneThroughTheBindingKeepsTheMaskForTheAboutPanel",
                    [](RootFixture& r, const UtilityShellActions& a) {
                        // Clearing the page directly, without the close action, must follow the
                        // same release rule. The about panel was still requested underneath, so
                        // the mask stays for it.
                        openAbout(r, a);
                        openPage(r, a);
                    },
                    [](RootFixture& r, const UtilityShellActions&) { r.model->setWebView(std::nullopt); },
                    {true, true, false, false, false}},
        OverlayCase{"PageGoneThroughTheBindingAloneDropsTheMask", openPage,
                    [](RootFixture& r, const UtilityShellActions&) { r.model->setWebView(std::nullopt); },
                    {false, false, false, false, false}},
        OverlayCase{"DismissPromptAloneDropsTheMask", openPrompt,
                    [](RootFixture& r, const UtilityShellActions&) { r.model->dismissUpdatePrompt(); },
                    {false, false, false, false, false}},
        OverlayCase{"DismissPromptKeepsTheMaskForAPageShownSince",
                    [](RootFixture& r, const UtilityShellActions&) {
                        r.model->presentUpdatePrompt();
                        // A page the prompt did not close (set through the binding).
                        r.model->setWebView(UtilityWebViewPresentation::make("https://p.example.com", pageOptions(true)));
                    },
                    [](RootFixture& r, const UtilityShellActions&) { r.model->dismissUpdatePrompt(); },
                    {true, false, false, false, true}},
        OverlayCase{"DismissAboutAlwaysDropsTheMaskAndLeavesAModal",
                    [](RootFixture& r, const UtilityShellActions& a) {
                        openAbout(r, a);
                        openModal(r, a);
                    },
                    [](RootFixture& r, const UtilityShellActions&) { r.model->dismissAbout(); },
                    {false, false, false, true, false}}),
    [](const ::testing::TestParamInfo<OverlayCase>& info) { return std::string(info.param.name); });

TEST(UtilityShellRootModelWebView, ThePageTakesTheInspectorSwitchAndASizeOnlyFromBothDimensions) {
    for (const bool flag : {false, true}) {
        UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
        configuration.featureFlags.isWebViewInspectableEnabled = flag;
        RootFixture root(configuration);
        UtilityWebViewOptions options = pageOptions(true);
        // The page asks for the opposite of the configuration, so a model that passed the page's
        // own wish through would fail for both values of the flag.
        options.isInspectable = !flag;
        options.preferredWidth = 400;
        root.actions().openWebView("https://p.example.com/a", options);
        ASSERT_TRUE(root.state().webView);
        EXPECT_EQ(root.state().webView->options.isInspectable, flag) << "the configuration decides";
        EXPECT_EQ(root.state().webView->preferredSize, std::nullopt) << "a width alone gives no size";
        EXPECT_FALSE(root.state().webView->isPageLoaded);
        const auto firstID = root.state().webView->id;

        // With the width of 400 still set, this completes the pair, and the presentation now
        // carries the size 400 by 300.
        options.preferredHeight = 300;
        root.actions().openWebView("https://p.example.com/b", options);
        EXPECT_EQ(root.state().webView->url, "https://p.example.com/b");
        EXPECT_NE(root.state().webView->id, firstID) << "a new page replaces the old one";
        ASSERT_TRUE(root.state().webView->preferredSize);
        EXPECT_EQ(root.state().webView->preferredSize->width, 400);
        EXPECT_EQ(root.state().webView->preferredSize->height, 300);
    }
}

TEST(UtilityShellRootModelState, ObserversHearEveryChangeAndNothingElse) {
    RootFixture root;
    const UtilityShellActions actions = root.actions();
    // Opening the panel changes two fields, the mask and showAbout, yet observers are told once.
    // Repeating it leaves an equal state and tells them nothing.
    actions.openAbout();
    EXPECT_EQ(root.changeCount, 1);
    actions.openAbout();
    EXPECT_EQ(root.changeCount, 1) << "the same state again is no change";
    root.model->dismissAbout();
    EXPECT_EQ(root.changeCount, 2);
}

// ---- Page actions ----

TEST(UtilityShellRootModelPages, UserCentreFallsBackToLoginWithTheStandardOptions) {
    RootFixture root;
    // The centre has no address by default. The recorded order shows that it is asked first and
    // that login is asked only after it had no answer.
    root.actions().openUserCenterOrLogin();
    EXPECT_EQ(root.pageRequests, (std::vector<std::string>{"userCenter", "login"}));
    ASSERT_TRUE(root.state().webView);
    EXPECT_EQ(root.state().webView->url, *root.loginURL);
    EXPECT_EQ(root.state().webView->options, standardShellPageOptions());
    EXPECT_TRUE(root.state().isMaskVisible);
}

TEST(UtilityShellRootModelPages, UserCentreIsIgnoredWhileTheMaskIsUpAndNoAddressOpensNothing) {
    RootFixture root;
    root.userCenterURL = "https://pages.example.com/center";
    // The mask is checked before any address is built, which is why pageRequests stays empty
    // although the centre has an address.
    root.actions().setMaskVisible(true);
    root.actions().openUserCenterOrLogin();
    EXPECT_TRUE(root.pageRequests.empty());
    EXPECT_FALSE(root.state().webView);

    // Without an address the page actions must also leave the mask down; a mask with nothing over
    // it would block the user centre action that follows.
    root.actions().setMaskVisible(false);
    root.loginURL.reset();
    root.feedbackURL.reset();
    root.actions().openLoginPage();
    root.actions().openFeedback();
    EXPECT_FALSE(root.state().webView);
    EXPECT_FALSE(root.state().isMaskVisible);

    root.actions().openUserCenterOrLogin();
    ASSERT_TRUE(root.state().webView);
    EXPECT_EQ(root.state().webView->url, "https://pages.example.com/center");
}

TEST(UtilityShellRootModelPages, ContactAndExternalAddressesOpenInTheBrowserAndLeaveTheShellAlone) {
    RootFixture root;
    root.actions().openContact();
    root.actions().openExternalURL("https://www.example.com/help");
    EXPECT_EQ(root.fx.browser->opened,
              (std::vector<std::pair<std::string, std::string>>{{"https://pages.example.com/contact", "shell.openContact"},
                                                                {"https://www.example.com/help", "shell.openExternalURL"}}));
    // The whole state is compared with a default one, so a stray mask, toast or page would each
    // fail. The second string of each pair above names the action that asked for the browser.
    EXPECT_EQ(root.state(), UtilityShellOverlayState{});
    EXPECT_EQ(root.changeCount, 0);
}

TEST(UtilityShellRootModelPages, WithoutGivenAddressesThePagesComeFromTheServicesPageAddresses) {
    // With a service address: the login page under the service, the feedback page under the advice
    // address, both addressed for the shell's page host.
    RootFixture service(TestSupport::validDirectConfiguration(), /*withCoordinator*/ false);
    UtilityShellRootModelEnvironment environment = service.environment();
    environment.pageAddresses.reset();
    UtilityShellRootModel model(service.fx.configuration, nullptr, environment);
    model.makeContext().actions.openUserCenterOrLogin();
    ASSERT_TRUE(model.state().webView);
    // rfind with position 0 can match only at the start, so a result of 0 is a prefix check.
    EXPECT_EQ(model.state().webView->url.rfind("https://api.example.com/", 0), 0u) << model.state().webView->url;
    EXPECT_NE(model.state().webView->url.find("dev=electronMac"), std::string::npos) << model.state().webView->url;
    model.makeContext().actions.openFeedback();
    EXPECT_EQ(model.state().webView->url.rfind("https://advice.example.com", 0), 0u) << model.state().webView->url;
    EXPECT_TRUE(service.pageRequests.empty()) << "the injected builders are not used";

    // The embedded client service has no pages: the built-in page for the account pages, a toast
    // for the contact page, and nothing in the browser.
    UtilityConfiguration embedded = TestSupport::validDirectConfiguration();
    embedded.apiEndpoints.baseURL = "https://client-service.invalid";
    RootFixture offline(embedded, /*withCoordinator*/ false);
    environment = offline.environment();
    environment.pageAddresses.reset();
    UtilityShellRootModel offlineModel(embedded, nullptr, environment);
    const UtilityShellActions actions = offlineModel.makeContext().actions;
    for (const auto& open : {actions.openUserCenterOrLogin, actions.openLoginPage, actions.openFeedback}) {
        // Closing first clears the page of the previous round. Otherwise that page would satisfy
        // the checks, and its mask would make the user centre action do nothing if the order of
        // the list changed.
        actions.closeWebView();
        open();
        ASSERT_TRUE(offlineModel.state().webView);
        EXPECT_EQ(offlineModel.state().webView->url, kAccountServiceUnavailablePageURL);
    }
    actions.openContact();
    EXPECT_EQ(offlineModel.state().toastMessage, "此版本不提供在线客服");
    EXPECT_TRUE(offline.fx.browser->opened.empty());
}

// ---- Toasts on virtual time ----

TEST(UtilityShellRootModelToast, EachToastLastsItsOwnTwoAndAHalfSecondsAndANewerOneReplacesIt) {
    RootFixture root;
    const UtilityShellActions actions = root.actions();
    actions.showToast("first");
    EXPECT_EQ(root.state().toastMessage, "first");
    // The second toast starts at 1000 ms and so has to last until 3500 ms. The checks fall at 2600
    // ms, when the first timer is already past its 2500 ms, at 3499 ms and at 3500 ms.
    root.fx.main.advance(1000ms);
    root.model->makeContext().actions.showToast("second"); // a later table acts on the same state
    EXPECT_EQ(root.state().toastMessage, "second");
    root.fx.main.advance(1600ms); // 2.6 s after the first: its timer finds a newer toast
    EXPECT_EQ(root.state().toastMessage, "second");
    root.fx.main.advance(899ms);
    EXPECT_EQ(root.state().toastMessage, "second");
    root.fx.main.advance(1ms); // 2.5 s after the second
    EXPECT_EQ(root.state().toastMessage, std::nullopt);

    // An empty text is a toast, while no toast is an empty optional; the two must not be confused.
    actions.showToast("");
    EXPECT_EQ(root.state().toastMessage, "") << "an empty text shows too";
    EXPECT_FALSE(root.state().isMaskVisible) << "a toast needs no mask";
}

// ---- Exit flow ----

struct UtilityShellRootModelExitCase {
    const char* name;
    DistributionMode mode;
    UtilityUpdateProcessState processState;
    bool cancels; // else the quit goes on with its confirmation
    friend void PrintTo(const UtilityShellRootModelExitCase& c, std::ostream* os) { *os << c.name; }
};

class UtilityShellRootModelExit : public ::testing::TestWithParam<UtilityShellRootModelExitCase> {};

TEST_P(UtilityShellRootModelExit, CancelsOnlyAnUpdateThatCanStillStopOtherwiseQuits) {
    const UtilityShellRootModelExitCase& c = GetParam();
    // The edition comes from the configuration, which has to be chosen before the coordinator and
    // the model are built.
    RootFixture root(c.mode == DistributionMode::appStore ? TestSupport::validAppStoreConfiguration()
                                                          : TestSupport::validDirectConfiguration());
    root.updates().setProcessState(c.processState);
    // The prompt is opened so that the cancel branch has something to close: it must take both the
    // prompt and its mask away.
    root.model->presentUpdatePrompt();
    root.actions().exitApplication();
    root.fx.main.runAll();

    if (c.cancels) {
        EXPECT_TRUE(root.questions.empty()) << "the application keeps running";
        EXPECT_EQ(root.updates().processState().kind(), Kind::cancelling);
        EXPECT_EQ(root.state().toastMessage, "已取消更新");
        EXPECT_FALSE(root.state().isUpdatePromptVisible);
        EXPECT_FALSE(root.state().isMaskVisible);
    } else {
        EXPECT_EQ(root.questions.size(), 1u) << "the quit goes on to its confirmation";
        EXPECT_EQ(root.state().toastMessage, std::nullopt);
        // The full state is compared, not just its kind, so a download's progress of 0.4 must be
        // unchanged as well.
        EXPECT_EQ(root.updates().processState(), c.processState) << "nothing was cancelled";
    }
    // Holds for both branches: a cancelled update keeps the application open, and a quit waits for
    // an answer that nobody gives here.
    EXPECT_EQ(root.fx.application->terminations, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UtilityShellRootModelExit,
    ::testing::Values(UtilityShellRootModelExitCase{"DirectPreparing", DistributionMode::directDistribution, UtilityUpdateProcessState::preparing(), true},
                      UtilityShellRootModelExitCase{"DirectChecking", DistributionMode::directDistribution, UtilityUpdateProcessState::checking(), true},
                      UtilityShellRootModelExitCase{"DirectDownloading", DistributionMode::directDistribution, UtilityUpdateProcessState::downloading(0.4), true},
                      UtilityShellRootModelExitCase{"DirectExtracting", DistributionMode::directDistribution, UtilityUpdateProcessState::extracting(), true},
                      UtilityShellRootModelExitCase{"DirectReadyToInstall", DistributionMode::directDistribution, UtilityUpdateProcessState::readyToInstall(), false},
                      UtilityShellRootModelExitCase{"DirectInstalling", DistributionMode::directDistribution, UtilityUpdateProcessState::installing(), false},
                      UtilityShellRootModelExitCase{"DirectCancelling", DistributionMode::directDistribution, UtilityUpdateProcessState::cancelling(), false},
                      UtilityShellRootModelExitCase{"DirectIdle", DistributionMode::directDistribution, UtilityUpdateProcessState::available(), false},
                      UtilityShellRootModelExitCase{"DirectFailed", DistributionMode::directDistribution, UtilityUpdateProcessState::failed("x"), false},
                      UtilityShellRootModelExitCase{"StoreDownloading", DistributionMode::appStore, UtilityUpdateProcessState::downloading(0.4), false}),
    [](const ::testing::TestParamInfo<UtilityShellRootModelExitCase>& info) { return std::string(info.param.name); });

TEST(UtilityShellRootModelExitFlow, ACancelledUpdateLetsTheNextExitRequestQuit) {
    RootFixture root;
    root.updates().setProcessState(UtilityUpdateProcessState::downloading(0.5));
    const UtilityShellActions actions = root.actions();
    // The first request moves the state from downloading to cancelling. The second finds a state
    // that can no longer be cancelled and goes to the confirmation, so a cancel that takes long
    // cannot keep the user from quitting.
    actions.exitApplication();
    EXPECT_TRUE(root.questions.empty());
    actions.exitApplication(); // now cancelling: the quit is no longer held up
    EXPECT_EQ(root.questions.size(), 1u);
}

TEST(UtilityShellRootModelExitFlow, APageMarkedToExitOnCloseQuitsWithoutAsking) {
    RootFixture root;
    UtilityWebViewOptions options = pageOptions(true);
    options.exitsApplicationOnClose = true;
    // The modal lies under the page so that the test can see the page being closed by the normal
    // rule, with the mask kept, before the application terminates.
    root.actions().showModal(aModal());
    root.actions().openWebView("https://p.example.com", options);
    root.actions().exitApplication();
    EXPECT_FALSE(root.state().webView);
    EXPECT_TRUE(root.state().isMaskVisible) << "the modal keeps the mask";
    EXPECT_TRUE(root.questions.empty());
    EXPECT_EQ(root.fx.application->terminations, 1);
}

// The same call is made in three situations: with only a bare mask, which it takes down; with an
// ordinary page, which it closes without quitting; and with a marked page, after which the
// application terminates once and no question is asked.
TEST(UtilityShellRootModelExitFlow, AfterPageDestroyQuitsOnlyForAPageMarkedToExit) {
    RootFixture root;
    root.actions().setMaskVisible(true);
    root.actions().closeWebViewAfterPageDestroy(); // no page: only the mask rule
    EXPECT_FALSE(root.state().isMaskVisible);
    root.actions().openWebView("https://p.example.com", pageOptions(true));
    root.actions().closeWebViewAfterPageDestroy();
    EXPECT_EQ(root.fx.application->terminations, 0);

    UtilityWebViewOptions options = pageOptions(true);
    options.exitsApplicationOnClose = true;
    root.actions().openWebView("https://p.example.com", options);
    root.actions().closeWebViewAfterPageDestroy();
    EXPECT_FALSE(root.state().webView);
    EXPECT_EQ(root.fx.application->terminations, 1);
    EXPECT_TRUE(root.questions.empty());
}

TEST(UtilityShellRootModelExitFlow, CancelSlotFollowsEditionAndState) {
    RootFixture store(TestSupport::validAppStoreConfiguration());
    store.updates().setProcessState(UtilityUpdateProcessState::downloading(0.2));
    // False means that no update was stopped. The exit flow reads the same answer to decide
    // whether to stay or to go on quitting.
    EXPECT_FALSE(store.actions().cancelActiveUpdate());
    EXPECT_EQ(store.updates().processState().kind(), Kind::downloading) << "nothing called";

    RootFixture direct;
    EXPECT_FALSE(direct.actions().cancelActiveUpdate()) << "nothing runs";
    direct.updates().setProcessState(UtilityUpdateProcessState::extracting(0.5));
    EXPECT_TRUE(direct.actions().cancelActiveUpdate());
    EXPECT_EQ(direct.updates().processState().kind(), Kind::cancelling);
}

// ---- Update prompt on demand ----

TEST(UtilityShellRootModelUpdatePrompt, AKnownUpdateOpensThePromptWithoutACheck) {
    RootFixture root;
    root.updates().setIsUpdateAvailable(true);
    // The modal shows that an opening prompt replaces the other overlays: the final picture is
    // mask and prompt only.
    root.actions().showModal(aModal());
    root.actions().openUpdatePrompt();
    EXPECT_FALSE(root.state().isUpdatePromptVisible) << "the action only starts the request";
    root.fx.main.runAll();
    EXPECT_EQ(overlays(root.state()), (Overlays{true, false, true, false, false}));
    // No request reached the client service, so the prompt relied on the update already being
    // known.
    EXPECT_TRUE(root.fx.clientService->updateContexts().empty());
    EXPECT_FALSE(root.model->isUpdateCheckRunning());
}

TEST(UtilityShellRootModelUpdatePrompt, TwoRequestsShareOneCheckAndActOnceOnItsAnswer) {
    RootFixture root;
    int checksRecorded = 0;
    const UtilityObservationToken token = root.updates().observe([&](const UtilityUpdateStateChange& change) {
        // Each finished check records its outcome in this property, so its changes count the
        // checks. Filtering on didChange counts one event for each write and ignores the other
        // phase.
        if (change.property == UtilityUpdateStateProperty::lastCheckFailed &&
            change.phase == UtilityUpdateStateChangePhase::didChange)
            ++checksRecorded;
    });
    root.actions().showModal(aModal());
    root.model->requestUpdatePrompt();
    EXPECT_TRUE(root.model->isUpdateCheckRunning());
    // Arrives while the first check is still running and must join it instead of starting another.
    // Its answer is then handled once, as a toast, since no update was found.
    root.model->requestUpdatePrompt();
    root.fx.main.runAll();

    EXPECT_EQ(checksRecorded, 1) << "one check for both requests";
    EXPECT_FALSE(root.model->isUpdateCheckRunning());
    ASSERT_TRUE(root.state().toastMessage);
    EXPECT_FALSE(root.state().isUpdatePromptVisible);
    EXPECT_EQ(overlays(root.state()), (Overlays{true, false, false, true, false})) << "the other overlays stay";

    // Once answered, a new request checks again.
    root.model->requestUpdatePrompt();
    root.fx.main.runAll();
    EXPECT_EQ(checksRecorded, 2);
}

// The version button's road through the real coordinator and update service: a check that asked
// no service, or could not reach it, never says the version is current.
TEST(UtilityShellRootModelUpdatePrompt, TheVersionButtonNeverClaimsUpToDateWhenNoServiceWasAsked) {
    struct Case {
        const char* name;
        std::string baseURL;
        UtilityUpdateMessage expected;
    };
    const std::vector<Case> cases{
        {"built-in service", std::string(kEmbeddedClientServiceBaseURL), UtilityUpdateMessage::serviceNotConfigured},
        {"service configured, launch information never arrived", "https://api.example.com",
         UtilityUpdateMessage::serviceUnreachable},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
        configuration.apiEndpoints.baseURL = row.baseURL;
        RootFixture root(configuration);
        const UtilityShellContext context = root.model->makeContext();

        // No update is known in these fresh states, so the action has to run a check before it can
        // answer. Each row has its own cause and text, and neither may end in the message that the
        // version is current.
        context.actions.openUpdatePrompt();
        root.fx.main.runAll();

        ASSERT_TRUE(root.state().toastMessage);
        EXPECT_NE(*root.state().toastMessage, UtilityShellRootModel::upToDateToast);
        EXPECT_EQ(*root.state().toastMessage, updateUserText(row.expected));
        EXPECT_FALSE(root.state().isUpdatePromptVisible);
    }
}

TEST(UtilityShellRootModelUpdatePrompt, WithoutACoordinatorTheViewWorksOnItsOwnStatesAndNeverClaimsUpToDate) {
    RootFixture root(TestSupport::validDirectConfiguration(), /*withCoordinator*/ false);
    const UtilityShellContext context = root.model->makeContext();
    // The context has to carry usable states even without a coordinator, because views read them
    // directly.
    ASSERT_TRUE(context.runtimeState && context.updateState);
    EXPECT_FALSE(context.updateState->isUpdateAvailable());
    EXPECT_EQ(context.runtimeState->userId(), "");
    EXPECT_EQ(context.versionText, "V1.2.0 (42)");
    EXPECT_EQ(context.homepageURL, "https://www.example.com");

    context.actions.openUpdatePrompt();
    root.fx.main.runAll();
    EXPECT_EQ(root.state().toastMessage, "当前版本无法检查更新");
    EXPECT_NE(root.state().toastMessage, "当前已是最新版本");

    std::optional<UtilityUpdateCheckResult> checked;
    int completions = 0;
    // checkForUpdates still answers its caller, with no update available. That result alone would
    // look like a current version, so the prompt request above has a separate message for a shell
    // that cannot check.
    context.actions.checkForUpdates([&](UtilityUpdateCheckResult result) { checked = std::move(result); });
    context.actions.performUpdate([&] { ++completions; });
    context.actions.sendClientActionLog(UtilityClientActionLogEvent{}, [&] { ++completions; });
    EXPECT_FALSE(context.actions.cancelActiveUpdate());
    context.actions.exitApplication();
    context.actions.openHome();
    root.fx.main.runAll();
    EXPECT_EQ(checked, UtilityUpdateCheckResult::noUpdateAvailable());
    // One completion each from performUpdate and sendClientActionLog: a caller waiting for the
    // callback must not be left hanging because there is nobody to do the work.
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(root.fx.log.take().empty()) << "no window was touched";

    // The overlay slots work as usual.
    context.actions.openAbout();
    EXPECT_TRUE(root.state().showAbout);
}

// ---- Start-up prompt ----

TEST(UtilityShellRootModelStartupPrompt, TheModelReadsTheStoreTheServicesWrite) {
    RootFixture root;
    ASSERT_TRUE(root.model->startupConfigStore());
    // Both sides must hold the same store object. With two stores, a reminder put off in the
    // prompt would be unknown to the next start.
    EXPECT_EQ(root.model->startupConfigStore(), root.coordinator->serviceGraph().startupConfigStore());
}

TEST(UtilityShellRootModelStartupPrompt, ARecentReminderKeepsItAwayOnceAndTheMenuStillOpensIt) {
    RootFixture root;
    root.fx.clock.set(std::chrono::system_clock::time_point(1'800'000'000s));
    // The reminder was put off seven days less one hour ago, so one hour of the seven days is
    // left. The two hours added later move it to seven days and one hour, past the end.
    root.model->startupConfigStore()->recordOptionalUpdateTipSuppressed(root.fx.clock.now() - (7 * 24h - 1h));
    root.updates().setUpdatePromptInfo(UpdatePromptTestSupport::kOptional);
    root.updates().setIsUpdateAvailable(true);

    root.model->viewDidAppear();
    // Skipping the prompt also counts as having considered it. That closes the start-up case for
    // this model, so even a mandatory update arriving later does not open the prompt by itself.
    EXPECT_TRUE(root.model->didConsiderStartupUpdatePrompt());
    EXPECT_FALSE(root.state().isUpdatePromptVisible);

    root.fx.clock.advance(2h); // the reminder has run out, but the start-up case is closed
    root.updates().setUpdatePromptInfo(UpdatePromptTestSupport::kMandatory);
    root.fx.main.runAll();
    EXPECT_FALSE(root.state().isUpdatePromptVisible);

    // A request from the user does not ask whether the start-up prompt was already considered.
    root.actions().openUpdatePrompt();
    root.fx.main.runAll();
    EXPECT_TRUE(root.state().isUpdatePromptVisible);
}

TEST(UtilityShellRootModelStartupPrompt, AnUpdateFoundAfterAppearingOpensThePromptOnce) {
    RootFixture root;
    root.model->viewDidAppear();
    EXPECT_FALSE(root.model->didConsiderStartupUpdatePrompt()) << "no update yet: left for later";
    // The model watches the update state after appearing, so these writes are enough to open the
    // prompt once the executor runs; the view does not have to appear again.
    root.updates().setUpdatePromptInfo(UpdatePromptTestSupport::kOptional);
    root.updates().setIsUpdateAvailable(true);
    root.fx.main.runAll();
    EXPECT_TRUE(root.state().isUpdatePromptVisible);

    root.model->dismissUpdatePrompt();
    // Both triggers are tried after the dismissal, a further change of the update state and
    // another appearance. Neither may bring the prompt back.
    root.updates().setLatestVersion("2.4.0");
    root.model->viewDidAppear();
    root.fx.main.runAll();
    EXPECT_FALSE(root.state().isUpdatePromptVisible);
}

TEST(UtilityShellRootModelStartupPrompt, PuttingOffInThePromptKeepsTheNextRootViewFromPromptingAgain) {
    RootFixture root;
    root.fx.clock.set(std::chrono::system_clock::time_point(1'800'000'000s));
    root.updates().setUpdatePromptInfo(UpdatePromptTestSupport::kOptional);
    root.updates().setIsUpdateAvailable(true);
    root.model->viewDidAppear();
    ASSERT_TRUE(root.state().isUpdatePromptVisible);

    const std::unique_ptr<UpdatePromptViewModel> card = root.model->makeUpdatePromptViewModel();
    // The choice must be set before later(), which closes the prompt and, with this choice on,
    // records the time in the shared store.
    card->setNoReminderRecently(true);
    card->later();
    root.fx.main.runAll();
    EXPECT_EQ(overlays(root.state()), (Overlays{false, false, false, false, false})) << "the card closed the prompt";

    // A new root view of the same shell (the home window made again) a day later.
    root.fx.clock.advance(24h);
    // The new model has its own flag and has considered nothing yet, so only the stored time can
    // hold the prompt back. One day later is well inside the seven days.
    UtilityShellRootModel next(root.fx.configuration, root.coordinator, UtilityShellChromeStyle::hostOwned,
                               root.environment());
    next.viewDidAppear();
    EXPECT_TRUE(next.didConsiderStartupUpdatePrompt());
    EXPECT_FALSE(next.state().isUpdatePromptVisible) << "the reminder was kept in the store the services share";
    EXPECT_EQ(next.chromeStyle(), UtilityShellChromeStyle::hostOwned);
}

// ---- Appearance ----

TEST(UtilityShellRootModelAppearance, PreparesHomeOnlyBeforeTheStartAndInstallsTheViewsTableInTheMenu) {
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    configuration.featureFlags.isLaunchWindowEnabled = true;
    RootFixture root(configuration);
    root.model->viewDidAppear();
    // With the launch window enabled, the first appearance hides the home window and keeps it from
    // being opened for now.
    EXPECT_EQ(root.fx.log.take(), std::vector<std::string>{"home.orderOut"});
    EXPECT_TRUE(root.coordinator->windowManager().isHomeOpeningSuppressedByLaunchWindow());
    // The menu's items now reach this view's state, not the base table's commands.
    root.fx.menuController->openAbout();
    root.fx.main.runAll();
    EXPECT_TRUE(root.state().showAbout);
    EXPECT_TRUE(root.fx.commands.empty());

    root.coordinator->start();
    root.fx.main.runAll();
    // The window is put out of view and the log emptied, so an entry found afterwards could only
    // come from the second appearance.
    root.fx.home->orderOut();
    root.fx.log.take();
    root.model->viewDidAppear();
    EXPECT_TRUE(root.fx.log.take().empty()) << "a started shell's home window is left alone";
}

// ---- Shell commands ----

TEST(UtilityShellRootModelCommands, EachCommandRunsTheViewsActionOnceAfterRepeatedAppearances) {
    RootFixture root;
    root.model->viewDidAppear();
    root.model->viewDidAppear();
    // A running download makes doubled observers visible. If one post ran the exit twice, the
    // first run would cancel and the second would already ask, and questions would not be empty
    // after the first command.
    root.updates().setProcessState(UtilityUpdateProcessState::downloading(0.1));
    // A separate command centre on the same notification centre: the commands reach the model
    // through the notifications, not through a shared object.
    UtilityShellCommandCenter commands(root.fx.main, root.fx.centre);

    commands.post(utilityOpenAboutCommand);
    root.fx.main.runAll();
    EXPECT_TRUE(root.state().showAbout);

    commands.post(utilityExitApplicationCommand);
    root.fx.main.runAll();
    EXPECT_EQ(root.updates().processState().kind(), Kind::cancelling) << "the exit flow's cancel branch";
    EXPECT_TRUE(root.questions.empty());
    commands.post(utilityExitApplicationCommand);
    root.fx.main.runAll();
    EXPECT_EQ(root.questions.size(), 1u) << "observed once despite two appearances";

    commands.post(utilityOpenFeedbackCommand);
    root.fx.main.runAll();
    ASSERT_TRUE(root.state().webView);
    EXPECT_EQ(root.state().webView->url, *root.feedbackURL);

    commands.post(utilityOpenContactCommand);
    commands.post(utilityOpenUpdatePromptCommand);
    root.fx.main.runAll();
    EXPECT_EQ(root.fx.browser->opened.back().first, *root.contactURL);
    EXPECT_TRUE(root.state().toastMessage) << "the prompt request was answered";
}

TEST(UtilityShellRootModelLifetime, TablesHeldPastTheModelDoNothingButStillComplete) {
    RootFixture root;
    const UtilityShellActions actions = root.actions();
    // The table does not keep the model alive, so its slots must notice that the model is gone.
    // The fixture's observation token outlives the model here as well.
    root.model.reset();
    std::optional<UtilityUpdateCheckResult> checked;
    actions.openAbout();
    actions.showToast("gone");
    actions.openUpdatePrompt();
    actions.exitApplication();
    actions.checkForUpdates([&](UtilityUpdateCheckResult result) { checked = std::move(result); });
    EXPECT_FALSE(actions.cancelActiveUpdate());
    // Three seconds are more than a toast's 2.5 seconds, so a timer or prompt request left behind
    // by these calls would have run by now.
    root.fx.main.advance(3s);
    // The check is still answered, with the same result as in a shell without a coordinator, so
    // its caller is not left waiting.
    EXPECT_EQ(checked, UtilityUpdateCheckResult::noUpdateAvailable());
    EXPECT_TRUE(root.questions.empty());
}

} // namespace
} // namespace Utility
