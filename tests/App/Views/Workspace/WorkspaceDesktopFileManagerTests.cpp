#include "App/Views/Workspace/WorkspaceDesktopFileManager.h"

#include "UtilityPackage/UtilityViews/Tray/DesktopSession.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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
    std::vector<QStringList> shownItems;
    std::vector<QStringList> shownFolders;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shownItems.push_back(uris); }
    void ShowFolders(const QStringList& uris, const QString&) { shownFolders.push_back(uris); }
};

// A bus of its own (its own dbus-daemon, which knows no services it could start, so whether a file
// manager is on it is the test's choice) and a connection for the adapter. Folders the adapter
// opens through the desktop are recorded instead.
class WorkspaceDesktopFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::qtTestApplication();
        const std::string config = scratch.path() + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                 "<auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        Pipe ready = Pipe::make();
        const int as = handOverNumber(ready.write);
        m_bus = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                       "--print-address=" + std::to_string(as)},
                      nullptr, -1, ready.write.get(), as);
        ready.write.reset();
        const std::string address = readUntil(ready.read.get(), std::chrono::seconds(20),
                                              [](const std::string& t) { return t.find('\n') != std::string::npos; });
        ASSERT_TRUE(m_bus.running() && address.find('\n') != std::string::npos) << "dbus-daemon did not start";
        m_address = QString::fromStdString(address.substr(0, address.find('\n')));
        client = QDBusConnection::connectToBus(m_address, QStringLiteral("lq.reveal.client"));
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("lq.reveal.client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("lq.reveal.standIn"));
    }
    // Puts the file manager's name on the bus; with `answering`, the stand-in answers under it.
    void putFileManagerOnBus(bool answering) {
        QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("lq.reveal.standIn"));
        ASSERT_TRUE(service.isConnected());
        if (answering) {
            ASSERT_TRUE(service.registerObject(QString::fromLatin1(WorkspaceDesktopFileManager::objectPath),
                                               &fileManager, QDBusConnection::ExportAllSlots));
        }
        ASSERT_TRUE(service.registerService(QString::fromLatin1(WorkspaceDesktopFileManager::service)));
    }
    WorkspaceDesktopFileManager adapter(std::optional<QDBusConnection> connection) {
        return WorkspaceDesktopFileManager(std::move(connection), [this](const std::string& folder) {
            openedOnDesktop.push_back(folder);
            return true;
        });
    }
    // Runs the event loop until `done` holds (or a few seconds passed).
    static void waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // Lets queued answers arrive, for checks that nothing more happened.
    static void settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::string file(const std::string& name) {
        const std::string path = scratch.path() + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
    static QStringList uri(const std::string& path) {
        return {QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded)};
    }

    // Stops the bus daemon: it keeps its connections but answers nothing until resumed.
    void freezeBus() { ASSERT_EQ(::kill(m_bus.pid(), SIGSTOP), 0); }
    void resumeBus() { ::kill(m_bus.pid(), SIGCONT); }

    TestSupport::TemporaryFolder scratch;
    StandInFileManager fileManager;
    QDBusConnection client{QStringLiteral("unset")};
    std::vector<std::string> openedOnDesktop;

private:
    Process m_bus;
    QString m_address;
};

TEST_F(WorkspaceDesktopFileManagerTest, AsksTheFileManagerToShowItemsAndFoldersThatExist) {
    putFileManagerOnBus(true);
    WorkspaceDesktopFileManager revealer = adapter(client);
    const std::string existing = file("报告 #1.txt");
    EXPECT_FALSE(revealer.revealItem(scratch.path() + "/gone.txt")); // nothing is sent for a missing item
    EXPECT_FALSE(revealer.revealItem("relative.txt"));
    EXPECT_TRUE(revealer.revealItem(existing));
    EXPECT_TRUE(revealer.revealItem(scratch.path() + "/")); // a folder row: the folder itself
    EXPECT_FALSE(revealer.openFolder(existing));            // a file is no folder to open
    EXPECT_TRUE(revealer.openFolder(scratch.path()));
    waitUntil([&] { return fileManager.shownItems.size() >= 2 && !fileManager.shownFolders.empty(); });
    settle();
    EXPECT_EQ(fileManager.shownItems, (std::vector<QStringList>{uri(existing), uri(scratch.path())}));
    EXPECT_EQ(fileManager.shownFolders, std::vector<QStringList>{uri(scratch.path())});
    EXPECT_TRUE(openedOnDesktop.empty());
}

// Without a file manager the folder that holds an item is opened, never the item itself.
TEST_F(WorkspaceDesktopFileManagerTest, OpensTheFolderWhenNoFileManagerIsOnTheBus) {
    const std::string existing = file("names.xlsx");
    std::filesystem::create_directory(scratch.path() + "/sub");
    std::filesystem::create_directory(scratch.path() + "/ends in space ");
    std::filesystem::create_symlink(existing, scratch.path() + "/link");
    std::filesystem::create_symlink(scratch.path() + "/sub", scratch.path() + "/sublink");

    for (const std::optional<QDBusConnection>& connection :
         {std::optional<QDBusConnection>(client), std::optional<QDBusConnection>(QDBusConnection(QStringLiteral("none")))}) {
        SCOPED_TRACE(connection->isConnected() ? "empty bus" : "no bus");
        openedOnDesktop.clear();
        WorkspaceDesktopFileManager revealer = adapter(connection);
        EXPECT_FALSE(revealer.revealItem(scratch.path() + "/gone.txt"));
        EXPECT_FALSE(revealer.openFolder(scratch.path() + "/gone"));
        EXPECT_FALSE(revealer.openFolder(existing));
        EXPECT_FALSE(revealer.openFolder(scratch.path() + "/link")); // a link to a file is no folder either
        EXPECT_FALSE(revealer.openFolder(""));
        EXPECT_TRUE(revealer.revealItem(existing));
        EXPECT_TRUE(revealer.revealItem(scratch.path() + "/sub/"));
        EXPECT_TRUE(revealer.revealItem(scratch.path() + "/link"));
        EXPECT_TRUE(revealer.openFolder(scratch.path() + "/sublink"));
        EXPECT_TRUE(revealer.openFolder(scratch.path() + "/ends in space ")); // the name as given, untrimmed
        EXPECT_EQ(openedOnDesktop, (std::vector<std::string>{scratch.path(), scratch.path(), scratch.path(),
                                                             scratch.path() + "/sublink",
                                                             scratch.path() + "/ends in space "}));
    }
    settle();
    EXPECT_TRUE(fileManager.shownItems.empty());
}

// The name is taken but nothing answers the call: the refusal opens the item's folder instead.
TEST_F(WorkspaceDesktopFileManagerTest, OpensTheFolderWhenTheFileManagerRefusesTheCall) {
    putFileManagerOnBus(false);
    const std::string existing = file("names.xlsx");
    WorkspaceDesktopFileManager revealer = adapter(client);
    EXPECT_TRUE(revealer.revealItem(existing));
    EXPECT_TRUE(openedOnDesktop.empty()); // the answer comes later
    waitUntil([&] { return !openedOnDesktop.empty(); });
    settle();
    EXPECT_EQ(openedOnDesktop, std::vector<std::string>{scratch.path()});
}

// A bus daemon that answers nothing must not hold the workbench for the bus's default timeout
// (25 s per call): the question gives up early and the folder opens through the desktop.
TEST_F(WorkspaceDesktopFileManagerTest, ABusThatNeverAnswersFallsBackWithoutHangingTheCaller) {
    putFileManagerOnBus(true);
    const std::string existing = file("names.xlsx");
    WorkspaceDesktopFileManager revealer = adapter(client);
    freezeBus();
    const auto started = std::chrono::steady_clock::now();
    const bool revealed = revealer.revealItem(existing);
    const bool opened = revealer.openFolder(scratch.path());
    const auto waited = std::chrono::steady_clock::now() - started;
    resumeBus();
    EXPECT_TRUE(revealed);
    EXPECT_TRUE(opened);
    EXPECT_EQ(openedOnDesktop, (std::vector<std::string>{scratch.path(), scratch.path()}));
    // Far below one default timeout, whatever the machine's load.
    EXPECT_LT(waited, std::chrono::seconds(10));
    settle();
    EXPECT_TRUE(fileManager.shownItems.empty());
}

} // namespace
} // namespace LQBatchRename

#include "WorkspaceDesktopFileManagerTests.moc"
