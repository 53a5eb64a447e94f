/*
 * Checks the panel that stands in for a web page: which row it shows for each state of the web
 * surface center, and what its retry button does. Tests feed the center navigations or bridge
 * messages, drain the manual main executor and then read the panel's children by object name. The
 * center and its policy are real, while opening an external browser always fails, so the failure
 * row can be reached without leaving the process. Later tests cover theme changes and the end of
 * observation.
 */
#include "App/Views/Web/PendingWebSurfaceView.h"

#include "App/Web/AppWebSurfacePlaceholders.h"

#include "DesignSystem/Core/DesignTokens.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/SystemAppearance.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace LQBatchRename {
namespace {

using BatchRenameCore::UUID;
using Testing::qtTestApplication;

// Sets up the hosts the tests depend on. Pages of account.example.com may send the signIn message,
// help.example.com is handed to the external browser, and a host found in neither rule, such as
// elsewhere.example.com, is blocked with route-not-allowed.
WebSurfacePolicyConfigurationV1 configuration() {
    const WebRouteRuleV1 pages(WebOriginV1("account.example.com", 443), "/");
    return WebSurfacePolicyConfigurationV1({pages}, {}, {}, {}, {WebRouteRuleV1(WebOriginV1("help.example.com", 443), "/")},
                                           {}, 1, {WebBridgeMethodRuleV1("signIn", {pages}, {}, {}, 1024)}, {});
}

// The view refers to the center, so it is declared after it and destroyed before it. Widgets need
// the application object, which SetUp() provides before a test body creates a view.
class PendingWebSurfaceViewTest : public ::testing::Test {
protected:
    void SetUp() override { qtTestApplication(); }

    std::function<void()> compositionRetry() { return webSurfaceRetry(center); }

    void navigate(const std::string& url) {
        // The center may post its result to the main executor; runAll() delivers it, so the panel
        // is up to date when this returns.
        center->handleNavigation(WebNavigationRequestV1{url, WebNavigationSurfaceV1::topLevel, true, true}, {});
        main.runAll();
    }

    template <class T>
    T* child(const char* name) {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // Asks for visibility relative to the view, so the answer does not depend on the view's own
    // window being on screen. A missing child is reported as a failure, which keeps a mistyped
    // name from passing an EXPECT_FALSE(shown(...)).
    bool shown(const char* name) {
        auto* widget = child<QWidget>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget && widget->isVisibleTo(view.get());
    }
    QString text(const char* name) {
        auto* label = child<QLabel>(name);
        EXPECT_NE(label, nullptr) << name;
        // An empty text after the reported failure lets the test go on instead of dereferencing
        // null.
        return label ? label->text() : QString();
    }
    void show(std::function<void()> retry) {
        view = std::make_unique<PendingWebSurfaceView>(*center, std::move(retry));
        view->resize(480, 300);
        view->show();
    }

    Fakes::ManualMainExecutor main;
    std::shared_ptr<AppWebSurfaceCenter> center = std::make_shared<AppWebSurfaceCenter>(
        main, configuration(), ControlledExternalBrowserHandoffV1(std::make_shared<FailClosedExternalBrowserOpenerV1>()));
    std::unique_ptr<PendingWebSurfaceView> view;
};

TEST_F(PendingWebSurfaceViewTest, ANewCentreShowsTheWaitingRowAndTheEvidenceLine) {
    show(compositionRetry());
    EXPECT_EQ(view->objectName(), "pending-web-surface");
    EXPECT_EQ(view->minimumSize(), QSize(420, 260));
    EXPECT_TRUE(shown("pending-web-surface-label"));
    EXPECT_EQ(text("pending-web-surface-label-title"), QStringLiteral("等待打开安全页面"));
    EXPECT_FALSE(shown("pending-web-surface-retry"));
    EXPECT_FALSE(shown("pending-web-surface-progress"));
    EXPECT_TRUE(shown("pending-web-surface-evidence"));
    EXPECT_EQ(text("pending-web-surface-evidence"), QStringLiteral("pending-human-review"));
    EXPECT_EQ(child<QLabel>("pending-web-surface-evidence")->font().pixelSize(), 10);
    view->grab().save(Testing::screenshotPath(QStringLiteral("pending-web-surface-idle.png")));
}

TEST_F(PendingWebSurfaceViewTest, ABlockedNavigationShowsTheCodeAndRetryLoadsAgain) {
    // Shown before the navigation, so the test covers the change of rows in a living view and not
    // just its first layout.
    show(compositionRetry());
    navigate("https://elsewhere.example.com/");
    EXPECT_TRUE(shown("pending-web-surface-blocked-symbol"));
    EXPECT_EQ(text("pending-web-surface-blocked-title"), QStringLiteral("页面已被安全策略阻止"));
    EXPECT_EQ(text("pending-web-surface-code"), QStringLiteral("route-not-allowed"));
    EXPECT_FALSE(shown("pending-web-surface-label"));
    ASSERT_TRUE(shown("pending-web-surface-retry"));
    EXPECT_EQ(child<QPushButton>("pending-web-surface-retry")->text(), QStringLiteral("重试"));
    EXPECT_TRUE(shown("pending-web-surface-evidence"));
    // Labels shown with new text are laid out at once, never clipped to the size of the old text.
    for (const char* name : {"pending-web-surface-blocked-title", "pending-web-surface-code"}) {
        SCOPED_TRACE(name);
        // The old text may be shorter than the new one; a width below the size hint would mean the
        // label kept its former size.
        EXPECT_GE(child<QLabel>(name)->width(), child<QLabel>(name)->sizeHint().width());
    }

    // The shield is drawn in the danger colour.
    const QImage symbol = child<QLabel>("pending-web-surface-blocked-symbol")->pixmap().toImage();
    const QColor danger = designQColor(DesignTokens::Color::statusDanger);
    bool found = false;
    for (int y = 0; y < symbol.height() && !found; ++y)
        for (int x = 0; x < symbol.width() && !found; ++x) {
            const QColor pixel = symbol.pixelColor(x, y);
            // Only fully opaque pixels are compared. Antialiased edges are partly transparent and
            // may not carry the exact colour, so one solid pixel is enough. Both loops stop at the
            // first match.
            found = pixel.alpha() == 255 && pixel.rgb() == danger.rgb();
        }
    EXPECT_TRUE(found);
    view->grab().save(Testing::screenshotPath(QStringLiteral("pending-web-surface-blocked.png")));

    QTest::mouseClick(child<QPushButton>("pending-web-surface-retry"), Qt::LeftButton);
    // Read straight after the click, without running the executor: the retry changes the state,
    // and the panel follows, within the press.
    EXPECT_EQ(center->state(), AppWebSurfaceState::loading());
    EXPECT_TRUE(shown("pending-web-surface-progress"));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator in place of a
    // percentage.
    EXPECT_EQ(child<QProgressBar>("pending-web-surface-progress")->maximum(), 0) << "indeterminate";
    EXPECT_EQ(text("pending-web-surface-progress-title"), QStringLiteral("正在加载安全页面…"));
    EXPECT_FALSE(shown("pending-web-surface-retry"));
    EXPECT_FALSE(shown("pending-web-surface-code"));
}

TEST_F(PendingWebSurfaceViewTest, AFailedHandOffOffersRetryAndADoNothingRetryChangesNothing) {
    int presses = 0;
    // This retry only counts, so any change of state after the presses would have to come from the
    // view itself.
    show([&] { ++presses; });
    // The policy hands this host to the external browser, and the fixture's opener refuses, which
    // leads to the failed state.
    navigate("https://help.example.com/faq");
    EXPECT_EQ(center->state(), AppWebSurfaceState::externalHandoffFailed());
    EXPECT_EQ(text("pending-web-surface-label-title"), QStringLiteral("无法打开外部浏览器"));
    ASSERT_TRUE(shown("pending-web-surface-retry"));
    QTest::mouseClick(child<QPushButton>("pending-web-surface-retry"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("pending-web-surface-retry"), Qt::LeftButton);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(center->state(), AppWebSurfaceState::externalHandoffFailed());
    // The button must survive its own presses: as long as the state stays failed, the user can try
    // again.
    EXPECT_TRUE(shown("pending-web-surface-retry"));
}

TEST_F(PendingWebSurfaceViewTest, PendingMessagesShowOneIndicatorWithTheNoteAndNoRequestIdentifier) {
    show(compositionRetry());
    const UUID first = UUID::random();
    const UUID second = UUID::random();
    // Two messages with their own nonce and id, so that both stay pending together and the panel
    // has to combine them into one row.
    for (const auto& [nonce, id] : {std::pair{"nonce-aaaaaaaaaaaa", first}, std::pair{"nonce-bbbbbbbbbbbb", second}}) {
        center->evaluateBridge(WebBridgeMessageV1{1, "signIn", "https://account.example.com/", WebBridgeFrameV1::mainFrame,
                                                  nonce, id, {}},
                               {});
    }
    main.runAll();
    // Makes sure that both requests are really waiting; with just one, the single indicator below
    // would prove nothing.
    ASSERT_EQ(center->pendingRequestIDs().size(), 2u);
    EXPECT_EQ(view->findChildren<QProgressBar*>().size(), 1);
    EXPECT_TRUE(shown("pending-web-surface-progress"));
    EXPECT_EQ(text("pending-web-surface-progress-title"), QStringLiteral("已收到页面信号，等待服务端验证…"));
    EXPECT_TRUE(shown("pending-web-surface-note"));
    EXPECT_FALSE(text("pending-web-surface-note").isEmpty());
    EXPECT_EQ(child<QLabel>("pending-web-surface-note")->font().pixelSize(), 12);
    // Goes through all labels, not just the visible ones, and ignores case, so an identifier is
    // found in whichever label and letter case it appears.
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        for (const UUID& id : {first, second}) {
            EXPECT_FALSE(label->text().contains(QString::fromStdString(id.uuidString()), Qt::CaseInsensitive));
        }
    }
    // Resolves only the first request; the panel leaves the waiting row and drops its note
    // straight away, without another run of the executor.
    center->applyAuthoritativeResolution(first, true);
    EXPECT_TRUE(shown("pending-web-surface-label"));
    EXPECT_EQ(text("pending-web-surface-label-title"), QStringLiteral("页面已通过导航策略"));
    EXPECT_FALSE(shown("pending-web-surface-note"));
}

// Reports a default state each time, so the theme under test comes from the preferences and not
// from the desktop running the tests.
class FixedSystemAppearance final : public SystemAppearance {
public:
    SystemAppearanceState current() const override { return {}; }
};

TEST_F(PendingWebSurfaceViewTest, SecondaryTextsFollowTheThemeInForce) {
    FixedSystemAppearance appearance;
    // Declared after the appearance, so it is destroyed first. The panel is its child and is
    // deleted with it, while the center, a fixture member, outlives both.
    QWidget root;
    auto* environment = new DesignThemeEnvironment(root, appearance, DesignThemePreference::light, DesignMotionPreference::full);
    auto* pending = new PendingWebSurfaceView(*center, {}, &root);
    auto* evidence = pending->findChild<QLabel*>(QStringLiteral("pending-web-surface-evidence"));
    ASSERT_NE(evidence, nullptr);
    // Reads the palette anew on each call, so the same lambda serves before and after the theme
    // change.
    const auto evidenceColour = [&] { return evidence->palette().color(QPalette::WindowText).rgb(); };
    EXPECT_EQ(evidenceColour(), designQColor(DesignTheme::resolve(DesignColorScheme::light, false).inkMuted).rgb());

    environment->setPreferences(DesignThemePreference::dark, DesignMotionPreference::full);
    const QRgb dark = designQColor(DesignTheme::resolve(DesignColorScheme::dark, false).inkMuted).rgb();
    // If both themes had the same muted ink, the next check would pass without any change of
    // colour.
    ASSERT_NE(dark, designQColor(DesignTheme::resolve(DesignColorScheme::light, false).inkMuted).rgb());
    EXPECT_EQ(evidenceColour(), dark);
}

TEST_F(PendingWebSurfaceViewTest, TheViewStopsObservingWhenItIsGone) {
    show(compositionRetry());
    view.reset();
    center->beginLoading(); // would reach a destroyed view if the observation outlived it
    // Shows that the center did change state, so there was a change an observer could have been
    // told about.
    EXPECT_EQ(center->state(), AppWebSurfaceState::loading());
}

} // namespace
} // namespace LQBatchRename
