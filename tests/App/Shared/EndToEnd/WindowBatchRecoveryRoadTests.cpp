// Batches the window itself starts, cut off by a crash and finished in the window at the next
// start. A step of the road runs in a child process (this program again, running the same road in
// the role of that step over the same home): it starts the real window, lists the folder, sets the
// rule and presses the start, the undo or the notice's own buttons, and is killed with SIGKILL
// midway. Then the window starts over the same home and the user finishes what was cut off with
// the notice's controls; the files on disk (names, contents and inodes) are compared after each step.

#include "RenameRoad.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;

// name → (contents, inode): a file renamed in place keeps its inode, so a file that went anywhere
// else, or was written anew, shows.
using FilesByName = std::map<std::string, std::pair<std::string, ino_t>>;

FilesByName filesByName(const fs::path& folder) {
    FilesByName files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        files[entry.path().filename().string()] = {std::string(std::istreambuf_iterator<char>(in), {}), st.st_ino};
    }
    return files;
}

FilesByName prefixed(const FilesByName& files) {
    FilesByName result;
    for (const auto& [name, file] : files) result["new-" + name] = file;
    return result;
}

std::size_t countStartingWith(const fs::path& folder, std::string_view prefix) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        count += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
    }
    return count;
}

constexpr const char* kChildStep = "LQ_RECOVERY_ROAD_STEP";
constexpr const char* kChildHome = "LQ_RECOVERY_ROAD_HOME";
constexpr const char* kChildFolder = "LQ_RECOVERY_ROAD_FOLDER";

class WindowBatchRecovery : public RenameRoad {
protected:
    static constexpr std::size_t kCount = 1500;

    // The step this process plays for a parent, if it is a child; empty in the parent.
    static std::string childStep() {
        const char* step = std::getenv(kChildStep);
        return step ? step : "";
    }

    // Runs this road in a child process in the role `step` over this road's home and `folder`,
    // and kills it with SIGKILL once `cutOff` holds (polled while it runs). True when it was
    // killed there, before it ended; otherwise its output is printed.
    static bool playInChildAndKill(const std::string& step, const fs::path& folder, const std::function<bool()>& cutOff) {
        const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
        const fs::path scratch = EndToEndHome::freshFolder("child-" + step);
        const std::string log = (scratch / "output.txt").string();
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
        environment.push_back(std::string(kChildStep) + "=" + step);
        environment.push_back(std::string(kChildHome) + "=" + EndToEndHome::path());
        environment.push_back(std::string(kChildFolder) + "=" + folder.string());
        // The child's own temporary home goes into this road's scratch folder, removed with it.
        environment.push_back("TMPDIR=" + scratch.string());
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        // This program as it runs (a build made meanwhile may have replaced its file).
        std::string program = "/proc/self/exe";
        std::vector<char*> argv{program.data(), const_cast<char*>(filter.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = -1;
        const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        int status = 0;
        bool ended = false;
        bool cut = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            if ((cut = cutOff())) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        const bool killed = cut && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
            std::ifstream in(log);
            std::cout << "the child playing " << step << " was not cut off; its output:\n"
                      << std::string(std::istreambuf_iterator<char>(in), {}) << std::endl;
        }
        return killed;
    }

    // Made by the child beside `folder` as it presses the undo.
    static fs::path undoingMark(const fs::path& folder) { return folder.string() + ".undoing"; }

    // In the child: the window over the parent's home.
    void startOverParentHome(const char* road) {
        EndToEndHome::adopt(std::getenv(kChildHome));
        ASSERT_NO_FATAL_FAILURE(start(road));
    }

    // Lists `folder` in the file rename and sets the rule that puts "new-" before every name.
    void listWithPrefixRule(const fs::path& folder, std::size_t count) {
        ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
        ASSERT_NO_FATAL_FAILURE(importFolder(folder, count));
        ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
        ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("new-")));
        ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-insert", false));
        const std::string first = fs::directory_iterator(folder)->path().filename().string();
        ASSERT_TRUE(driver->waitFor([&] { return shownNewNames()[first] == "new-" + first; }));
    }

    // In the child: the steps a parent asks for, until it is killed.
    void playChildStep() {
        const std::string step = childStep();
        const fs::path folder = std::getenv(kChildFolder);
        ASSERT_NO_FATAL_FAILURE(startOverParentHome(step.c_str()));
        if (step == "rename" || step == "undo") {
            ASSERT_NO_FATAL_FAILURE(listWithPrefixRule(folder, kCount));
            if (step == "rename") {
                ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("toolbar-start-button")));
            } else {
                // A batch with chains may leave some items failed; the undo takes back the rest.
                const Phase renamed = startAndWait("renamed");
                ASSERT_TRUE(renamed == Phase::succeeded || renamed == Phase::partial) << workspace().operationStatus().message;
                std::ofstream(undoingMark(folder)) << "undoing";
                ASSERT_TRUE(undoAndConfirm("undoing"));
            }
        } else if (step == "resume") {
            int index = -1;
            ASSERT_TRUE(driver->waitFor([&] { return cardFor(folder.string(), index) != nullptr; }));
            ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index))));
        } else {
            FAIL() << "no step " << step;
        }
        // Runs on until the parent kills it.
        for (;;) QTest::qWait(1000);
    }

    // The notice's card whose headline names `folder`; its index in `index`.
    QWidget* cardFor(const std::string& folder, int& index) const {
        for (index = 0; index < 64; ++index) {
            auto* headline = driver->shown<QLabel>(QStringLiteral("relaunch-recovery-headline-%1").arg(index));
            if (headline && headline->text().toStdString().find(folder) != std::string::npos) {
                return driver->shown(QStringLiteral("relaunch-recovery-batch-%1").arg(index));
            }
        }
        return nullptr;
    }
    std::string cardText(const char* part, int index) const {
        auto* label = driver->shown<QLabel>(QStringLiteral("relaunch-recovery-%1-%2").arg(QString::fromUtf8(part)).arg(index));
        return label ? label->text().toStdString() : std::string();
    }
    void clickCard(const char* button, int index) {
        driver->click(driver->shown(QStringLiteral("relaunch-recovery-%1-%2").arg(QString::fromUtf8(button)).arg(index)));
    }

    static FilesByName writeFiles(const fs::path& folder) {
        for (std::size_t i = 0; i < kCount; ++i) {
            std::ofstream(folder / ("w" + std::to_string(i) + ".txt"), std::ios::binary) << "content " << i;
        }
        return filesByName(folder);
    }
};

TEST_F(WindowBatchRecovery, ARenameStartedInTheWindowAndKilledIsContinuedAndUndoneWhole) {
    if (!childStep().empty()) return playChildStep();
    const fs::path folder = EndToEndHome::freshFolder("window-rename-killed");
    const FilesByName original = writeFiles(folder);
    ASSERT_TRUE(playInChildAndKill("rename", folder, [&] { return countStartingWith(folder, "new-") >= 40; }))
        << "the batch was not cut off";
    const std::size_t renamed = countStartingWith(folder, "new-");
    ASSERT_LT(renamed, kCount);
    ASSERT_EQ(filesByName(folder).size(), kCount) << "nothing may be lost or hidden";

    ASSERT_NO_FATAL_FAILURE(start("window-rename-killed"));
    int index = -1;
    ASSERT_TRUE(driver->waitFor([&] { return cardFor(folder.string(), index) != nullptr; })) << "no notice of the killed batch";
    driver->screenshot("notice");
    // Each item is known from the disk: the one in flight too, for a rename in place.
    EXPECT_EQ(cardText("counts", index), "已完成 " + std::to_string(renamed) + " 项，未开始 " + std::to_string(kCount - renamed) +
                                             " 项，无法确定 0 项");
    ASSERT_NE(driver->shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index)), nullptr) << cardText("offer", index);

    ASSERT_NO_FATAL_FAILURE(clickCard("resume", index));
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown(QStringLiteral("relaunch-recovery-undo-%1").arg(index)) != nullptr; }))
        << cardText("outcome", index);
    driver->screenshot("resumed");
    EXPECT_NE(cardText("outcome", index).find("已继续完成：" + std::to_string(kCount - renamed) + " 项成功"), std::string::npos)
        << cardText("outcome", index);
    EXPECT_EQ(filesByName(folder), prefixed(original));

    ASSERT_NO_FATAL_FAILURE(clickCard("undo", index));
    ASSERT_TRUE(driver->waitFor([&] { return cardText("outcome", index).starts_with("已撤销整个批次"); }));
    driver->screenshot("undone");
    EXPECT_EQ(cardText("outcome", index), "已撤销整个批次：" + std::to_string(kCount) + " 项恢复了原来的名称。");
    EXPECT_EQ(filesByName(folder), original);
}

TEST_F(WindowBatchRecovery, AnUndoStartedInTheWindowAndKilledIsOfferedAtTheNextStartAndFinished) {
    if (!childStep().empty()) return playChildStep();
    const fs::path folder = EndToEndHome::freshFolder("window-undo-killed");
    const FilesByName original = writeFiles(folder);
    bool renamedAll = false;
    const auto someBack = [&] {
        const std::size_t renamed = countStartingWith(folder, "new-");
        if (!renamedAll) renamedAll = renamed == kCount;
        return renamedAll && renamed + 40 <= kCount;
    };
    ASSERT_TRUE(playInChildAndKill("undo", folder, someBack)) << "the undo was not cut off";
    const std::size_t back = kCount - countStartingWith(folder, "new-");
    ASSERT_GT(back, 0u);
    ASSERT_LT(back, kCount);

    ASSERT_NO_FATAL_FAILURE(start("window-undo-killed"));
    int index = -1;
    ASSERT_TRUE(driver->waitFor([&] { return cardFor(folder.string(), index) != nullptr; })) << "no notice of the killed undo";
    driver->screenshot("notice");
    EXPECT_NE(cardText("headline", index).find("撤销文件重命名"), std::string::npos) << cardText("headline", index);
    EXPECT_EQ(cardText("counts", index), "已撤销 " + std::to_string(back) + " 项，未撤销 " + std::to_string(kCount - back) +
                                             " 项，无法确定 0 项");
    ASSERT_NO_FATAL_FAILURE(clickCard("resume", index));
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown(QStringLiteral("relaunch-recovery-close-%1").arg(index)) != nullptr; }))
        << cardText("outcome", index);
    driver->screenshot("finished");
    EXPECT_NE(cardText("outcome", index).find("已完成撤销"), std::string::npos) << cardText("outcome", index);
    EXPECT_EQ(filesByName(folder), original);
}

TEST_F(WindowBatchRecovery, ABatchCutOffTwiceIsContinuedAndItsUndoTakesBackEveryRun) {
    if (!childStep().empty()) return playChildStep();
    const fs::path folder = EndToEndHome::freshFolder("window-rename-killed-twice");
    const FilesByName original = writeFiles(folder);
    // The first run, killed early; then its continuation, killed in turn.
    ASSERT_TRUE(playInChildAndKill("rename", folder, [&] { return countStartingWith(folder, "new-") >= 40; }))
        << "the batch was not cut off";
    const std::size_t firstRun = countStartingWith(folder, "new-");
    ASSERT_TRUE(playInChildAndKill("resume", folder, [&] { return countStartingWith(folder, "new-") >= firstRun + 100; }))
        << "the continuation was not cut off";
    const std::size_t renamed = countStartingWith(folder, "new-");
    ASSERT_LT(renamed, kCount);
    ASSERT_EQ(filesByName(folder).size(), kCount) << "nothing may be lost or hidden";

    ASSERT_NO_FATAL_FAILURE(start("window-rename-killed-twice"));
    int index = -1;
    ASSERT_TRUE(driver->waitFor([&] { return cardFor(folder.string(), index) != nullptr; })) << "no notice of the continuation";
    driver->screenshot("notice");
    ASSERT_NE(driver->shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index)), nullptr) << cardText("offer", index);
    ASSERT_NO_FATAL_FAILURE(clickCard("resume", index));
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown(QStringLiteral("relaunch-recovery-undo-%1").arg(index)) != nullptr; }))
        << cardText("outcome", index);
    EXPECT_EQ(filesByName(folder), prefixed(original));

    // The undo takes back all three runs: every file is back at its name, the same file.
    ASSERT_NO_FATAL_FAILURE(clickCard("undo", index));
    ASSERT_TRUE(driver->waitFor([&] { return cardText("outcome", index).starts_with("已撤销整个批次"); }));
    driver->screenshot("undone");
    EXPECT_EQ(cardText("outcome", index), "已撤销整个批次：" + std::to_string(kCount) + " 项恢复了原来的名称。");
    EXPECT_EQ(filesByName(folder), original);
}

} // namespace
} // namespace LQBatchRename::Testing
