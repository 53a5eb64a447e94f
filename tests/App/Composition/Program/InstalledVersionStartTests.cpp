// An installed update stays the version that runs: a start goes through the version "current"
// names; a package made from the program as built installs through the update engine and runs.

#include "App/Composition/Program/InstalledVersionStart.h"
#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"

#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"
#include "Infrastructure/Entrypoints/LocalSocketCalling.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"
#include "UtilityPackage/Updater/BriscoUpdateEngine.h"
#include "UtilityPackage/Updater/BriscoUpdateSession.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"
#include "support/RecordingUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/RemotePackageDownloader.h"
#include "UtilityPackage/Updater/TestUpdatePackageKey.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "UtilityPackage/UtilityViews/Tray/DesktopSession.h"
#include "support/ManualMainExecutor.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;
namespace Desktop = TrayHostTesting;
using namespace std::chrono_literals;

void writeFile(const fs::path& file, const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << text;
    fs::permissions(file, mode, fs::perm_options::replace);
}

std::string installedVersionStartContents(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr fs::perms executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

// An install root with versions "0.9.0", "1.0.0" and "2.0.0" (each with an executable launcher
// where the build puts it) and the running program at "<root>/../build/bin/...".
struct InstallRoot {
    TestSupport::TemporaryFolder folder;
    fs::path root = fs::path(folder.path()) / "app";
    fs::path running = fs::path(folder.path()) / "build" / VersionedLauncher();

    static fs::path VersionedLauncher() { return Utility::VersionedUpdateInstaller::builtLauncherRelativePath(); }

    InstallRoot() {
        for (const char* version : {"0.9.0", "1.0.0", "2.0.0"}) writeFile(root / version / VersionedLauncher(), "#!/bin/sh\n", executable);
        writeFile(running, "#!/bin/sh\n", executable);
    }
    void pointCurrentAt(const std::string& target) { fs::create_directory_symlink(target, root / "current"); }
};

TEST(InstalledVersionStart, AStartGoesThroughTheCurrentVersionOnlyWhenItVerifiesAndIsNotTheRunningOneOrOlder) {
    struct Case {
        const char* name;
        std::function<void(InstallRoot&)> arrange;
        std::string runningVersion;
        std::optional<std::string> startedVersion;
        bool runsTheInstalledOne = false; // the running program is current's launcher
    };
    const std::vector<Case> cases{
        {"a newer current version", [](InstallRoot& r) { r.pointCurrentAt("2.0.0"); }, "1.0.0", "2.0.0"},
        {"the same version", [](InstallRoot& r) { r.pointCurrentAt("1.0.0"); }, "1.0.0", "1.0.0"},
        {"an older current version", [](InstallRoot& r) { r.pointCurrentAt("0.9.0"); }, "1.0.0", std::nullopt},
        {"no current link", [](InstallRoot&) {}, "1.0.0", std::nullopt},
        {"no install root", [](InstallRoot& r) { fs::remove_all(r.root); }, "1.0.0", std::nullopt},
        {"current names a missing folder", [](InstallRoot& r) { r.pointCurrentAt("3.0.0"); }, "1.0.0", std::nullopt},
        {"a launcher that is not executable",
         [](InstallRoot& r) {
             r.pointCurrentAt("2.0.0");
             fs::permissions(r.root / "2.0.0" / InstallRoot::VersionedLauncher(), fs::perms::owner_read | fs::perms::owner_write,
                             fs::perm_options::replace);
         },
         "1.0.0", std::nullopt},
        {"a launcher that is a link out of the version",
         [](InstallRoot& r) {
             r.pointCurrentAt("2.0.0");
             fs::remove(r.root / "2.0.0" / InstallRoot::VersionedLauncher());
             fs::create_symlink(r.running, r.root / "2.0.0" / InstallRoot::VersionedLauncher());
         },
         "1.0.0", std::nullopt},
        {"the launcher under another name only",
         [](InstallRoot& r) {
             r.pointCurrentAt("2.0.0");
             fs::rename(r.root / "2.0.0" / InstallRoot::VersionedLauncher(), r.root / "2.0.0" / "bin" / "other");
         },
         "1.0.0", std::nullopt},
        {"the running program is the current version", [](InstallRoot& r) { r.pointCurrentAt("2.0.0"); }, "2.0.0",
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRoot install;
        c.arrange(install);
        const fs::path running = c.runsTheInstalledOne ? install.root / "current" / InstallRoot::VersionedLauncher() : install.running;
        int asked = 0;
        const auto started = installedVersionToStart(install.root, running, [&] {
            ++asked;
            return c.runningVersion;
        });
        if (c.startedVersion) {
            EXPECT_EQ(started, fs::canonical(install.root / *c.startedVersion / InstallRoot::VersionedLauncher()));
        } else {
            EXPECT_EQ(started, std::nullopt);
        }
        EXPECT_LE(asked, 1);
    }
}

// A user of its own: home, configuration, data, state, cache and runtime folders.
struct InstalledVersionStartUserFolders {
    TestSupport::TemporaryFolder root;
    std::map<std::string, std::string> variables;

    InstalledVersionStartUserFolders() {
        variables["HOME"] = root.path();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::string folder = root / name;
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
            variables[name] = folder;
        }
    }
    fs::path installRoot() const { return fs::path(variables.at("XDG_DATA_HOME")) / "LQBatchRename" / "app"; }
    std::string instanceFolder() const {
        Infrastructure::XDGAppGroupContainers containers(
            [this](std::string_view name) -> std::optional<std::string> {
                const auto found = variables.find(std::string(name));
                if (found == variables.end()) return std::nullopt;
                return found->second;
            },
            Infrastructure::LinuxFileSystemCalls::shared());
        return LocalInstanceChannel::runtimeFolder(containers, Infrastructure::LinuxFileSystemCalls::shared()).value_or("");
    }
    std::vector<std::string> environment(const Desktop::DesktopSession& session) const {
        std::map<std::string, std::string> set = variables;
        set["DISPLAY"] = session.display;
        set["DBUS_SESSION_BUS_ADDRESS"] = session.busAddress;
        set["QT_QPA_PLATFORM"] = "xcb";
        set["QTWEBENGINE_DISABLE_SANDBOX"] = "";
        set["WAYLAND_DISPLAY"] = "";
        return Desktop::environmentWith(set);
    }
};

template <class Done>
bool installedVersionStartEventually(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The value after `key` and a space on a line of `text`.
std::string lineValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// The whole road of an update with the program as built: its launcher (without debug sections, to
// keep the package small) and a marker are packaged by the developers' tool, served over loopback,
// installed through the update engine into the user's install root; the engine asks to start the
// installed launcher as an update's start; a later start of the built program, as the menu entry
// makes it, runs the installed version in its place (the process's program becomes the installed
// launcher), which then serves the instance.
TEST(InstalledVersionStart, APackageOfTheBuiltProgramInstallsThroughTheEngineAndEveryLaterStartRunsIt) {
    LQ_REQUIRE_TOOL("Xvfb");
    LQ_REQUIRE_TOOL("dbus-daemon");
    LQ_REQUIRE_TOOL("objcopy");
    InstalledVersionStartUserFolders user;
    const fs::path work = fs::path(user.root.path()) / "work";
    const fs::path build = work / "build";
    const fs::path launcher = Utility::VersionedUpdateInstaller::builtLauncherRelativePath();
    ASSERT_EQ(launcher.filename(), fs::path(LQ_APPLICATION_PROGRAM).filename()) << "the installer looks for the program the build makes";
    fs::create_directories((build / launcher).parent_path());
    const Desktop::ChildRun stripped =
        Desktop::runChild({"objcopy", "--strip-debug", LQ_APPLICATION_PROGRAM, (build / launcher).string()}, {}, 300s);
    ASSERT_EQ(stripped.exitStatus, 0) << stripped.output;
    writeFile(build / "share" / "marker", "as built");
    writeFile(work / "private.key", std::string(TestSupport::kTestUpdatePrivateKey) + "\n");

    const fs::path package = work / "remote" / "LQBatchRename-0.2.0.tar.gz";
    fs::create_directories(package.parent_path());
    const Desktop::ChildRun made = Desktop::runChild(
        {LQ_UPDATE_PACKAGE_TOOL, "make", build.string(), package.string(), (work / "private.key").string(), "0.2.0"},
        {}, 300s);
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    const std::string summary = installedVersionStartContents(package.string() + ".signature");

    Utility::LocalUpdateHTTPServer remote;
    remote.start();
    const std::string packageURL = remote.registerFile(
        Utility::StorageFileURL::appendingFile(Utility::StorageFileURL::directoryURL(package.parent_path().string()),
                                               package.filename().string()),
        Utility::LocalUpdateHTTPServer::ContentType::updatePackage);
    const std::string runningVersion =
        LQBatchRenameUtilityConfiguration::make(LQBatchRenameUtilityConfiguration::Channel::dmg, Infrastructure::LinuxFileSystemCalls::shared())
            .appIdentity.marketingVersion;

    Fakes::ManualMainExecutor main;
    TestSupport::RecordingUpdateApplicationLauncher relaunches;
    auto installer = std::make_shared<Utility::VersionedUpdateInstaller>(
        Utility::VersionedUpdateInstaller::Options{.installRoot = user.installRoot(), .limits = {}}, relaunches);
    // One update as the program runs it, the feed announcing the package as `feedVersion`.
    const auto runUpdate = [&](const std::string& feedVersion) -> std::exception_ptr {
        Utility::UtilityDirectUpdateState state;
        state.appcast.downloadURL = *Utility::UtilityURL::parse(packageURL);
        state.appcast.version = feedVersion;
        state.appcast.shortVersion = feedVersion;
        state.appcast.edSignature = lineValue(summary, "edSignature");
        state.appcast.installationType = "package";
        state.appcast.fileSize = std::stoll(lineValue(summary, "length"));
        Utility::BriscoUpdateEngine::Environment engine;
        engine.mainExecutor = &main;
        engine.downloader = std::make_shared<Utility::CurlBriscoUpdateDownloader>();
        engine.installer = installer;
        engine.stagingDirectory = work / "cache" / "engine";
        engine.runningVersion = runningVersion;
        engine.relaunchArguments = {std::string(startedByUpdateArgument)};
        Utility::BriscoUpdateSession::Environment sessionEnvironment;
        sessionEnvironment.mainExecutor = &main;
        sessionEnvironment.updaterFactory = Utility::BriscoUpdateEngine::factory(engine);
        Utility::BriscoDirectConfiguration direct = *Utility::TestSupport::validDirectConfiguration().distribution.direct;
        direct.publicEDKey = TestSupport::kTestUpdatePublicKey;
        Utility::BriscoUpdateSession session(direct,
                                             std::make_shared<Utility::LocalAppcastWriter>(
                                                 "appcast.xml", "Utility Updates", Infrastructure::LinuxFileSystemCalls::shared()),
                                             std::make_shared<Utility::UtilityDirectUpdateEventRelay>(), sessionEnvironment);
        std::optional<std::exception_ptr> result;
        session.runDirectUpdate(state, Utility::StorageFileURL::directoryURL((work / "cache" / "update").string()),
                                std::make_shared<Utility::RemotePackageDownloader>(std::make_shared<Utility::CurlBriscoUpdateDownloader>()),
                                [&](std::exception_ptr error) { result = error; });
        EXPECT_TRUE(installedVersionStartEventually([&] { return main.runAll() > 0 ? false : result.has_value(); }, 300s)) << "the update did not end";
        return result.value_or(std::make_exception_ptr(std::runtime_error("the update did not end")));
    };

    // A downgrade is refused whether the answer names an older version or relabels the package newer:
    // nothing is installed and nothing restarts.
    for (const std::string& label : {std::string("0.0.5"), runningVersion, std::string("99.0.0")}) {
        EXPECT_NE(runUpdate(label), nullptr) << "the package announced as " << label << " installed";
        EXPECT_EQ(installer->currentVersion(), std::nullopt) << label;
    }
    EXPECT_TRUE(relaunches.launches().empty());

    const std::exception_ptr installedResult = runUpdate("0.2.0");
    ASSERT_EQ(installedResult, nullptr) << Utility::BriscoUpdateSession::failureDescription(installedResult);
    remote.stop();

    const fs::path installed = user.installRoot() / "0.2.0" / launcher;
    EXPECT_EQ(installer->currentVersion(), "0.2.0");
    EXPECT_EQ(installedVersionStartContents(user.installRoot() / "current" / "share" / "marker"), "as built");
    EXPECT_EQ(relaunches.launches(), (std::vector<TestSupport::RecordingUpdateApplicationLauncher::Launch>{
                                         {installed, {std::string(startedByUpdateArgument)}}}));

    Desktop::DesktopSession desktop = Desktop::DesktopSession::start();
    ASSERT_TRUE(desktop.failure.empty()) << desktop.failure;
    const std::vector<std::string> environment = user.environment(desktop);
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    const fs::path output = work / "application-output.txt";
    Desktop::Descriptor outputFile(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    Desktop::Process application = Desktop::spawn({LQ_APPLICATION_PROGRAM}, env.data(), outputFile.get());
    outputFile.reset();
    ASSERT_TRUE(application.running());
    const fs::path socket = fs::path(user.instanceFolder()) / std::string(LocalInstanceChannel::socketName);
    const fs::path program = fs::path("/proc") / std::to_string(application.pid()) / "exe";
    std::optional<int> ended;
    const bool runsInstalled = installedVersionStartEventually(
        [&] {
            std::error_code error;
            if ((ended = application.wait(0ms))) return true;
            return fs::read_symlink(program, error) == installed && fs::exists(socket);
        },
        120s);
    ASSERT_FALSE(ended) << "the start ended with " << *ended << ":\n" << installedVersionStartContents(output);
    std::error_code error;
    EXPECT_TRUE(runsInstalled) << "the start runs " << fs::read_symlink(program, error) << ":\n" << installedVersionStartContents(output);

    // The installed version serves the instance: a later start's activation reaches it.
    EXPECT_EQ(LocalInstanceChannel::deliver(user.instanceFolder(), LocalInstanceMessage::activate(),
                                            LinuxLocalSocketCalls::shared(), LocalInstanceChannel::Limits{}),
              LocalInstanceChannel::Delivery::delivered);
    ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
    EXPECT_TRUE(application.wait(60s)) << "SIGTERM did not end the installed version:\n" << installedVersionStartContents(output);
}

} // namespace
} // namespace LQBatchRename
