#include "UtilityPackage/UtilityViews/Windows/QtApplicationMenuPresenter.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QAction>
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
    std::shared_ptr<QtApplicationMenuPresenter> presenter =
        std::make_shared<QtApplicationMenuPresenter>([this] { return window.get(); });
    std::shared_ptr<ApplicationMenuController> controller =
        std::make_shared<ApplicationMenuController>(main, presenter, std::make_shared<NoBrowser>());
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    std::vector<std::string> ran;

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
    EXPECT_EQ(fx.action("utility.menu.performMiniaturize")->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
}

TEST(QtApplicationMenuPresenter, ReinstallingReplacesTheItemsEvenFromInsideOne) {
    MenuFixture fx;
    fx.window = std::make_unique<QWidget>();
    UtilityShellActions actions = fx.actions();
    // "关于" opens the home window, which installs the menu again while the item still runs.
    actions.openAbout = [&] {
        fx.ran.push_back("openAbout");
        fx.controller->install(fx.configuration, actions);
    };
    fx.controller->install(fx.configuration, actions);
    const QPointer<QAction> first = fx.action("utility.menu.openAbout");
    first->trigger();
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
    fx.action("utility.menu.performZoom")->trigger();
    EXPECT_FALSE(fx.window->windowState() & Qt::WindowMaximized);
    fx.action("utility.menu.performMiniaturize")->trigger();
    EXPECT_TRUE(fx.window->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(fx.ran.empty()) << "window items never reach the action table";
}

} // namespace
} // namespace Utility
