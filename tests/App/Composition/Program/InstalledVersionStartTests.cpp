// An installed update stays the version that runs: a start goes through the version "current"
// names; a package made from the program as built installs through the update engine and runs.

#include "App/Composition/Program/InstalledVersionStart.h"
#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"

#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"
#include "Infrastructure/Entrypoints/LocalSocketCalling.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"
#include "UtilityPackage/Updater/BriscoUpdateEngine.h"
#include "UtilityPackage/Updater/BriscoUpdateSession.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"
#include "UtilityPackage/Updater/ProcessProgramVersionProbe.h"
#include "UtilityPackage/Updater/RemotePackageDownloader.h"
#include "UtilityPackage/Updater/TestUpdatePackageKey.h"
#include "UtilityPackage/Updater/UpdateFailureMessage.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/UtilityViews/Tray/DesktopSession.h"
#include "support/ManualMainExecutor.h"
#include "support/RecordingUpdateApplicationLauncher.h"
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
#include <sys/wait.h>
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

template <class Done>
bool installedVersionStartEventually(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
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

// One start's hand-over in a process of its own (the hand-over execs or forks): with the install root
// under `dataHome`, running version 1.0.0 and `bound` for the start report. The process (or the watcher
// that goes on in its place) writes what the hand-over answered into `result`: "none", or the failed
// version and "now" or "earlier". Answers the process's exit status (the installed version's, when it
// was handed over to).
int installedVersionStartRunHandOver(const fs::path& dataHome, const fs::path& result, std::chrono::milliseconds bound) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        ::unsetenv(std::string(handedOverVariable).c_str());
        char name[] = "LQBatchRename";
        char* argv[] = {name, nullptr};
        const auto failure = handOverToInstalledVersion(argv, [] { return std::string("1.0.0"); },
                                                        {.startBound = bound, .noticesPerFailure = 2});
        const std::string text = failure ? failure->version + (failure->justNow ? " now" : " earlier") : "none";
        const int fd = ::open(result.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An installed version that ends before it reports, never reports, or cannot be executed at all is
// marked failed and the start goes on as the running program, which tells the user then and at the
// next start; after that no start hands over to it again and says nothing. One that reports its window
// (or that it handed its message to the running instance) is left to run and nothing is marked.
TEST(InstalledVersionStart, AnInstalledVersionThatDoesNotReportItsStartIsMarkedFailedAndTheRunningProgramGoesOn) {
    struct Case {
        const char* name;
        std::string launcher; // the installed version's program
        bool fails;
    };
    const std::vector<Case> cases{
        {"ends at once", "#!/bin/sh\nexit 1\n", true},
        {"never reports", "#!/bin/sh\nexec sleep 60\n", true},
        {"cannot be executed", "#!/nonexistent/interpreter\n", true},
        {"ends after reporting nothing useful", "#!/bin/sh\nprintf x >&$LQBATCHRENAME_HANDED_OVER\nexit 0\n", true},
        {"reports its window", "#!/bin/sh\nprintf S >&$LQBATCHRENAME_HANDED_OVER\nexit 0\n", false},
        {"hands its message to the running instance", "#!/bin/sh\nprintf F >&$LQBATCHRENAME_HANDED_OVER\nexit 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TemporaryFolder folder;
        const fs::path dataHome = fs::path(folder.path()) / "data";
        const fs::path root = dataHome / "LQBatchRename" / "app";
        writeFile(root / "2.0.0" / InstallRoot::VersionedLauncher(), c.launcher, executable);
        fs::create_directory_symlink("2.0.0", root / "current");
        const fs::path result = fs::path(folder.path()) / "result";
        const auto answered = [&] { return fs::exists(result); };

        // A version that never reports is waited for 500 ms; one that reports gets a bound no busy
        // machine reaches, so a slow start of its shell is not taken for a failure.
        const int status = installedVersionStartRunHandOver(dataHome, result, c.fails ? 500ms : 60s);
        if (!c.fails) {
            EXPECT_EQ(status, 0);
            EXPECT_FALSE(fs::exists(root / ".failed-2.0.0"));
            continue;
        }
        ASSERT_TRUE(installedVersionStartEventually(answered, 60s)) << "nothing went on after the failed start";
        EXPECT_EQ(installedVersionStartContents(result), "2.0.0 now");
        EXPECT_TRUE(fs::exists(root / ".failed-2.0.0"));

        // The next start tells again and runs this program; the one after says nothing more.
        fs::remove(result);
        EXPECT_EQ(installedVersionStartRunHandOver(dataHome, result, 500ms), 0);
        EXPECT_EQ(installedVersionStartContents(result), "2.0.0 earlier");
        fs::remove(result);
        EXPECT_EQ(installedVersionStartRunHandOver(dataHome, result, 500ms), 0);
        EXPECT_EQ(installedVersionStartContents(result), "none");
        EXPECT_EQ(installedVersionToStart(root, "/usr/bin/true", [] { return std::string("1.0.0"); }), std::nullopt);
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
    const std::string runningVersion =
        LQBatchRenameUtilityConfiguration::make(LQBatchRenameUtilityConfiguration::Channel::dmg, Infrastructure::LinuxFileSystemCalls::shared())
            .appIdentity.marketingVersion;
    // The new version: the program as built with a newer version stamp, as a build given it makes it.
    std::string newer = runningVersion;
    ASSERT_TRUE(!newer.empty() && newer.front() >= '0' && newer.front() < '9') << newer;
    ++newer.front();

    Utility::LocalUpdateHTTPServer remote;
    remote.start();
    // A package of the build folder signed as `version`, served over loopback: its address and summary.
    const auto makePackage = [&](const std::string& name, const std::string& version) -> std::pair<std::string, std::string> {
        const fs::path package = work / "remote" / name;
        fs::create_directories(package.parent_path());
        const Desktop::ChildRun made = Desktop::runChild(
            {LQ_UPDATE_PACKAGE_TOOL, "make", build.string(), package.string(), (work / "private.key").string(), version},
            {}, 300s);
        EXPECT_EQ(made.exitStatus, 0) << made.output;
        const std::string url = remote.registerFile(
            Utility::StorageFileURL::appendingFile(Utility::StorageFileURL::directoryURL(package.parent_path().string()),
                                                   package.filename().string()),
            Utility::LocalUpdateHTTPServer::ContentType::updatePackage);
        return {url, installedVersionStartContents(package.string() + ".signature")};
    };
    // Mislabelled: the program as built (it says it is the running version) signed as the new version.
    const auto [mislabelledURL, mislabelledSummary] = makePackage("LQBatchRename-mislabelled.tar.gz", newer);
    const std::string stamp = "LQBatchRename-version:";
    std::string programBytes = installedVersionStartContents(build / launcher);
    const std::size_t stamped = programBytes.find(stamp + runningVersion + '\0');
    ASSERT_NE(stamped, std::string::npos) << "the program carries no version stamp";
    programBytes.replace(stamped + stamp.size(), newer.size(), newer);
    writeFile(build / launcher, programBytes, executable);
    const auto [packageURL, summary] = makePackage("LQBatchRename-" + newer + ".tar.gz", newer);

    Fakes::ManualMainExecutor main;
    TestSupport::RecordingUpdateApplicationLauncher relaunches;
    auto installer = std::make_shared<Utility::VersionedUpdateInstaller>(
        Utility::VersionedUpdateInstaller::Options{
            .installRoot = user.installRoot(),
            .limits = {},
            .programVersion =
                [](const fs::path& program) {
                    return Utility::probeProgramVersion(program, std::string(Utility::programVersionArgument), 120s);
                }},
        relaunches);
    // One update as the program runs it, the feed announcing the package as `feedVersion`.
    const auto runUpdate = [&](const std::string& feedVersion, const std::string& packageURL,
                               const std::string& summary) -> std::exception_ptr {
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
        EXPECT_NE(runUpdate(label, packageURL, summary), nullptr) << "the package announced as " << label << " installed";
        EXPECT_EQ(installer->currentVersion(), std::nullopt) << label;
    }
    // A package signed as the new version whose program says it is another is refused, and said so.
    const std::exception_ptr mislabelled = runUpdate(newer, mislabelledURL, mislabelledSummary);
    EXPECT_EQ(Utility::updateFailureMessage(mislabelled), Utility::UtilityUpdateMessage::packageInvalid)
        << Utility::BriscoUpdateSession::failureDescription(mislabelled);
    EXPECT_EQ(installer->currentVersion(), std::nullopt);
    EXPECT_TRUE(relaunches.launches().empty());

    const std::exception_ptr installedResult = runUpdate(newer, packageURL, summary);
    ASSERT_EQ(installedResult, nullptr) << Utility::BriscoUpdateSession::failureDescription(installedResult);
    remote.stop();

    const fs::path installed = user.installRoot() / newer / launcher;
    EXPECT_EQ(installer->currentVersion(), newer);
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


// The titles of the windows on the display (xwininfo lists every window with its UTF-8 name).
std::string installedVersionStartWindowTitles(const std::vector<std::string>& environment) {
    return Desktop::runChild({"xwininfo", "-root", "-tree"}, environment, 30s).output;
}

// The process of this user (by its HOME) that runs `program`, other than `except`.
std::optional<pid_t> installedVersionStartProcessRunning(const fs::path& program, const std::string& home, pid_t except = -1) {
    std::error_code error;
    const fs::path wanted = fs::canonical(program, error);
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        std::error_code ignored;
        if (pid == except || fs::read_symlink(entry.path() / "exe", ignored) != wanted) continue;
        const std::string environment = installedVersionStartContents(entry.path() / "environ");
        if (environment.find(std::string("HOME=") + home + '\0') != std::string::npos) return pid;
    }
    return std::nullopt;
}

bool installedVersionStartProcessEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The program as built, with one library it needs renamed to one no machine has: what a package built
// against a newer Qt than the user's looks like. Same length, so the program stays well formed.
void writeProgramNeedingAMissingLibrary(const fs::path& destination) {
    // Without debug sections, to keep the package small.
    fs::create_directories(destination.parent_path());
    const Desktop::ChildRun stripped =
        Desktop::runChild({"objcopy", "--strip-debug", LQ_APPLICATION_PROGRAM, destination.string()}, {}, 300s);
    ASSERT_EQ(stripped.exitStatus, 0) << stripped.output;
    std::string bytes = installedVersionStartContents(destination);
    const std::string needed = std::string("libQt6Widgets.so.6") + '\0';
    const std::string missing = std::string("libQt6Widgetz.so.6") + '\0';
    std::size_t replaced = 0;
    for (std::size_t at = bytes.find(needed); at != std::string::npos; at = bytes.find(needed, at + 1)) {
        bytes.replace(at, needed.size(), missing);
        ++replaced;
    }
    ASSERT_GT(replaced, 0u) << "the program as built does not name libQt6Widgets.so.6";
    writeFile(destination, bytes, executable);
}

// An installed update that cannot start, through the real launcher: the package (the program as built
// needing a library the machine lacks, or a program that ends at once) is installed as 0.2.0; a start of
// the program that shipped hands over to it, sees it end without starting, marks it failed and goes on
// as itself with a window that says so; the next start runs the shipped program at once and says so
// again.
TEST(InstalledVersionStart, AnInstalledUpdateThatCannotStartLeavesTheShippedProgramRunningAndTheUserTold) {
    LQ_REQUIRE_TOOL("Xvfb");
    LQ_REQUIRE_TOOL("dbus-daemon");
    LQ_REQUIRE_TOOL("xwininfo");
    LQ_REQUIRE_TOOL("objcopy");
    struct Case {
        const char* name;
        std::function<void(const fs::path& launcher)> makeProgram;
    };
    const std::vector<Case> cases{
        {"a library it needs is missing", writeProgramNeedingAMissingLibrary},
        {"it ends at once", [](const fs::path& launcher) { writeFile(launcher, "#!/bin/sh\nexit 1\n", executable); }},
    };
    const std::string failedTitle = installedVersionFailureTitle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledVersionStartUserFolders user;
        const fs::path work = fs::path(user.root.path()) / "work";
        const fs::path build = work / "build";
        c.makeProgram(build / Utility::VersionedUpdateInstaller::builtLauncherRelativePath());
        if (HasFatalFailure()) return;
        writeFile(work / "private.key", std::string(TestSupport::kTestUpdatePrivateKey) + "\n");
        const fs::path package = work / "LQBatchRename-0.2.0.tar.gz";
        const Desktop::ChildRun made = Desktop::runChild(
            {LQ_UPDATE_PACKAGE_TOOL, "make", build.string(), package.string(), (work / "private.key").string(), "0.2.0"},
            {}, 300s);
        ASSERT_EQ(made.exitStatus, 0) << made.output;
        TestSupport::RecordingUpdateApplicationLauncher relaunches;
        Utility::VersionedUpdateInstaller installer({.installRoot = user.installRoot(), .limits = {}}, relaunches);
        installer.install(package, "0.2.0");

        Desktop::DesktopSession desktop = Desktop::DesktopSession::start();
        ASSERT_TRUE(desktop.failure.empty()) << desktop.failure;
        const std::vector<std::string> environment = user.environment(desktop);
        std::vector<char*> env;
        for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        const fs::path socket = fs::path(user.instanceFolder()) / std::string(LocalInstanceChannel::socketName);
        const fs::path output = work / "application-output.txt";
        const fs::path log = fs::path(user.variables.at("XDG_STATE_HOME")) / "LQBatchRename";
        const auto logText = [&] {
            std::string text;
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(log, error)) text += installedVersionStartContents(entry.path());
            return text;
        };

        // The start that finds it: the process becomes the installed version, which ends; the
        // launcher's watcher goes on as the shipped program and shows the failure.
        Desktop::Descriptor outputFile(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        Desktop::Process start = Desktop::spawn({LQ_APPLICATION_PROGRAM}, env.data(), outputFile.get());
        outputFile.reset();
        ASSERT_TRUE(start.running());
        const std::optional<int> handedOver = start.wait(120s);
        ASSERT_TRUE(handedOver) << "the start did not end as the installed version:\n" << installedVersionStartContents(output);
        EXPECT_NE(*handedOver, 0);
        std::optional<pid_t> shipped;
        EXPECT_TRUE(installedVersionStartEventually(
            [&] { return (shipped = installedVersionStartProcessRunning(LQ_APPLICATION_PROGRAM, user.root.path())) && fs::exists(socket); }, 120s))
            << "the shipped program does not run:\n" << installedVersionStartContents(output);
        ASSERT_TRUE(shipped);
        EXPECT_TRUE(installedVersionStartEventually([&] { return installedVersionStartWindowTitles(environment).find(failedTitle) != std::string::npos; }, 120s))
            << installedVersionStartWindowTitles(environment) << installedVersionStartContents(output);
        EXPECT_TRUE(installedVersionStartEventually(
            [&] { return logText().find("installed version failed to start version=0.2.0 found=now") != std::string::npos; }, 60s))
            << logText();
        EXPECT_TRUE(installer.hasFailedToStart("0.2.0"));
        ASSERT_EQ(::kill(*shipped, SIGTERM), 0);
        EXPECT_TRUE(installedVersionStartEventually([&] { return installedVersionStartProcessEnded(*shipped); }, 60s)) << "SIGTERM did not end the shipped program";

        // The next start: no hand-over, the shipped program runs and says so again.
        outputFile = Desktop::Descriptor(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        Desktop::Process next = Desktop::spawn({LQ_APPLICATION_PROGRAM}, env.data(), outputFile.get());
        outputFile.reset();
        std::optional<int> nextEnded;
        EXPECT_TRUE(installedVersionStartEventually([&] { return (nextEnded = next.wait(0ms)) || fs::exists(socket); }, 120s));
        ASSERT_FALSE(nextEnded) << "the next start ended with " << *nextEnded << ":\n" << installedVersionStartContents(output);
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(next.pid()) / "exe", error),
                  fs::canonical(LQ_APPLICATION_PROGRAM));
        EXPECT_TRUE(installedVersionStartEventually([&] { return installedVersionStartWindowTitles(environment).find(failedTitle) != std::string::npos; }, 120s))
            << installedVersionStartWindowTitles(environment) << installedVersionStartContents(output);
        EXPECT_TRUE(installedVersionStartEventually(
            [&] { return logText().find("installed version failed to start version=0.2.0 found=earlier") != std::string::npos; },
            60s))
            << logText();
        ASSERT_EQ(::kill(next.pid(), SIGTERM), 0);
        EXPECT_TRUE(next.wait(60s)) << "SIGTERM did not end the shipped program:\n" << installedVersionStartContents(output);
    }
}

} // namespace
} // namespace LQBatchRename
