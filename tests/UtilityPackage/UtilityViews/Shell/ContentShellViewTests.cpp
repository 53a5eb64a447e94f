/*
 * Exercises the content shell as a stack of layers over the host's content: what lies on top, who
 * receives clicks and keys, and where each layer is placed. Tests describe the wanted state in a
 * ContentShellInputs value and pass it to the shell, which adds, removes, enables or disables
 * layers to match. The fixture supplies simple named widgets through factories and counts clicks
 * and keys that reach them, so a test can ask which widget is at a point or whether input got
 * through. The last tests cover the home layout and the dimming as drawn.
 */
#include "UtilityPackage/UtilityViews/Shell/ContentShellView.h"

#include "UtilityPackage/UtilityViews/Shell/WebOverlay.h"
#include "UtilityPackage/UtilityViews/Windows/WindowFrameMaskInstaller.h"
#include "support/QtTestApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace Utility {
namespace {

using L = ContentShellLayer;

// A card of a fixed size, optionally with a button that counts its clicks.
QWidget* card(QWidget* parent, const char* name, QSize size, int* clicks = nullptr) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setFixedSize(size);
    // The button covers the whole card, so a hit test on such a card finds "<name>.button" instead
    // of the card itself.
    if (clicks != nullptr) {
        auto* button = new QPushButton(QStringLiteral("OK"), widget);
        button->setObjectName(QString::fromUtf8(name) + QStringLiteral(".button"));
        button->setGeometry(QRect(QPoint(0, 0), size));
        QObject::connect(button, &QPushButton::clicked, [clicks] { ++*clicks; });
    }
    return widget;
}

// Only the height is fixed; the width is left to the shell's layout, which the layout test checks.
QWidget* bar(QWidget* parent, const char* name, int height) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setFixedHeight(height);
    return widget;
}

// The name and the click counter are captured as pointers and used when the shell builds the layer
// later, so both must outlive the hook. Callers pass string literals and a member of the fixture.
ContentShellLayerHook cardHook(const char* name, QSize size, int* clicks = nullptr) {
    return ContentShellLayerHook{[=](const ContentShellInputs&, QWidget* parent) { return card(parent, name, size, clicks); }, {}};
}

UtilityWebViewPresentation page(const char* url) {
    return UtilityWebViewPresentation::make(url, UtilityWebViewOptions{});
}

// A content shell in a shown 800×600 window: the host's main content is a line edit whose Return
// and a Return shortcut are counted; every overlay is a fixed-size card.
struct ShellFixture {
    int homeClicks = 0;
    int returnPressed = 0;
    int shortcutFired = 0;
    int aboutClicks = 0;
    int slidePanelBuilt = 0;
    // Set when the shell builds the main content and owned by that widget tree, so it must not be
    // deleted here or used after the view is gone.
    QLineEdit* edit = nullptr;
    // Declared last and therefore destroyed first, while the counters its callbacks write to still
    // exist.
    std::unique_ptr<ContentShellView> view;

    explicit ShellFixture(bool withWebOverlay = true) {
        LQBatchRename::Testing::qtTestApplication();
        ContentShellViewFactories factories;
        factories.titleBar = [](const UtilityShellContext&, QWidget* parent) { return bar(parent, "title", 52); };
        factories.bottomBar = [](const UtilityShellContext&, QWidget* parent) { return bar(parent, "bottom", 36); };
        factories.modal = cardHook("modal", QSize(360, 200));
        factories.about = cardHook("about", QSize(292, 194), &aboutClicks);
        factories.updatePrompt = cardHook("prompt", QSize(490, 345));
        // Without this factory a page request leaves just the click shield, which lets a test
        // check the shield on its own.
        if (withWebOverlay) {
            factories.webOverlay.make = [](const ContentShellInputs&, QWidget* parent) {
                auto* overlay = new QWidget(parent);
                overlay->setObjectName(QStringLiteral("page"));
                // Lets the page hold the keyboard focus, which a plain QWidget does not accept by
                // default.
                overlay->setFocusPolicy(Qt::StrongFocus);
                return overlay;
            };
        }
        factories.toast = cardHook("toast", QSize(160, 40));
        view = std::make_unique<ContentShellView>(
            factories,
            [this](const UtilityShellContext&, QWidget* parent) {
                ++slidePanelBuilt;
                auto* panel = new QWidget(parent);
                panel->setObjectName(QStringLiteral("slide"));
                panel->setMinimumWidth(200);
                return panel;
            },
            [this](const UtilityShellContext&, QWidget* parent) {
                auto* content = new QWidget(parent);
                content->setObjectName(QStringLiteral("main"));
                auto* layout = new QVBoxLayout(content);
                edit = new QLineEdit(content);
                auto* start = new QPushButton(QStringLiteral("Start"), content);
                start->setObjectName(QStringLiteral("start"));
                // Tall enough to lie under the window's centre, where tests expect to find this
                // button when no layer covers it.
                start->setMinimumHeight(300);
                layout->addWidget(edit);
                layout->addWidget(start);
                QObject::connect(edit, &QLineEdit::returnPressed, [this] { ++returnPressed; });
                QObject::connect(start, &QPushButton::clicked, [this] { ++homeClicks; });
                // A QShortcut listens to its whole window by default, so taking the focus away
                // from the edit would not silence it. The content has to be disabled as well.
                auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), content);
                QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutFired; });
                return content;
            });
        view->resize(800, 600);
    }

    // The inputs are set before the first show, so the window appears in the requested state. Only
    // the first call shows, activates and waits; later calls update the visible shell. Key tests
    // need this activation, since focus belongs to the active window.
    void apply(ContentShellInputs inputs) {
        view->setInputs(std::move(inputs));
        if (!view->isVisible()) {
            view->show();
            view->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        }
    }

    // childAt() returns the deepest visible child, so the answer may be a button inside a layer
    // rather than the layer. An empty string means that no child is at the point.
    QString nameAt(QPoint point) const {
        QWidget* child = view->childAt(point);
        return child == nullptr ? QString() : child->objectName();
    }

    // The click goes to the window, not to a chosen widget, so Qt finds the receiver as it would
    // for a real mouse. The view is the window itself, so its coordinates and the window's are the
    // same.
    void clickAt(QPoint point) { QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, point); }
};

ContentShellInputs inputs(UtilityShellChromeStyle chrome = UtilityShellChromeStyle::hostOwned) {
    ContentShellInputs result;
    result.chromeStyle = chrome;
    return result;
}

TEST(ContentShellViewTest, LayersStackInIndexOrderWhateverOrderTheyCameIn) {
    ShellFixture shell;
    const QPoint centre(400, 300);
    // The middle of the toast: it spans 520 to 560, so it ends 40 above the bottom edge, and half
    // its height of 40 is 20.
    const QPoint toastPoint(400, 600 - 40 - 20);

    ContentShellInputs in = inputs();
    shell.apply(in);
    EXPECT_EQ(shell.nameAt(centre), QStringLiteral("start"));

    // Requested top-down across updates, so creation order is the reverse of stacking order.
    in.webView = page("https://example.com/a");
    shell.apply(in);
    in.isUpdatePromptVisible = true;
    shell.apply(in);
    in.isAboutVisible = true;
    shell.apply(in);
    in.modal = UtilityShellModal{"m", {}, "T", std::nullopt, true};
    in.isMaskVisible = true;
    in.toastMessage = "";
    shell.apply(in);

    // The modal was requested last and the page first, yet the page is on top, so the order comes
    // from the layer index and not from creation.
    EXPECT_EQ(shell.nameAt(centre), QStringLiteral("page"));
    // An empty toast text still shows the toast, above the page.
    EXPECT_EQ(shell.nameAt(toastPoint), QStringLiteral("toast"));
    EXPECT_EQ(shell.view->layerView(L::toast)->geometry(), QRect(320, 520, 160, 40));

    // From here the layers are removed from the top down, and each removal must uncover the next
    // one: page, prompt, about panel, modal, then the host's button.
    in.webView.reset();
    shell.apply(in);
    EXPECT_EQ(shell.nameAt(centre), QStringLiteral("prompt"));
    in.isUpdatePromptVisible = false;
    shell.apply(in);
    EXPECT_EQ(shell.nameAt(centre), QStringLiteral("about.button"));
    // Centred in the window: (800 - 292) / 2 = 254 and (600 - 194) / 2 = 203.
    EXPECT_EQ(shell.view->layerView(L::about)->geometry(), QRect(254, 203, 292, 194));
    in.isAboutVisible = false;
    shell.apply(in);
    EXPECT_EQ(shell.nameAt(centre), QStringLiteral("modal"));
    // The centred modal of 360 × 200 starts at (220, 200), so this point lies outside it and must
    // hit the dimming layer instead of the content.
    EXPECT_EQ(shell.nameAt(QPoint(10, 10)), QString::fromUtf8(ContentShellDimmingLayer::objectNameText));
    in.modal.reset();
    in.isMaskVisible = false;
    in.toastMessage.reset();
    shell.apply(in);
    EXPECT_EQ(shell.nameAt(centre), QStringLiteral("start"));
    // A layer that is no longer requested is gone from the lookup, not merely hidden.
    EXPECT_EQ(shell.view->layerView(L::toast), nullptr);
    EXPECT_EQ(shell.view->layerView(L::dimming), nullptr);
}

TEST(ContentShellViewTest, HitShieldAndDimmingLayerSwallowClicks) {
    // Without an overlay of its own the page leaves only the shield: nothing below may take a click.
    ShellFixture shell(/*withWebOverlay=*/false);
    ContentShellInputs in = inputs();
    in.isAboutVisible = true;
    shell.apply(in);
    // First shows that the about card does take a click here, so the unchanged count further down
    // means the shield stopped it.
    shell.clickAt(QPoint(400, 300));
    EXPECT_EQ(shell.aboutClicks, 1) << "the about panel takes clicks while it is on top";

    in.webView = page("https://example.com/a");
    shell.apply(in);
    EXPECT_EQ(shell.nameAt(QPoint(400, 300)), QString::fromUtf8(LQBatchRename::Views::WebViewModalHitShield::objectNameText));
    shell.clickAt(QPoint(400, 300));
    // This point lies beside the about card, which starts at x = 254, so the shield must protect
    // the host's content as well as the card.
    shell.clickAt(QPoint(50, 100));
    EXPECT_EQ(shell.aboutClicks, 1);
    EXPECT_EQ(shell.homeClicks, 0);

    in = inputs();
    shell.apply(in);
    // The button is nested inside the content, so its point is taken through global coordinates
    // into those of the view.
    const QPoint onStart = shell.view->mapFromGlobal(shell.view->findChild<QPushButton*>(QStringLiteral("start"))->mapToGlobal(QPoint(20, 20)));
    shell.clickAt(onStart);
    EXPECT_EQ(shell.homeClicks, 1) << "the host's content takes clicks with no overlay";
    in.isMaskVisible = true;
    shell.apply(in);
    // The same point worked one click earlier; the mask is the sole difference, so the count must
    // stay at 1.
    shell.clickAt(onStart);
    EXPECT_EQ(shell.homeClicks, 1);
}

TEST(ContentShellViewTest, KeysCannotReachTheContentBeneathACoveringLayer) {
    ShellFixture shell;
    ContentShellInputs in = inputs();
    shell.apply(in);
    shell.edit->setFocus();
    QTest::keyClick(shell.view->windowHandle(), Qt::Key_Return);
    // Return may be taken by the shortcut or by the edit. Counting both together checks that it
    // arrived exactly once without depending on which of them took it.
    ASSERT_EQ(shell.returnPressed + shell.shortcutFired, 1) << "Return reaches the host's content with no overlay";

    struct Case {
        const char* name;
        std::function<void(ContentShellInputs&)> request;
        L owner;
    };
    // Each row requests a single covering layer and names the layer that must then own the
    // keyboard focus. For the bare mask that is the dimming layer itself.
    const Case cases[] = {
        {"modal", [](ContentShellInputs& i) { i.modal = UtilityShellModal{"m", {}, "T", std::nullopt, true}; }, L::modal},
        {"mask", [](ContentShellInputs& i) { i.isMaskVisible = true; }, L::dimming},
        {"about", [](ContentShellInputs& i) { i.isAboutVisible = true; }, L::about},
        {"page", [](ContentShellInputs& i) { i.webView = page("https://example.com/a"); }, L::webOverlay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentShellInputs covered = inputs();
        c.request(covered);
        shell.apply(covered);
        QWidget* owner = shell.view->layerView(c.owner);
        ASSERT_NE(owner, nullptr);
        QWidget* focused = QApplication::focusWidget();
        // The focus may sit on the layer or on a widget inside it; both keep keys away from the
        // content beneath.
        EXPECT_TRUE(focused == owner || owner->isAncestorOf(focused));
        // Moving the focus is not enough, because the Return shortcut of the content would still
        // react while the content is enabled.
        EXPECT_FALSE(shell.view->homeView()->isEnabled());
        // The counters keep growing over the whole test, so each case compares with its own
        // starting value.
        const int before = shell.returnPressed + shell.shortcutFired;
        QTest::keyClick(shell.view->windowHandle(), Qt::Key_Return);
        // The keypad's Enter is a different key from Return, so it is tried separately.
        QTest::keyClick(shell.view->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
        // Tab could move the focus out of the layer into the content, so Return is pressed once
        // more after it.
        QTest::keyClick(shell.view->windowHandle(), Qt::Key_Tab);
        QTest::keyClick(shell.view->windowHandle(), Qt::Key_Return);
        EXPECT_EQ(shell.returnPressed + shell.shortcutFired, before);

        // Uncovering between the cases shows that the content is enabled again, and gives the next
        // case a clean start.
        shell.apply(inputs());
        EXPECT_TRUE(shell.view->homeView()->isEnabled());
    }

    // A page over the about panel shuts the panel off too; a toast stays usable.
    in.isAboutVisible = true;
    in.webView = page("https://example.com/a");
    in.toastMessage = "saved";
    shell.apply(in);
    // Being visible is not enough to stay enabled: the about panel is still requested, but the
    // page above it now owns the input.
    EXPECT_FALSE(shell.view->layerView(L::about)->isEnabled());
    EXPECT_TRUE(shell.view->layerView(L::webOverlay)->isEnabled());
    EXPECT_TRUE(shell.view->layerView(L::toast)->isEnabled());
}

TEST(ContentShellViewTest, EscapeClosesTheAboutPanelAndNoOtherLayer) {
    ShellFixture shell;
    int dismissed = 0;
    ContentShellInputs in = inputs();
    // The callback only counts. The inputs stay as they are, so the panel is not closed by the
    // shell itself.
    in.dismissAbout = [&dismissed] { ++dismissed; };
    in.modal = UtilityShellModal{"m", {}, "T", std::nullopt, true};
    shell.apply(in);
    // Pressed while the modal is shown without the about panel, so a handler that ignored which
    // layer is present would be caught here.
    QTest::keyClick(shell.view->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 0) << "Escape over a modal is not the about panel's";

    in.modal.reset();
    in.isAboutVisible = true;
    shell.apply(in);
    QTest::keyClick(shell.view->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
}

TEST(ContentShellViewTest, FrameMaskFollowsTheMaskOnlyForTheHostsChrome) {
    ShellFixture shell;
    struct Case {
        UtilityShellChromeStyle chrome;
        bool mask;
        bool visible;
    };
    // The rows show that both conditions are needed: a mask under fixed chrome stays invisible,
    // and so does the host's chrome without a mask.
    for (const Case c : {Case{UtilityShellChromeStyle::fixed, true, false}, Case{UtilityShellChromeStyle::hostOwned, false, false},
                         Case{UtilityShellChromeStyle::hostOwned, true, true}}) {
        ContentShellInputs in = inputs(c.chrome);
        in.isMaskVisible = c.mask;
        shell.apply(in);
        // The source exists in the cases without a visible mask too, so its visibility is a state
        // of the object and not its presence.
        ASSERT_NE(shell.view->frameMaskSource(), nullptr);
        EXPECT_EQ(shell.view->frameMaskSource()->isMaskVisible(), c.visible);
        EXPECT_DOUBLE_EQ(shell.view->frameMaskSource()->maskOpacity(), 0.35);
        // The source takes no room in the layout; it only carries the mask's state.
        EXPECT_EQ(shell.view->frameMaskSource()->size(), QSize(0, 0));
    }
}

TEST(ContentShellViewTest, WebBindingKeepsThePageItWasBuiltWithOnceTheRootDropsIt) {
    ShellFixture shell;
    std::optional<UtilityWebViewPresentation> stored;
    ContentShellInputs in = inputs();
    in.webView = page("https://example.com/a");
    // Plays the part of the root's storage: a write through the binding lands here and does not
    // reach the shell until the test applies it.
    in.setWebView = [&](std::optional<UtilityWebViewPresentation> value) { stored = std::move(value); };
    shell.apply(in);
    const ContentShellWebViewBinding binding = shell.view->webViewBinding(*in.webView);

    UtilityWebViewPresentation loaded = *in.webView;
    loaded.isPageLoaded = true;
    // Writing goes out through setWebView, so the stored value changes while the shell still has
    // the old page.
    binding.set(loaded);
    EXPECT_EQ(stored, loaded);

    in.webView = loaded;
    shell.apply(in);
    // The binding was made before the page was loaded, so reading true shows that it follows the
    // current inputs and not a copy from its creation.
    EXPECT_TRUE(binding.get().isPageLoaded);

    const UtilityWebViewPresentation builtWith = *in.webView;
    in.webView.reset();
    shell.apply(in);
    // Once the root has no page, reading falls back to the last one shown. That is the loaded
    // version, not the one the binding was first made with.
    EXPECT_EQ(binding.get(), builtWith) << "the last page shown, loaded";
    EXPECT_EQ(binding.get().url, "https://example.com/a");
    EXPECT_EQ(shell.view->layerView(L::webOverlay), nullptr);
    // The shield belongs to the page and must go with it, or it would keep swallowing clicks.
    EXPECT_EQ(shell.view->layerView(L::webClickShield), nullptr);
}

TEST(HomeShellViewTest, LayoutPlacesBarsAndHostViewsByChromeStyle) {
    ShellFixture fixed;
    fixed.apply(inputs(UtilityShellChromeStyle::fixed));
    HomeShellView* home = fixed.view->homeView();
    EXPECT_EQ(home->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(home->titleBar()->geometry(), QRect(0, 0, 800, 52));
    EXPECT_EQ(home->slidePanel()->geometry().topLeft(), QPoint(0, 52));
    // right() is one less than the real edge, so this says that the panel and the main content
    // touch without a gap or an overlap.
    EXPECT_EQ(home->slidePanel()->geometry().right() + 1, home->mainContent()->geometry().left());
    // The panel's width is read back rather than fixed here, and the content takes the rest of the
    // 800. In height the bars leave 600 - 52 - 36 = 512.
    EXPECT_EQ(home->mainContent()->geometry(), QRect(home->slidePanel()->width(), 52, 800 - home->slidePanel()->width(), 512));
    EXPECT_EQ(home->bottomBar()->geometry(), QRect(0, 564, 800, 36));

    ShellFixture hostOwned;
    hostOwned.apply(inputs(UtilityShellChromeStyle::hostOwned));
    home = hostOwned.view->homeView();
    // With the host's own chrome the slide panel's factory is not even called, rather than called
    // and its widget hidden.
    EXPECT_EQ(hostOwned.slidePanelBuilt, 0);
    EXPECT_EQ(home->titleBar(), nullptr);
    EXPECT_EQ(home->bottomBar(), nullptr);
    EXPECT_EQ(home->mainContent()->geometry(), QRect(0, 0, 800, 600));
    home->setSafeAreaInsets(QMargins(0, 28, 0, 0));
    // The inset of 28 moves the content down and is taken from its height: 600 - 28 = 572.
    EXPECT_EQ(home->mainContent()->geometry(), QRect(0, 28, 800, 572));
}

TEST(ContentShellViewTest, ScreenshotShowsTheDimmedContentUnderACentredCard) {
    ShellFixture shell;
    ContentShellInputs in = inputs(UtilityShellChromeStyle::fixed);
    in.isMaskVisible = true;
    in.isAboutVisible = true;
    in.toastMessage = "已保存";
    shell.apply(in);
    const QImage image = shell.view->grab().toImage();
    // grab() returns device pixels, so on a display with a ratio of 2 the image is 1600 × 1200.
    ASSERT_EQ(image.size(), QSize(800, 600) * image.devicePixelRatio());
    EXPECT_TRUE(image.save(LQBatchRename::Testing::screenshotPath(QStringLiteral("content-shell-dimmed.png"))));

    // The same chrome without mask, panel and toast, so the dimming is what differs at the
    // compared point.
    ContentShellInputs plain = inputs(UtilityShellChromeStyle::fixed);
    shell.apply(plain);
    const QImage undimmed = shell.view->grab().toImage();
    // Beside the card the dimming layer darkens what the window showed without it.
    const QPoint corner(5, 300);
    // pixel() counts device pixels: with a ratio of 2 this point is about (2, 150) in the window,
    // which is still left of the card starting at 254.
    EXPECT_LT(qGray(image.pixel(corner)), qGray(undimmed.pixel(corner)));
}

} // namespace
} // namespace Utility
