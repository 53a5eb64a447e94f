/*
 * Tests what bindShellHandlers puts into an action table: page opening, account work, home and
 * exit. HandlerFixture builds the binding from a recording host, recording services, real runtime
 * and update states, fixed page addresses and a manually run executor. The fakes append to one
 * event list, so a single comparison checks both which calls were made and their order across
 * objects. Account work waits in the executor until a test runs it; the other slots act at once.
 * The last tests check the query helpers and the fallback states on their own.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellHandlers.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Shell/UtilityShellWebPages.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Utility {
namespace {

using Events = std::vector<std::string>;

// The shell view's state as the handlers see it; every call is written to one event list.
class RecordingHost final : public UtilityShellHandlerHost {
public:
    // The list is held by reference and must outlive the host, which can still be called through a
    // table.
    explicit RecordingHost(Events& events) : m_events(events) {}

    // Tests set maskVisible and page by hand; presentWebView records the call but changes neither.
    // Several pages can therefore be opened in a row without the first one's mask blocking the
    // next.
    bool maskVisible = false;
    std::optional<UtilityWebViewPresentation> page;
    UtilityWebViewOptions lastOptions;

    bool isMaskVisible() const override { return maskVisible; }
    std::optional<UtilityWebViewPresentation> webView() const override { return page; }
    void presentWebView(const std::string& url, const UtilityWebViewOptions& options) override {
        m_events.push_back("present " + url);
        lastOptions = options;
    }
    void closeWebViewForExit() override { m_events.push_back("closeWebView"); }
    void dismissUpdatePrompt() override { m_events.push_back("dismissUpdatePrompt"); }
    void showToast(const std::string& message) override { m_events.push_back("toast " + message); }

private:
    Events& m_events;
};

class RecordingServices final : public UtilityShellHandlerServices {
public:
    explicit RecordingServices(Events& events) : m_events(events) {}

    void recordLogin(const std::string& token, const std::string& userId) override {
        m_events.push_back("recordLogin " + token + " " + userId);
    }
    void logoutCurrentAccount() override { m_events.push_back("logout"); }
    void openHome() override { m_events.push_back("openHome"); }
    void closeHome() override { m_events.push_back("closeHome"); }
    void exitApplication(bool suppressingConfirmation) override {
        m_events.push_back(suppressingConfirmation ? "exit without confirmation" : "exit with confirmation");
    }

private:
    Events& m_events;
};

// The builder looks at the state on each call, so one table answers differently before and after
// sign-in. Having no address while signed out is what sends the user centre action on to the login
// page.
UtilityShellPageAddress addressWhenSignedIn(std::string url) {
    return [url](const UtilityRuntimeStateReadable& state) -> std::optional<std::string> {
        if (state.userId().empty()) return std::nullopt;
        return url;
    };
}

UtilityShellPageAddress fixedAddress(std::optional<std::string> url) {
    return [url](const UtilityRuntimeStateReadable&) { return url; };
}

struct HandlerFixture {
    // Declared before host because the host's initialiser takes a reference to it; members are
    // built in this order and destroyed in reverse.
    Events events;
    LQBatchRename::Fakes::ManualMainExecutor executor;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>(events);
    std::shared_ptr<UtilityRuntimeState> runtimeState = std::make_shared<UtilityRuntimeState>();
    std::shared_ptr<UtilityUpdateState> updateState = std::make_shared<UtilityUpdateState>();
    // What the faked cancel slot answers. It is read when the slot runs, so a test may change it
    // after building the table.
    bool cancelTakesEffect = true;

    UtilityShellActions actions(bool withCoordinator = true, DistributionMode mode = DistributionMode::directDistribution) {
        UtilityShellActions table;
        // Filled before binding so that the bound exit handler has a cancel slot to call; false
        // tells it that nothing was stopped.
        table.cancelActiveUpdate = [this] {
            events.push_back("cancelActiveUpdate");
            return cancelTakesEffect;
        };
        UtilityShellHandlerBinding binding;
        binding.host = host;
        // The fixture keeps no pointer to the services, so the binding holds the only reference.
        // The host is the other way round: the fixture owns it and can take it away.
        if (withCoordinator) binding.services = std::make_shared<RecordingServices>(events);
        binding.runtimeState = runtimeState;
        binding.updateState = updateState;
        binding.distributionMode = mode;
        // The order is user centre, login, feedback, contact.
        binding.addresses = {addressWhenSignedIn("https://pages.test/center"), fixedAddress("https://pages.test/login"),
                             fixedAddress("https://pages.test/feedback"), fixedAddress("https://pages.test/contact")};
        binding.openInBrowser = [this](const std::string& url, std::string_view source) {
            events.push_back("browser " + url + " " + std::string(source));
        };
        binding.mainExecutor = &executor;
        bindShellHandlers(table, std::move(binding));
        return table;
    }
};

TEST(ShellHandlers, PagesOpenInTheOverlayWithTheStandardOptionsAndContactInTheBrowser) {
    HandlerFixture f;
    const auto actions = f.actions();

    actions.openUserCenterOrLogin(); // signed out: the login page
    f.runtimeState->setUserId("42");
    actions.openUserCenterOrLogin();
    actions.openLoginPage();
    actions.openFeedback();
    actions.openContact();

    EXPECT_EQ(f.events, (Events{"present https://pages.test/login", "present https://pages.test/center",
                                "present https://pages.test/login", "present https://pages.test/feedback",
                                "browser https://pages.test/contact shell.openContact"}));
    // These are the feedback page's options: it was the last page presented, since contact went to
    // the browser.
    const UtilityWebViewOptions& options = f.host->lastOptions;
    EXPECT_FALSE(options.preferredSize());
    EXPECT_TRUE(options.showsMask && options.allowsResizeFromPage && options.showsCloseButton);
    EXPECT_FALSE(options.exitsApplicationOnClose || options.isInspectable);
    EXPECT_EQ(options.closeButtonStyle, UtilityWebViewCloseButtonStyle::standard);
    EXPECT_EQ(options.clipCornerRadius, 10);
}

TEST(ShellHandlers, NothingOpensUnderTheMaskOrWithoutAnAddress) {
    HandlerFixture f;
    auto actions = f.actions();
    f.host->maskVisible = true;
    actions.openUserCenterOrLogin();
    EXPECT_TRUE(f.events.empty());

    UtilityShellActions noPages;
    // Services and executor are left unset, as the page slots need neither. A missing contact
    // address set up this way stays silent, unlike the toast in the next test.
    UtilityShellHandlerBinding binding;
    binding.host = f.host;
    binding.runtimeState = f.runtimeState;
    binding.updateState = f.updateState;
    binding.addresses = {fixedAddress(std::nullopt), fixedAddress(std::nullopt), fixedAddress(std::nullopt), fixedAddress(std::nullopt)};
    binding.openInBrowser = [&](const std::string& url, std::string_view) { f.events.push_back("browser " + url); };
    bindShellHandlers(noPages, std::move(binding));
    // The mask comes down again so that only the missing addresses can explain the empty list.
    f.host->maskVisible = false;
    noPages.openUserCenterOrLogin();
    noPages.openLoginPage();
    noPages.openFeedback();
    noPages.openContact();
    EXPECT_TRUE(f.events.empty());
}

TEST(ShellHandlers, AServiceWithoutPagesAnswersTheContactPageWithAToast) {
    HandlerFixture f;
    UtilityShellActions table;
    UtilityShellHandlerBinding binding;
    binding.host = f.host;
    binding.runtimeState = f.runtimeState;
    binding.updateState = f.updateState;
    UtilityConfiguration embedded = TestSupport::validDirectConfiguration();
    // With this base address webPageAddresses offers no real pages. The account pages are replaced
    // by a built-in one in the overlay, while contact, which would leave for the browser, is
    // answered with a toast.
    embedded.apiEndpoints.baseURL = "https://client-service.invalid";
    binding.addresses = webPageAddresses(std::make_shared<const UtilityShellWebPages>(embedded));
    binding.openInBrowser = [&](const std::string& url, std::string_view) { f.events.push_back("browser " + url); };
    bindShellHandlers(table, std::move(binding));

    table.openContact();
    table.openFeedback();
    table.openUserCenterOrLogin();
    EXPECT_EQ(f.events, (Events{"toast 此版本不提供在线客服", "present " + std::string(kAccountServiceUnavailablePageURL),
                                "present " + std::string(kAccountServiceUnavailablePageURL)}));
}

TEST(ShellHandlers, AccountWorkRunsAfterTheHandlerReturnedAndHomeGoesStraightThrough) {
    HandlerFixture f;
    const auto actions = f.actions();
    actions.recordLogin("token", "7");
    actions.logoutCurrentAccount();
    // Both calls have returned but neither reached the services: they are queued, and runAll
    // delivers them in the order they were made. openHome and closeHome need no such run.
    EXPECT_TRUE(f.events.empty());
    f.executor.runAll();
    actions.openHome();
    actions.closeHome();
    EXPECT_EQ(f.events, (Events{"recordLogin token 7", "logout", "openHome", "closeHome"}));
}

TEST(ShellHandlers, WithoutACoordinatorAccountHomeAndExitDoNothing) {
    HandlerFixture f;
    // The page is marked to quit on close, so exitApplication takes the route with two steps.
    // Closing the page is the host's part and still happens; the quit needs the services and is
    // dropped.
    f.host->page = UtilityWebViewPresentation::make("https://pages.test/x", [] {
        UtilityWebViewOptions options;
        options.exitsApplicationOnClose = true;
        return options;
    }());
    const auto actions = f.actions(/*withCoordinator*/ false);
    actions.recordLogin("token", "7");
    actions.logoutCurrentAccount();
    actions.openHome();
    actions.closeHome();
    actions.exitApplication();
    f.executor.runAll();
    // The shell's own state still changes.
    EXPECT_EQ(f.events, (Events{"closeWebView"}));
}

TEST(ShellHandlers, HandlersOutlivingTheShellDoNothing) {
    HandlerFixture f;
    const auto actions = f.actions();
    // This destroys the host, because the handlers do not keep it alive. The services still exist,
    // so the empty list shows that a missing host alone stops the browser and exit handlers too.
    f.host.reset();
    actions.openLoginPage();
    actions.openUserCenterOrLogin();
    actions.openContact();
    actions.exitApplication();
    EXPECT_TRUE(f.events.empty());
}

struct ExitCase {
    const char* name;
    UtilityUpdateProcessState state;
    DistributionMode mode;
    bool cancelTakesEffect;
    bool pageQuitsOnClose;
    Events expected;

    friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class ShellExitFlow : public ::testing::TestWithParam<ExitCase> {};

// Expected order: a page marked to quit is closed and the application exits without asking.
// Otherwise a running update is offered to the cancel slot, and only a true answer keeps the
// application open. With a refused cancel the list is the attempt followed by the normal exit. A
// page is present in each case, so an unmarked page must not change the route.
TEST_P(ShellExitFlow, StopsARunningUpdateOrQuits) {
    const auto& c = GetParam();
    HandlerFixture f;
    f.cancelTakesEffect = c.cancelTakesEffect;
    f.updateState->setProcessState(c.state);
    UtilityWebViewOptions options = standardShellPageOptions();
    options.exitsApplicationOnClose = c.pageQuitsOnClose;
    f.host->page = UtilityWebViewPresentation::make("https://pages.test/x", options);
    f.actions(true, c.mode).exitApplication();
    EXPECT_EQ(f.events, c.expected);
}

// The prompt is dismissed and the toast shown only after the cancel slot has answered true; a
// refused cancel leaves out both.
const Events cancelled{"cancelActiveUpdate", "dismissUpdatePrompt", "toast 已取消更新"};

// Checking, preparing, downloading and extracting can be cancelled. Cancelling, installing, ready
// to install, failed and available go straight to the quit, so an update that cannot be stopped
// does not trap the user. In the store edition even a download does not reach the cancel slot.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellExitFlow,
    ::testing::Values(
        ExitCase{"IdleQuitsWithConfirmation", UtilityUpdateProcessState::available(), DistributionMode::directDistribution, true,
                 false, {"exit with confirmation"}},
        ExitCase{"FailedQuits", UtilityUpdateProcessState::failed("x"), DistributionMode::directDistribution, true, false,
                 {"exit with confirmation"}},
        ExitCase{"DownloadingIsCancelledAndTheAppStays", UtilityUpdateProcessState::downloading(0.5),
                 DistributionMode::directDistribution, true, false, cancelled},
        ExitCase{"CheckingIsCancelled", UtilityUpdateProcessState::checking(), DistributionMode::directDistribution, true, false,
                 cancelled},
        ExitCase{"PreparingIsCancelled", UtilityUpdateProcessState::preparing(), DistributionMode::directDistribution, true,
                 false, cancelled},
        ExitCase{"ExtractingIsCancelled", UtilityUpdateProcessState::extracting(), DistributionMode::directDistribution, true,
                 false, cancelled},
        ExitCase{"ARefusedCancelGoesOnToQuit", UtilityUpdateProcessState::downloading(0.5), DistributionMode::directDistribution,
                 false, false, {"cancelActiveUpdate", "exit with confirmation"}},
        ExitCase{"CancellingNeverBlocksTheExit", UtilityUpdateProcessState::cancelling(), DistributionMode::directDistribution,
                 true, false, {"exit with confirmation"}},
        ExitCase{"InstallingNeverBlocksTheExit", UtilityUpdateProcessState::installing(), DistributionMode::directDistribution,
                 true, false, {"exit with confirmation"}},
        ExitCase{"ReadyToInstallQuits", UtilityUpdateProcessState::readyToInstall(), DistributionMode::directDistribution, true,
                 false, {"exit with confirmation"}},
        ExitCase{"StoreEditionNeverCancels", UtilityUpdateProcessState::downloading(0.5), DistributionMode::appStore, true, false,
                 {"exit with confirmation"}},
        ExitCase{"AQuittingPageClosesAndQuitsWithoutAsking", UtilityUpdateProcessState::available(),
                 DistributionMode::directDistribution, true, true, {"closeWebView", "exit without confirmation"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellQueryValues, DeviceLoginIsOneOnlyForMethodEight) {
    UtilityRuntimeState state;
    EXPECT_EQ(deviceLoginParameter(state), "0"); // no user data
    // The method is trimmed and then compared as text, not as a number: 8 with white space around
    // it counts, 08 and 80 do not.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {"8", "1"}, {" \n8\t ", "1"}, {"08", "0"}, {"", "0"}, {"80", "0"}, {std::nullopt, "0"}};
    for (const auto& [method, expected] : cases) {
        UserData user;
        user.loginMethod = method;
        state.setUserData(user);
        EXPECT_EQ(deviceLoginParameter(state), expected) << (method ? *method : "<none>");
    }
}

TEST(ShellQueryValues, EncodingEscapesTheQuerySeparators) {
    // A plus sign must be escaped because form decoding turns a bare one into a space, and a space
    // is written as %20 for the same reason. Text outside ASCII is escaped byte by byte in UTF-8:
    // two characters of three bytes each give six escapes.
    EXPECT_EQ(percentEncodeQueryValue("a&b=c+d e"), "a%26b%3Dc%2Bd%20e");
    EXPECT_EQ(percentEncodeQueryValue("Az09"), "Az09");
    EXPECT_EQ(percentEncodeQueryValue("反馈"), "%E5%8F%8D%E9%A6%88");
}

TEST(ShellFallbackStates, AreMadeOnceAndStartEmpty) {
    UtilityShellFallbackStates fallback;
    // Repeated calls must return the same object. Otherwise a change made through one pointer
    // would be lost on whoever asks next.
    const auto runtime = fallback.runtimeState();
    EXPECT_EQ(fallback.runtimeState(), runtime);
    EXPECT_EQ(fallback.updateState(), fallback.updateState());
    EXPECT_FALSE(runtime->userData());
    EXPECT_TRUE(runtime->userId().empty());
    EXPECT_FALSE(runtime->doLoadInfo());
    EXPECT_TRUE(runtime->clientAdInfo().empty());
    EXPECT_EQ(fallback.updateState()->processState().kind(), UtilityUpdateProcessState::Kind::available);
}

} // namespace
} // namespace Utility
