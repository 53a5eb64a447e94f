/*
 * Tests how the application menu becomes actions on the home window, without a menu bar.
 * Installing goes through the controller to the presenter, which asks for the window through a
 * callback and attaches one named action per command, or nothing while the window is missing.
 * Triggering an action either runs an entry of the action table, recorded here by name, or acts on
 * the window itself. The menu may be installed again, even from inside a running item, and the old
 * actions must then be replaced. A context menu on the window offers the same commands.
 */
#include "UtilityPackage/UtilityViews/Windows/QtApplicationMenuPresenter.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QCoreApplication>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

// Lets the controller be built without opening real pages: a direct open reports success, while an
// asynchronous one drops its callback, so code waiting for that answer would never hear back.
class NoBrowser final : public UtilityBrowser {
public:
    bool open(const std::string&, std::string_view) override { return true; }
    void openAsync(const std::string&, std::string_view, std::function<void(bool)>) override {}
};

// A home window that may not exist yet, the presenter, and the controller over an action table
// that records what ran.
struct MenuFixture {
    QApplication& application = LQBatchRename::Testing::qtTestApplication();
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor main{clock};
    std::unique_ptr<QWidget> window;
    // The callback reads the member each time it runs, so a window created after the presenter is
    // still found. It captures this, so the fixture must not be copied or moved.
    std::shared_ptr<QtApplicationMenuPresenter> presenter =
        std::make_shared<QtApplicationMenuPresenter>([this] { return window.get(); });
    std::shared_ptr<ApplicationMenuController> controller =
        std::make_shared<ApplicationMenuController>(main, presenter, std::make_shared<NoBrowser>());
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    std::vector<std::string> ran;

    // The two need each other: the controller takes the presenter when built, so the presenter can
    // be given the controller only afterwards.
    MenuFixture() { presenter->setController(controller); }

    UtilityShellActions actions() {
        return UtilityShellActions{
            .openAbout = [this] { ran.push_back("openAbout"); },
            .openUpdatePrompt = [this] { ran.push_back("openUpdatePrompt"); },
            .openFeedback = [this] { ran.push_back("openFeedback"); },
            .openContact = [this] { ran.push_back("openContact"); },
            .exitApplication = [this] { ran.push_back("exitApplication"); },
        };
    }
    // Null without a window and also for an unknown name; callers that chain onto the result rely
    // on the item being installed.
    QAction* action(const char* name) const {
        return window ? window->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    }
    std::vector<QAction*> allOurs() const {
        std::vector<QAction*> ours;
        for (QAction* a : window->actions()) {
            if (a->objectName().startsWith(QLatin1String(QtApplicationMenuPresenter::objectNamePrefix))) ours.push_back(a);
        }
        return ours;
    }
};

TEST(QtApplicationMenuPresenter, TheMenuWaitsForTheHomeWindowAndBecomesItsActionsWithoutAMenuBar) {
    MenuFixture fx;
    fx.controller->install(fx.configuration, fx.actions());
    EXPECT_TRUE(fx.presenter->installedActions().isEmpty()) << "no window yet";

    fx.window = std::make_unique<QWidget>();
    fx.controller->install(fx.configuration, fx.actions());
    // One action per kind of item ("问题反馈" sits in two menus), separators left out.
    EXPECT_EQ(fx.allOurs().size(), 9u);
    EXPECT_TRUE(fx.window->findChildren<QMenuBar*>().isEmpty());

    QAction* about = fx.action("utility.menu.openAbout");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text().toStdString(), "关于" + fx.configuration.appIdentity.displayName);
    EXPECT_EQ(fx.action("utility.menu.performMiniaturize")->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_EQ(fx.action("utility.menu.exitApplication")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    about->trigger();
    // The item and its table entry differ in name: checkForUpdates ends in openUpdatePrompt.
    // trigger() runs the handler before it returns, so the record can be read at once.
    fx.action("utility.menu.checkForUpdates")->trigger();
    fx.action("utility.menu.exitApplication")->trigger();
    EXPECT_EQ(fx.ran, (std::vector<std::string>{"openAbout", "openUpdatePrompt", "exitApplication"}));
}

// Ctrl+Q already quits through the quit sources' application-wide shortcut: the menu's quit item
// keeps its action but not the key, so the key never means two things.
TEST(QtApplicationMenuPresenter, AShortcutHeldElsewhereIsLeftOffTheItem) {
    MenuFixture fx;
    fx.window = std::make_unique<QWidget>();
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), fx.window.get());
    quit->setContext(Qt::ApplicationShortcut);
    fx.controller->install(fx.configuration, fx.actions());
    EXPECT_TRUE(fx.action("utility.menu.exitApplication")->shortcut().isEmpty());
    // Ctrl+M stays, so a clash costs the one item its key and not the whole menu.
    EXPECT_EQ(fx.action("utility.menu.performMiniaturize")->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
}

TEST(QtApplicationMenuPresenter, ReinstallingReplacesTheItemsEvenFromInsideOne) {
    MenuFixture fx;
    fx.window = std::make_unique<QWidget>();
    // A local that the lambda below captures by reference: the inner install passes on the same
    // table, including that very lambda, so the new item behaves as the first did.
    UtilityShellActions actions = fx.actions();
    // "关于" opens the home window, which installs the menu again while the item still runs.
    actions.openAbout = [&] {
        fx.ran.push_back("openAbout");
        fx.controller->install(fx.configuration, actions);
    };
    fx.controller->install(fx.configuration, actions);
    const QPointer<QAction> first = fx.action("utility.menu.openAbout");
    first->trigger();
    // deleteLater() takes effect only when its event is delivered, and no event loop runs here.
    // Deleting the action outright would destroy it while its own triggered signal is still being
    // sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(fx.allOurs().size(), 9u);
    EXPECT_EQ(fx.action("utility.menu.performMiniaturize")->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")))
        << "the old items' keys do not count as taken";
    EXPECT_EQ(fx.ran, (std::vector<std::string>{"openAbout"}));
}

TEST(QtApplicationMenuPresenter, WindowItemsActOnTheHomeWindow) {
    MenuFixture fx;
    fx.window = std::make_unique<QWidget>();
    fx.window->show();
    fx.controller->install(fx.configuration, fx.actions());
    fx.action("utility.menu.performZoom")->trigger();
    EXPECT_TRUE(fx.window->windowState() & Qt::WindowMaximized);
    // The same item works both ways: it maximises a normal window and restores a maximised one.
    fx.action("utility.menu.performZoom")->trigger();
    EXPECT_FALSE(fx.window->windowState() & Qt::WindowMaximized);
    fx.action("utility.menu.performMiniaturize")->trigger();
    EXPECT_TRUE(fx.window->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(fx.ran.empty()) << "window items never reach the action table";
}

// Without a menu bar the commands are reached through the window's context menu: a right click
// anywhere in the window that nothing inside claims opens it, and choosing an item runs it.
TEST(QtApplicationMenuPresenter, TheWindowsContextMenuReachesEveryCommand) {
    MenuFixture fx;
    fx.window = std::make_unique<QWidget>();
    auto* inside = new QLabel(QStringLiteral("内容"), fx.window.get());
    fx.window->resize(400, 300);
    fx.window->show();
    fx.controller->install(fx.configuration, fx.actions());

    // Sent to the label and not to the window: the label does not handle it, so Qt passes it up to
    // the parent, as with a real click on the content.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), inside->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(inside, &rightClick);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "a right click opens the window's menu";

    std::vector<std::string> titles;
    for (QAction* action : menu->actions()) titles.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    const std::string about = "关于" + fx.configuration.appIdentity.displayName;
    // Fourteen entries with five separators leave nine commands, matching the nine actions counted
    // on the window.
    EXPECT_EQ(titles, (std::vector<std::string>{about, "---", "检查更新", "问题反馈", "---", "退出", "---", "最小化", "最大化", "---",
                                                "显示所有窗口", "---", "帮助中心", "联系我们"}));

    // Captures menu by reference, so the same helper works on the menu opened later. It clicks the
    // item's place instead of triggering it, which takes the popup's own mouse handling along, and
    // stops there because the click closes the menu.
    const auto choose = [&](const char* title) {
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(title)) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "no item " << title;
    };
    choose("问题反馈");
    EXPECT_EQ(fx.ran, (std::vector<std::string>{"openFeedback"}));
    QApplication::sendEvent(inside, &rightClick);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    choose("联系我们");
    EXPECT_EQ(fx.ran, (std::vector<std::string>{"openFeedback", "openContact"}));
}

} // namespace
} // namespace Utility
