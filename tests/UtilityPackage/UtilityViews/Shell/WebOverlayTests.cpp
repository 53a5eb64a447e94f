/*
 * Exercises the web page overlay, its close button, the click shield and the modal surface as live
 * widgets, with pages rendered by the engine from the built module. A global environment creates
 * the application and records what was loaded at that moment; the module itself comes in on the
 * first webPages() call. Page tests build a Window, call present(), pump events until the overlay
 * reports the awaited card, and then check geometry, named children and the shell actions
 * collected in ran. The remaining widget tests need no page and send their events directly.
 */
#include "UtilityPackage/UtilityViews/Shell/WebOverlay.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Shell/UtilityShellWebPages.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "UtilityPackage/UtilityViews/WebPageModule/WebPageModuleLoader.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QOpenGLContext>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace LQBatchRename::Views {
namespace {

using Utility::UtilityWebOverlayCard;

// Polls instead of blocking: each pass handles the events at hand for about 10 ms at most and then
// asks done() again, so the limit can be overrun by one pass. The page tests need it because
// loading and script messages complete through the event loop.
template <class Predicate>
bool processEventsUntil(Predicate done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

using LQBatchRename::Testing::screenshotPath;

// Whether a library whose file name contains `name` is mapped into this process.
bool libraryMapped(const char* name) {
    // A plain text search over the whole map, so a partial name such as libQt6WebEngineCore
    // matches whatever version suffix follows. A maps file that can't be opened reads as not
    // mapped.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// The pages come from the built module, loaded as the program loads it: after the application
// object, which is made as the program makes it (no shared graphics context asked for).
const Utility::WebPageModuleCalls& webPages() {
    // Initialised once, on the first call. When the load fails, the exception leaves the static
    // unset, so the next caller tries again and fails with its own message.
    static const Utility::WebPageModuleCalls* const pages = [] {
        std::string failure;
        const auto* loaded = Utility::loadWebPageModule(LQ_WEB_PAGE_MODULE, &failure);
        if (loaded == nullptr) throw std::runtime_error("the web-page module did not load: " + failure);
        return loaded;
    }();
    return *pages;
}

// What this program held before its first test: the browser engine, the shared graphics context.
bool engineAtStart = true;
bool sharedContextAtStart = true;

// The web profile keeps its storage in a folder of this program, set before it is first made.
class WebViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_dataHome = std::make_unique<TestSupport::TemporaryFolder>();
        ::setenv("XDG_DATA_HOME", m_dataHome->path().c_str(), 1);
        Testing::qtTestApplication();
        engineAtStart = libraryMapped("libQt6WebEngineCore");
        sharedContextAtStart = QOpenGLContext::globalShareContext() != nullptr;
    }
    void TearDown() override {
        // Asking webPages() unconditionally would load the module merely to release its profile,
        // for instance in a run filtered to the button tests. The release comes while m_dataHome,
        // the profile's storage folder, is still alive.
        if (libraryMapped("libQt6WebEngineCore")) webPages().releaseProfile();
    }

private:
    std::unique_ptr<TestSupport::TemporaryFolder> m_dataHome;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new WebViewEnvironment);

// A window content of 800 × 600 with a button beneath the overlay, and the shell's side of one
// presented page.
struct Window {
    QWidget content;
    QPushButton* beneath = new QPushButton(QStringLiteral("开始"), &content);
    int beneathClicks = 0;
    QtMainExecutor executor{QCoreApplication::instance()};
    SystemClock clock;
    std::optional<Utility::UtilityWebViewPresentation> shown;
    // Actions run by the overlay, in order. Recording is all that happens, so a close request
    // leaves the overlay standing and a test can trigger another.
    std::vector<std::string> ran;
    std::unique_ptr<WebOverlay> overlay;

    Window() {
        content.resize(800, 600);
        beneath->setGeometry(0, 0, 800, 600);
        QObject::connect(beneath, &QPushButton::clicked, [this] { ++beneathClicks; });
        content.show();
    }
    // The overlay is a descendant of content as well as owned by the unique_ptr. Deleting it first
    // takes it out of the widget tree, so content doesn't delete it a second time, and its
    // executor, clock and binding are still valid while it goes.
    ~Window() { overlay.reset(); }

    void present(const std::string& url, Utility::UtilityWebViewOptions options,
                 std::chrono::milliseconds timeout = Utility::kWebPageLoadTimeout) {
        // Set before the overlay is built, since the overlay gets its page through the getter
        // below, which reads this member.
        shown = Utility::UtilityWebViewPresentation::make(url, options);
        Utility::UtilityShellActions actions{
            .closeWebViewAfterPageDestroy = [this] { ran.push_back("closeWebViewAfterPageDestroy"); },
        };
        const Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
        overlay = std::make_unique<WebOverlay>(
            executor, clock,
            Utility::UtilityWebViewPresentationBinding{[this] { return shown; },
                                                       [this](const Utility::UtilityWebViewPresentation& p) { shown = p; }},
            actions, configuration, webPages(), &content, timeout);
        overlay->show();
    }
    template <class T>
    T* find(const char* name) const {
        return overlay->findChild<T*>(QString::fromLatin1(name));
    }
    bool visible(const char* name) const {
        // An absent widget counts as not visible, so a false result covers both hidden and never
        // created. isVisibleTo asks about the chain up to content and doesn't depend on content
        // itself being shown.
        auto* widget = find<QWidget>(name);
        return widget != nullptr && widget->isVisibleTo(&content);
    }
};

Utility::UtilityWebViewOptions pageOptions() {
    Utility::UtilityWebViewOptions options(400, 300, true, false, true, Utility::UtilityWebViewCloseButtonStyle::standard, 12);
    return options;
}

// Nothing of the engine is linked into the views: it comes with the module, and the shared
// graphics context its views draw through is made just before.
TEST(WebPageModule, BringsTheEngineAndTheSharedGraphicsContextOnlyWhenLoaded) {
    // The recorded start values are checked rather than the present state, because another test
    // may have loaded the module already when the order is changed.
    EXPECT_FALSE(engineAtStart);
    EXPECT_FALSE(sharedContextAtStart);
    const Utility::WebPageModuleCalls& pages = webPages();
    EXPECT_TRUE(libraryMapped("libQt6WebEngineCore"));
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_EQ(Utility::loadWebPageModule(LQ_WEB_PAGE_MODULE), &pages) << "loaded once";
}

TEST(WebOverlay, TheBuiltInAccountPageLoadsAtItsSizeAndItsButtonClosesThePage) {
    Window window;
    window.present(std::string(Utility::kAccountServiceUnavailablePageURL), pageOptions());

    // Loading: a 130 × 130 card in the middle, no close button of the page.
    EXPECT_EQ(window.overlay->card(), UtilityWebOverlayCard::loading);
    // Centred in 800 × 600: (800 − 130) / 2 = 335 and (600 − 130) / 2 = 235.
    EXPECT_EQ(window.overlay->geometry(), QRect(335, 235, 130, 130));
    EXPECT_TRUE(window.visible("utility.webOverlay.loadingCard"));
    EXPECT_TRUE(window.visible("utility.webOverlay.loadingCloseButton"));
    EXPECT_FALSE(window.visible("utility.webView.closeButton"));
    window.overlay->grab().save(screenshotPath(QStringLiteral("web-overlay-loading.png")));

    ASSERT_TRUE(processEventsUntil([&] { return window.overlay->card() == UtilityWebOverlayCard::page; }));
    EXPECT_EQ(window.overlay->geometry(), QRect(200, 150, 400, 300));
    EXPECT_FALSE(window.visible("utility.webOverlay.loadingCard"));
    auto* close = window.find<WebViewCloseButton>("utility.webView.closeButton");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisibleTo(&window.content));
    EXPECT_EQ(close->mapTo(window.overlay.get(), QPoint(0, 0)), QPoint(4, 4));
    EXPECT_EQ(close->size(), QSize(28, 28));
    EXPECT_EQ(close->toolTip(), QStringLiteral("关闭"));
    window.overlay->grab().save(screenshotPath(QStringLiteral("web-overlay-account-page.png")));

    // The page's own button (its one control: Tab reaches it) posts the close message through the
    // script bridge.
    QWidget* page = window.overlay->webView();
    // A web view passes keyboard focus to an inner widget, its focus proxy; keys sent to the outer
    // view wouldn't reach the page.
    QWidget* input = page->focusProxy() != nullptr ? page->focusProxy() : page;
    window.content.activateWindow();
    page->setFocus();
    QTest::keyClick(input, Qt::Key_Tab);
    QTest::keyClick(input, Qt::Key_Space);
    // The message travels from the page back to this process asynchronously, so the recorded
    // action is awaited, not checked straight after the key.
    ASSERT_TRUE(processEventsUntil([&] { return !window.ran.empty(); }));
    EXPECT_EQ(window.ran, (std::vector<std::string>{"closeWebViewAfterPageDestroy"}));
}

TEST(WebOverlay, AFailedPageOffersCloseAndRetryAndEscapeCloses) {
    Window window;
    window.present("qrc:/utility/pages/missing.html", pageOptions());
    ASSERT_TRUE(processEventsUntil([&] { return window.overlay->card() == UtilityWebOverlayCard::loadFailed; }));
    EXPECT_EQ(window.overlay->geometry(), QRect(335, 235, 130, 130));
    EXPECT_TRUE(window.visible("utility.webOverlay.errorCard"));
    EXPECT_FALSE(window.visible("utility.webOverlay.loadingCard"));
    EXPECT_EQ(window.find<QLabel>("utility.webOverlay.errorText")->text(), QStringLiteral("页面加载失败"));
    window.overlay->grab().save(screenshotPath(QStringLiteral("web-overlay-error.png")));

    // Retry loads again in a new web view, shows the loading card, and fails again.
    QWidget* first = window.overlay->webView();
    QTest::mouseClick(window.find<QPushButton>("utility.webOverlay.retryButton"), Qt::LeftButton);
    // Checked without processing events: the click itself must switch the card, before the new
    // load can fail.
    EXPECT_EQ(window.overlay->card(), UtilityWebOverlayCard::loading);
    EXPECT_NE(window.overlay->webView(), first);
    ASSERT_TRUE(processEventsUntil([&] { return window.overlay->card() == UtilityWebOverlayCard::loadFailed; }));

    QTest::mouseClick(window.find<QPushButton>("utility.webOverlay.errorCloseButton"), Qt::LeftButton);
    EXPECT_EQ(window.ran, (std::vector<std::string>{"closeWebViewAfterPageDestroy"}));

    // Escape, with the focus in the overlay.
    window.content.activateWindow();
    window.overlay->setFocus();
    QTest::keyClick(window.overlay.get(), Qt::Key_Escape);
    EXPECT_EQ(window.ran.size(), 2u);
}

TEST(WebOverlay, APageLargerThanTheWindowKeepsItsCloseButtonInside) {
    Window window;
    Utility::UtilityWebViewOptions options(1200, 900, false, false, true, Utility::UtilityWebViewCloseButtonStyle::standard, 0);
    window.present(std::string(Utility::kAccountServiceUnavailablePageURL), options);
    ASSERT_TRUE(processEventsUntil([&] { return window.overlay->card() == UtilityWebOverlayCard::page; }));
    // Centring 1200 × 900 would put the corner at (−200, −150) and the close button out of reach,
    // so the overlay is held to the content's rectangle.
    EXPECT_EQ(window.overlay->geometry(), QRect(0, 0, 800, 600));
    auto* close = window.find<WebViewCloseButton>("utility.webView.closeButton");
    EXPECT_TRUE(window.content.rect().contains(QRect(close->mapTo(&window.content, QPoint(0, 0)), close->size())));
    // The window shrinks: the page follows.
    window.content.resize(640, 480);
    EXPECT_EQ(window.overlay->geometry(), QRect(0, 0, 640, 480));
}

TEST(WebViewCloseButton, HoverShowsTheCross) {
    Testing::qtTestApplication();
    int clicks = 0;
    WebViewCloseButton button(Utility::UtilityWebViewCloseButtonStyle::standard, [&] { ++clicks; });
    button.show();
    const QImage plain = button.grab().toImage();
    QEnterEvent enter(QPointF(14, 14), QPointF(14, 14), QPointF(14, 14));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    const QImage hovered = button.grab().toImage();
    EXPECT_NE(plain, hovered);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
    EXPECT_EQ(button.grab().toImage(), plain);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // a corner of the 28 × 28 square
    EXPECT_EQ(clicks, 1);
}

TEST(WebViewModalHitShield, SwallowsEveryClickOverTheContent) {
    Testing::qtTestApplication();
    QWidget content;
    content.resize(500, 400);
    auto* beneath = new QPushButton(QStringLiteral("开始"), &content);
    beneath->setGeometry(10, 10, 200, 40);
    int clicks = 0;
    QObject::connect(beneath, &QPushButton::clicked, [&] { ++clicks; });
    auto* shield = new WebViewModalHitShield(&content);
    content.show();
    EXPECT_EQ(shield->geometry(), content.rect());
    // (20, 20) lies inside the button's 200 × 40 area starting at (10, 10), yet childAt returns
    // the topmost child there, which must be the shield.
    EXPECT_EQ(content.childAt(20, 20), shield);
    // QTest delivers to the widget it is given, so childAt picks the target a real click would
    // hit. The shield starts at (0, 0), so its local point equals the content's.
    QTest::mouseClick(content.childAt(20, 20), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 0);
    content.resize(700, 500);
    EXPECT_EQ(shield->geometry(), content.rect());
}

TEST(ModalSurface, ShowsOnlyWhatTheModalHas) {
    Testing::qtTestApplication();
    QWidget content;
    content.resize(800, 600);
    content.show();
    int dismissed = 0;

    Utility::UtilityShellModal bare{.id = "a", .title = "仅标题", .isDismissible = false};
    ModalSurface titleOnly(bare, [&] { ++dismissed; }, &content);
    titleOnly.show();
    EXPECT_EQ(titleOnly.width(), 320);
    EXPECT_EQ(titleOnly.geometry().center().x(), content.rect().center().x());
    EXPECT_EQ(titleOnly.findChild<QPushButton*>(), nullptr);
    EXPECT_EQ(titleOnly.findChild<QLabel*>(QStringLiteral("utility.modal.message")), nullptr);
    titleOnly.grab().save(screenshotPath(QStringLiteral("modal-title-only.png")));

    Utility::UtilityShellModal full{.id = "b", .title = "<b>标题</b>", .message = std::string("说明文字"), .isDismissible = true};
    ModalSurface withButton(full, [&] { ++dismissed; }, &content);
    withButton.show();
    // With the tags in this title, QLabel's default automatic format would render bold text; plain
    // text shows them literally.
    EXPECT_EQ(withButton.findChild<QLabel*>(QStringLiteral("utility.modal.title"))->textFormat(), Qt::PlainText);
    EXPECT_GT(withButton.height(), titleOnly.height());
    auto* ok = withButton.findChild<QPushButton*>(QStringLiteral("utility.modal.dismissButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    withButton.grab().save(screenshotPath(QStringLiteral("modal-dismissible.png")));

    // Roles do not change the look.
    Utility::UtilityShellModal confirmation = full;
    confirmation.role = Utility::UtilityShellModal::Role::confirmation();
    ModalSurface other(confirmation, [] {}, &content);
    other.show();
    // confirmation is a copy of full with only the role changed, so equal pixels tie the look to
    // the remaining fields. Each grab renders one surface by itself, so their overlap in content
    // has no effect.
    EXPECT_EQ(other.grab().toImage(), withButton.grab().toImage());
}

} // namespace
} // namespace LQBatchRename::Views
