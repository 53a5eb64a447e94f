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

// The three folder variables all point below one temporary folder, so an installer given this
// environment writes nowhere else through them. The folder is declared before the environment
// because members are initialised in that order and the paths are built from it.
struct InstallerHarness {
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<Fakes::ManualMainExecutor> executor = std::make_shared<Fakes::ManualMainExecutor>();
    std::map<std::string, std::string> environment{{"HOME", folder / "home"},
                                                   {"XDG_DATA_HOME", folder / "data"},
                                                   {"XDG_CONFIG_HOME", folder / "config"}};

    // The closure holds its own copy of the map, so a later change to the harness's environment
    // does not reach an installer already made. An unknown name gives nothing instead of an empty
    // string.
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
            // Completions queued so far run here, on the test's thread, before the answers are
            // checked. With an empty list the first pass returns.
            executor->runAll();
            bool all = true;
            for (const auto* answer : answers) all = all && answer->has_value();
            if (all) return;
            std::this_thread::sleep_for(2ms);
        }
        // The failure is recorded but the test goes on, so a caller must still check an answer
        // before dereferencing it.
        ADD_FAILURE() << "no completion";
    }
};

// The settings' menu flag, as they store it in the app group's suite.
void storeMenuShown(const InstallerHarness& h, bool shown) {
    // An output stream does not create missing folders, so they have to exist before the file is
    // opened.
    fs::create_directories(h.folder / "config/com.qm.lqbatchrename.finder");
    // The stored flag is the inverse of the argument: shown = true writes
    // {"finder-menu-hidden":false}. The temporary stream closes at the end of the statement, so
    // the whole file is written before a following sync.
    std::ofstream(h.folder / "config/com.qm.lqbatchrename.finder/defaults.json", std::ios::trunc)
        << "{\"finder-menu-hidden\":" << (shown ? "false" : "true") << "}";
}

// Switched on (installed, the flag stored, synced) the integration counts as installed; switched
// off (the flag stored, synced) nothing of it is left below the user's data and configuration
// folders, and it no longer counts as installed.
TEST(HelperFinderIntegrationInstaller, InstallsInOrderAndSwitchingOffLeavesNothing) {
    InstallerHarness h;
    // The walk over this folder near the end of the test would throw if it did not exist.
    fs::create_directories(h.folder / "data");
    HelperFinderIntegrationInstaller installer(h.executor, "/opt/lq/lqbatchrename-finder", h.environmentReader(),
                                               Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_EQ(installer.applicationDesktopPath(), h.folder / "data/applications/lqbatchrename.desktop");
    EXPECT_FALSE(installer.isInstalled());

    std::optional<FinderIntegrationOutcome> installed;
    std::optional<FinderIntegrationOutcome> synced;
    // The flag is stored inside the completion, which places it after the installation and before
    // the sync below.
    installer.install([&](FinderIntegrationOutcome outcome) {
        installed = outcome;
        storeMenuShown(h, true);
    });
    // Checked before the executor first runs, when a completion called directly by install would
    // already have set the answer.
    EXPECT_FALSE(installed.has_value()) << "never inline";
    h.waitFor({&installed});
    installer.sync([&](FinderIntegrationOutcome outcome) { synced = outcome; });
    h.waitFor({&synced});
    // A default outcome stands for success. An empty optional equals no outcome, so a missing
    // answer fails here too.
    EXPECT_EQ(installed, FinderIntegrationOutcome{});
    EXPECT_EQ(synced, FinderIntegrationOutcome{});
    EXPECT_TRUE(installer.isInstalled());
    EXPECT_TRUE(fs::exists(h.folder / "data/kio/servicemenus/lqbatchrename-finder-items.desktop"));
    std::ifstream desktop(installer.applicationDesktopPath());
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives empty text, and the search below then fails.
    const std::string text((std::istreambuf_iterator<char>(desktop)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("/opt/lq/LQBatchRename"), std::string::npos) << "the program beside the helper";

    storeMenuShown(h, false);
    std::optional<FinderIntegrationOutcome> off;
    // Sync alone does the removal: it finds the flag now hidden and takes the integration away.
    installer.sync([&](FinderIntegrationOutcome outcome) { off = outcome; });
    h.waitFor({&off});
    EXPECT_EQ(off, FinderIntegrationOutcome{});
    EXPECT_FALSE(installer.isInstalled());
    std::vector<std::string> left;
    // The walk lists folders as well as files, so even an empty folder left behind fails the test.
    for (const auto& entry : fs::recursive_directory_iterator(h.folder / "data")) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::string>{}) << "switching off leaves nothing in the data folder";
    // A folder is reported before its contents and each level holds one entry, so the expected
    // order is fixed.
    for (const auto& entry : fs::recursive_directory_iterator(h.folder / "config")) left.push_back(entry.path());
    EXPECT_EQ(left, (std::vector<std::string>{h.folder / "config/com.qm.lqbatchrename.finder",
                                              h.folder / "config/com.qm.lqbatchrename.finder/defaults.json"}));
}

TEST(HelperFinderIntegrationInstaller, AFailureNamesTheFileAndTheCauseInChinese) {
    InstallerHarness h;
    fs::create_directories(h.folder / "data");
    // A regular file now holds the name of the folder, so any path below it fails with ENOTDIR.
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
    // The comparison above builds its expected text with the same function, so the wording for
    // ENOTDIR is checked here on its own.
    EXPECT_NE(answer->failureMessage.find("路径中的某一级不是文件夹"), std::string::npos);
    EXPECT_TRUE(fs::exists(h.folder / "data/nautilus-python/extensions/lqbatchrename-finder.py"))
        << "the other steps still ran";
    // One failed step is enough: the extension written by another step does not make the
    // integration count as installed.
    EXPECT_FALSE(installer.isInstalled());
}

} // namespace
} // namespace LQBatchRename
