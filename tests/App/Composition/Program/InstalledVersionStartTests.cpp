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
#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"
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

bool installedVersionStartProcessEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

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
// under `dataHome` and running version 1.0.0. The process that goes on as the running program (this
// one, or the copy a watcher starts in place of a failed version) writes what it is to tell into
// `result`: "none", or the failed version, "now" or "earlier", and "shipped" or "worked". It then
// reports its window up and a normal end, as the program does; with `windowUp` false it ends without
// a window instead, once the watcher that started it is gone (so whatever the watcher marks is
// marked). Answers the process's exit status (the installed version's, when it was handed over to).
int installedVersionStartRunHandOver(const fs::path& dataHome, const fs::path& result, const HandOverOptions& options,
                                     bool windowUp = true) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        ::unsetenv(std::string(handedOverVariable).c_str());
        char name[] = "LQBatchRename";
        char* argv[] = {name, nullptr};
        const auto failure = handOverToInstalledVersion(argv, [] { return std::string("1.0.0"); }, options);
        const std::string text = failure ? failure->version + (failure->justNow ? " now" : " earlier") +
                                               (failure->runningShipped ? " shipped" : " worked")
                                         : "none";
        if (!windowUp) {
            const pid_t watcher = ::getppid();
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
            while (::getppid() == watcher) ::usleep(20'000);
        }
        // Whole or not at all: the test reads it as soon as it is there.
        const std::string part = result.string() + ".part";
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
            ::rename(part.c_str(), result.c_str());
        }
        if (windowUp) {
            reportHandOverStarted();
            reportHandOverEnded(0);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Bounds no busy machine reaches, so a slow start of a shell is not taken for a failure.
// The starting window is never due: tests that want it set its program.
const HandOverOptions kPatient{.startBound = 120s, .startWindow = 120s, .noticesPerFailure = 2, .abnormalEndsInARow = 2,
                               .startingWindowAfter = 240s, .startingWindowProgram = "/bin/false"};

// An installed version that ends before it reports, never reports, cannot be executed at all or
// ends abnormally after reporting its window within the start window is marked failed once the
// running program, started in its place, has its window up; that program tells the user then and
// at the next start; after that no start hands over to it again and says nothing. One that reports
// its window and ends normally (or that hands its message to the running instance) is left alone.
TEST(InstalledVersionStart, AnInstalledVersionThatFailsItsStartIsMarkedFailedOnceTheRunningProgramIsUp) {
    struct Case {
        const char* name;
        std::string launcher; // the installed version's program
        bool fails;
        std::chrono::milliseconds bound = kPatient.startBound;
    };
    const std::vector<Case> cases{
        {"ends at once", "#!/bin/sh\nexit 1\n", true},
        {"never reports", "#!/bin/sh\nexec sleep 60\n", true, 500ms},
        {"cannot be executed", "#!/nonexistent/interpreter\n", true},
        {"ends after reporting nothing useful", "#!/bin/sh\nprintf x >&$LQBATCHRENAME_HANDED_OVER\nexit 0\n", true},
        {"aborts after reporting its window", "#!/bin/sh\nprintf S >&$LQBATCHRENAME_HANDED_OVER\nkill -ABRT $$\n", true},
        {"ends with a failure status after reporting its window", "#!/bin/sh\nprintf S >&$LQBATCHRENAME_HANDED_OVER\nexit 3\n", true},
        {"reports its window and ends normally", "#!/bin/sh\nprintf SQ >&$LQBATCHRENAME_HANDED_OVER\nexit 0\n", false},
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
        HandOverOptions options = kPatient;
        options.startBound = c.bound;

        const int status = installedVersionStartRunHandOver(dataHome, result, options);
        if (!c.fails) {
            EXPECT_EQ(status, 0);
            EXPECT_FALSE(fs::exists(root / ".failed-2.0.0"));
            EXPECT_FALSE(fs::exists(result));
            continue;
        }
        ASSERT_TRUE(installedVersionStartEventually(answered, 60s)) << "nothing went on after the failed start";
        EXPECT_EQ(installedVersionStartContents(result), "2.0.0 now shipped");
        EXPECT_TRUE(installedVersionStartEventually([&] { return fs::exists(root / ".failed-2.0.0"); }, 60s));

        // The next start tells again and runs this program; the one after says nothing more.
        fs::remove(result);
        EXPECT_EQ(installedVersionStartRunHandOver(dataHome, result, options), 0);
        EXPECT_EQ(installedVersionStartContents(result), "2.0.0 earlier shipped");
        fs::remove(result);
        EXPECT_EQ(installedVersionStartRunHandOver(dataHome, result, options), 0);
        EXPECT_EQ(installedVersionStartContents(result), "none");
        EXPECT_EQ(installedVersionToStart(root, "/usr/bin/true", [] { return std::string("1.0.0"); }), std::nullopt);
    }
}

// A start that no version can make (the running program gets no window either, as without a
// display) blames nobody: the installed version stays the one every later start runs.
TEST(InstalledVersionStart, AFailedStartThatTheRunningProgramCannotMakeEitherBlamesNoVersion) {
    TestSupport::TemporaryFolder folder;
    const fs::path dataHome = fs::path(folder.path()) / "data";
    const fs::path root = dataHome / "LQBatchRename" / "app";
    writeFile(root / "2.0.0" / InstallRoot::VersionedLauncher(), "#!/bin/sh\nexit 1\n", executable);
    fs::create_directory_symlink("2.0.0", root / "current");
    const fs::path result = fs::path(folder.path()) / "result";

    installedVersionStartRunHandOver(dataHome, result, kPatient, false);
    ASSERT_TRUE(installedVersionStartEventually([&] { return fs::exists(result); }, 60s)) << "nothing went on after the failed start";
    EXPECT_EQ(installedVersionStartContents(result), "2.0.0 now shipped");
    EXPECT_FALSE(fs::exists(root / ".failed-2.0.0"));
    EXPECT_EQ(installedVersionToStart(root, "/usr/bin/true", [] { return std::string("1.0.0"); }),
              fs::canonical(root / "2.0.0" / InstallRoot::VersionedLauncher()));
}

// The version that takes over from a failed one is the newest other installed version that worked
// on this machine, told which version failed and that it runs in its place; when it comes up, the
// failed one is marked. A version that worked, and ends abnormally after its start on two runs in a
// row, fails the same way.
TEST(InstalledVersionStart, AFailedVersionFallsBackToTheNewestVersionThatWorked) {
    TestSupport::TemporaryFolder folder;
    const fs::path dataHome = fs::path(folder.path()) / "data";
    const fs::path root = dataHome / "LQBatchRename" / "app";
    const fs::path told = fs::path(folder.path()) / "told";
    // Each worked version writes what it was told, reports its window and ends normally.
    for (const char* version : {"1.5.0", "2.0.0", "2.1.0"}) {
        writeFile(root / version / InstallRoot::VersionedLauncher(),
                  std::string("#!/bin/sh\nprintf '%s' \"$LQBATCHRENAME_START_NOTICE\" > ") + told.string() + ".part\nmv " +
                      told.string() + ".part " + told.string() + "-" + version + "\nprintf SQ >&$LQBATCHRENAME_HANDED_OVER\n",
                  executable);
    }
    writeFile(root / "3.0.0" / InstallRoot::VersionedLauncher(), "#!/bin/sh\nexit 1\n", executable);
    fs::create_directory_symlink("3.0.0", root / "current");
    Utility::ProcessUpdateApplicationLauncher unused;
    Utility::VersionedUpdateInstaller installer({.installRoot = root, .limits = {}}, unused);
    installer.markWorked("1.5.0");
    installer.markWorked("2.0.0");
    // Newer, but it failed: never a version to fall back to.
    installer.markWorked("2.1.0");
    installer.markFailedToStart("2.1.0");

    const fs::path result = fs::path(folder.path()) / "result";
    installedVersionStartRunHandOver(dataHome, result, kPatient);
    ASSERT_TRUE(installedVersionStartEventually([&] { return fs::exists(told.string() + "-2.0.0"); }, 60s))
        << "the version that worked did not start";
    EXPECT_EQ(installedVersionStartContents(told.string() + "-2.0.0").substr(0, 32), "now installed worked 3.0.0 ended");
    EXPECT_TRUE(installedVersionStartEventually([&] { return installer.hasFailedToStart("3.0.0"); }, 60s));
    EXPECT_FALSE(fs::exists(result)) << "the running program went on as well";
    EXPECT_FALSE(fs::exists(told.string() + "-1.5.0"));
    EXPECT_FALSE(fs::exists(told.string() + "-2.1.0"));

    // The next start runs the version that worked at once and tells again.
    fs::remove(told.string() + "-2.0.0");
    installedVersionStartRunHandOver(dataHome, result, kPatient);
    ASSERT_TRUE(installedVersionStartEventually([&] { return fs::exists(told.string() + "-2.0.0"); }, 60s));
    EXPECT_EQ(installedVersionStartContents(told.string() + "-2.0.0").substr(0, 32), "earlier worked worked 3.0.0 an e");

    // A version that worked and then ends abnormally after its start, on two runs in a row: the first
    // is counted, the second fails it, and the running program takes over and tells.
    TestSupport::TemporaryFolder second;
    const fs::path secondData = fs::path(second.path()) / "data";
    const fs::path secondRoot = secondData / "LQBatchRename" / "app";
    writeFile(secondRoot / "2.0.0" / InstallRoot::VersionedLauncher(), "#!/bin/sh\nprintf S >&$LQBATCHRENAME_HANDED_OVER\nexit 1\n",
              executable);
    fs::create_directory_symlink("2.0.0", secondRoot / "current");
    Utility::VersionedUpdateInstaller secondInstaller({.installRoot = secondRoot, .limits = {}}, unused);
    secondInstaller.markWorked("2.0.0");
    HandOverOptions noWindow = kPatient;
    noWindow.startWindow = 0ms;
    const fs::path secondResult = fs::path(second.path()) / "result";
    installedVersionStartRunHandOver(secondData, secondResult, noWindow);
    EXPECT_TRUE(installedVersionStartEventually(
        [&] { return installedVersionStartContents(secondRoot / ".worked-2.0.0") == "1\n"; }, 60s));
    EXPECT_FALSE(secondInstaller.hasFailedToStart("2.0.0"));
    installedVersionStartRunHandOver(secondData, secondResult, noWindow);
    ASSERT_TRUE(installedVersionStartEventually([&] { return fs::exists(secondResult); }, 60s));
    EXPECT_EQ(installedVersionStartContents(secondResult), "2.0.0 now shipped");
    EXPECT_TRUE(installedVersionStartEventually([&] { return secondInstaller.hasFailedToStart("2.0.0"); }, 60s));
}

// A start without a window shows life: after a short while the launcher's watcher shows the starting
// window, naming the version, and closes it when that version's start ends (here, as a failure).
TEST(InstalledVersionStart, AStartWithoutAWindowShowsThatItIsStartingUntilItEnds) {
    TestSupport::TemporaryFolder folder;
    const fs::path dataHome = fs::path(folder.path()) / "data";
    const fs::path root = dataHome / "LQBatchRename" / "app";
    const fs::path shown = fs::path(folder.path()) / "shown";
    // The installed version has no window until the starting window is up, and then fails.
    writeFile(root / "2.0.0" / InstallRoot::VersionedLauncher(),
              "#!/bin/sh\nwhile [ ! -s " + shown.string() + " ]; do sleep 0.05; done\nexit 1\n", executable);
    fs::create_directory_symlink("2.0.0", root / "current");
    const fs::path window = fs::path(folder.path()) / "starting-window";
    writeFile(window, "#!/bin/sh\necho \"$$ $*\" > " + shown.string() + ".part\nmv " + shown.string() + ".part " + shown.string() +
                          "\nexec sleep 120\n",
              executable);
    HandOverOptions options = kPatient;
    options.startingWindowAfter = 0ms;
    options.startingWindowProgram = window;
    const fs::path result = fs::path(folder.path()) / "result";

    installedVersionStartRunHandOver(dataHome, result, options);
    ASSERT_TRUE(installedVersionStartEventually([&] { return fs::exists(result); }, 60s));
    EXPECT_EQ(installedVersionStartContents(result), "2.0.0 now shipped");
    const std::string said = installedVersionStartContents(shown);
    EXPECT_EQ(said.substr(said.find(' ') + 1), std::string(startingWindowArgument) + " 2.0.0\n");
    const pid_t windowProcess = std::stoi(said);
    EXPECT_TRUE(installedVersionStartEventually([&] { return installedVersionStartProcessEnded(windowProcess); }, 60s))
        << "the starting window stayed after the start ended";
}

// What the user reads names the failed version, whether it was just installed, and which version
// runs in its place.
TEST(InstalledVersionStart, TheFailureTextSaysWhetherTheVersionWasJustInstalledAndWhichVersionRuns) {
    const auto text = [](bool justNow, bool justInstalled, bool shipped) {
        return installedVersionFailureText({"0.3.0", justNow, justInstalled, shipped, {}}, "0.2.0");
    };
    EXPECT_EQ(text(true, true, false),
              "刚安装的新版本 0.3.0 无法在这台电脑上启动。LQBatchRename 已改用这台电脑上之前正常运行的版本 0.2.0 "
              "运行，以后不会再启动或安装该版本。请前往官网下载适合这台电脑的版本。");
    EXPECT_EQ(text(true, false, true).substr(0, text(true, false, true).find("。") + 3), "新版本 0.3.0 无法在这台电脑上正常运行。");
    EXPECT_NE(text(true, false, true).find("已改用随附的版本 0.2.0 运行"), std::string::npos);
    EXPECT_EQ(text(false, true, true).find("刚安装"), std::string::npos);
    EXPECT_NE(text(false, true, true).find("之前安装的新版本 0.3.0"), std::string::npos);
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
        // The launcher's watchers are copies of the program, named for what they do, and its starting
        // window is the program with an argument of its own.
        if (installedVersionStartContents(entry.path() / "comm") == std::string(startWatcherName) + "\n") continue;
        if (installedVersionStartContents(entry.path() / "cmdline").find(startingWindowArgument) != std::string::npos) continue;
        const std::string environment = installedVersionStartContents(entry.path() / "environ");
        if (environment.find(std::string("HOME=") + home + '\0') != std::string::npos) return pid;
    }
    return std::nullopt;
}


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

// A keyed copy of the program as built (without debug sections, to keep the package small): its
// version stamp says `version` (as long as the built one), and with `abortAfterWindow` it aborts that
// many seconds after its window is up.
void writeKeyedProgram(const fs::path& destination, const std::string& version, int abortAfterWindow) {
    fs::create_directories(destination.parent_path());
    const Desktop::ChildRun stripped =
        Desktop::runChild({"objcopy", "--strip-debug", LQ_APPLICATION_PROGRAM, destination.string()}, {}, 300s);
    ASSERT_EQ(stripped.exitStatus, 0) << stripped.output;
    std::string bytes = installedVersionStartContents(destination);
    const std::string stamp = "LQBatchRename-version:" + LQBatchRenameUtilityConfiguration::builtVersion() + '\0';
    const std::size_t stamped = bytes.find(stamp);
    ASSERT_NE(stamped, std::string::npos) << "the program carries no version stamp";
    ASSERT_EQ(version.size(), LQBatchRenameUtilityConfiguration::builtVersion().size());
    bytes.replace(stamped + stamp.size() - 1 - version.size(), version.size(), version);
    const std::string drill = std::string("LQBatchRename-abort-after-window:0") + '\0';
    const std::size_t drilled = bytes.find(drill);
    ASSERT_NE(drilled, std::string::npos) << "the program carries no drill stamp";
    bytes[drilled + drill.size() - 2] = static_cast<char>('0' + abortAfterWindow);
    writeFile(destination, bytes, executable);
}

// The three roads by which an update could take a working program away, with keyed copies of the
// program as built, packaged by the developers' tool, installed by the update engine's installer and
// started through the real launcher (the program as built, which shipped) on a display of its own:
// - 0.2.0 installed, a start whose display is nowhere: nothing gets a window, nothing is blamed, and
//   the next start runs 0.2.0, which works;
// - 0.3.0 installed, which aborts 3 s after its window is up: the start falls back to 0.2.0 (the
//   version that last worked, not the one that shipped), which says so; 0.3.0 is marked failed.
TEST(InstalledVersionStart, AVersionThatCrashesAfterItsWindowFallsBackToTheVersionThatWorkedAndNoDisplayBlamesNone) {
    LQ_REQUIRE_TOOL("Xvfb");
    LQ_REQUIRE_TOOL("dbus-daemon");
    LQ_REQUIRE_TOOL("xwininfo");
    LQ_REQUIRE_TOOL("objcopy");
    InstalledVersionStartUserFolders user;
    const fs::path work = fs::path(user.root.path()) / "work";
    writeFile(work / "private.key", std::string(TestSupport::kTestUpdatePrivateKey) + "\n");
    const auto makePackage = [&](const std::string& version, int abortAfterWindow) {
        const fs::path build = work / ("build-" + version);
        writeKeyedProgram(build / Utility::VersionedUpdateInstaller::builtLauncherRelativePath(), version, abortAfterWindow);
        const fs::path package = work / ("LQBatchRename-" + version + ".tar.gz");
        const Desktop::ChildRun made = Desktop::runChild(
            {LQ_UPDATE_PACKAGE_TOOL, "make", build.string(), package.string(), (work / "private.key").string(), version}, {}, 300s);
        EXPECT_EQ(made.exitStatus, 0) << made.output;
        fs::remove_all(build);
        return package;
    };
    const fs::path working = makePackage("0.2.0", 0);
    if (HasFatalFailure()) return;
    const fs::path crashing = makePackage("0.3.0", 3);
    if (HasFatalFailure()) return;
    TestSupport::RecordingUpdateApplicationLauncher relaunches;
    Utility::VersionedUpdateInstaller installer(
        {.installRoot = user.installRoot(),
         .limits = {},
         .programVersion = [](const fs::path& program) {
             return Utility::probeProgramVersion(program, std::string(Utility::programVersionArgument), 120s);
         }},
        relaunches);
    installer.install(working, "0.2.0");
    const fs::path installed020 = user.installRoot() / "0.2.0" / Utility::VersionedUpdateInstaller::builtLauncherRelativePath();

    Desktop::DesktopSession desktop = Desktop::DesktopSession::start();
    ASSERT_TRUE(desktop.failure.empty()) << desktop.failure;
    const std::vector<std::string> environment = user.environment(desktop);
    const auto pointers = [](const std::vector<std::string>& entries) {
        std::vector<char*> env;
        for (const std::string& entry : entries) env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        return env;
    };
    std::vector<char*> env = pointers(environment);
    std::vector<std::string> nowhereEnvironment;
    for (const std::string& entry : environment) nowhereEnvironment.push_back(entry.rfind("DISPLAY=", 0) == 0 ? "DISPLAY=:1987" : entry);
    std::vector<char*> nowhere = pointers(nowhereEnvironment);
    const fs::path socket = fs::path(user.instanceFolder()) / std::string(LocalInstanceChannel::socketName);
    const fs::path output = work / "application-output.txt";
    const fs::path log = fs::path(user.variables.at("XDG_STATE_HOME")) / "LQBatchRename";
    const auto logText = [&] {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(log, error)) text += installedVersionStartContents(entry.path());
        return text;
    };
    const auto start = [&](std::vector<char*>& variables) {
        Desktop::Descriptor outputFile(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        return Desktop::spawn({LQ_APPLICATION_PROGRAM}, variables.data(), outputFile.get());
    };
    const auto anyRunning = [&] {
        return installedVersionStartProcessRunning(LQ_APPLICATION_PROGRAM, user.root.path()) ||
               installedVersionStartProcessRunning(installed020, user.root.path());
    };

    // A start whose display is nowhere: 0.2.0 cannot start, nor can the program that shipped.
    Desktop::Process blind = start(nowhere);
    ASSERT_TRUE(blind.running());
    EXPECT_TRUE(blind.wait(120s)) << "the start without a display did not end:\n" << installedVersionStartContents(output);
    EXPECT_TRUE(installedVersionStartEventually([&] { return !anyRunning(); }, 120s))
        << "the start without a display left programs running:\n" << installedVersionStartContents(output);
    EXPECT_FALSE(installer.hasFailedToStart("0.2.0")) << installedVersionStartContents(output);

    // The next start runs 0.2.0, which works: it stays up through its start and ends normally.
    Desktop::Process normal = start(env);
    std::optional<int> ended;
    const fs::path program = fs::path("/proc") / std::to_string(normal.pid()) / "exe";
    EXPECT_TRUE(installedVersionStartEventually(
        [&] {
            std::error_code error;
            if ((ended = normal.wait(0ms))) return true;
            return fs::read_symlink(program, error) == installed020 && fs::exists(socket);
        },
        120s));
    ASSERT_FALSE(ended) << "the start ended with " << *ended << ":\n" << installedVersionStartContents(output);
    EXPECT_TRUE(installedVersionStartEventually([&] { return installer.hasWorked("0.2.0"); }, 120s))
        << "0.2.0 was never taken as working:\n" << installedVersionStartContents(output);
    ASSERT_EQ(::kill(normal.pid(), SIGTERM), 0);
    EXPECT_EQ(normal.wait(60s), 0) << installedVersionStartContents(output);
    EXPECT_TRUE(installedVersionStartEventually([&] { return !anyRunning(); }, 120s));

    // 0.3.0 gets its window up and aborts 3 s later: 0.2.0 takes over and says so.
    installer.install(crashing, "0.3.0");
    Desktop::Process crash = start(env);
    const std::optional<int> crashed = crash.wait(120s);
    ASSERT_TRUE(crashed) << "0.3.0 did not end:\n" << installedVersionStartContents(output);
    EXPECT_NE(*crashed, 0);
    std::optional<pid_t> fallback;
    EXPECT_TRUE(installedVersionStartEventually(
        [&] { return (fallback = installedVersionStartProcessRunning(installed020, user.root.path())) && fs::exists(socket); }, 120s))
        << "0.2.0 does not run:\n" << installedVersionStartContents(output);
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(installedVersionStartEventually(
        [&] { return installedVersionStartWindowTitles(environment).find(installedVersionFailureTitle()) != std::string::npos; }, 120s))
        << installedVersionStartWindowTitles(environment) << installedVersionStartContents(output);
    EXPECT_TRUE(installedVersionStartEventually(
        [&] {
            return logText().find("installed version failed to start version=0.3.0 found=now running=0.2.0 worked detail=ended abnormally") !=
                   std::string::npos;
        },
        60s))
        << logText();
    EXPECT_TRUE(installedVersionStartEventually([&] { return installer.hasFailedToStart("0.3.0"); }, 60s));
    EXPECT_FALSE(installer.hasFailedToStart("0.2.0"));
    // The alert is above the main window on a display without a window manager (the root's children
    // are listed top-most first).
    const std::string stacked = Desktop::runChild({"xwininfo", "-root", "-children"}, environment, 30s).output;
    const std::size_t alertAt = stacked.find(installedVersionFailureTitle());
    const std::string mainTitle =
        LQBatchRenameUtilityConfiguration::make(LQBatchRenameUtilityConfiguration::Channel::dmg, Infrastructure::LinuxFileSystemCalls::shared())
            .appIdentity.displayName;
    const std::size_t mainAt = stacked.find("\"" + mainTitle + "\": (\"");
    EXPECT_NE(alertAt, std::string::npos) << stacked;
    EXPECT_NE(mainAt, std::string::npos) << stacked;
    EXPECT_LT(alertAt, mainAt) << stacked;
    ASSERT_EQ(::kill(*fallback, SIGTERM), 0);
    EXPECT_TRUE(installedVersionStartEventually([&] { return installedVersionStartProcessEnded(*fallback); }, 60s));
}

} // namespace
} // namespace LQBatchRename
