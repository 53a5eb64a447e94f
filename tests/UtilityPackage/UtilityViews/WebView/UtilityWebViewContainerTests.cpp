#include "UtilityPackage/UtilityViews/WebView/UtilityWebPage.h"

#include "LoopbackPageServer.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QElapsedTimer>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Views {
namespace {

// Runs the event loop until `done` holds or `milliseconds` pass.
template <class Predicate>
bool processEventsUntil(Predicate done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
// Runs the event loop for `milliseconds`, for things that must not happen.
void processEventsFor(int milliseconds) {
    processEventsUntil([] { return false; }, milliseconds);
}

BatchRenameCore::UUID idNumber(unsigned char n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    return BatchRenameCore::UUID(bytes);
}

// The profile's storage goes to a folder of this program, set before the profile is first made.
class WebViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_dataHome = std::make_unique<TestSupport::TemporaryFolder>();
        ::setenv("XDG_DATA_HOME", m_dataHome->path().c_str(), 1);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        Testing::qtTestApplication();
    }
    void TearDown() override { delete utilityWebProfile(); }
    static std::string dataHome() { return std::getenv("XDG_DATA_HOME"); }
    // The environment asks the engine for a devtools port before the program makes its application
    // object (as a user's shell could), which the web view module must not let it open.
    static inline const std::uint16_t s_devtoolsPort = [] {
        const std::uint16_t port = Testing::closedLoopbackPort();
        ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        return port;
    }();

private:
    std::unique_ptr<TestSupport::TemporaryFolder> m_dataHome;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new WebViewEnvironment);

// One web view over the shell's side: the presentation it shows and the actions it ran.
struct Shell {
    Testing::LoopbackPageServer service;   // the allowed origin
    Testing::LoopbackPageServer elsewhere; // another origin (another port)
    QtMainExecutor executor{QCoreApplication::instance()};
    SystemClock clock;
    std::optional<Utility::UtilityWebViewPresentation> shown;
    std::vector<std::string> ran;
    std::unique_ptr<UtilityWebViewContainer> view;

    void open(const std::string& url, std::vector<std::string> moreOrigins = {}) {
        Utility::UtilityWebViewPresentation presentation;
        presentation.id = idNumber(1);
        presentation.url = url;
        shown = presentation;
        std::vector<Utility::UtilityWebOrigin> origins{*Utility::UtilityWebOrigin::of(service.origin())};
        for (const auto& origin : moreOrigins) origins.push_back(*Utility::UtilityWebOrigin::of(origin));
        Utility::UtilityShellActions actions{
            .closeWebView = [this] { ran.push_back("closeWebView"); },
            .closeWebViewAfterPageDestroy = [this] { ran.push_back("closeWebViewAfterPageDestroy"); },
            .openExternalURL = [this](const std::string& address) { ran.push_back("openExternalURL " + address); },
        };
        view = std::make_unique<UtilityWebViewContainer>(
            executor, clock,
            Utility::UtilityWebViewPresentationBinding{[this] { return shown; },
                                                       [this](const Utility::UtilityWebViewPresentation& p) { shown = p; }},
            actions, Utility::UtilityWebOriginAllowList(origins), utilityWebProfile());
        view->resize(640, 480);
        view->show();
        view->start();
    }
    std::string currentURL() const { return view->url().toString().toStdString(); }
    // The page's title once its script has run; empty while it has none.
    bool waitForTitle(const QString& title) {
        return processEventsUntil([&] { return view->page()->title() == title; });
    }
    void runScript(const QString& script) { view->page()->runJavaScript(script); }
};

TEST(UtilityWebViewContainer, LoadsTheServedPageOnceAndARedirectDoesNotReloadIt) {
    Shell shell;
    // Script dialogs are answered at once: an alert does not stop the page, a confirm says no.
    shell.service.page("/page", "<html><head><title>start</title></head><body><script>"
                                "alert('hi'); document.title = 'confirmed ' + confirm('sure?');"
                                "</script></body></html>");
    shell.service.answer("/redirect", {302, "", "Location: /page\r\n"});
    shell.open(shell.service.origin() + "/redirect?token=1");
    ASSERT_TRUE(processEventsUntil([&] { return shell.shown->isPageLoaded; }));
    EXPECT_TRUE(shell.waitForTitle("confirmed false"));
    EXPECT_EQ(shell.currentURL(), shell.service.origin() + "/page");
    EXPECT_EQ(shell.view->port().mainFrameURL(), shell.service.origin() + "/page");

    // The shell updates the view after every change of its presentation (the loaded flag here):
    // the page is not where the presentation says, yet nothing loads again.
    for (int i = 0; i < 3; ++i) shell.view->presentationChanged();
    processEventsFor(500);
    EXPECT_EQ(shell.service.requests("/redirect"), 1);
    EXPECT_EQ(shell.service.requests("/page"), 1);
    EXPECT_TRUE(shell.shown->isPageLoaded);

    // Another presented page loads past the cache.
    shell.service.page("/other", "<title>other</title>");
    shell.shown->url = shell.service.origin() + "/other";
    shell.view->presentationChanged();
    EXPECT_TRUE(shell.waitForTitle("other"));
    EXPECT_NE(shell.service.lastHeaders("/other").find("no-cache"), std::string::npos);
    ASSERT_TRUE(processEventsUntil([&] { return shell.shown->isPageLoaded; }));
}

TEST(UtilityWebViewContainer, NavigationOffTheAllowedOriginIsRefusedAndUserLinksGoToTheBrowser) {
    Shell shell;
    shell.elsewhere.page("/ad", "<title>ad</title>");
    const std::string outside = shell.elsewhere.origin() + "/ad";
    shell.service.page("/page", "<html><head><title>page</title></head><body>"
                                "<a id='out' href='" + outside + "'>out</a>"
                                "<iframe src='" + outside + "'></iframe></body></html>");
    shell.open(shell.service.origin() + "/page");
    ASSERT_TRUE(processEventsUntil([&] { return shell.shown->isPageLoaded; }));

    // A followed link leaves for the browser; the page stays.
    shell.runScript("document.getElementById('out').click()");
    ASSERT_TRUE(processEventsUntil([&] { return !shell.ran.empty(); }));
    EXPECT_EQ(shell.ran, (std::vector<std::string>{"openExternalURL " + outside}));

    // A script sending the page elsewhere, or to a local file, gets nowhere.
    shell.runScript(QString::fromStdString("location.href = 'file:///etc/hostname'"));
    shell.runScript(QString::fromStdString("setTimeout(() => { location.replace('" + outside + "?x') }, 10)"));
    processEventsFor(1000);
    EXPECT_EQ(shell.currentURL(), shell.service.origin() + "/page");
    EXPECT_EQ(shell.view->page()->title().toStdString(), "page");
    // Neither the sub-frame nor any of the above fetched anything from the other origin.
    EXPECT_EQ(shell.elsewhere.totalRequests(), 0);
    EXPECT_EQ(shell.ran.size(), 1u) << "at most one browser hand-off a second";
}

TEST(UtilityWebViewContainer, NewWindowsOpenInPlace) {
    Shell shell;
    shell.elsewhere.page("/popup", "<title>popup</title>");
    shell.service.page("/page", "<title>page</title>");
    shell.service.page("/second", "<title>second</title>");
    shell.open(shell.service.origin() + "/page");
    ASSERT_TRUE(processEventsUntil([&] { return shell.shown->isPageLoaded; }));

    // A pop-up to another origin that nobody asked for: refused, not in the browser either.
    shell.runScript(QString::fromStdString("window.open('" + shell.elsewhere.origin() + "/popup')"));
    processEventsFor(500);
    EXPECT_EQ(shell.elsewhere.totalRequests(), 0);
    EXPECT_TRUE(shell.ran.empty());

    // window.open on the service loads in this web view.
    shell.runScript(QString::fromStdString("window.open('" + shell.service.origin() + "/second', '_blank')"));
    ASSERT_TRUE(shell.waitForTitle("second"));
    EXPECT_EQ(shell.currentURL(), shell.service.origin() + "/second");
    EXPECT_TRUE(shell.ran.empty());
}

// The engine lets a page close its window while it has no history of its own (as the shell's
// pages are when they close): the web view closes as destroyed by its page, on a later turn.
TEST(UtilityWebViewContainer, WindowCloseClosesTheWebView) {
    Shell shell;
    shell.service.page("/page", "<title>page</title>");
    shell.open(shell.service.origin() + "/page");
    ASSERT_TRUE(processEventsUntil([&] { return shell.shown->isPageLoaded; }));
    shell.runScript("window.close()");
    ASSERT_TRUE(processEventsUntil([&] { return !shell.ran.empty(); }));
    EXPECT_EQ(shell.ran, (std::vector<std::string>{"closeWebViewAfterPageDestroy"}));
}

TEST(UtilityWebViewContainer, AFailedLoadLeavesThePageNotLoaded) {
    Shell shell;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(Testing::closedLoopbackPort());
    bool finished = false;
    bool succeeded = true;
    shell.open(nowhere + "/page", {nowhere});
    QObject::connect(shell.view->page(), &QWebEnginePage::loadFinished, [&](bool ok) {
        finished = true;
        succeeded = ok;
    });
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));
    EXPECT_FALSE(succeeded);
    processEventsFor(200);
    EXPECT_FALSE(shell.shown->isPageLoaded);
    EXPECT_TRUE(shell.ran.empty());
}

TEST(UtilityWebViewContainer, NoDevtoolsPortOpensWithAPage) {
    Shell shell;
    shell.service.page("/page", "<title>page</title>");
    shell.open(shell.service.origin() + "/page");
    ASSERT_TRUE(processEventsUntil([&] { return shell.shown->isPageLoaded; }));
    processEventsFor(500);
    EXPECT_FALSE(Testing::acceptsConnections(WebViewEnvironment::s_devtoolsPort));
}

TEST(UtilityWebViewContainer, TheProfileKeepsItsStorageUnderTheDataHome) {
    QWebEngineProfile* profile = utilityWebProfile();
    EXPECT_EQ(profile, utilityWebProfile());
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(profile->storageName(), "LQBatchRename");
    EXPECT_EQ(profile->persistentStoragePath().toStdString(), WebViewEnvironment::dataHome() + "/LQBatchRename/WebProfile");
    EXPECT_TRUE(TestSupport::exists(WebViewEnvironment::dataHome() + "/LQBatchRename/WebProfile"));
}

} // namespace
} // namespace LQBatchRename::Views
