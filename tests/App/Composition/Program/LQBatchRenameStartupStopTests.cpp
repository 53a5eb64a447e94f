// A start that cannot go on says why and what to do: in an alert on the user's display, on standard
// error always, before the program ends with a failure status.

#include "App/Composition/Program/LQBatchRenameStartupStop.h"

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
#include <string>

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
    presentStartupStop({StartupStopReason::configurationInvalid,
                        "Invalid UtilityConfiguration value at apiEndpoints.baseURL. Use HTTPS for required network endpoints."},
                       &alerts, [&] { ++dismissed; });
    QMessageBox* box = Utility::QtAlertPresenter::openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text().toStdString(), "LQBatchRename 无法启动");
    const std::string message = box->informativeText().toStdString();
    EXPECT_NE(message.find("配置无效"), std::string::npos) << message;
    EXPECT_NE(message.find("Use HTTPS for required network endpoints."), std::string::npos) << message;
    EXPECT_EQ(dismissed, 0) << "the stop waits for the user";
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text().toStdString(), "退出");
    buttons[0]->click();
    EXPECT_EQ(dismissed, 1);
}

// Every reason says what to do; those about a folder or the configuration name it.
TEST(StartupStop, EveryReasonSaysWhatToDo) {
    for (const StartupStopReason reason :
         {StartupStopReason::runtimeFolderMissing, StartupStopReason::runtimeFolderNotAFolder,
          StartupStopReason::runtimeFolderOtherOwner, StartupStopReason::runtimeFolderUnusable,
          StartupStopReason::instanceFilesUnusable, StartupStopReason::instanceUnreachable,
          StartupStopReason::instanceRefused, StartupStopReason::configurationInvalid}) {
        const std::string message = startupStopMessage({reason, "/run/user/0/LQBatchRename"});
        EXPECT_NE(message.find("请"), std::string::npos) << message;
        const bool namesFolder = reason == StartupStopReason::runtimeFolderNotAFolder ||
                                 reason == StartupStopReason::runtimeFolderOtherOwner ||
                                 reason == StartupStopReason::runtimeFolderUnusable ||
                                 reason == StartupStopReason::instanceFilesUnusable ||
                                 reason == StartupStopReason::configurationInvalid;
        EXPECT_EQ(message.find("/run/user/0/LQBatchRename") != std::string::npos, namesFolder) << message;
    }
}

// The built program over a runtime folder it must not use: it ends with status 1 and says why.
struct ProgramCase {
    const char* name;
    // Prepares the runtime folder (XDG_RUNTIME_DIR) and the home.
    std::function<void(const fs::path& runtime, const fs::path& home)> prepare;
    const char* expected;
};

class StartupStopProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(StartupStopProgram, EndsWithTheReasonItCannotStart) {
    LQ_REQUIRE_ROOT("a folder of another owner needs root to make");
    TestSupport::TemporaryFolder root;
    const fs::path home = fs::path(root.path()) / "home";
    const fs::path runtime = fs::path(root.path()) / "run";
    for (const fs::path& folder : {home, runtime}) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }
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
                        fs::create_directories(home / "elsewhere");
                        fs::create_directory_symlink(home / "elsewhere", runtime / "LQBatchRename");
                    },
                    "是符号链接或不是文件夹"},
        ProgramCase{"LinkedInstanceLock",
                    [](const fs::path& runtime, const fs::path& home) {
                        fs::create_directories(runtime / "LQBatchRename");
                        ::chmod((runtime / "LQBatchRename").c_str(), 0700);
                        std::ofstream(home / "target") << "";
                        fs::create_symlink(home / "target", runtime / "LQBatchRename/instance.lock");
                    },
                    "instance.lock 或 instance.socket 无法使用"},
        ProgramCase{"RuntimeFolderOfAnotherUser",
                    [](const fs::path& runtime, const fs::path&) {
                        fs::create_directories(runtime / "LQBatchRename");
                        ::chmod((runtime / "LQBatchRename").c_str(), 0755);
                        ASSERT_EQ(::chown((runtime / "LQBatchRename").c_str(), 65534, 65534), 0) << "needs root";
                    },
                    "属于其他用户"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
