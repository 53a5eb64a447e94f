// Batches cut off by a crash, met again in the real window: a child process runs a batch over the
// program's standard folders and is killed with SIGKILL mid-batch; then the application starts
// over the same folders, its window shows the notice of the unfinished batch, and the user
// finishes it (and takes it back) with the notice's own controls. After each step the files on
// disk are checked, and a screenshot is left for review.

#include "EndToEndApplication.h"
#include "EndToEndDriver.h"
#include "EndToEndHome.h"

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Infrastructure/Operation/OperationStorageLocations.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "support/ManualMainExecutor.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using RecoveryTree = std::map<std::string, std::string>; // name → contents (a folder: its files, joined)

std::string recoveryJournalFolder() {
    return Infrastructure::OperationStorageLocations::applicationDataDirectory() + "/" +
           AppOperationCompositionV1::journalFolderName;
}

std::string recoveryRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a folder, hidden ones included: a file by its contents, a folder by its files'.
RecoveryTree recoveryTreeOf(const fs::path& folder) {
    RecoveryTree tree;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string contents;
        if (entry.is_directory()) {
            for (const auto& inner : fs::directory_iterator(entry.path())) contents += recoveryRead(inner.path()) + ";";
        } else {
            contents = recoveryRead(entry.path());
        }
        tree[entry.path().filename().string()] = contents;
    }
    return tree;
}

// Runs `command` in a child over the standard folders (its own operation composition, as the
// program builds it), then, with `undoAfter`, undoes it; kills it once `cutOff` holds, polled while
// it runs. True when the child was killed before it ended.
bool runRecoveryChildAndKill(const AppOperationPreviewCommandV1& command, const std::function<bool()>& cutOff, bool undoAfter = false) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        try {
            const auto composition = AppOperationCompositionV1::make(
                AppOperationCompositionOptionsV1::standard(std::make_shared<Fakes::ManualMainExecutor>()));
            const auto projection = composition.runtime()->preview(command);
            composition.runtime()->execute(projection.request.requestID(), projection.plan.planDigest(), {});
            if (undoAfter) composition.runtime()->undo(projection.request.requestID());
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) return false; // ran to its end first
        if (cutOff()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Bytes in every append log of the journal folder.
std::int64_t recoveryJournalLogBytes() {
    std::int64_t total = 0;
    if (DIR* dir = ::opendir(recoveryJournalFolder().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st {};
            if (name.ends_with(".journal.records") && ::stat((recoveryJournalFolder() + "/" + name).c_str(), &st) == 0) {
                total += st.st_size;
            }
        }
        ::closedir(dir);
    }
    return total;
}

// A rename of every item of `folder` that puts "new-" before its name.
AppOperationPreviewCommandV1 recoveryPrefixEverything(const fs::path& folder, AppOperationFamilyV1 family) {
    AppOperationPreviewCommandV1 command;
    command.family = family;
    int index = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        command.sources.push_back({"item-" + std::to_string(index++), entry.path().string(), entry.is_directory()});
    }
    BatchRenameCore::RenameRulePipeline pipeline;
    pipeline.baseName.edit = BatchRenameCore::NameEdit::insert("new-", BatchRenameCore::RulePosition::beginning());
    command.rulePipeline = pipeline;
    return command;
}

RecoveryTree recoveryPrefixed(const RecoveryTree& tree) {
    RecoveryTree result;
    for (const auto& [name, contents] : tree) result["new-" + name] = contents;
    return result;
}

// The card of the notice whose headline names `folder`; its index in `index`.
QWidget* recoveryCardFor(const EndToEndDriver& driver, const std::string& folder, int& index) {
    for (index = 0; index < 64; ++index) {
        auto* headline = driver.shown<QLabel>(QStringLiteral("relaunch-recovery-headline-%1").arg(index));
        if (headline && headline->text().toStdString().find(folder) != std::string::npos) {
            return driver.shown(QStringLiteral("relaunch-recovery-batch-%1").arg(index));
        }
    }
    return nullptr;
}

std::string recoveryTextOf(const EndToEndDriver& driver, const QString& name) {
    auto* shown = driver.shown<QLabel>(name);
    return shown ? shown->text().toStdString() : std::string();
}

TEST(RelaunchRecoveryRoad, AKilledRenameIsShownInTheWindowFinishedByResumeAndUndoneWhole) {
    const fs::path folder = EndToEndHome::freshFolder("killed-file-rename");
    RecoveryTree original;
    for (int i = 0; i < 600; ++i) original["f" + std::to_string(i) + ".txt"] = "content " + std::to_string(i);
    for (const auto& [name, contents] : original) std::ofstream(folder / name, std::ios::binary) << contents;

    const std::int64_t before = recoveryJournalLogBytes();
    ASSERT_TRUE(runRecoveryChildAndKill(recoveryPrefixEverything(folder, AppOperationFamilyV1::fileRename),
                           [&] { return recoveryJournalLogBytes() > before + 8192; }))
        << "the batch was not cut off";
    const RecoveryTree killed = recoveryTreeOf(folder);
    const auto renamedBeforeStart = std::count_if(killed.begin(), killed.end(), [](const auto& e) { return e.first.starts_with("new-"); });
    ASSERT_GT(renamedBeforeStart, 0);
    ASSERT_LT(renamedBeforeStart, 600);
    ASSERT_EQ(killed.size(), 600u) << "nothing may be lost or hidden";

    {
        EndToEndApplication app;
        EndToEndDriver driver(app.window(), "relaunch-recovery-files");
        int index = -1;
        QWidget* card = nullptr;
        ASSERT_TRUE(driver.waitFor([&] { return (card = recoveryCardFor(driver, folder.string(), index)) != nullptr; }))
            << "no notice of the killed batch in the window";
        ASSERT_NE(driver.shown("relaunch-recovery-notice"), nullptr);
        driver.screenshot("notice");
        EXPECT_NE(recoveryTextOf(driver, "relaunch-recovery-title").find("个批次没有完成"), std::string::npos);
        EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-headline-%1").arg(index)).find("文件重命名"), std::string::npos);
        EXPECT_EQ(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-counts-%1").arg(index)),
                  "已完成 " + std::to_string(renamedBeforeStart) + " 项，未开始 " + std::to_string(600 - renamedBeforeStart) +
                      " 项，无法确定 0 项");
        EXPECT_EQ(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-offer-%1").arg(index)),
                  "可以从中断处继续，完成剩下的 " + std::to_string(600 - renamedBeforeStart) + " 项。");

        driver.click(driver.shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index)));
        ASSERT_TRUE(driver.waitFor([&] { return driver.shown(QStringLiteral("relaunch-recovery-undo-%1").arg(index)) != nullptr; }))
            << recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index));
        driver.screenshot("resumed");
        EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index))
                      .find("已继续完成：" + std::to_string(600 - renamedBeforeStart) + " 项成功"),
                  std::string::npos);
        EXPECT_NE(driver.shown(QStringLiteral("relaunch-recovery-results-%1").arg(index)), nullptr);
        EXPECT_EQ(recoveryTreeOf(folder), recoveryPrefixed(original));

        driver.click(driver.shown(QStringLiteral("relaunch-recovery-undo-%1").arg(index)));
        ASSERT_TRUE(driver.waitFor([&] {
            return recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index)).starts_with("已撤销整个批次");
        }));
        driver.screenshot("undone");
        EXPECT_EQ(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index)), "已撤销整个批次：600 项恢复了原来的名称。");
        EXPECT_EQ(recoveryTreeOf(folder), original);
    }

    // The answer was kept: the next start does not announce the batch again.
    EndToEndApplication again;
    EndToEndDriver driver(again.window(), "relaunch-recovery-files-again");
    QTest::qWait(1500);
    int index = -1;
    EXPECT_EQ(recoveryCardFor(driver, folder.string(), index), nullptr);
}

TEST(RelaunchRecoveryRoad, AFolderBatchKilledBetweenItsTwoMovesLeavesNoFolderHidden) {
    // The kill has to land while a folder is under its staging name; a run whose kill lands
    // elsewhere is repeated on a fresh folder.
    fs::path folder;
    RecoveryTree original;
    bool hidden = false;
    for (int attempt = 0; attempt < 20 && !hidden; ++attempt) {
        folder = EndToEndHome::freshFolder("killed-folder-rename-" + std::to_string(attempt));
        original.clear();
        for (int i = 0; i < 150; ++i) {
            const std::string name = "d" + std::to_string(i);
            fs::create_directory(folder / name);
            std::ofstream(folder / name / "inside.txt") << "folder " << i;
            original[name] = "folder " + std::to_string(i) + ";";
        }
        const auto staged = [&] {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().filename().string().starts_with(".lqbr-stage-")) return true;
            }
            return false;
        };
        if (!runRecoveryChildAndKill(recoveryPrefixEverything(folder, AppOperationFamilyV1::folderRename), staged)) continue;
        hidden = staged();
    }
    ASSERT_TRUE(hidden) << "no kill landed between a folder's two moves";

    EndToEndApplication app;
    EndToEndDriver driver(app.window(), "relaunch-recovery-folders");
    int index = -1;
    ASSERT_TRUE(driver.waitFor([&] { return recoveryCardFor(driver, folder.string(), index) != nullptr; }));
    driver.screenshot("notice");
    // The repair is told, and every folder is in view under its old or its new name, with its file.
    EXPECT_NE(recoveryTextOf(driver, "relaunch-recovery-repairs").find("已恢复到"), std::string::npos);
    const RecoveryTree after = recoveryTreeOf(folder);
    ASSERT_EQ(after.size(), original.size());
    for (const auto& [name, contents] : original) {
        const auto found = after.contains(name) ? after.find(name) : after.find("new-" + name);
        ASSERT_NE(found, after.end()) << name << " is not in view";
        EXPECT_EQ(found->second, contents);
    }

    // The batch is finished from where it stopped.
    driver.click(driver.shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index)));
    ASSERT_TRUE(driver.waitFor([&] { return driver.shown(QStringLiteral("relaunch-recovery-close-%1").arg(index)) != nullptr; }))
        << recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index));
    driver.screenshot("resumed");
    EXPECT_EQ(recoveryTreeOf(folder), recoveryPrefixed(original));
}

TEST(RelaunchRecoveryRoad, AnUndoKilledMidwayIsNamedAtTheNextStartAndFinishedByResume) {
    fs::path folder;
    RecoveryTree original;
    bool halfUndone = false;
    for (int attempt = 0; attempt < 5 && !halfUndone; ++attempt) {
        folder = EndToEndHome::freshFolder("killed-undo-" + std::to_string(attempt));
        original.clear();
        for (int i = 0; i < 1500; ++i) original["u" + std::to_string(i) + ".txt"] = "content " + std::to_string(i);
        for (const auto& [name, contents] : original) std::ofstream(folder / name, std::ios::binary) << contents;
        const AppOperationPreviewCommandV1 command = recoveryPrefixEverything(folder, AppOperationFamilyV1::fileRename);
        // Cut off once the undo has brought back some of the items, wherever it starts.
        std::vector<fs::path> sample;
        for (std::size_t i = 0; i < command.sources.size(); i += 50) sample.push_back(command.sources[i].sourceURL);
        sample.push_back(command.sources.back().sourceURL);
        bool renamedAll = false;
        const auto someBack = [&] {
            if (!renamedAll) {
                renamedAll = std::ranges::none_of(sample, [](const fs::path& path) { return fs::exists(path); });
                return false;
            }
            return std::ranges::any_of(sample, [](const fs::path& path) { return fs::exists(path); });
        };
        if (!runRecoveryChildAndKill(command, someBack, true)) continue;
        const RecoveryTree killed = recoveryTreeOf(folder);
        const auto back = std::count_if(killed.begin(), killed.end(), [](const auto& e) { return !e.first.starts_with("new-"); });
        ASSERT_EQ(killed.size(), original.size());
        halfUndone = back > 0 && back < static_cast<long>(original.size());
    }
    ASSERT_TRUE(halfUndone) << "no kill landed inside the undo";

    EndToEndApplication app;
    EndToEndDriver driver(app.window(), "relaunch-recovery-undo");
    int index = -1;
    ASSERT_TRUE(driver.waitFor([&] { return recoveryCardFor(driver, folder.string(), index) != nullptr; }));
    driver.screenshot("notice");
    EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-headline-%1").arg(index)).find("撤销文件重命名"), std::string::npos);
    EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-counts-%1").arg(index)).find("已撤销 "), std::string::npos);
    // The batch the undo took back finished: only the undo is named.
    int cards = 0;
    for (int i = 0; i < 64; ++i) {
        auto* headline = driver.shown<QLabel>(QStringLiteral("relaunch-recovery-headline-%1").arg(i));
        cards += headline && headline->text().toStdString().find(folder.string()) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(cards, 1);

    driver.click(driver.shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index)));
    ASSERT_TRUE(driver.waitFor([&] { return driver.shown(QStringLiteral("relaunch-recovery-close-%1").arg(index)) != nullptr; }))
        << recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index));
    driver.screenshot("finished");
    EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index)).find("已完成撤销"), std::string::npos);
    EXPECT_EQ(recoveryTreeOf(folder), original);
}

} // namespace
} // namespace LQBatchRename::Testing
