// The built program, started as the desktop starts it: under an X server of its own (Xvfb) with a
// session bus, its home and XDG folders in a temporary place.

#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"
#include "Infrastructure/Entrypoints/LocalSocketCalling.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/UtilityViews/Tray/DesktopSession.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;
namespace Desktop = TrayHostTesting;
using namespace std::chrono_literals;

// A user of its own: home, configuration, data, state, cache and runtime folders.
struct UserFolders {
    TestSupport::TemporaryFolder root;
    std::map<std::string, std::string> variables;

    UserFolders() {
        variables["HOME"] = root.path();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::string folder = root / name;
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
            variables[name] = folder;
        }
    }

    // The folder of the instance socket, as the program finds it.
    std::string instanceFolder() const {
        Infrastructure::XDGAppGroupContainers containers([this](std::string_view name) { return lookup(name); },
                                                         Infrastructure::LinuxFileSystemCalls::shared());
        return LocalInstanceChannel::runtimeFolder(containers, Infrastructure::LinuxFileSystemCalls::shared()).value_or("");
    }

    std::optional<std::string> lookup(std::string_view name) const {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    }

    // The application's log file.
    fs::path logFile() const {
        const auto folder = Infrastructure::DiagnosticLogFileSink::defaultDirectory(
            [this](std::string_view name) { return lookup(name); });
        return folder ? *folder / std::string(Infrastructure::DiagnosticLogFileSink::fileName) : fs::path();
    }

    // The program's environment in the desktop session: these folders, the X server and the bus;
    // the web engine's sandbox as the program finds it on a user's machine.
    std::vector<std::string> environment(const Desktop::DesktopSession& session) const {
        std::map<std::string, std::string> set = variables;
        set["DISPLAY"] = session.display;
        set["DBUS_SESSION_BUS_ADDRESS"] = session.busAddress;
        set["QT_QPA_PLATFORM"] = "xcb";
        set["QTWEBENGINE_DISABLE_SANDBOX"] = "";
        set["WAYLAND_DISPLAY"] = "";
        return Desktop::environmentWith(set);
    }

    // What the program left in the user's data and state folders.
    std::vector<std::string> writtenFiles() const {
        std::vector<std::string> found;
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
            for (const auto& entry : fs::recursive_directory_iterator(variables.at(name))) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }
};

// The messages a stand-in instance received.
struct ReceivedMessages {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LocalInstanceMessage> messages;

    LocalInstanceChannel::Observer observer() {
        return [this](const LocalInstanceMessage& message) {
            {
                std::scoped_lock lock(mutex);
                messages.push_back(message);
            }
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return messages.size() >= count; });
    }
};

// A second start hands what it was started with to the instance that runs (here a stand-in that
// holds the instance socket) and ends with status 0, building nothing and writing nothing of the
// application: no journal, no log, no defaults.
TEST(ApplicationProcess, ASecondStartHandsItsURLOrAnActivationToTheRunningInstanceAndEnds) {
    LQ_REQUIRE_TOOL("Xvfb");
    LQ_REQUIRE_TOOL("dbus-daemon");
    UserFolders user;
    const std::string folder = user.instanceFolder();
    ASSERT_FALSE(folder.empty());
    ReceivedMessages received;
    const auto instance = LocalInstanceChannel::startOrForward(folder, LocalInstanceMessage::activate(), received.observer(),
                                                               LinuxLocalSocketCalls::shared(), LocalInstanceChannel::Limits{});
    ASSERT_NE(instance, nullptr) << "the stand-in becomes the instance";
    Desktop::DesktopSession session = Desktop::DesktopSession::start();
    ASSERT_TRUE(session.failure.empty()) << session.failure;
    const std::vector<std::string> environment = user.environment(session);

    const std::string url = "lqbatchrename://finder/command?command=fileRename&request_id=0F8E6A52-3C1B-4D59-9E2A-7B0C5D4E3F21";
    const Desktop::ChildRun withURL = Desktop::runChild({LQ_APPLICATION_PROGRAM, url}, environment, 60s);
    ASSERT_TRUE(withURL.exitStatus) << "the second start did not end:\n" << withURL.output;
    EXPECT_EQ(*withURL.exitStatus, 0) << withURL.output;
    ASSERT_TRUE(received.waitFor(1));

    const Desktop::ChildRun plain = Desktop::runChild({LQ_APPLICATION_PROGRAM}, environment, 60s);
    ASSERT_TRUE(plain.exitStatus) << "the second start did not end:\n" << plain.output;
    EXPECT_EQ(*plain.exitStatus, 0) << plain.output;
    ASSERT_TRUE(received.waitFor(2));

    std::scoped_lock lock(received.mutex);
    EXPECT_EQ(received.messages,
              (std::vector<LocalInstanceMessage>{LocalInstanceMessage::openURL(url), LocalInstanceMessage::activate()}));
    EXPECT_EQ(user.writtenFiles(), std::vector<std::string>{});
}

// Waits up to `timeout` for `done`, looking again every 50 ms.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole road of a file-manager command: the application runs; the helper, as the file manager
// runs it, writes the hand-over and starts the program with the command URL; that start hands the
// URL to the running application, whose intake reads the hand-over and imports its items into the
// workbench (its log says so). SIGTERM then ends the application cleanly: status 0, its instance
// socket gone.
TEST(ApplicationProcess, AFileManagerCommandReachesTheWorkbenchOfTheRunningApplicationWhichThenQuitsOnSIGTERM) {
    LQ_REQUIRE_TOOL("Xvfb");
    LQ_REQUIRE_TOOL("dbus-daemon");
    UserFolders user;
    const fs::path items = fs::path(user.root.path()) / "items";
    fs::create_directories(items);
    std::ofstream(items / "one.txt") << "1";
    std::ofstream(items / "two.txt") << "2";
    const std::string folder = user.instanceFolder();
    ASSERT_FALSE(folder.empty());
    Desktop::DesktopSession session = Desktop::DesktopSession::start();
    ASSERT_TRUE(session.failure.empty()) << session.failure;
    const std::vector<std::string> environment = user.environment(session);
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    const fs::path output = fs::path(user.root.path()) / "application-output.txt";
    Desktop::Descriptor outputFile(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    Desktop::Process application = Desktop::spawn({LQ_APPLICATION_PROGRAM}, env.data(), outputFile.get());
    outputFile.reset();
    ASSERT_TRUE(application.running());
    const fs::path socket = fs::path(folder) / std::string(LocalInstanceChannel::socketName);
    // The stand-ins of a branch without the application's host end the program with 70.
    std::optional<int> ended;
    const auto endedWithoutHost = [&] { return ended && *ended == 70; };
    ASSERT_TRUE(eventually([&] { return fs::exists(socket) || (ended = application.wait(0ms)).has_value(); }, 60s));
    if (endedWithoutHost()) LQ_CANNOT_RUN("the application's host is not part of this build");
    ASSERT_FALSE(ended) << "the application ended with " << *ended << ":\n" << contents(output);

    const Desktop::ChildRun helper = Desktop::runChild(
        {LQ_FINDER_HELPER_PROGRAM, "run", "fileRename", "--", (items / "one.txt").string(), (items / "two.txt").string()},
        environment, 60s);
    ASSERT_TRUE(helper.exitStatus) << helper.output;
    EXPECT_EQ(*helper.exitStatus, 0) << helper.output;

    const fs::path log = user.logFile();
    ASSERT_FALSE(log.empty());
    const bool imported = eventually(
        [&] {
            ended = application.wait(0ms);
            return ended || contents(log).find("Imported 2 Finder items for fileRename") != std::string::npos;
        },
        60s);
    if (endedWithoutHost()) LQ_CANNOT_RUN("the application's host is not part of this build");
    ASSERT_FALSE(ended) << "the application ended with " << *ended << ":\n" << contents(output);
    EXPECT_TRUE(imported) << "log:\n" << contents(log) << "\noutput:\n" << contents(output);

    ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
    const std::optional<int> status = application.wait(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the application:\n" << contents(output);
    EXPECT_EQ(*status, 0) << contents(output);
    EXPECT_FALSE(fs::exists(socket)) << "the instance socket is removed at the end";
}

} // namespace
} // namespace LQBatchRename
