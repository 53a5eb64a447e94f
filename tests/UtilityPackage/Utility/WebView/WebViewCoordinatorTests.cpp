#include "UtilityPackage/Utility/WebView/WebViewCoordinator.h"

#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using namespace std::chrono_literals;
using Kind = UtilityWebNavigationKind;
using Decision = UtilityWebNavigationDecision;
using Cache = UtilityWebEnginePort::CachePolicy;

constexpr const char* kWebViewCoordinatorLoginPage = "https://api.example.com/Index/UserLogin/DoMacMergeLogin?u_id=0";
constexpr const char* kUserCenter = "https://api.example.com/apple/userCenter?u_id=7";

class RecordingEngine final : public UtilityWebEnginePort {
public:
    struct Load {
        std::string url;
        CachePolicy cache;
        friend bool operator==(const Load&, const Load&) = default;
    };
    std::vector<Load> loads;
    int stops = 0;
    void load(const std::string& url, CachePolicy cache) override { loads.push_back({url, cache}); }
    void stopLoading() override { ++stops; }
};

BatchRenameCore::UUID idNumber(unsigned char n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    return BatchRenameCore::UUID(bytes);
}

UtilityWebViewPresentation presentationOf(std::string url, unsigned char id = 1, bool resizable = true) {
    UtilityWebViewPresentation presentation;
    presentation.id = idNumber(id);
    presentation.url = std::move(url);
    presentation.options.allowsResizeFromPage = resizable;
    presentation.preferredSize = UtilitySize{400, 300};
    return presentation;
}

// The shell's side: the one presentation it keeps, the writes the web view made to it, the
// actions the web view ran (in the order they ran).
struct Fixture {
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor executor{clock};
    std::optional<UtilityWebViewPresentation> shown;
    int writes = 0;
    std::vector<std::string> ran;
    RecordingEngine engine;
    std::unique_ptr<WebViewCoordinator> coordinator;

    explicit Fixture(std::optional<UtilityWebViewPresentation> presentation = presentationOf(kWebViewCoordinatorLoginPage)) {
        shown = std::move(presentation);
        UtilityShellActions actions{
            .closeWebView = [this] { ran.push_back("closeWebView"); },
            .closeWebViewAfterPageDestroy = [this] { ran.push_back("closeWebViewAfterPageDestroy"); },
            .openExternalURL = [this](const std::string& url) { ran.push_back("openExternalURL " + url); },
        };
        UtilityWebViewPresentationBinding binding{
            [this] { return shown; },
            [this](const UtilityWebViewPresentation& p) {
                ++writes;
                shown = p;
            }};
        coordinator = std::make_unique<WebViewCoordinator>(
            executor, clock, binding, actions,
            UtilityWebOriginAllowList({*UtilityWebOrigin::of("https://api.example.com"),
                                       *UtilityWebOrigin::of("https://advice.example.com")}));
        coordinator->attachEngine(engine);
    }

    // The engine's report of a finished load of `url`.
    void finish(const std::string& url, bool succeeded = true) {
        coordinator->loadStarted();
        coordinator->mainFrameURLChanged(url);
        coordinator->loadFinished(succeeded);
    }
};

TEST(WebViewCoordinatorNavigation, MainFrameStaysOnAllowedOriginsAndUserLinksGoToTheBrowser) {
    const struct {
        const char* url;
        Kind kind;
        bool mainFrame;
        Decision decision;
    } cases[] = {
        {kUserCenter, Kind::linkClicked, true, Decision::allow},
        {kUserCenter, Kind::redirect, true, Decision::allow},
        {"https://advice.example.com/QuestionAdvice/questionAdvice", Kind::formSubmitted, true, Decision::allow},
        {"qrc:/pages/offline.html", Kind::typed, true, Decision::allow},
        {"https://api.example.com/frame", Kind::other, false, Decision::allow},
        // Elsewhere on the web: a link the user follows opens in the browser, from any frame.
        {"https://www.example.org/news?id=4", Kind::linkClicked, true, Decision::openInBrowser},
        {"http://www.example.org/", Kind::linkClicked, false, Decision::openInBrowser},
        // Everything else stays out of the web view and out of the browser.
        {"https://www.example.org/", Kind::redirect, true, Decision::refuse},
        {"https://www.example.org/", Kind::formSubmitted, true, Decision::refuse},
        {"https://www.example.org/", Kind::typed, true, Decision::refuse},
        {"https://www.example.org/", Kind::other, true, Decision::refuse},
        {"https://www.example.org/", Kind::backForward, true, Decision::refuse},
        {"https://www.example.org/ad", Kind::other, false, Decision::refuse},
        {"http://api.example.com/", Kind::linkClicked, true, Decision::openInBrowser},
        {"file:///etc/passwd", Kind::linkClicked, true, Decision::refuse},
        {"javascript:alert(1)", Kind::linkClicked, true, Decision::refuse},
        {"data:text/html,x", Kind::linkClicked, false, Decision::refuse},
        {"lqbatchrename://open?path=/", Kind::linkClicked, true, Decision::refuse},
        {"about:blank", Kind::other, true, Decision::refuse},
    };
    for (const auto& c : cases) {
        Fixture f;
        EXPECT_EQ(f.coordinator->decideNavigation({c.url, c.kind, c.mainFrame}), c.decision) << c.url;
        EXPECT_TRUE(f.ran.empty()) << "the browser opens after the engine's callback returned: " << c.url;
        f.executor.runAll();
        const std::vector<std::string> expected =
            c.decision == Decision::openInBrowser ? std::vector<std::string>{std::string("openExternalURL ") + c.url}
                                                  : std::vector<std::string>{};
        EXPECT_EQ(f.ran, expected) << c.url;
        EXPECT_TRUE(f.engine.loads.empty()) << c.url;
    }
}

TEST(WebViewCoordinatorNavigation, APageCannotFloodTheBrowserWithLinks) {
    Fixture f;
    EXPECT_EQ(f.coordinator->decideNavigation({"https://a.example.org/", Kind::linkClicked, true}), Decision::openInBrowser);
    // Refused (not followed in the web view either) while the second runs; the gate is shared
    // with the page's own browser requests.
    EXPECT_EQ(f.coordinator->decideNavigation({"https://b.example.org/", Kind::linkClicked, true}), Decision::openInBrowser);
    EXPECT_FALSE(f.coordinator->openExternalFromPage("https://c.example.org/"));
    f.clock.advance(1s);
    EXPECT_TRUE(f.coordinator->openExternalFromPage("https://d.example.org/"));
    EXPECT_FALSE(f.coordinator->openExternalFromPage("https://e.example.org/"));
    f.clock.advance(2s);
    EXPECT_FALSE(f.coordinator->openExternalFromPage("mailto:x@example.org"));
    f.executor.runAll();
    EXPECT_EQ(f.ran, (std::vector<std::string>{"openExternalURL https://a.example.org/",
                                               "openExternalURL https://d.example.org/"}));
}

TEST(WebViewCoordinatorNavigation, NewWindowsLoadInPlaceOrGoToTheBrowserAndNeverMakeASecondView) {
    using NewWindow = UtilityWebNewWindowDecision;
    const struct {
        const char* url;
        bool userInitiated;
        NewWindow decision;
    } cases[] = {
        {kUserCenter, false, NewWindow::loadInPlace},  // window.open without a gesture on the service
        {kUserCenter, true, NewWindow::loadInPlace},   // a target="_blank" link on the service
        {"https://www.example.org/", true, NewWindow::openInBrowser},
        {"https://www.example.org/", false, NewWindow::refuse}, // a pop-up the user did not ask for
        {"file:///etc/passwd", true, NewWindow::refuse},
        {"data:text/html,x", true, NewWindow::refuse},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.coordinator->start();
        f.engine.loads.clear();
        EXPECT_EQ(f.coordinator->decideNewWindow(c.url, c.userInitiated), c.decision) << c.url;
        f.executor.runAll();
        if (c.decision == NewWindow::loadInPlace) {
            EXPECT_EQ(f.engine.loads, (std::vector<RecordingEngine::Load>{{c.url, Cache::protocolDefault}}));
        } else {
            EXPECT_TRUE(f.engine.loads.empty()) << c.url;
        }
        EXPECT_EQ(f.ran.size(), c.decision == NewWindow::openInBrowser ? 1u : 0u) << c.url;
        // The presented page is still the one the shell asked for: no reload on the next update.
        f.coordinator->update();
        EXPECT_EQ(f.engine.loads.size(), c.decision == NewWindow::loadInPlace ? 1u : 0u) << c.url;
    }
}

TEST(WebViewCoordinatorReload, ARedirectingPageIsNotReloadedByLaterUpdates) {
    Fixture f;
    f.coordinator->start();
    EXPECT_EQ(f.engine.loads, (std::vector<RecordingEngine::Load>{{kWebViewCoordinatorLoginPage, Cache::protocolDefault}}));
    // The page redirects on every load: the engine ends on another address each time, and the
    // finished load writes the loaded flag, which makes the shell update the view.
    for (int round = 0; round < 5; ++round) {
        f.finish("https://api.example.com/redirected?round=" + std::to_string(round));
        ASSERT_TRUE(f.shown->isPageLoaded);
        f.coordinator->update();
        f.executor.runAll();
    }
    EXPECT_EQ(f.engine.loads.size(), 1u);
    EXPECT_TRUE(f.shown->isPageLoaded);
    EXPECT_EQ(f.coordinator->mainFrameURL(), "https://api.example.com/redirected?round=4");
}

TEST(WebViewCoordinatorReload, OnlyAnotherPresentedPageReloads) {
    Fixture f;
    f.coordinator->start();
    f.finish(kWebViewCoordinatorLoginPage);
    ASSERT_TRUE(f.shown->isPageLoaded);

    // Options, size and the loaded flag change: nothing loads.
    f.shown->options.showsMask = true;
    f.shown->options.clipCornerRadius = 12;
    f.shown->preferredSize = UtilitySize{10, 10};
    f.coordinator->update();
    f.executor.runAll();
    EXPECT_EQ(f.engine.loads.size(), 1u);
    EXPECT_TRUE(f.shown->isPageLoaded);

    // The shell presents another page: it loads at once past the cache; the loaded flag goes false
    // on the next turn, not during the update.
    f.shown->url = kUserCenter;
    const int writesBefore = f.writes;
    f.coordinator->update();
    EXPECT_EQ(f.engine.loads.back(), (RecordingEngine::Load{kUserCenter, Cache::ignoreLocalData}));
    EXPECT_EQ(f.writes, writesBefore);
    f.executor.runAll();
    EXPECT_FALSE(f.shown->isPageLoaded);
    f.finish(kUserCenter);
    EXPECT_TRUE(f.shown->isPageLoaded);

    // A new presentation of the same address (the page opened again) loads afresh, so its own
    // loaded flag comes true.
    f.shown = presentationOf(kUserCenter, 2);
    f.coordinator->update();
    EXPECT_EQ(f.engine.loads.size(), 3u);
    f.executor.runAll();
    f.finish(kUserCenter);
    EXPECT_TRUE(f.shown->isPageLoaded);
}

TEST(WebViewCoordinatorReload, ALoadThatFinishesBeforeTheDeferredResetStaysLoaded) {
    Fixture f;
    f.coordinator->start();
    f.shown->url = kUserCenter;
    f.coordinator->update();
    f.finish(kUserCenter); // before the executor's next turn
    f.executor.runAll();
    EXPECT_TRUE(f.shown->isPageLoaded);
}

TEST(WebViewCoordinatorReload, FailedLoadsKeepTheFlagFalseAndWritesFollowOnlyTheSamePresentation) {
    Fixture f;
    f.coordinator->start();
    f.finish(kWebViewCoordinatorLoginPage, false);
    EXPECT_FALSE(f.shown->isPageLoaded);
    EXPECT_EQ(f.writes, 0);

    // The shell has closed the page (or shows another one) when a late report arrives: no write.
    f.shown.reset();
    f.finish(kWebViewCoordinatorLoginPage);
    f.coordinator->resizeFromPage(500, 300);
    f.coordinator->update();
    EXPECT_EQ(f.writes, 0);
    f.shown = presentationOf(kUserCenter, 9);
    f.finish(kWebViewCoordinatorLoginPage);
    f.coordinator->resizeFromPage(500, 300);
    EXPECT_EQ(f.writes, 0);
}

TEST(WebViewCoordinatorReload, APagePresentedOutsideTheAllowedOriginsIsNotShownHere) {
    const struct {
        const char* url;
        std::vector<std::string> ran;
    } cases[] = {
        {"https://www.example.org/help", {"openExternalURL https://www.example.org/help", "closeWebView"}},
        {"file:///home/user/page.html", {"closeWebView"}},
    };
    for (const auto& c : cases) {
        Fixture f(presentationOf(c.url));
        f.coordinator->start();
        EXPECT_TRUE(f.engine.loads.empty()) << c.url;
        EXPECT_TRUE(f.ran.empty()) << c.url;
        f.executor.runAll();
        EXPECT_EQ(f.ran, c.ran) << c.url;
    }
}

TEST(WebViewCoordinatorResize, PageSizesAreClampedToTheContentArea) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double width, height;
        std::optional<UtilitySize> area;
        bool resizable;
        UtilitySize expected;
    } cases[] = {
        {800, 600, UtilitySize{1000, 700}, true, {800, 600}},
        {5000, 600, UtilitySize{1000, 700}, true, {1000, 600}},
        {800, 1e9, UtilitySize{1000, 700}, true, {800, 700}},
        {0, -20, UtilitySize{1000, 700}, true, {64, 64}},
        {10, 10, UtilitySize{40, 30}, true, {40, 30}},     // a content area below the minimum: all of it
        {100, 100, UtilitySize{40, 30}, true, {40, 30}},
        // Dropped: the options forbid it, no area yet, no finite number.
        {800, 600, UtilitySize{1000, 700}, false, {400, 300}},
        {800, 600, std::nullopt, true, {400, 300}},
        {800, 600, UtilitySize{0, 700}, true, {400, 300}},
        {nan, 600, UtilitySize{1000, 700}, true, {400, 300}},
        {800, inf, UtilitySize{1000, 700}, true, {400, 300}},
    };
    for (const auto& c : cases) {
        Fixture f(presentationOf(kWebViewCoordinatorLoginPage, 1, c.resizable));
        f.coordinator->start();
        if (c.area) f.coordinator->setContentArea(*c.area);
        f.coordinator->resizeFromPage(c.width, c.height);
        ASSERT_TRUE(f.shown->preferredSize);
        EXPECT_EQ(*f.shown->preferredSize, c.expected) << c.width << " x " << c.height;
    }
}

TEST(WebViewCoordinatorTimer, ALoadStillRunningAfterSixtySecondsIsStopped) {
    Fixture f;
    f.coordinator->start();
    f.coordinator->loadStarted();
    EXPECT_TRUE(f.coordinator->isLoadTimerRunning());
    f.executor.advance(59999ms);
    EXPECT_EQ(f.engine.stops, 0);
    f.executor.advance(1ms);
    EXPECT_EQ(f.engine.stops, 1);
    f.coordinator->loadFinished(false); // what the engine reports for the stopped load
    EXPECT_FALSE(f.shown->isPageLoaded);

    // A load that ends in time, and a load that starts again, each have their own timer.
    f.coordinator->loadStarted();
    f.executor.advance(30s);
    f.coordinator->loadStarted();
    f.executor.advance(40s);
    EXPECT_EQ(f.engine.stops, 1);
    f.coordinator->loadFinished(true);
    EXPECT_FALSE(f.coordinator->isLoadTimerRunning());
    f.executor.advance(5min);
    EXPECT_EQ(f.engine.stops, 1);

    // The web view goes away with a load running: the timer goes with it.
    f.coordinator->loadStarted();
    f.coordinator.reset();
    f.executor.advance(2min);
    EXPECT_EQ(f.engine.stops, 1);
}

TEST(WebViewCoordinatorClose, APageClosingItsWindowClosesTheWebViewOnALaterTurn) {
    Fixture f;
    f.coordinator->start();
    f.coordinator->pageRequestedClose();
    EXPECT_TRUE(f.ran.empty());
    f.coordinator.reset(); // the effect, once started, runs even when the view has gone
    f.executor.runAll();
    EXPECT_EQ(f.ran, (std::vector<std::string>{"closeWebViewAfterPageDestroy"}));
}

TEST(WebViewCoordinatorProfile, StorageFolderFollowsTheDataHome) {
    using Env = std::vector<std::pair<std::string, std::string>>;
    const struct {
        Env env;
        std::optional<std::string> expected;
    } cases[] = {
        {{{"XDG_DATA_HOME", "/d/data"}, {"HOME", "/home/u"}}, "/d/data/LQBatchRename/WebProfile"},
        {{{"XDG_DATA_HOME", "/d/data/"}}, "/d/data/LQBatchRename/WebProfile"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/LQBatchRename/WebProfile"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/LQBatchRename/WebProfile"},
        {{{"XDG_DATA_HOME", "/"}}, "/LQBatchRename/WebProfile"},
        {{{"HOME", "home"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto environment = [&](std::string_view name) -> std::optional<std::string> {
            for (const auto& [key, value] : c.env)
                if (key == name) return value;
            return std::nullopt;
        };
        EXPECT_EQ(webProfileStorageFolder(environment), c.expected);
    }
}

} // namespace
} // namespace Utility
