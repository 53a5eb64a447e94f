// Threaded: the integration is written on a worker thread of the installer's own.
#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"
#include "Packages/Support/FileSystemCalling.h"

#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct InstallerHarness {
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<Fakes::ManualMainExecutor> executor = std::make_shared<Fakes::ManualMainExecutor>();
    std::map<std::string, std::string> environment{{"HOME", folder / "home"},
                                                   {"XDG_DATA_HOME", folder / "data"},
                                                   {"XDG_CONFIG_HOME", folder / "config"}};

    HelperFinderIntegrationInstaller::Environment environmentReader() const {
        return [environment = environment](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(std::string(name));
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
    }
    // Runs the main executor until every answer arrived.
    void waitFor(const std::vector<const std::optional<FinderIntegrationOutcome>*>& answers) const {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            executor->runAll();
            bool all = true;
            for (const auto* answer : answers) all = all && answer->has_value();
            if (all) return;
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "no completion";
    }
};

TEST(HelperFinderIntegrationInstaller, InstallsInOrderAndCountsAsInstalledAfterwards) {
    InstallerHarness h;
    HelperFinderIntegrationInstaller installer(h.executor, "/opt/lq/lqbatchrename-finder", h.environmentReader(),
                                               Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_EQ(installer.applicationDesktopPath(), h.folder / "data/applications/lqbatchrename.desktop");
    EXPECT_FALSE(installer.isInstalled());

    std::optional<FinderIntegrationOutcome> installed;
    std::optional<FinderIntegrationOutcome> synced;
    installer.install([&](FinderIntegrationOutcome outcome) { installed = outcome; });
    installer.sync([&](FinderIntegrationOutcome outcome) { synced = outcome; });
    EXPECT_FALSE(installed.has_value()) << "never inline";
    h.waitFor({&installed, &synced});
    EXPECT_EQ(installed, FinderIntegrationOutcome{});
    EXPECT_EQ(synced, FinderIntegrationOutcome{});
    EXPECT_TRUE(installer.isInstalled());
    std::ifstream desktop(installer.applicationDesktopPath());
    const std::string text((std::istreambuf_iterator<char>(desktop)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("/opt/lq/LQBatchRename"), std::string::npos) << "the program beside the helper";
}

TEST(HelperFinderIntegrationInstaller, AFailureNamesTheFileAndTheCauseInChinese) {
    InstallerHarness h;
    fs::create_directories(h.folder / "data");
    std::ofstream(h.folder / "data/applications") << "a file where the folder goes";
    HelperFinderIntegrationInstaller installer(h.executor, "/opt/lq/lqbatchrename-finder", h.environmentReader(),
                                               Infrastructure::LinuxFileSystemCalls::shared());
    std::optional<FinderIntegrationOutcome> answer;
    installer.install([&](FinderIntegrationOutcome outcome) { answer = outcome; });
    h.waitFor({&answer});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->succeeded);
    EXPECT_EQ(answer->failureMessage,
              finderIntegrationFailureMessage("writeFailed", h.folder / "data/applications/lqbatchrename.desktop", ENOTDIR));
    EXPECT_NE(answer->failureMessage.find("路径中的某一级不是文件夹"), std::string::npos);
    EXPECT_TRUE(fs::exists(h.folder / "data/nautilus-python/extensions/lqbatchrename-finder.py"))
        << "the other steps still ran";
    EXPECT_FALSE(installer.isInstalled());
}

} // namespace
} // namespace LQBatchRename
