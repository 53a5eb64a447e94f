/*
 * Checks over a real D-Bus connection that existing items are passed to the desktop's file manager
 * and missing ones are not. The fixture starts a dbus-daemon, reads its address from a pipe, and
 * registers a recording object under the service name and path that the revealer class declares.
 * The revealer gets a second connection to the same bus. Calls reach the recorder only while the
 * event loop runs, so a test reveals first, spins the loop, and then compares the recorded URIs.
 */
#include "App/Views/Workspace/WorkspaceDesktopItemRevealer.h"

#include "UtilityPackage/UtilityViews/Tray/DesktopSession.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace TrayHostTesting;

// Stands in for the desktop's file manager: records what it was asked to show.
class StandInFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;
public Q_SLOTS:
    // D-Bus finds the slot by its name and argument types, a string list and a string, so the
    // unused second parameter has to stay.
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
};

// A private session bus (its own dbus-daemon) with the stand-in registered under the file
// manager's name, and a connection of its own for the revealer.
class WorkspaceDesktopItemRevealerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::qtTestApplication();
        Pipe ready = Pipe::make();
        // The number of the descriptor on which the daemon is told to print its address.
        const int as = handOverNumber(ready.write);
        m_bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(as)},
                      nullptr, -1, ready.write.get(), as);
        // With the parent's copy of the write end closed, a daemon that exits early ends the read
        // instead of leaving it to time out.
        ready.write.reset();
        const std::string address = readUntil(ready.read.get(), std::chrono::seconds(20),
                                              [](const std::string& t) { return t.find('\n') != std::string::npos; });
        // The newline marks a complete address; without it only part of the text may have arrived.
        ASSERT_TRUE(m_bus.running() && address.find('\n') != std::string::npos) << "dbus-daemon did not start";
        const QString busAddress = QString::fromStdString(address.substr(0, address.find('\n')));
        QDBusConnection service = QDBusConnection::connectToBus(busAddress, QStringLiteral("lq.reveal.standIn"));
        ASSERT_TRUE(service.isConnected());
        // The object goes up before the name is claimed, so whoever sees the name can already call
        // it.
        ASSERT_TRUE(service.registerObject(QString::fromLatin1(WorkspaceDesktopItemRevealer::objectPath), &fileManager,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QString::fromLatin1(WorkspaceDesktopItemRevealer::service)));
        client = QDBusConnection::connectToBus(busAddress, QStringLiteral("lq.reveal.client"));
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("lq.reveal.client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("lq.reveal.standIn"));
    }
    // Runs the event loop until the stand-in got `count` calls (or a few seconds passed).
    void waitForCalls(std::size_t count) {
        // Running out of time is not reported here; the caller has to check the count itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fileManager.shown.size() < count && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    std::string file(const std::string& name) {
        const std::string path = scratch.path() + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
    static QStringList uri(const std::string& path) {
        // Full encoding matters for the "#" in the test's file name: it becomes %23 instead of
        // starting a fragment.
        return {QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded)};
    }

    TestSupport::TemporaryFolder scratch;
    StandInFileManager fileManager;
    // QDBusConnection has no default constructor, so this holds an unconnected placeholder until
    // SetUp assigns the real one.
    QDBusConnection client{QStringLiteral("unset")};

private:
    Process m_bus;
};

TEST_F(WorkspaceDesktopItemRevealerTest, AsksTheFileManagerToShowItemsThatExist) {
    WorkspaceDesktopItemRevealer revealer(client);
    const std::string existing = file("报告 #1.txt");
    revealer.reveal(scratch.path() + "/gone.txt"); // nothing is sent for a missing item
    revealer.reveal(existing);
    revealer.reveal(scratch.path() + "/"); // a folder row: the folder itself
    waitForCalls(2);
    // The missing item was revealed first, so a call for it would show up in the first slot. The
    // assertion also guards the indexing below.
    ASSERT_EQ(fileManager.shown.size(), 2u);
    EXPECT_EQ(fileManager.shown[0], uri(existing));
    EXPECT_EQ(fileManager.shown[1], uri(scratch.path()));
}

} // namespace
} // namespace LQBatchRename

#include "WorkspaceDesktopItemRevealerTests.moc"
