// The application's main window under the desktop's appearance, as the program starts it: a dark
// scheme from the settings portal (a stand-in on a private session bus) darkens the workbench.

#include "EndToEndApplication.h"

#include "App/Composition/Program/LQBatchRenameDesktopStart.h"
#include "DesignSystem/Views/PrivateSessionBus.h"
#include "support/QtTestApplication.h"
#include "support/RequiredEnvironment.h"
#include "support/StandInSettingsPortal.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace LQBatchRename {
namespace {

// The mean lightness of the window's picture, 0 (black) to 255 (white).
int meanLightness(QWidget& window) {
    const QImage image = window.grab().toImage();
    // Only every fourth pixel in each direction is read, about one in sixteen, which is enough for
    // a mean and keeps repeated polling cheap.
    long long sum = 0;
    long long count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += image.pixelColor(x, y).lightness();
            ++count;
        }
    }
    // An empty picture never enters the loops; counting it as white avoids dividing by zero and
    // keeps it from passing for a dark window.
    return count == 0 ? 255 : static_cast<int>(sum / count);
}

// The lightness of the window's top and bottom rows (its two bars), the lighter of the two.
int barsLightness(QWidget& window) {
    const QImage image = window.grab().toImage();
    const int x = image.width() / 3;
    // Both samples lie four pixels inside the edge. With bars at 40 and 200 the result is 200, so
    // a limit of "below 110" holds only once both are dark.
    return std::max(image.pixelColor(x, 4).lightness(), image.pixelColor(x, image.height() - 4).lightness());
}

// Polls `done` for up to 20 seconds and returns false on timeout. The waits run the event loop,
// without which neither bus messages nor repaints would be handled.
bool processEventsUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QTest::qWait(20);
    }
    return true;
}

TEST(DarkDesktop, TheMainWindowFollowsTheDesktopsSchemeBothWays) {
    Testing::qtTestApplication();
    LQ_REQUIRE_TOOL("dbus-daemon");
    DesignTesting::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << bus.failure();
    const QString address = QString::fromStdString(bus.address());
    {
        // Two separately named connections to one bus let the portal and the program talk as
        // distinct peers within this process.
        QDBusConnection portalConnection = QDBusConnection::connectToBus(address, QStringLiteral("e2e-portal"));
        QDBusConnection clientConnection = QDBusConnection::connectToBus(address, QStringLiteral("e2e-client"));
        ASSERT_TRUE(portalConnection.isConnected() && clientConnection.isConnected());
        Testing::StandInSettingsPortal portal(
            portalConnection, {{Testing::StandInSettingsPortal::appearance, {{QStringLiteral("color-scheme"), 1u}}}});
        // The portal must be serving before the start object below is built on the client
        // connection.
        ASSERT_TRUE(portal.serve());

        LQBatchRenameDesktopStart start(Testing::qtTestApplication(), clientConnection);
        Testing::EndToEndApplication application;
        QWidget& window = application.window();
        // The limits, 110 here and 180 below, lie apart so that a half-changed window, say at 140,
        // meets neither.
        EXPECT_TRUE(processEventsUntil([&] { return meanLightness(window) < 110 && barsLightness(window) < 110; }))
            << "mean lightness " << meanLightness(window) << ", bars " << barsLightness(window);
        EXPECT_TRUE(window.grab().save(Testing::screenshotPath(QStringLiteral("main-window-dark-desktop.png"))));

        // The same window stays open, so this covers a live change and not just the scheme read at
        // startup.
        ASSERT_TRUE(portal.change(Testing::StandInSettingsPortal::appearance, QStringLiteral("color-scheme"), 0u));
        EXPECT_TRUE(processEventsUntil([&] { return meanLightness(window) > 180 && barsLightness(window) > 180; }))
            << "mean lightness " << meanLightness(window) << ", bars " << barsLightness(window);
    }
    // The names are released only after the block has destroyed everything using the connections,
    // and while the bus still runs.
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-client"));
}

} // namespace
} // namespace LQBatchRename
