// A dropdown's open menu on a real X server (Xvfb): a click outside the menu closes it and also
// acts where it lands, whether the platform replays the press under a closed popup or not.
//
// A Qt program runs on one platform, so the case runs in a child: this program again, on the xcb
// platform inside the session, with LQ_DROPDOWN_DESKTOP_CHILD set. Only then is the child's test
// (DropdownDesktopChild.*) registered. Its clicks go in through the platform windows, as the X
// server delivers them: the press to the menu's window (the menu holds the pointer grab), the
// release to the window under the pointer once the menu has gone.

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "UtilityPackage/UtilityViews/Tray/DesktopSession.h"
#include "support/FakeClock.h"
#include "support/QtTestApplication.h"
#include "support/RequiredEnvironment.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;

constexpr const char* childVariable = "LQ_DROPDOWN_DESKTOP_CHILD";

// --- The parent: a desktop session, the child run inside it. ---

TEST(DropdownOnADesktopSession, AClickOutsideTheOpenMenuClosesItAndActsWhereItLands) {
    LQ_REQUIRE_TOOL("Xvfb");
    LQ_REQUIRE_TOOL("dbus-daemon");
    LQ_REQUIRE_TOOL("xdotool");
    TrayHostTesting::DesktopSession session = TrayHostTesting::DesktopSession::start();
    ASSERT_TRUE(session.failure.empty()) << session.failure;
    const std::vector<std::string> environment = TrayHostTesting::environmentWith({
        {childVariable, "1"},
        {"QT_QPA_PLATFORM", "xcb"},
        {"DISPLAY", session.display},
        {"DBUS_SESSION_BUS_ADDRESS", session.busAddress},
        {"WAYLAND_DISPLAY", ""},
    });
    const TrayHostTesting::ChildRun run = TrayHostTesting::runChild(
        {"/proc/self/exe", "--gtest_filter=DropdownDesktopChild.*", "--gtest_color=no"}, environment, 120s);
    ASSERT_TRUE(run.exitStatus) << "the child did not end in time:\n" << run.output;
    EXPECT_EQ(*run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

// --- The child. ---

class ClickOutsideTheMenuChild final : public ::testing::Test {
public:
    void TestBody() override {
        Testing::qtTestApplication();
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
        Fakes::FakeClock clock;
        QWidget window;
        window.setGeometry(100, 100, 520, 200);
        const FormalWorkbenchDropdownContent content{{QStringLiteral("苹果"), QStringLiteral("梨")}, 0,
                                                     QStringLiteral("苹果")};
        auto* first = new FormalWorkbenchDropdown(clock, &window);
        auto* second = new FormalWorkbenchDropdown(clock, &window);
        for (auto* dropdown : {first, second}) {
            dropdown->setContent(content);
            dropdown->resize(dropdown->sizeHint());
        }
        first->move(20, 20);
        second->move(300, 20);
        int tabClicks = 0;
        auto* tab = new FormalWorkbenchTabButton(QStringLiteral("插入"), false, Qt::blue, Qt::black,
                                                 [&tabClicks] { ++tabClicks; }, &window);
        tab->resize(tab->sizeHint());
        tab->move(20, 140);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // Opens `first`'s menu and clicks at `target`'s centre: the press on the menu's window,
        // the release on the main window `heldMs` later (0: a tap, the release right behind the
        // press, before the event loop runs).
        const auto clickOutsideTheMenu = [&](QWidget* target, int heldMs) {
            first->togglePanel();
            QWidget* panel = first->menuPanel();
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
            const QPoint global = target->mapToGlobal(target->rect().center());
            QTest::mousePress(panel->windowHandle(), Qt::LeftButton, {}, panel->windowHandle()->mapFromGlobal(global));
            if (heldMs > 0) QTest::qWait(heldMs);
            EXPECT_FALSE(first->isMenuOpen()) << "the click closed the menu";
            QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, window.windowHandle()->mapFromGlobal(global));
            QTest::qWait(50);
        };

        // A tap from the X server itself: the press and the release reach the program together, as
        // a touchpad tap or a quick click does, and are read in one pass before anything posted.
        const auto tapOutsideTheMenu = [&](QWidget* target) {
            first->togglePanel();
            QWidget* panel = first->menuPanel();
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
            const QPoint global = target->mapToGlobal(target->rect().center());
            const std::string command = "xdotool mousemove " + std::to_string(global.x()) + " " +
                                        std::to_string(global.y()) + " click 1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            QTest::qWait(300);
            EXPECT_FALSE(first->isMenuOpen()) << "the tap closed the menu";
        };
        const int clicksBeforeTap = tabClicks;
        tapOutsideTheMenu(tab);
        EXPECT_EQ(tabClicks, clicksBeforeTap + 1) << "the tap on the tab chose it";
        QTest::qWait(50);

        for (const int heldMs : {50, 0}) {
            SCOPED_TRACE(heldMs);
            clickOutsideTheMenu(second, heldMs);
            EXPECT_TRUE(second->isMenuOpen()) << "the click on the other dropdown opened its menu";
            second->closePanel();
            QTest::qWait(50);

            const int clicksBefore = tabClicks;
            clickOutsideTheMenu(tab, heldMs);
            EXPECT_EQ(tabClicks, clicksBefore + 1) << "the click on the tab chose it";
        }
    }
};

const bool childRegistered = [] {
    if (std::getenv(childVariable) == nullptr) return false;
    ::testing::RegisterTest("DropdownDesktopChild", "ClickOutsideTheMenu", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new ClickOutsideTheMenuChild; });
    return true;
}();

} // namespace
} // namespace LQBatchRename
