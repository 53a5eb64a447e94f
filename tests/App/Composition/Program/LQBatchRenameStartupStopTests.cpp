// A start that cannot go on says why and what to do: in an alert on the user's display, on standard
// error always, before the program ends with a failure status.

#include "App/Composition/Program/LQBatchRenameStartupStop.h"

#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Configuration/UtilityShellOverrides.h"

#include "UtilityPackage/UtilityViews/Tray/DesktopSession.h"
#include "UtilityPackage/UtilityViews/Windows/QtAlertPresenter.h"
#include "support/QtTestApplication.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The alert is the program's own, shown through its alert port; closing it ends the stop.
TEST(StartupStop, AnAlertShowsTheReasonAndItsRemedyUntilTheUserClosesIt) {
    Testing::qtTestApplication();
    Utility::QtAlertPresenter alerts;
    int dismissed = 0;
    // The call returns while the alert is still open, so the test can inspect the box and press
    // its button afterwards. The callback only counts, which lets the test tell "not yet closed"
    // (0) from "closed once" (1).
    presentStartupStop({StartupStopReason::configurationInvalid,
                        "Invalid UtilityConfiguration value at apiEndpoints.baseURL. Use HTTPS for required network endpoints."},
                       &alerts, [&] { ++dismissed; });
    QMessageBox* box = Utility::QtAlertPresenter::openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text().toStdString(), "LQBatchRename 无法启动");
    const std::string message = box->informativeText().toStdString();
    // The body joins two parts: the program's own Chinese lead for this reason, and the detail
    // handed in, which appears unchanged even though it is English.
    EXPECT_NE(message.find("配置无效"), std::string::npos) << message;
    EXPECT_NE(message.find("Use HTTPS for required network endpoints."), std::string::npos) << message;
    EXPECT_EQ(dismissed, 0) << "the stop waits for the user";
    const auto buttons = box->buttons();
    // The count is asserted before buttons[0] is read. A single button also means the user has no
    // way to carry on with the start from here.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text().toStdString(), "退出");
    // click() delivers its signal before it returns, so the counter can be checked on the next
    // line without running the event loop.
    buttons[0]->click();
    EXPECT_EQ(dismissed, 1);
}

// Every reason says what to do; those about a folder or the configuration name it.
TEST(StartupStop, EveryReasonSaysWhatToDo) {
    // The reasons are listed by hand: a reason added to the enumeration is checked only once it is
    // added here too.
    for (const StartupStopReason reason :
         {StartupStopReason::runtimeFolderMissing, StartupStopReason::runtimeFolderNotAFolder,
          StartupStopReason::runtimeFolderOtherOwner, StartupStopReason::runtimeFolderUnusable,
          StartupStopReason::instanceFilesUnusable, StartupStopReason::instanceUnreachable,
          StartupStopReason::instanceRefused, StartupStopReason::configurationInvalid}) {
        // Every reason gets the same detail, a path, so the two checks below can tell which
        // messages repeat the detail and which leave it out.
        const std::string message = startupStopMessage({reason, "/run/user/0/LQBatchRename"});
        // "请" ("please") marks the sentence that tells the user what to do, so a message that only
        // states the problem fails here.
        EXPECT_NE(message.find("请"), std::string::npos) << message;
        // Five of the eight reasons must show the detail. The other three, runtimeFolderMissing,
        // instanceUnreachable and instanceRefused, must not.
        const bool namesFolder = reason == StartupStopReason::runtimeFolderNotAFolder ||
                                 reason == StartupStopReason::runtimeFolderOtherOwner ||
                                 reason == StartupStopReason::runtimeFolderUnusable ||
                                 reason == StartupStopReason::instanceFilesUnusable ||
                                 reason == StartupStopReason::configurationInvalid;
        // Comparing the two truth values checks both directions: a missing path fails for the
        // five, and an unexpected path fails for the other three.
        EXPECT_EQ(message.find("/run/user/0/LQBatchRename") != std::string::npos, namesFolder) << message;
    }
}

// The private shell.json that gives an address a space: the program cannot start with it.
constexpr const char* kShellWithBadAddress = R"({"UtilityProductURL":"https://www.exa mple.com/product"})";

// Writes the file below home/.config, the folder the program tests pass as XDG_CONFIG_HOME, so the
// started program finds it there. The in-process test reads it through the returned path instead.
fs::path writeShellWithBadAddress(const fs::path& home) {
    const fs::path folder = home / ".config/LQBatchRename";
    fs::create_directories(folder);
    const fs::path file = folder / "shell.json";
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before its mode is set and anyone reads it.
    std::ofstream(file) << kShellWithBadAddress;
    ::chmod(file.c_str(), 0600);
    return file;
}

// An address in shell.json that does not parse: the alert names the key, the text and the file, and
// says what to put there.
TEST(StartupStop, AnAddressThatDoesNotParseIsToldWithItsFileAndWhatToPutThere) {
    Testing::qtTestApplication();
    TestSupport::TemporaryFolder home;
    const fs::path file = writeShellWithBadAddress(home.path());
    // The effective user is passed as the owner to expect: this same process has just written the
    // file.
    const auto overrides = Utility::UtilityShellOverrides::read(file.string(), ::geteuid(),
                                                                Infrastructure::LinuxFileSystemCalls::shared());
    const Infrastructure::BundleInformation bundle("com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {}, "",
                                                   Infrastructure::LinuxFileSystemCalls::shared());
    // Stays empty unless make() throws InvalidAddress, so a configuration that was accepted by
    // mistake is caught by the assertion below and not dereferenced.
    std::optional<StartupStop> stop;
    try {
        LQBatchRenameUtilityConfiguration::make(LQBatchRenameUtilityConfiguration::Channel::dmg, bundle, overrides);
    } catch (const LQBatchRenameUtilityConfiguration::InvalidAddress& invalid) {
        stop = StartupStop{StartupStopReason::configurationInvalid, invalid.userMessage()};
    }
    ASSERT_TRUE(stop) << "the configuration was made";
    Utility::QtAlertPresenter alerts;
    presentStartupStop(*stop, &alerts, {});
    QMessageBox* box = Utility::QtAlertPresenter::openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text().toStdString(), "LQBatchRename 无法启动");
    const std::string message = box->informativeText().toStdString();
    // The parts in order: the file, the key in Chinese quotation marks, the value exactly as
    // written with its space, what is wrong with it, and the two remedies, a full https address or
    // removing the entry.
    for (const std::string& part : {file.string(), std::string("“UtilityProductURL”"),
                                    std::string("https://www.exa mple.com/product"), std::string("不是有效的网址"),
                                    std::string("以 https:// 开头的完整网址"), std::string("删除这一项")}) {
        EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;
    }
    box->close();
}

// The built program on a display, with that shell.json: its window says it cannot start and waits;
// once the user closes it, the program ends with a failure status.
TEST(StartupStopProgramWindow, AnAddressThatDoesNotParseIsShownInAWindowUntilTheUserClosesIt) {
    LQ_REQUIRE(TestSupport::haveProgram("Xvfb") && TestSupport::haveProgram("dbus-daemon") &&
                   TestSupport::haveProgram("xdotool"),
               "Xvfb, dbus-daemon and xdotool are needed (tools/install-deps.sh installs them)");
    // Declared before the program's process, the session and the temporary folder are destroyed
    // after it, so the display, the bus and the files outlast it.
    TrayHostTesting::DesktopSession session = TrayHostTesting::DesktopSession::start();
    ASSERT_TRUE(session.failure.empty()) << session.failure;
    TestSupport::TemporaryFolder root;
    const fs::path home = fs::path(root.path()) / "home";
    const fs::path runtime = fs::path(root.path()) / "run";
    for (const fs::path& folder : {home, runtime}) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }
    writeShellWithBadAddress(home);
    // Home and all the XDG folders point into the temporary root, so the run neither reads nor
    // changes the settings of whoever runs the tests. The xcb platform makes Qt open a real window
    // on the session's display.
    const std::vector<std::string> environment = TrayHostTesting::environmentWith(
        {{"HOME", home.string()},
         {"XDG_CONFIG_HOME", (home / ".config").string()},
         {"XDG_DATA_HOME", (home / ".local/share").string()},
         {"XDG_STATE_HOME", (home / ".local/state").string()},
         {"XDG_CACHE_HOME", (home / ".cache").string()},
         {"XDG_RUNTIME_DIR", runtime.string()},
         {"DISPLAY", session.display},
         {"DBUS_SESSION_BUS_ADDRESS", session.busAddress},
         {"QT_QPA_PLATFORM", "xcb"}});
    // These pointers refer to the strings in `environment`, which must stay alive and unchanged
    // until the program has been spawned. The null entry ends the array.
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    TrayHostTesting::Pipe output = TrayHostTesting::Pipe::make();
    TrayHostTesting::Process program = TrayHostTesting::spawn({LQ_APPLICATION_PROGRAM}, env.data(), output.write.get());
    // The parent gives up its copy of the write end. While it stayed open, reading could not reach
    // the end of the output after the program has gone.
    output.write.reset();
    ASSERT_TRUE(program.running());

    // The alert's window, titled with what it says, on the program's display.
    const std::vector<std::string> xdotoolEnvironment = TrayHostTesting::environmentWith({{"DISPLAY", session.display}});
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (window.empty() && std::chrono::steady_clock::now() < deadline) {
        const auto found = TrayHostTesting::runChild(
            {"xdotool", "search", "--onlyvisible", "--name", "LQBatchRename 无法启动"}, xdotoolEnvironment, 10s);
        // Takes the first line, as the search prints one window number per line: "123\n456\n"
        // gives "123". Without a line break find() returns npos and substr() keeps the whole text,
        // so empty output stays empty and the loop tries again.
        window = found.output.substr(0, found.output.find('\n'));
        if (window.empty()) std::this_thread::sleep_for(300ms);
    }
    ASSERT_FALSE(window.empty()) << "no window says the program cannot start";
    // An empty result means the program was still running after a full second, so the window holds
    // it open.
    EXPECT_FALSE(program.wait(1s).has_value()) << "the program ended before the user closed its window";

    // One xdotool call does both steps in order: --sync waits until the window has the focus, and
    // only then is Return sent, which presses the alert's only button.
    const auto closed = TrayHostTesting::runChild({"xdotool", "windowfocus", "--sync", window, "key", "Return"},
                                                  xdotoolEnvironment, 20s);
    EXPECT_EQ(closed.exitStatus, std::optional<int>(0)) << closed.output;
    const std::optional<int> status = program.wait(30s);
    // The condition never holds, so this reads until the output ends or two seconds pass. It comes
    // before the assertions so that their failure messages can show what the program said.
    const std::string said =
        TrayHostTesting::readUntil(output.read.get(), 2s, [](const std::string&) { return false; });
    ASSERT_TRUE(status.has_value()) << "the program did not end once its window was closed";
    EXPECT_EQ(*status, 1) << said;
    // The reason must be on the captured output as well, even though the alert has already shown
    // it.
    EXPECT_NE(said.find("不是有效的网址"), std::string::npos) << said;
}

// The built program over a runtime folder it must not use: it ends with status 1 and says why.
struct ProgramCase {
    // Becomes the test's name suffix, so it must be unique in the table and made of characters
    // GoogleTest accepts in names.
    const char* name;
    // Prepares the runtime folder (XDG_RUNTIME_DIR) and the home.
    std::function<void(const fs::path& runtime, const fs::path& home)> prepare;
    // A piece of the message that belongs to this case alone; the headline shared by all cases is
    // checked separately.
    const char* expected;
};

class StartupStopProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(StartupStopProgram, EndsWithTheReasonItCannotStart) {
    // Only RuntimeFolderOfAnotherUser changes an owner, but this requirement stands before every
    // case, so the whole table depends on root.
    LQ_REQUIRE_ROOT("a folder of another owner needs root to make");
    TestSupport::TemporaryFolder root;
    const fs::path home = fs::path(root.path()) / "home";
    const fs::path runtime = fs::path(root.path()) / "run";
    for (const fs::path& folder : {home, runtime}) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }
    // Runs after both folders exist with mode 0700 and before the program starts, so what the case
    // sets up is the only thing that differs from a usable environment.
    GetParam().prepare(runtime, home);
    std::map<std::string, std::string> variables{{"HOME", home.string()},
                                                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                 {"XDG_DATA_HOME", (home / ".local/share").string()},
                                                 {"XDG_STATE_HOME", (home / ".local/state").string()},
                                                 {"XDG_CACHE_HOME", (home / ".cache").string()},
                                                 {"XDG_RUNTIME_DIR", runtime.string()},
                                                 {"QT_QPA_PLATFORM", "offscreen"}};
    // Offscreen nobody could close an alert: the reason goes to standard error alone.
    const auto run =
        TrayHostTesting::runChild({LQ_APPLICATION_PROGRAM}, TrayHostTesting::environmentWith(variables), 60s);
    ASSERT_TRUE(run.exitStatus) << run.output;
    EXPECT_EQ(*run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("LQBatchRename 无法启动"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(GetParam().expected), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupStopProgram,
    ::testing::Values(
        ProgramCase{"LinkedRuntimeFolder",
                    [](const fs::path& runtime, const fs::path& home) {
                        // The link's target is a real, usable folder, so a program that simply
                        // followed the link would start. The case passes only if the link itself
                        // is refused.
                        fs::create_directories(home / "elsewhere");
                        fs::create_directory_symlink(home / "elsewhere", runtime / "LQBatchRename");
                    },
                    "是符号链接或不是文件夹"},
        ProgramCase{"LinkedInstanceLock",
                    [](const fs::path& runtime, const fs::path& home) {
                        // The folder itself is in order here, so the start gets past it and stops
                        // at the lock file.
                        fs::create_directories(runtime / "LQBatchRename");
                        ::chmod((runtime / "LQBatchRename").c_str(), 0700);
                        // The target exists, so the link does not dangle and opening it by
                        // following the link would succeed.
                        std::ofstream(home / "target") << "";
                        fs::create_symlink(home / "target", runtime / "LQBatchRename/instance.lock");
                    },
                    "instance.lock 或 instance.socket 无法使用"},
        ProgramCase{"RuntimeFolderOfAnotherUser",
                    [](const fs::path& runtime, const fs::path&) {
                        fs::create_directories(runtime / "LQBatchRename");
                        ::chmod((runtime / "LQBatchRename").c_str(), 0755);
                        // Root could still write to this folder, so the refusal has to come from
                        // comparing owners, not from a failed access. If chown fails, the
                        // assertion leaves only this lambda; the test body goes on and runs the
                        // program.
                        ASSERT_EQ(::chown((runtime / "LQBatchRename").c_str(), 65534, 65534), 0) << "needs root";
                    },
                    "属于其他用户"},
        // Offscreen, the address that does not parse is told on standard error, in the user's language.
        ProgramCase{"AnAddressInShellJsonThatDoesNotParse",
                    [](const fs::path&, const fs::path& home) { writeShellWithBadAddress(home); },
                    "“UtilityProductURL”的值“https://www.exa mple.com/product”不是有效的网址"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
