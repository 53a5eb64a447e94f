/*
 * Drives the whole shell view over a real root model, with time and the main executor under the
 * test's control. RootViewFixture puts placeholder widgets into the view to follow how a change
 * travels from model to view and back, while DefaultLayersFixture uses the real bars, cards, toast
 * and page overlay. Tests act through the model or its context's actions, then look the layers up
 * in the content view, where a closed layer is null. Closing may leave widgets to a deferred
 * deletion, so the tests call settle() after it.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityShellView.h"

#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityServiceGraph.h"
#include "UtilityPackage/Utility/Shell/UtilityShellWebPages.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"
#include "UtilityPackage/UtilityViews/Shell/AboutContentView.h"
#include "UtilityPackage/UtilityViews/Shell/DefaultContentShellViewFactories.h"
#include "UtilityPackage/UtilityViews/Shell/ToastView.h"
#include "UtilityPackage/UtilityViews/Shell/UpdatePromptView.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityClientAdStrip.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityServiceImageLoader.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityShellBars.h"
#include "UtilityPackage/UtilityViews/Shell/WebOverlay.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace Utility {
namespace {

using L = ContentShellLayer;

using namespace std::chrono_literals;

// Makes a configuration store whose files stay in the given folder, which has to live as long as
// the store is used.
std::shared_ptr<StartupConfigStore> storeIn(const UtilityConfiguration& configuration, const QTemporaryDir& folder) {
    const std::string root = folder.path().toStdString();
    // Stands in for the process environment. The root path is captured by value, so the lookup
    // stays valid after this function returns; a name other than these three counts as unset.
    return UtilityServiceGraph::makeStartupConfigStore(configuration, [root](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return root;
        if (name == "XDG_DATA_HOME") return root + "/data";
        if (name == "XDG_CACHE_HOME") return root + "/cache";
        return std::nullopt;
    }, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
}

// A root model without a coordinator whose store lives in a temporary folder, under a root view
// whose page overlay hands back the binding it was given.
struct RootViewFixture {
    // The order of the members matters: the executor is built from the clock, the model's
    // environment keeps plain pointers to both, and the view, declared last, is destroyed first.
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor main{clock};
    QTemporaryDir folder;
    std::shared_ptr<StartupConfigStore> store;
    std::shared_ptr<UtilityShellRootModel> model;
    // Empty until the overlay factory runs for the first time, that is, until a page is shown.
    std::optional<ContentShellWebViewBinding> overlayBinding;
    std::unique_ptr<UtilityShellView> view;

    RootViewFixture() {
        LQBatchRename::Testing::qtTestApplication();
        const UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
        store = storeIn(configuration, folder);
        UtilityShellRootModelEnvironment environment;
        environment.mainExecutor = &main;
        environment.clock = &clock;
        environment.startupConfigStore = store;
        model = std::make_shared<UtilityShellRootModel>(configuration, nullptr, UtilityShellChromeStyle::hostOwned,
                                                        std::move(environment));
        ContentShellViewFactories factories;
        factories.webOverlay.make = [this](const ContentShellInputs& inputs, QWidget* parent) {
            // Reads both view and inputs.webView, so it may run only after the view has been
            // assigned and while a page is set. The factory is called on presenting a page, which
            // meets both.
            overlayBinding = view->contentView()->webViewBinding(*inputs.webView);
            return new QWidget(parent);
        };
        view = std::make_unique<UtilityShellView>(model, factories, nullptr,
                                                  [](const UtilityShellContext&, QWidget* parent) { return new QWidget(parent); });
        view->resize(640, 480);
        view->show();
    }
};

TEST(UtilityShellViewTest, RedrawsOnEveryChangeOfTheRootModel) {
    RootViewFixture fx;
    ASSERT_TRUE(fx.folder.isValid());
    ContentShellView& content = *fx.view->contentView();
    // The content view must get the very store the model was given, not one of its own.
    EXPECT_EQ(content.inputs().updateReminderStore, fx.store);
    EXPECT_EQ(content.inputs().chromeStyle, UtilityShellChromeStyle::hostOwned);
    EXPECT_EQ(content.inputs().versionText, fx.model->versionText());
    EXPECT_EQ(content.layerView(L::webOverlay), nullptr);

    const auto page = UtilityWebViewPresentation::make("https://example.com/a", UtilityWebViewOptions{});
    fx.model->setWebView(page);
    // The layer is there as soon as setWebView() returns, without running the event loop.
    EXPECT_NE(content.layerView(L::webOverlay), nullptr);
    EXPECT_NE(content.layerView(L::webClickShield), nullptr);
    // The overlay layer covers the whole 640 × 480 view; its size is not that of the page's card.
    EXPECT_EQ(content.layerView(L::webOverlay)->geometry(), QRect(0, 0, 640, 480));

    // The overlay writes through its binding into the model; the page going removes both layers.
    ASSERT_TRUE(fx.overlayBinding.has_value());
    // A copy of the page on show with one flag changed, the way an overlay reports that loading
    // has ended.
    UtilityWebViewPresentation loaded = page;
    loaded.isPageLoaded = true;
    // The write goes through the binding into the model, whose change redraws the root view and so
    // refreshes the content's inputs. The two checks below look at both ends of that path.
    fx.overlayBinding->set(loaded);
    EXPECT_EQ(fx.model->state().webView, loaded);
    EXPECT_EQ(content.inputs().webView, loaded);

    // The same closing action a layer gets through its inputs: nullopt means no page.
    content.inputs().setWebView(std::nullopt);
    EXPECT_EQ(fx.model->state().webView, std::nullopt);
    EXPECT_EQ(content.layerView(L::webOverlay), nullptr);
    EXPECT_EQ(content.layerView(L::webClickShield), nullptr);
    EXPECT_TRUE(fx.overlayBinding->get().isPageLoaded) << "the overlay still reads the last page it showed";
}

TEST(UtilityShellViewTest, CloseActionsDoNothingOnceTheModelIsGone) {
    RootViewFixture fx;
    // A copy, so that the actions inside outlive the view they came from.
    const ContentShellInputs inputs = fx.view->contentView()->inputs();
    // The view shares ownership of the model, so it has to go first; otherwise the next reset
    // would not destroy the model.
    fx.view.reset();
    fx.model.reset();
    // The actions hold the model weakly: under the address sanitizer a strong or dangling hold fails.
    EXPECT_NO_THROW(inputs.dismissAbout());
    // The update prompt's and the page's actions need the same check, since each is a callback of
    // its own.
    EXPECT_NO_THROW(inputs.dismissUpdatePrompt());
    EXPECT_NO_THROW(inputs.setWebView(std::nullopt));
}

// ---- The shell's own layers ----

// Service images never arrive: the avatar and the ad icon keep their placeholders.
class SilentImageLoader final : public UtilityServiceImageLoading {
public:
    // Drops the completion without calling it and returns an empty handle, so callers must cope
    // with both.
    std::shared_ptr<void> load(const QString&, Completion) override { return nullptr; }
};

// A root view with the shell's chrome and the default layers over a root model without a
// coordinator; the host's slide panel holds a button that counts its clicks.
struct DefaultLayersFixture {
    // As in the first fixture, the clock and executor come before what points to them, and the
    // view comes last.
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor main{clock};
    QTemporaryDir folder;
    std::shared_ptr<UtilityShellRootModel> model;
    std::unique_ptr<UtilityShellView> view;
    int hostClicks = 0;

    DefaultLayersFixture() {
        LQBatchRename::Testing::qtTestApplication();
        const UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
        UtilityShellRootModelEnvironment environment;
        environment.mainExecutor = &main;
        environment.clock = &clock;
        environment.startupConfigStore = storeIn(configuration, folder);
        // The fixed chrome has the shell draw its own title and bottom bars, unlike the host-owned
        // style of the first fixture.
        model = std::make_shared<UtilityShellRootModel>(configuration, nullptr, UtilityShellChromeStyle::fixed,
                                                        std::move(environment));
        ContentShellViewEnvironment layers;
        // The default factories refuse an environment without an executor and a clock, which the
        // first test below checks.
        layers.mainExecutor = &main;
        layers.clock = &clock;
        layers.imageLoader = std::make_shared<SilentImageLoader>();
        layers.webPageModule = LQ_WEB_PAGE_MODULE;
        view = std::make_unique<UtilityShellView>(
            model, defaultContentShellViewFactories(std::move(layers)),
            [this](const UtilityShellContext&, QWidget* parent) {
                // The view's parent widget owns the button. The width of 200 matters to the page
                // test, which clicks at (100, 300) and relies on hitting it.
                auto* panel = new QPushButton(QStringLiteral("开始"), parent);
                panel->setFixedWidth(200);
                QObject::connect(panel, &QPushButton::clicked, [this] { ++hostClicks; });
                return panel;
            },
            [](const UtilityShellContext&, QWidget* parent) { return new QWidget(parent); });
        view->resize(900, 640);
        view->show();
    }

    // The content view is looked up anew on each call, so this must not be used after the view is
    // gone.
    ContentShellView& content() const { return *view->contentView(); }
    // Builds a fresh context each time; its actions work on the same model.
    UtilityShellActions actions() const { return model->makeContext().actions; }
    // Whether the topmost widget at `point` belongs to `layer`.
    bool layerOnTopAt(L layer, QPoint point) const {
        // childAt() gives the deepest visible widget, or null where there is none. isAncestorOf()
        // is false for the widget itself, so a hit on the layer's own surface needs the separate
        // comparison.
        QWidget* top = content().childAt(point);
        QWidget* view = content().layerView(layer);
        return top != nullptr && view != nullptr && (top == view || view->isAncestorOf(top));
    }
    void screenshot(const char* name) const {
        view->grab().save(LQBatchRename::Testing::screenshotPath(QString::fromLatin1(name)));
    }
    // Runs the deletions left for the event loop (a closed page leaves its web view to it).
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST(UtilityShellViewDefaults, TheBarsAreInPlaceAndTheVersionMarkFollowsTheUpdateState) {
    EXPECT_THROW(defaultContentShellViewFactories({}), std::invalid_argument) << "no executor, no clock";
    DefaultLayersFixture fx;
    HomeShellView& home = *fx.content().homeView();
    auto* title = qobject_cast<TitleBarView*>(home.titleBar());
    auto* bottom = qobject_cast<BottomBarView*>(home.bottomBar());
    ASSERT_NE(title, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(title->geometry(), QRect(0, 0, 900, 40));
    // The 32-high bottom bar ends at the window's lower edge: 640 − 32 = 608.
    EXPECT_EQ(bottom->geometry(), QRect(0, 608, 900, 32));
    ASSERT_NE(title->brand(), nullptr);
    EXPECT_EQ(title->brand()->accessibleName(), QStringLiteral("LQBatchRename"));
    EXPECT_NE(title->avatar(), nullptr);
    EXPECT_NE(bottom->findChild<UtilityClientAdStrip*>(), nullptr);
    EXPECT_EQ(bottom->versionButton()->currentFace().title, "版本号： V1.2.0 (42)");
    EXPECT_EQ(bottom->backgroundColor().rgb() & 0xFFFFFF, 0xF7F7F8u);
    // The button's geometry is relative to the bottom bar, so the bar's position is added to get a
    // point in the content view.
    EXPECT_TRUE(fx.layerOnTopAt(L::homeLayout, bottom->versionButton()->geometry().center() + bottom->pos()));

    // The cast throws if the context holds another kind of update state. A new context still leads
    // to the state the bar watches, or the change below would not show.
    auto& updates = dynamic_cast<UtilityUpdateState&>(*fx.model->makeContext().updateState);
    EXPECT_FALSE(bottom->versionButton()->currentFace().showsIcon);
    updates.setIsUpdateAvailable(true);
    // Checked straight after the setter, without a call to refresh() as in the test of the bar
    // alone.
    EXPECT_TRUE(bottom->versionButton()->currentFace().showsIcon) << "the bar is redrawn when an update is known";
    fx.screenshot("shell-default-bars.png");
}

TEST(UtilityShellViewDefaults, AboutModalAndUpdateCardShowWhenAskedAndCloseFromTheirOwnButtons) {
    DefaultLayersFixture fx;
    const QPoint centre = fx.content().rect().center();

    fx.actions().openAbout();
    // The cast gives null both for a missing layer and for a widget of another type, so the next
    // line covers both.
    auto* about = qobject_cast<AboutContentView*>(fx.content().layerView(L::about));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->size(), QSize(292, 194));
    EXPECT_TRUE(fx.layerOnTopAt(L::about, centre));
    fx.screenshot("shell-default-about.png");
    // The close dot takes the panel away from inside its own click.
    auto* dot = about->findChild<QAbstractButton*>(QStringLiteral("utility.about.close"));
    ASSERT_NE(dot, nullptr);
    // After this click and settle(), the pointers to the panel and its dot may no longer be used;
    // the checks ask for the layer again.
    QTest::mouseClick(dot, Qt::LeftButton, {}, dot->rect().center());
    DefaultLayersFixture::settle();
    EXPECT_EQ(fx.content().layerView(L::about), nullptr);
    // The mask behind the panel has to go as well, or it would stay over the shell.
    EXPECT_FALSE(fx.model->state().isMaskVisible);

    fx.actions().showModal(UtilityShellModal{"m", UtilityShellModal::Role::confirmation(), "确认", "继续吗？", true});
    QWidget* modal = fx.content().layerView(L::modal);
    ASSERT_NE(qobject_cast<LQBatchRename::Views::ModalSurface*>(modal), nullptr);
    EXPECT_EQ(modal->width(), 320);
    EXPECT_TRUE(fx.layerOnTopAt(L::modal, centre));
    auto* ok = modal->findChild<QPushButton*>(QStringLiteral("utility.modal.dismissButton"));
    ASSERT_NE(ok, nullptr);
    // This button lives inside the layer its click removes, so the deferred deletion is run before
    // the layer is looked up again.
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    DefaultLayersFixture::settle();
    EXPECT_EQ(fx.content().layerView(L::modal), nullptr);
    EXPECT_FALSE(fx.model->state().modal);

    fx.model->presentUpdatePrompt();
    auto* card = qobject_cast<UpdatePromptView*>(fx.content().layerView(L::updatePrompt));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->size(), QSize(490, 345));
    // Across, (900 − 490) / 2 is exactly 205. Down, the exact middle is 147.5 but the integer
    // division gives 147, so the tolerance of 1 allows rounding either way.
    EXPECT_NEAR(card->x(), (900 - 490) / 2, 1);
    EXPECT_NEAR(card->y(), (640 - 345) / 2, 1);
    EXPECT_TRUE(fx.layerOnTopAt(L::updatePrompt, centre));
    fx.screenshot("shell-default-update-prompt.png");
    // Its keys close it from inside its own key handling.
    QTest::keyClick(card, Qt::Key_Escape);
    // The card is removed while it still handles the key, so its deletion can be left to this
    // call.
    DefaultLayersFixture::settle();
    EXPECT_EQ(fx.content().layerView(L::updatePrompt), nullptr);
    EXPECT_FALSE(fx.model->state().isUpdatePromptVisible);
}

TEST(UtilityShellViewDefaults, ToastShowsAboveTheBottomAndGoesAfterItsTime) {
    DefaultLayersFixture fx;
    fx.actions().showToast("已复制");
    auto* toast = qobject_cast<ToastView*>(fx.content().layerView(L::toast));
    ASSERT_NE(toast, nullptr);
    // Centred, 40 above the bottom edge (the bottom bar's strip included).
    EXPECT_NEAR(toast->x() + toast->width() / 2.0, 450, 1);
    // bottom() is the last pixel inside, so 1 is added to get the edge: 640 − 40 = 600, which lies
    // over the bottom bar that starts at 608 only by its distance, not by touching it.
    EXPECT_EQ(toast->geometry().bottom() + 1, 640 - ToastView::kBottomInset);
    EXPECT_TRUE(fx.layerOnTopAt(L::toast, toast->geometry().center()));
    fx.screenshot("shell-default-toast.png");
    // Moves the fake clock and runs the work that falls due, so the toast's time passes without
    // real waiting.
    fx.main.advance(2500ms);
    DefaultLayersFixture::settle();
    EXPECT_EQ(fx.content().layerView(L::toast), nullptr);
}

TEST(UtilityShellViewDefaults, APageShowsItsCardOverTheShieldAndClosesFromItsCard) {
    DefaultLayersFixture fx;
    fx.actions().openWebView(std::string(kAccountServiceUnavailablePageURL), standardShellPageOptions());
    ASSERT_NE(fx.content().layerView(L::webOverlay), nullptr);
    // The layer is a container and the card is a child within it, so the card is searched for, not
    // cast from the layer.
    auto* overlay = fx.content().layerView(L::webOverlay)->findChild<LQBatchRename::Views::WebOverlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_NE(qobject_cast<LQBatchRename::Views::WebViewModalHitShield*>(fx.content().layerView(L::webClickShield)),
              nullptr);
    // Loading: the 130 × 130 card in the middle of the window.
    EXPECT_EQ(overlay->geometry(), QRect(385, 255, 130, 130));
    // The topmost widget may be the card or something inside it, so both are accepted.
    const QPoint centre = fx.content().rect().center();
    QWidget* top = fx.content().childAt(centre);
    EXPECT_TRUE(top == overlay || overlay->isAncestorOf(top));
    fx.screenshot("shell-default-page-loading.png");

    // The host's button beneath takes no click while the page is up.
    QTest::mouseClick(fx.content().childAt(QPoint(100, 300)), Qt::LeftButton, {}, QPoint(5, 5));
    // The click went to whatever lies on top at that point, and the count shows that it was not
    // passed on to the host's button.
    EXPECT_EQ(fx.hostClicks, 0);

    auto* close = overlay->findChild<QAbstractButton*>(QStringLiteral("utility.webOverlay.loadingCloseButton"));
    ASSERT_NE(close, nullptr);
    // The page is still loading here, so closing has to work before it has finished.
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    DefaultLayersFixture::settle();
    EXPECT_FALSE(fx.model->state().webView);
    // Both layers must go: a shield left behind would keep swallowing the host's clicks.
    EXPECT_EQ(fx.content().layerView(L::webOverlay), nullptr);
    EXPECT_EQ(fx.content().layerView(L::webClickShield), nullptr);
    // The same point as before, now reaching the host's button, which covers the left 200 pixels;
    // the count of 1 also shows that the blocked click was not delivered late.
    QTest::mouseClick(fx.content().childAt(QPoint(100, 300)), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(fx.hostClicks, 1) << "the host's content takes clicks again";
}

} // namespace
} // namespace Utility
