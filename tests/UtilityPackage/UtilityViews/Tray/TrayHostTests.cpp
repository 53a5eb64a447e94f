// The status icon on a real desktop session: Xvfb with a private session bus. Where a status
// notifier host is registered on the bus (here a stand-in watcher the test registers), the tray is
// available, the icon registers with the host and answers its clicks; without one the tray is not
// available and the icon never counts as visible.
//
// A Qt program makes one application object on one platform, and the tray's availability is
// decided once per process, so each session runs in a child: this program again, on the xcb
// platform inside the session, with LQ_TRAY_HOST_CHILD naming the case. Only then are the child's
// tests (TrayHostChild.*) registered.

#include "DesktopSession.h"
#include "TrayViewTestSupport.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtTrayPanelContent.h"
#include "support/RequiredEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMutex>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace LQBatchRename::Views {
namespace {

using namespace TrayViewTesting;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* childVariable = "LQ_TRAY_HOST_CHILD";
constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* itemPath = "/StatusNotifierItem";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

// --- The parent: one desktop session per case, the child run inside it. ---

struct HostCase {
    const char* name;
    const char* childCase; // the child's LQ_TRAY_HOST_CHILD
    bool sessionBus;       // false: the child's bus address leads nowhere
};
void PrintTo(const HostCase& row, std::ostream* out) { *out << row.name; }

class TrayUnderADesktopSession : public ::testing::TestWithParam<HostCase> {};

TEST_P(TrayUnderADesktopSession, RunsTheCaseOnTheXcbPlatform) {
    LQ_REQUIRE_TOOL("Xvfb");
    LQ_REQUIRE_TOOL("dbus-daemon");
    const HostCase& row = GetParam();
    TrayHostTesting::DesktopSession session = TrayHostTesting::DesktopSession::start();
    ASSERT_TRUE(session.failure.empty()) << session.failure;

    const std::vector<std::string> environment = TrayHostTesting::environmentWith({
        {childVariable, row.childCase},
        {"QT_QPA_PLATFORM", "xcb"},
        {"DISPLAY", session.display},
        {"DBUS_SESSION_BUS_ADDRESS", row.sessionBus ? session.busAddress : "unix:path=/nonexistent/lq-tray-test-bus"},
        // The generic desktop theme, whose tray is the status notifier of the session bus.
        {"QT_QPA_PLATFORMTHEME", ""},
        {"XDG_CURRENT_DESKTOP", ""},
        {"DESKTOP_SESSION", ""},
        {"WAYLAND_DISPLAY", ""},
    });
    const TrayHostTesting::ChildRun run = TrayHostTesting::runChild(
        {"/proc/self/exe", "--gtest_filter=TrayHostChild.*", "--gtest_color=no"}, environment, 120s);
    ASSERT_TRUE(run.exitStatus) << "the child did not end in time:\n" << run.output;
    EXPECT_EQ(*run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayUnderADesktopSession,
    ::testing::Values(HostCase{"WithAStatusNotifierHost", "host", true},
                      HostCase{"WithASessionBusButNoHost", "no-host", true},
                      HostCase{"WithoutASessionBus", "no-bus", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The child. ---

} // namespace

// A stand-in for the desktop's status notifier watcher: it says a host is registered and keeps
// the items that register with it. It answers from a thread of its own on a connection of its own,
// so that the blocking calls Qt's tray makes from the main thread get their replies.
class StandInStatusNotifierWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        QMutexLocker lock(&m_mutex);
        m_items << service;
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

namespace {

// The watcher on its thread and connection; stopped, unregistered and joined when it goes.
class RunningWatcher {
public:
    static constexpr const char* connectionName = "lq.tray.standInWatcher";

    // The connection is made and the object registered on the watcher's thread, where its calls
    // are answered.
    RunningWatcher() {
        m_thread.start();
        m_watcher.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_watcher,
            [this] {
                QDBusConnection connection =
                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(connectionName));
                registered = connection.isConnected() &&
                             connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                                       QDBusConnection::ExportAllSlots |
                                                           QDBusConnection::ExportAllProperties) &&
                             connection.registerService(QString::fromLatin1(watcherService));
            },
            Qt::BlockingQueuedConnection);
    }
    ~RunningWatcher() {
        QMetaObject::invokeMethod(
            &m_watcher,
            [] {
                {
                    QDBusConnection connection(QString::fromLatin1(connectionName));
                    connection.unregisterService(QString::fromLatin1(watcherService));
                    connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
                }
                QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QStringList items() const { return m_watcher.registeredStatusNotifierItems(); }
    bool registered = false;

private:
    QThread m_thread;
    StandInStatusNotifierWatcher m_watcher;
};

// Sends a call without waiting for it; the event loop carries it while the test waits.
QDBusPendingCall callItem(const QString& service, const char* method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, QString::fromLatin1(itemPath),
                                                          QString::fromLatin1(itemInterface), QString::fromLatin1(method));
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().asyncCall(message);
}

QVariant itemProperty(const QString& service, const char* name) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, QString::fromLatin1(itemPath),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message.setArguments({QString::fromLatin1(itemInterface), QString::fromLatin1(name)});
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message);
    if (!processEventsUntil([&] { return call.isFinished(); }) || call.isError()) return {};
    return call.reply().arguments().value(0).value<QDBusVariant>().variant();
}

// The menu the icon exports to the host (com.canonical.dbusmenu): one line per entry of the top
// level, "---" for a separator.
Lines exportedMenu(const QString& service, const QString& menuPath) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                          QStringLiteral("GetLayout"));
    message.setArguments({0, -1, QStringList{QStringLiteral("label"), QStringLiteral("type")}});
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message);
    if (!processEventsUntil([&] { return call.isFinished(); }) || call.isError()) return {"(no layout)"};
    const QDBusArgument layout = call.reply().arguments().value(1).value<QDBusArgument>();
    Lines lines;
    int id = 0;
    QVariantMap properties;
    QVariantList children;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument entry = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        entry.beginStructure();
        entry >> childId >> childProperties;
        entry.endStructure();
        if (childProperties.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
            lines.push_back("---");
        } else {
            lines.push_back(childProperties.value(QStringLiteral("label")).toString().toStdString());
        }
    }
    layout.endArray();
    layout.endStructure();
    return lines;
}

QWidget* visiblePanel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("utility.tray.customPanel") && widget->isVisible()) return widget;
    }
    return nullptr;
}

class HostChild final : public ::testing::Test {
public:
    void TestBody() override {
        QtTrayFixture fx;
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        RunningWatcher watcher;
        ASSERT_TRUE(watcher.registered);

        EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
        EXPECT_TRUE(fx.statusBar->isAvailable());
        auto tray = fx.make();
        EXPECT_FALSE(tray->isIconVisible()) << "nothing is shown before setup";
        tray->setup();
        EXPECT_TRUE(tray->isIconVisible());

        // The icon registers with the host and exports its menu.
        ASSERT_TRUE(processEventsUntil([&] { return !watcher.items().isEmpty(); }, 10000)) << "no item registered";
        const QString service = watcher.items().first();
        EXPECT_EQ(itemProperty(service, "Status").toString(), QStringLiteral("Active"));
        const QString menuPath = itemProperty(service, "Menu").value<QDBusObjectPath>().path();
        ASSERT_FALSE(menuPath.isEmpty());
        EXPECT_EQ(exportedMenu(service, menuPath), (Lines{"打开主窗口", "---", "帮助中心", "---", "退出"}));

        // The host's left click opens the home window; its context request leaves that to the menu.
        fx.log.take();
        callItem(service, "Activate", {0, 0});
        ASSERT_TRUE(processEventsUntil([&] { return !fx.log.events.empty(); })) << "no click arrived";
        EXPECT_EQ(fx.log.take(), (Lines{"activate", "openHome"}));
        QDBusPendingCall context = callItem(service, "ContextMenu", {0, 0});
        processEventsUntil([&] { return context.isFinished(); });
        processEventsUntil([] { return false; }, 200);
        EXPECT_EQ(fx.log.take(), Lines{});

        // The custom panel opens and closes on the host's clicks, on the real display.
        tray->updateShellContext(Utility::UtilityShellContext{});
        tray->updatePresentation(Utility::UtilityTrayPresentation::customPanel(makeQtTrayCustomPresentation(
            {240, 160}, [](const Utility::UtilityTrayCustomPresentationContext&) { return std::make_unique<QWidget>(); })));
        callItem(service, "Activate", {0, 0});
        ASSERT_TRUE(processEventsUntil([] { return visiblePanel() != nullptr; })) << "the panel did not open";
        EXPECT_EQ(visiblePanel()->size(), QSize(240, 160));
        callItem(service, "ContextMenu", {0, 0});
        EXPECT_TRUE(processEventsUntil([] { return visiblePanel() == nullptr; })) << "the panel did not close";

        // Hiding takes the icon off the bus.
        tray->setVisible(false);
        EXPECT_FALSE(tray->isIconVisible());
        EXPECT_TRUE(processEventsUntil([&] { return !bus.interface()->isServiceRegistered(service).value(); }));
    }
};

// No host: the tray is not available, the icon is made but never counts as visible.
class NoHostChild final : public ::testing::Test {
public:
    void TestBody() override {
        QtTrayFixture fx;
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
        EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
        auto tray = fx.make();
        tray->setup();
        EXPECT_TRUE(tray->isIconShown());
        EXPECT_FALSE(tray->isIconVisible());
        ASSERT_NE(fx.icon(), nullptr);
        emit fx.icon()->activated(QSystemTrayIcon::Trigger);
        EXPECT_EQ(fx.log.take(), (Lines{"activate", "openHome"})) << "the icon's own clicks still work";
    }
};

const bool childRegistered = [] {
    const char* which = std::getenv(childVariable);
    if (which == nullptr) return false;
    const std::string name(which);
    if (name == "host") {
        ::testing::RegisterTest("TrayHostChild", "IconRegistersWithTheHostAndAnswersItsClicks", nullptr, nullptr,
                                __FILE__, __LINE__, []() -> ::testing::Test* { return new HostChild; });
    } else {
        ::testing::RegisterTest("TrayHostChild", ("TrayIsNotAvailable_" + name).c_str(), nullptr, nullptr, __FILE__,
                                __LINE__, []() -> ::testing::Test* { return new NoHostChild; });
    }
    return true;
}();

} // namespace
} // namespace LQBatchRename::Views

#include "TrayHostTests.moc"
