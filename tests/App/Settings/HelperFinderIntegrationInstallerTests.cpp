// Threaded: the install runs the helper on a thread of the installer's own.
#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"

#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;

struct InstallerHarness {
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<Fakes::ManualMainExecutor> executor = std::make_shared<Fakes::ManualMainExecutor>();
    std::map<std::string, std::string> environment{{"HOME", folder / "home"}};

    HelperFinderIntegrationInstaller::Environment environmentReader() const {
        return [environment = environment](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(std::string(name));
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
    }
    // A helper that records its arguments, runs `body`, and exits with `status`.
    std::string helper(const std::string& body, int status) const {
        const std::string path = folder / "helper";
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << (folder / "calls") << "'\n"
                            << body << "\nexit " << status << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string calls() const {
        std::ifstream in(folder / "calls");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs the main executor until the install's completion arrived.
    void waitForCompletion(const std::vector<const std::optional<bool>*>& answers) const {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            executor->runAll();
            bool all = true;
            for (const auto* answer : answers) all = all && answer->has_value();
            if (all) return;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "no completion";
    }
};

TEST(HelperFinderIntegrationInstaller, InstallsThroughTheHelperAndReportsItsExitStatus) {
    for (const int status : {0, 1}) {
        SCOPED_TRACE(status);
        InstallerHarness h;
        HelperFinderIntegrationInstaller installer(h.executor, h.helper("", status), h.environmentReader());
        std::optional<bool> answer;
        installer.install([&](bool succeeded) { answer = succeeded; });
        EXPECT_FALSE(answer.has_value()) << "never inline";
        h.waitForCompletion({&answer});
        EXPECT_EQ(answer, status == 0);
        EXPECT_EQ(h.calls(), "--install-integration\n");
    }
}

TEST(HelperFinderIntegrationInstaller, AHelperThatCannotRunFails) {
    InstallerHarness h;
    HelperFinderIntegrationInstaller installer(h.executor, h.folder / "missing", h.environmentReader());
    std::optional<bool> answer;
    installer.install([&](bool succeeded) { answer = succeeded; });
    h.waitForCompletion({&answer});
    EXPECT_EQ(answer, false);
}

TEST(HelperFinderIntegrationInstaller, ARequestWhileAnInstallRunsSharesItsOutcome) {
    InstallerHarness h;
    const std::string gate = h.folder / "gate";
    HelperFinderIntegrationInstaller installer(
        h.executor, h.helper("while [ ! -e '" + gate + "' ]; do sleep 0.01; done", 0), h.environmentReader());
    std::optional<bool> first;
    std::optional<bool> second;
    installer.install([&](bool succeeded) { first = succeeded; });
    installer.install([&](bool succeeded) { second = succeeded; });
    std::ofstream(gate) << "";
    h.waitForCompletion({&first, &second});
    EXPECT_EQ(first, true);
    EXPECT_EQ(second, true);
    EXPECT_EQ(h.calls(), "--install-integration\n");

    // A later request runs the helper again.
    std::optional<bool> third;
    installer.install([&](bool succeeded) { third = succeeded; });
    h.waitForCompletion({&third});
    EXPECT_EQ(h.calls(), "--install-integration\n--install-integration\n");
}

TEST(HelperFinderIntegrationInstaller, GoingAwayStopsAHangingHelperAndDropsTheCompletion) {
    InstallerHarness h;
    bool called = false;
    {
        HelperFinderIntegrationInstaller installer(h.executor, h.helper("sleep 600", 0), h.environmentReader());
        installer.install([&](bool) { called = true; });
        while (h.calls().empty()) std::this_thread::sleep_for(5ms);
    }
    h.executor->runAll();
    EXPECT_FALSE(called);
}

TEST(HelperFinderIntegrationInstaller, InstalledMeansTheDesktopFileAndTheNautilusExtensionExist) {
    InstallerHarness h;
    h.environment["XDG_DATA_HOME"] = h.folder / "data";
    HelperFinderIntegrationInstaller installer(h.executor, "/bin/false", h.environmentReader());
    EXPECT_EQ(installer.applicationDesktopPath(), h.folder / "data/applications/lqbatchrename.desktop");
    EXPECT_EQ(installer.nautilusExtensionPath(), h.folder / "data/nautilus-python/extensions/lqbatchrename-finder.py");
    EXPECT_FALSE(installer.isInstalled());

    ASSERT_EQ(TestSupport::runQuietly("mkdir -p '" + h.folder / "data/applications" + "' '" +
                                      h.folder / "data/nautilus-python/extensions" + "'"),
              0);
    std::ofstream(installer.applicationDesktopPath()) << "[Desktop Entry]\n";
    EXPECT_FALSE(installer.isInstalled());
    std::ofstream(installer.nautilusExtensionPath()) << "# extension\n";
    EXPECT_TRUE(installer.isInstalled());

    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    h.environment["XDG_DATA_HOME"] = "relative";
    HelperFinderIntegrationInstaller fromHome(h.executor, "/bin/false", h.environmentReader());
    EXPECT_EQ(fromHome.applicationDesktopPath(), h.folder / "home/.local/share/applications/lqbatchrename.desktop");
    EXPECT_FALSE(fromHome.isInstalled());
}

} // namespace
} // namespace LQBatchRename
