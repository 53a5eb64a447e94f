// The manager driven through the service graph's own hooks: what the menu's entries reach while
// the window layer lives, and after it is gone.

#include "UtilityPackage/Utility/Tray/TrayManager.h"

#include "TrayFakes.h"
#include "UtilityPackage/Utility/ServiceGraph/ServiceGraphTestSupport.h"

#include <gtest/gtest.h>

namespace Utility {
namespace {

using TestSupport::GraphFixture;
using Lines = std::vector<std::string>;

// Wires a TrayManager to the hooks of an already built graph. The graph has to be built first
// because its hooks are read while the manager is made. The manager posts to the fixture's own
// main executor, so queued work stays put until a test runs it, and the fixture must outlive this
// object.
struct GraphTray {
    explicit GraphTray(GraphFixture& graph) {
        graph.build();
        // The message comes before the contact request, so one pick exercises both a direct hook
        // and a posted command.
        UtilityTrayMenuItem contact{"联系客服", [](const UtilityTrayMenuItemContext& context) {
                                        context.showMessage("请稍候");
                                        context.openContact();
                                    }};
        tray = TrayManager::make(graph.configuration, UtilityTrayPresentation::systemMenu({contact}),
                                 graph.tray->hooks, TrayManager::Services{statusBar, application, browser, &graph.main});
        tray->setup();
        // Setup may record events of its own; dropping them leaves each test with only what it
        // caused.
        events.take();
    }

    // Declared ahead of the fakes because members are initialised in declaration order and each
    // fake is constructed with it.
    TrayTesting::Events events;
    std::shared_ptr<TrayTesting::FakeStatusBar> statusBar = std::make_shared<TrayTesting::FakeStatusBar>(events);
    std::shared_ptr<TrayTesting::FakeActivation> application = std::make_shared<TrayTesting::FakeActivation>(events);
    std::shared_ptr<TrayTesting::FakeBrowser> browser = std::make_shared<TrayTesting::FakeBrowser>(events);
    std::shared_ptr<TrayManager> tray;
};

TEST(TrayThroughTheServiceGraph, QuitOpensTheHomeWindowThenPostsTheExitCommand) {
    GraphFixture fx;
    GraphTray gt(fx);
    ASSERT_TRUE(gt.statusBar->item->pick("退出"));
    EXPECT_EQ(fx.log.take(), (Lines{"windowManager.openHome"}));
    // The home window opens during the pick itself, while the exit command is still queued on the
    // main executor.
    EXPECT_TRUE(fx.commands.empty());
    fx.main.runAll();
    EXPECT_EQ(fx.commands, (Lines{"utility.exitApplicationCommand"}));

    ASSERT_TRUE(gt.statusBar->item->pick("联系客服"));
    ASSERT_EQ(fx.msgBox->alerts.size(), 1u);
    EXPECT_EQ(fx.msgBox->alerts[0].title, fx.configuration.appIdentity.displayName);
    EXPECT_EQ(fx.msgBox->alerts[0].message, "请稍候");
    fx.main.runAll();
    // The command list is never cleared, so the exit command from the first half is still at its
    // front.
    EXPECT_EQ(fx.commands, (Lines{"utility.exitApplicationCommand", "utility.openContactCommand"}));
}

TEST(TrayThroughTheServiceGraph, AfterTheWindowLayerIsGoneTheEntriesOnlyPostTheirCommands) {
    GraphFixture fx;
    GraphTray gt(fx);
    // The graph and the fixture's window manager are both released, and the log is then emptied so
    // that nothing written during teardown counts as a window call.
    fx.graph.reset();
    fx.windowManager.reset();
    fx.log.take();

    ASSERT_TRUE(gt.statusBar->item->pick("打开主窗口"));
    gt.statusBar->item->click(UtilityStatusItemClick::primary);
    ASSERT_TRUE(gt.statusBar->item->pick("退出"));
    ASSERT_TRUE(gt.statusBar->item->pick("联系客服"));
    fx.main.runAll();
    EXPECT_EQ(fx.log.take(), Lines{}) << "no window is touched";
    // Four interactions give two activations and, below, two commands.
    EXPECT_EQ(gt.events.take(), (Lines{"activate", "activate"}));
    EXPECT_EQ(fx.commands, (Lines{"utility.exitApplicationCommand", "utility.openContactCommand"}));
    // The message box still answers without the window layer.
    EXPECT_EQ(fx.msgBox->alerts.size(), 1u);
}

} // namespace
} // namespace Utility
