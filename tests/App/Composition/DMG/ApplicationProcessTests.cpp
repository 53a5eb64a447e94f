// The built program, started as the desktop starts it: under an X server of its own (Xvfb) with a
// session bus, its home and XDG folders in a temporary place.

#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"
#include "Infrastructure/Entrypoints/LocalSocketCalling.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "UtilityPackage/UtilityViews/Tray/DesktopSession.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
        Infrastructure::XDGAppGroupContainers containers(
            [this](std::string_view name) -> std::optional<std::string> {
                const auto found = variables.find(std::string(name));
                if (found == variables.end()) return std::nullopt;
                return found->second;
            },
            Infrastructure::LinuxFileSystemCalls::shared());
        return LocalInstanceChannel::runtimeFolder(containers).value_or("");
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

} // namespace
} // namespace LQBatchRename
