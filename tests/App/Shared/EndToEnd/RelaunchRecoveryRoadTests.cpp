// Batches cut off by a crash, met again in the real window: a child process runs a batch over the
// program's standard folders and is killed with SIGKILL mid-batch; then the application starts
// over the same folders, its window shows the notice of the unfinished batch, and the user
// finishes it (and takes it back) with the notice's own controls. After each step the files on
// disk are checked, and a screenshot is left for review.

#include "EndToEndApplication.h"
#include "EndToEndDriver.h"
#include "EndToEndHome.h"

#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Infrastructure/Operation/OperationStorageLocations.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/ManualMainExecutor.h"
#include "support/RecordingFileManager.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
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
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using RecoveryTree = std::map<std::string, std::string>; // name → contents (a folder: its files, joined)

// The tests watch the same journal that the batches write: the path comes from the program's own
// location and folder name, so a change there is followed here without an edit.
std::string recoveryJournalFolder() {
    return Infrastructure::OperationStorageLocations::applicationDataDirectory() + "/" +
           AppOperationCompositionV1::journalFolderName;
}

// A file that cannot be opened reads as an empty string and raises nothing, so a missing file
// fails a comparison with its expected contents. An empty file and a missing one look alike here.
std::string recoveryRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a folder, hidden ones included: a file by its contents, a folder by its files'.
RecoveryTree recoveryTreeOf(const fs::path& folder) {
    // The map sorts by name, so two trees compare equal whatever order the directory was read in.
    // A file moved out of the folder, a leftover under a hidden name or a changed content each
    // make the comparison fail.
    RecoveryTree tree;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string contents;
        if (entry.is_directory()) {
            // A ";" ends each inner file, so a folder whose only file holds "folder 3" is stored
            // as "folder 3;". Inner files are joined in directory order, which is not fixed; the
            // comparison is dependable for folders with one file, as these tests make them.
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
bool runRecoveryChildAndKill(const std::function<void()>& work, const std::function<bool()>& cutOff) {
    // Each test here forks before it builds its own EndToEndApplication, so the child does not
    // carry a copy of that test's window. Only the forking thread goes on in the child.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The child must not return into the test that forked it, or the rest of the test would
        // run twice. Both ways out use _exit, which also skips exit handlers and the flushing of
        // buffers copied from the parent. An exception becomes exit code 3, which the parent
        // treats like any other end before the kill.
        try {
            work();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    // After five minutes the loop ends although `cutOff` never held, and the child is killed all
    // the same. A true result thus says that SIGKILL ended the child, not that the awaited moment
    // came; tests that need an exact state look at the disk afterwards.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG gives 0 while the child runs. When it gives the child's pid the child has been
        // reaped, so the function must return here: a later kill could reach an unrelated process
        // that was given the same pid.
        if (::waitpid(child, &status, WNOHANG) == child) return false; // ran to its end first
        if (cutOff()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // The child may end by itself between the last poll and the kill. Its status then shows a
    // normal exit instead of SIGKILL, and the result is false, so the caller does not take a
    // finished batch for a cut one.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Turns a command into the work of a child and leaves forking, polling and killing to the overload
// above. `cutOff` runs in the parent, so it sees the batch only through the disk, and anything it
// captures keeps its state between polls.
bool runRecoveryChildAndKill(const AppOperationPreviewCommandV1& command, const std::function<bool()>& cutOff, bool undoAfter = false) {
    return runRecoveryChildAndKill(
        [&] {
            // Built inside the lambda, and so after the fork: whatever the composition opens
            // belongs to the child and ends with it, as in a real crash of the program.
            const auto composition = AppOperationCompositionV1::make(
                AppOperationCompositionOptionsV1::standard(std::make_shared<Fakes::ManualMainExecutor>()));
            // The order is fixed by the data: preview yields the request ID and the plan digest
            // that execute asks for, and undo names the batch by the same request ID.
            const auto projection = composition.runtime()->preview(command);
            composition.runtime()->execute(projection.request.requestID(), projection.plan.planDigest(), {});
            if (undoAfter) composition.runtime()->undo(projection.request.requestID());
        },
        cutOff);
}

// The names in `folder` that begin with `prefix`.
std::vector<std::string> recoveryNamesStartingWith(const fs::path& folder, std::string_view prefix) {
    // The folder is often read while the child is still changing it, so one call may miss an entry
    // made or moved meanwhile. Tests that need the final count call this again after the kill.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
    }
    return names;
}

// The numbers of a counts line ("已完成 X 项，未开始 … 项，无法确定 Z 项"): done and uncertain.
std::pair<long, long> recoveryDoneAndUncertain(const std::string& line) {
    std::smatch match;
    // A line such as "已完成 45 项，未开始 2954 项，无法确定 1 项" gives {45, 1}; the ".*" passes over the middle
    // number. A line without both numbers, or an empty one, gives {-1, -1}, whose sum of -2 fails
    // the caller's lower bound.
    if (!std::regex_search(line, match, std::regex("已完成 ([0-9]+) 项.*无法确定 ([0-9]+) 项"))) return {-1, -1};
    return {std::stol(match[1]), std::stol(match[2])};
}

// Bytes in every append log of the journal folder.
std::int64_t recoveryJournalLogBytes() {
    std::int64_t total = 0;
    // A journal folder that does not exist yet counts as 0 bytes, so the size can be taken as a
    // baseline before the first batch has run.
    if (DIR* dir = ::opendir(recoveryJournalFolder().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            // The name is copied because a later readdir may overwrite the entry it came from.
            const std::string name = entry->d_name;
            struct stat st {};
            // A log that vanishes between readdir and stat is left out of the sum and is no error,
            // since the child may be working in this folder at the same time.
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
    // The sources are read from the disk at the time of the call, so the folder must be filled
    // first and the command built before the batch starts.
    AppOperationPreviewCommandV1 command;
    command.family = family;
    int index = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The running number keeps the IDs distinct within the command. It follows directory
        // order, so "item-0" need not be the file with the lowest number in its name.
        command.sources.push_back({"item-" + std::to_string(index++), entry.path().string(), entry.is_directory()});
    }
    BatchRenameCore::RenameRulePipeline pipeline;
    // With this rule "f12.txt" is to become "new-f12.txt", and the folder "d3" to become "new-d3".
    // The tests tell renamed items from untouched ones by this prefix alone.
    pipeline.baseName.edit = BatchRenameCore::NameEdit::insert("new-", BatchRenameCore::RulePosition::beginning());
    command.rulePipeline = pipeline;
    // The settings the workbench sends with every rename (the mode by its own raw value).
    command.operationSpec = BatchRenameCore::JSONObject{
        {"conflictPolicy", std::string(BatchRenameCore::rawValue(Infrastructure::FileProcessingConflictPolicyV1::noOverwrite))},
        {"fileProcessingMode", std::string(BatchRenameCore::rawValue(Infrastructure::FileProcessingModeV1::inPlace))},
        {"sequenceStep", std::int64_t{1}}};
    return command;
}

// Gives the tree expected after a complete rename: "f7.txt" with "content 7" becomes "new-f7.txt"
// with the same contents. Comparing it with the disk checks names and contents in one step.
RecoveryTree recoveryPrefixed(const RecoveryTree& tree) {
    RecoveryTree result;
    for (const auto& [name, contents] : tree) result["new-" + name] = contents;
    return result;
}

// The card of the notice whose headline names `folder`; its index in `index`.
QWidget* recoveryCardFor(const EndToEndDriver& driver, const std::string& folder, int& index) {
    // On success `index` stays at the card's number, from which the callers build the names of its
    // counts, buttons and outcome. When no card matches it ends at 64, whatever the caller put in
    // before.
    for (index = 0; index < 64; ++index) {
        // An index without a headline is passed over and does not end the search, so a gap in the
        // numbering does not hide the cards after it. Cards are told apart by folder because
        // earlier attempts and tests may have left batches of their own in the journal.
        auto* headline = driver.shown<QLabel>(QStringLiteral("relaunch-recovery-headline-%1").arg(index));
        if (headline && headline->text().toStdString().find(folder) != std::string::npos) {
            return driver.shown(QStringLiteral("relaunch-recovery-batch-%1").arg(index));
        }
    }
    return nullptr;
}

// A label that is not shown reads as empty text, so a check on its wording fails with a message
// where a null pointer would crash the test.
std::string recoveryTextOf(const EndToEndDriver& driver, const QString& name) {
    auto* shown = driver.shown<QLabel>(name);
    return shown ? shown->text().toStdString() : std::string();
}

// Follows one batch through its whole life: cut off in a child, announced by the window, finished
// with resume, taken back with undo, and not announced again. The counts in the notice are
// compared with what the disk showed right after the kill.
TEST(RelaunchRecoveryRoad, AKilledRenameIsShownInTheWindowFinishedByResumeAndUndoneWhole) {
    const fs::path folder = EndToEndHome::freshFolder("killed-file-rename");
    RecoveryTree original;
    // Each file has contents of its own, so two files that changed places under each other's names
    // would be noticed.
    for (int i = 0; i < 600; ++i) original["f" + std::to_string(i) + ".txt"] = "content " + std::to_string(i);
    for (const auto& [name, contents] : original) std::ofstream(folder / name, std::ios::binary) << contents;

    // The logs of earlier batches are counted too, so the kill is timed by growth over this
    // baseline and not by the total size.
    const std::int64_t before = recoveryJournalLogBytes();
    ASSERT_TRUE(runRecoveryChildAndKill(recoveryPrefixEverything(folder, AppOperationFamilyV1::fileRename),
                           [&] { return recoveryJournalLogBytes() > before + 8192; }))
        << "the batch was not cut off";
    // Taken after the child is dead and before the window opens, so it shows the state the crash
    // left, before the application's start can change anything.
    const RecoveryTree killed = recoveryTreeOf(folder);
    const auto renamedBeforeStart = std::count_if(killed.begin(), killed.end(), [](const auto& e) { return e.first.starts_with("new-"); });
    // Both bounds are needed: with 0 or 600 renamed there would be nothing done or nothing left to
    // resume, and the texts checked below would not apply.
    ASSERT_GT(renamedBeforeStart, 0);
    ASSERT_LT(renamedBeforeStart, 600);
    ASSERT_EQ(killed.size(), 600u) << "nothing may be lost or hidden";

    {
        // The inner block ends this application before the next start is tried further down, so
        // that the second window has to learn of the batch from what was kept on disk.
        EndToEndApplication app;
        EndToEndDriver driver(app.window(), "relaunch-recovery-files");
        int index = -1;
        QWidget* card = nullptr;
        // The lambda stores the card and its index while it waits. The index is used for the
        // controls of this card until the end of the block.
        ASSERT_TRUE(driver.waitFor([&] { return (card = recoveryCardFor(driver, folder.string(), index)) != nullptr; }))
            << "no notice of the killed batch in the window";
        ASSERT_NE(driver.shown("relaunch-recovery-notice"), nullptr);
        driver.screenshot("notice");
        EXPECT_NE(recoveryTextOf(driver, "relaunch-recovery-title").find("个批次没有完成"), std::string::npos);
        EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-headline-%1").arg(index)).find("文件重命名"), std::string::npos);
        // The numbers must match the disk exactly. With 240 files renamed before the kill, the
        // line reads 240 done, 360 not started and 0 uncertain, and the offer below speaks of the
        // remaining 360.
        EXPECT_EQ(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-counts-%1").arg(index)),
                  "已完成 " + std::to_string(renamedBeforeStart) + " 项，未开始 " + std::to_string(600 - renamedBeforeStart) +
                      " 项，无法确定 0 项");
        EXPECT_EQ(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-offer-%1").arg(index)),
                  "可以从中断处继续，完成剩下的 " + std::to_string(600 - renamedBeforeStart) + " 项。");

        driver.click(driver.shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index)));
        // The undo button is the sign that resume has ended; the disk is compared only after it
        // shows. If it never comes, the outcome text is printed as the reason.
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
        // Undo covers all 600 items, those renamed by the killed child as well as those renamed by
        // resume, while the resume outcome above counted only the remaining ones.
        EXPECT_EQ(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index)), "已撤销整个批次：600 项恢复了原来的名称。");
        EXPECT_EQ(recoveryTreeOf(folder), original);
    }

    // The answer was kept: the next start does not announce the batch again.
    EndToEndApplication again;
    EndToEndDriver driver(again.window(), "relaunch-recovery-files-again");
    // An absence cannot be waited for with a condition, so the event loop runs for 1.5 seconds to
    // give a notice time to appear before its absence is checked.
    QTest::qWait(1500);
    int index = -1;
    EXPECT_EQ(recoveryCardFor(driver, folder.string(), index), nullptr);
}

TEST(RelaunchRecoveryRoad, ABatchARoadLeavesUnfinishedIsNotAnnouncedToTheNextRoad) {
    // A road that kills a batch and never finishes it (a kill that missed its moment, a failed
    // check) leaves the batch in its home's journal; its own window announces it.
    const fs::path folder = EndToEndHome::freshFolder("left-unfinished");
    // Here the contents do not matter, since only the notice is looked at; the number of files
    // gives the kill time to land inside the batch.
    for (int i = 0; i < 600; ++i) std::ofstream(folder / ("l" + std::to_string(i) + ".txt")) << i;
    const std::int64_t before = recoveryJournalLogBytes();
    ASSERT_TRUE(runRecoveryChildAndKill(recoveryPrefixEverything(folder, AppOperationFamilyV1::fileRename),
                                        [&] { return recoveryJournalLogBytes() > before + 8192; }))
        << "the batch was not cut off";
    {
        // This window is closed at the end of the block, before beginRoad moves to another home,
        // so it never runs across the change.
        EndToEndApplication app;
        EndToEndDriver driver(app.window(), "relaunch-recovery-left");
        int index = -1;
        ASSERT_TRUE(driver.waitFor([&] { return recoveryCardFor(driver, folder.string(), index) != nullptr; }));
    }

    // The next road starts in a home of its own: its window opens on the workbench, not behind
    // the notice of a batch it never ran.
    const std::string leftHome = EndToEndHome::path();
    // From here on path() names another folder, which is why the old one was copied first. The
    // check after it proves that the homes differ; without that, a missing notice would prove
    // nothing about their separation.
    EndToEndHome::beginRoad("after-the-unfinished-batch");
    EXPECT_NE(EndToEndHome::path(), leftHome);
    EndToEndApplication next;
    EndToEndDriver driver(next.window(), "relaunch-recovery-next-road");
    QTest::qWait(1500);
    EXPECT_EQ(driver.shown("relaunch-recovery-notice"), nullptr);
    ASSERT_TRUE(next.workbench().isHomeFaceShown());
    // The click shows that the window can really be used: a tile hidden behind a notice could not
    // lead to the feature. A fatal failure inside click ends the test here, before the wait for
    // the page to change.
    ASSERT_NO_FATAL_FAILURE(driver.click(next.workbench().homeView()->tile(WorkspaceFeature::fileRename)));
    EXPECT_TRUE(driver.waitFor([&] { return !next.workbench().isHomeFaceShown(); }));
}

// Cuts a folder rename at its most delicate point, with a folder under neither its old nor its new
// name, and checks that the next start brings it back into view before the user does anything.
TEST(RelaunchRecoveryRoad, AFolderBatchKilledBetweenItsTwoMovesLeavesNoFolderHidden) {
    // The kill has to land while a folder is under its staging name; a run whose kill lands
    // elsewhere is repeated on a fresh folder.
    fs::path folder;
    RecoveryTree original;
    bool hidden = false;
    for (int attempt = 0; attempt < 20 && !hidden; ++attempt) {
        folder = EndToEndHome::freshFolder("killed-folder-rename-" + std::to_string(attempt));
        // Only the folder of the last attempt is examined later, so the expected tree is built
        // anew each time.
        original.clear();
        for (int i = 0; i < 150; ++i) {
            const std::string name = "d" + std::to_string(i);
            fs::create_directory(folder / name);
            std::ofstream(folder / name / "inside.txt") << "folder " << i;
            // The ending ";" matches the way recoveryTreeOf joins the files of a folder, so folder
            // "d3" is expected as "folder 3;".
            original[name] = "folder " + std::to_string(i) + ";";
        }
        // Used twice: as the condition for the kill, and again once the child is dead. Between the
        // sighting and the signal the child may finish the second move, and then no staging name
        // is left and the attempt does not count.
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
    // An equal count together with a match for each original leaves no room for an extra entry,
    // such as a staging name that stayed behind.
    ASSERT_EQ(after.size(), original.size());
    for (const auto& [name, contents] : original) {
        // The old name is tried first, then the new one, because the kill leaves some folders
        // renamed and others not. If neither is there, find gives end() and the next check names
        // the missing folder.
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

// Lets the child finish a rename and kills it during the undo that follows. The next start must
// then speak of the undo, and resume must carry the undo on, back to the original names.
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
        // Looking at every 50th source keeps each poll short: for 1500 files these are the indexes
        // 0, 50 up to 1450, and with the last one added below 31 paths are checked.
        for (std::size_t i = 0; i < command.sources.size(); i += 50) sample.push_back(command.sources[i].sourceURL);
        sample.push_back(command.sources.back().sourceURL);
        bool renamedAll = false;
        // Two phases are needed, as the original names also exist before the rename starts and
        // would end the wait at once. First the whole sample must be gone, which `renamedAll`
        // remembers; after that, the first original name to return shows that the undo is at work.
        const auto someBack = [&] {
            if (!renamedAll) {
                renamedAll = std::ranges::none_of(sample, [](const fs::path& path) { return fs::exists(path); });
                return false;
            }
            return std::ranges::any_of(sample, [](const fs::path& path) { return fs::exists(path); });
        };
        if (!runRecoveryChildAndKill(command, someBack, true)) continue;
        const RecoveryTree killed = recoveryTreeOf(folder);
        // Counts all files after the kill, not just the sample. Out of 1500, 37 without the prefix
        // is a half-done undo; 1500 means that it had finished, and the attempt is repeated in a
        // fresh folder.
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
    // Unlike recoveryCardFor, this goes through all 64 places and does not stop at the first
    // match, so a second card for the same folder would be counted.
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
    // Items brought back before the kill and items brought back by resume must together give the
    // first tree again, with names and contents.
    EXPECT_EQ(recoveryTreeOf(folder), original);
}

// Creation differs from renaming in what can be left over: a file may be half written under a
// temporary name. The start must remove that file and keep the finished ones, and the user can
// only confirm the notice.
TEST(RelaunchRecoveryRoad, KilledCreationsLeaveWholeFilesAndFoldersOnlyAndAreConfirmedInTheWindow) {
    // A folder creation killed once it has made some folders.
    const fs::path folders = EndToEndHome::freshFolder("killed-folder-creation");
    // A file that no batch made stands in each destination, to show that the cleaning up touches
    // nothing else.
    std::ofstream(folders / "mine.txt") << "the user's own";
    AppOperationPreviewCommandV1 folderCommand;
    folderCommand.family = AppOperationFamilyV1::createFolders;
    // For a creation the single source is the folder to create in; how many items to make stands
    // in the operation settings.
    folderCommand.sources.push_back({"destination", folders.string(), true});
    folderCommand.operationSpec = BatchRenameCore::JSONObject{{"count", std::int64_t{3000}}};
    ASSERT_TRUE(runRecoveryChildAndKill(folderCommand, [&] { return recoveryNamesStartingWith(folders, "新建文件夹").size() >= 40; }))
        << "the folder creation was not cut off";
    // Counted again after the kill, because the child may have made more folders since the poll
    // that saw 40. The upper bound confirms that the batch was really cut short.
    const std::size_t foldersMade = recoveryNamesStartingWith(folders, "新建文件夹").size();
    ASSERT_LT(foldersMade, 3000u);

    // A file creation from a large template, killed while a file is being written under its
    // hidden temporary name; repeated on a fresh folder until a kill lands there.
    const fs::path templateFile = fs::path(EndToEndHome::freshFolder("creation-template")) / "模板.bin";
    // 16 MiB for each copy makes the writing last long enough for the polling to catch a file
    // under its temporary name.
    std::string templateBytes(16 << 20, '\0');
    // Each byte is 15 letters on from the one before, since 7919 % 26 is 15: the text begins a, p,
    // e, t. A file cut short, or one with a stretch of zeros, therefore differs from the template.
    for (std::size_t i = 0; i < templateBytes.size(); ++i) templateBytes[i] = static_cast<char>('a' + (i * 7919) % 26);
    std::ofstream(templateFile, std::ios::binary) << templateBytes;
    fs::path files;
    bool partialLeft = false;
    for (int attempt = 0; attempt < 8 && !partialLeft; ++attempt) {
        files = EndToEndHome::freshFolder("killed-file-creation-" + std::to_string(attempt));
        std::ofstream(files / "mine.txt") << "the user's own";
        AppOperationPreviewCommandV1 fileCommand;
        fileCommand.family = AppOperationFamilyV1::createFiles;
        fileCommand.sources.push_back({"destination", files.string(), true});
        fileCommand.operationSpec = BatchRenameCore::JSONObject{
            {"count", std::int64_t{12}}, {"namingPattern", "文件{序号}"}, {"templatePath", templateFile.string()}};
        // Waits for two finished files as well as a temporary one, so that the notice has
        // completed items to count beside the partial file.
        const auto writing = [&] {
            return recoveryNamesStartingWith(files, "文件").size() >= 2 &&
                   !recoveryNamesStartingWith(files, ".lqbatchrename-create-").empty();
        };
        if (!runRecoveryChildAndKill(fileCommand, writing)) continue;
        // Looked at again after the kill, since the file may have received its final name before
        // the signal arrived.
        partialLeft = !recoveryNamesStartingWith(files, ".lqbatchrename-create-").empty();
    }
    ASSERT_TRUE(partialLeft) << "no kill landed while a file was being written";
    // The temporary name begins with a dot and not with "文件", so a partial file is not counted.
    // The same number is expected at the end, after the start has cleaned up.
    const std::size_t filesMade = recoveryNamesStartingWith(files, "文件").size();

    {
        EndToEndApplication app;
        EndToEndDriver driver(app.window(), "relaunch-recovery-creation");
        int fileIndex = -1, folderIndex = -1;
        ASSERT_TRUE(driver.waitFor([&] {
            // The second search runs only once the first has found its card; when the wait
            // succeeds, both indexes have been set.
            return recoveryCardFor(driver, files.string(), fileIndex) && recoveryCardFor(driver, folders.string(), folderIndex);
        })) << "the killed creations are not both in the window";
        driver.screenshot("notice");

        // The partial file is gone, and the window says so; only the program's own file went.
        EXPECT_TRUE(recoveryNamesStartingWith(files, ".lqbatchrename-").empty());
        EXPECT_NE(recoveryTextOf(driver, "relaunch-recovery-repairs").find("已删除上次中断的创建在 " + files.string() + " 留下的 1 个未完成文件"),
                  std::string::npos)
            << recoveryTextOf(driver, "relaunch-recovery-repairs");
        EXPECT_EQ(recoveryRead(files / "mine.txt"), "the user's own");
        EXPECT_EQ(recoveryRead(folders / "mine.txt"), "the user's own");

        // Each card names its feature and counts what the disk holds: every item made is done, or
        // uncertain when the kill fell between its creation and its journal record.
        for (const auto& [index, feature, made] : {std::tuple{fileIndex, "批量创建文件 · ", filesMade},
                                                   std::tuple{folderIndex, "批量创建文件夹 · ", foldersMade}}) {
            EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-headline-%1").arg(index)).find(feature), std::string::npos);
            const auto [done, uncertain] = recoveryDoneAndUncertain(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-counts-%1").arg(index)));
            // The two bounds allow for an item whose creation the journal did not record. With 3
            // files on disk, 2 done and 1 uncertain passes, since 2 is at most 3 and 2 + 1 is at
            // least 3; 2 done and 0 uncertain fails, as one file would be unaccounted for.
            EXPECT_LE(done, static_cast<long>(made)) << feature;
            EXPECT_GE(done + uncertain, static_cast<long>(made)) << feature;
            EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-offer-%1").arg(index)).find("确认后关闭此提示"), std::string::npos);
            // Creation is confirmed, never continued.
            EXPECT_EQ(driver.shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index)), nullptr);
        }

        driver.click(driver.shown(QStringLiteral("relaunch-recovery-accept-%1").arg(fileIndex)));
        driver.click(driver.shown(QStringLiteral("relaunch-recovery-accept-%1").arg(folderIndex)));
        // Accepting must take both cards away. They are searched by folder again, so it does not
        // matter whether the remaining cards keep their numbers.
        ASSERT_TRUE(driver.waitFor([&] {
            int index = -1;
            return !recoveryCardFor(driver, files.string(), index) && !recoveryCardFor(driver, folders.string(), index);
        }));
        driver.screenshot("confirmed");
    }

    // Nothing half made and nothing lost: every file made is the whole template, every folder made
    // is an empty folder under its planned name, nothing hidden.
    std::size_t wholeFiles = 0;
    for (const auto& entry : fs::directory_iterator(files)) {
        const std::string name = entry.path().filename().string();
        if (name == "mine.txt") continue;
        // The whole name must match, and the iteration includes hidden entries, so a leftover
        // temporary file ends the test here.
        ASSERT_TRUE(std::regex_match(name, std::regex("文件[0-9]+\\.txt"))) << name;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 16 MiB strings on a
        // failure.
        EXPECT_TRUE(recoveryRead(entry.path()) == templateBytes) << name << " is not the whole template";
        ++wholeFiles;
    }
    // Equal to the count taken right after the kill: neither the start nor the confirmation has
    // made another file or removed a finished one.
    EXPECT_EQ(wholeFiles, filesMade);
    for (const auto& entry : fs::directory_iterator(folders)) {
        const std::string name = entry.path().filename().string();
        if (name == "mine.txt") continue;
        ASSERT_TRUE(std::regex_match(name, std::regex("新建文件夹[0-9]+"))) << name;
        EXPECT_TRUE(entry.is_directory() && fs::is_empty(entry.path())) << name;
    }

    // The answers were kept: the next start announces neither again.
    EndToEndApplication again;
    EndToEndDriver driver(again.window(), "relaunch-recovery-creation-again");
    QTest::qWait(1500);
    int index = -1;
    EXPECT_EQ(recoveryCardFor(driver, files.string(), index), nullptr);
    EXPECT_EQ(recoveryCardFor(driver, folders.string(), index), nullptr);
}

// Checks the cleaning up after an export, which has no batch card: the window tells of it in its
// repairs text only. Files of the user, and a file with the program's own name pattern elsewhere,
// must survive.
TEST(RelaunchRecoveryRoad, AnExportKilledMidWriteLeavesNoPartialDocumentAfterTheNextStart) {
    // The program's document store, as the application composes it, writes one export whole and is
    // killed while it writes the next one.
    const fs::path folder = EndToEndHome::freshFolder("killed-export");
    const fs::path elsewhere = EndToEndHome::freshFolder("killed-export-elsewhere");
    std::ofstream(folder / "mine.txt") << "the user's own";
    // A hidden file in the same folder shows that the cleaning up goes by more than the leading
    // dot.
    std::ofstream(folder / ".hidden-notes") << "the user's own too";
    // A file of the same pattern in a folder no export of the program wrote into stays.
    const std::string foreign = ".lqbatchrename-export-not-the-programs";
    std::ofstream(elsewhere / foreign) << "not ours to remove";
    const std::string first = "导出-1.xlsx";
    std::vector<std::uint8_t> small(4096, 'x');
    bool partialLeft = false;
    // Unlike the other tests, all attempts share one folder. Each has its own second name,
    // "导出-2.docx" for the first and "导出-3.docx" for the next, and the loop stops at the first
    // partial file, so no more than one is left for the notice to count.
    for (int attempt = 0; attempt < 6 && !partialLeft; ++attempt) {
        const std::string second = "导出-" + std::to_string(attempt + 2) + ".docx";
        const auto export_ = [&] {
            auto main = std::make_shared<Fakes::ManualMainExecutor>();
            AppRuntimeCompositionEnvironment environment; // the standard data and state folders
            environment.mainExecutor = main;
            // The child keeps its settings in a file of its own inside the test's home.
            environment.standardDefaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(
                EndToEndHome::path() + "/export-child-defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
            environment.clock = std::make_shared<const SystemClock>();
            environment.fileManager = std::make_shared<Fakes::RecordingFileManager>();
            AppRuntimeCompositionV1 composition(AppDistributionChannelV1::dmg, nullptr, environment);
            ProductDocumentOutputStoreV1& store = *composition.documentOutputStore();
            // The folder is registered first, and the grant this returns is exchanged for an
            // authorization at each persist.
            const std::string grant = store.registerAuthorizedDirectory(folder.string());
            // Later attempts find the first export already there and leave it alone, so it is the
            // work of one child and its bytes can be checked at the end.
            if (!fs::exists(folder / first)) {
                store.persist({first, EncodedDocumentV1::make(Infrastructure::ExtractionOutputFormat::xlsx, small),
                               store.authorization(grant), true});
            }
            // 64 MiB against 4096 bytes for the first export: the large one takes long enough to
            // be caught half written.
            std::vector<std::uint8_t> large(std::size_t{64} << 20, 'y');
            store.persist({second, EncodedDocumentV1::make(Infrastructure::ExtractionOutputFormat::docx, std::move(large)),
                           store.authorization(grant), true});
        };
        // A temporary file alone is not enough, as one may also appear while the first export is
        // written. Only when the first stands under its final name does the temporary file belong
        // to the second.
        const auto writingTheSecond = [&] {
            return fs::exists(folder / first) && !recoveryNamesStartingWith(folder, ".lqbatchrename-export-").empty();
        };
        if (!runRecoveryChildAndKill(export_, writingTheSecond)) {
            continue;
        }
        partialLeft = !recoveryNamesStartingWith(folder, ".lqbatchrename-export-").empty();
        if (!partialLeft) fs::remove(folder / second); // written whole before the kill: try again
    }
    ASSERT_TRUE(partialLeft) << "no kill landed while the export was being written";
    ASSERT_TRUE(fs::exists(folder / first));

    EndToEndApplication app;
    EndToEndDriver driver(app.window(), "relaunch-recovery-export");
    ASSERT_TRUE(driver.waitFor([&] { return driver.shown("relaunch-recovery-repairs") != nullptr; }))
        << "the window does not say what the start put right";
    driver.screenshot("notice");
    EXPECT_NE(recoveryTextOf(driver, "relaunch-recovery-repairs").find("已删除上次中断的导出在 " + folder.string() + " 留下的 1 个未完成文件"),
              std::string::npos)
        << recoveryTextOf(driver, "relaunch-recovery-repairs");
    // The partial document went, and only it.
    EXPECT_TRUE(recoveryNamesStartingWith(folder, ".lqbatchrename-export-").empty());
    // The finished export must still hold its 4096 bytes unchanged after the start has removed the
    // partial one beside it.
    EXPECT_EQ(recoveryRead(folder / first), std::string(4096, 'x'));
    EXPECT_EQ(recoveryRead(folder / "mine.txt"), "the user's own");
    EXPECT_EQ(recoveryRead(folder / ".hidden-notes"), "the user's own too");
    EXPECT_EQ(recoveryRead(elsewhere / foreign), "not ours to remove");

    // The user reads it and puts it away.
    driver.click(driver.shown("relaunch-recovery-acknowledge-repairs"));
    EXPECT_TRUE(driver.waitFor([&] { return driver.shown("relaunch-recovery-repairs") == nullptr; }));
}

// The modification time of `path` in nanoseconds since 1970 (-1 when it cannot be read).
std::int64_t recoveryModifiedAt(const fs::path& path) {
    // lstat reads the time of the entry itself and does not follow a symbolic link, in keeping
    // with the AT_SYMLINK_NOFOLLOW used when the times are set.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    // Seconds are widened to 64 bits before they are multiplied. A time of 1,500,000,003 s and 3
    // ns gives 1500000003000000003, well within range.
    return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The counterpart of the killed rename undo for a change that leaves names alone: progress is read
// from modification times, and each file must get back its own time to the nanosecond.
TEST(RelaunchRecoveryRoad, AnAttributeUndoKilledMidwayIsNamedAndResumeGivesEveryItemItsOwnTimeBack) {
    constexpr int kCount = 1500;
    constexpr std::int64_t kBatchSeconds = 1'700'000'000;
    // Seconds and nanoseconds both depend on `i`, so no two files share a time: file 7 has
    // 1,500,000,007 s and 7 ns. One common time for all, or a time cut to whole seconds, would be
    // noticed.
    const auto originalOf = [](int i) { return std::int64_t{1'500'000'000 + i} * 1'000'000'000 + i; };
    fs::path folder;
    bool halfUndone = false;
    for (int attempt = 0; attempt < 5 && !halfUndone; ++attempt) {
        folder = EndToEndHome::freshFolder("killed-attribute-undo-" + std::to_string(attempt));
        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::attributes;
        for (int i = 0; i < kCount; ++i) {
            const fs::path file = folder / ("t" + std::to_string(i) + ".txt");
            std::ofstream(file) << i;
            // The first entry is the access time, the second the modification time. They are set
            // after the stream above has closed at the end of its statement; writing later would
            // replace the modification time.
            const timespec times[2] = {{1'400'000'000, 0}, {1'500'000'000 + i, i}};
            ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
            command.sources.push_back({"t" + std::to_string(i), file.string(), false});
        }
        command.operationSpec = BatchRenameCore::JSONObject{
            {"mutations", BatchRenameCore::JSONArray{BatchRenameCore::JSONObject{
                              {"kind", "modification"}, {"seconds", kBatchSeconds}, {"nanoseconds", std::int64_t{0}}}}},
            {"requestedScope", "file"}};
        // Cut off once the undo has given some items their time back, wherever it starts.
        std::vector<std::pair<fs::path, std::int64_t>> sample;
        for (int i = 0; i < kCount; i += 50) sample.emplace_back(command.sources[i].sourceURL, originalOf(i));
        sample.emplace_back(command.sources.back().sourceURL, originalOf(kCount - 1));
        bool changedAll = false;
        // Before the batch every file has its original time, so looking for one at once would end
        // the wait too early. `changedAll` first waits until the whole sample carries the batch's
        // time; after that, an original time can only have come from the undo.
        const auto someBack = [&] {
            if (!changedAll) {
                changedAll = std::ranges::all_of(sample, [](const auto& s) { return recoveryModifiedAt(s.first) == kBatchSeconds * 1'000'000'000; });
                return false;
            }
            return std::ranges::any_of(sample, [](const auto& s) { return recoveryModifiedAt(s.first) == s.second; });
        };
        if (!runRecoveryChildAndKill(command, someBack, true)) continue;
        int back = 0;
        for (int i = 0; i < kCount; ++i) back += recoveryModifiedAt(folder / ("t" + std::to_string(i) + ".txt")) == originalOf(i) ? 1 : 0;
        halfUndone = back > 0 && back < kCount;
    }
    ASSERT_TRUE(halfUndone) << "no kill landed inside the undo";
    // Counted again for the notice, as the count inside the loop ends with its attempt. `folder`
    // still names the attempt that succeeded.
    int back = 0;
    for (int i = 0; i < kCount; ++i) back += recoveryModifiedAt(folder / ("t" + std::to_string(i) + ".txt")) == originalOf(i) ? 1 : 0;

    EndToEndApplication app;
    EndToEndDriver driver(app.window(), "relaunch-recovery-attribute-undo");
    int index = -1;
    ASSERT_TRUE(driver.waitFor([&] { return recoveryCardFor(driver, folder.string(), index) != nullptr; }))
        << "the killed undo is not in the window";
    driver.screenshot("notice");
    EXPECT_NE(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-headline-%1").arg(index)).find("撤销修改时间属性"), std::string::npos);
    // With 37 times given back before the kill, the line must read 37 undone, 1463 not undone and
    // 0 uncertain.
    EXPECT_EQ(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-counts-%1").arg(index)),
              "已撤销 " + std::to_string(back) + " 项，未撤销 " + std::to_string(kCount - back) + " 项，无法确定 0 项");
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
    // The outcome counts only what resume itself gave back, 1463 in that example, and not the
    // items the killed undo had already restored.
    EXPECT_EQ(recoveryTextOf(driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index)),
              "已完成撤销：" + std::to_string(kCount - back) + " 项恢复了原来的时间。");
    for (int i = 0; i < kCount; ++i) {
        // ASSERT stops at the first wrong time, so a general failure does not print up to 1500
        // messages.
        ASSERT_EQ(recoveryModifiedAt(folder / ("t" + std::to_string(i) + ".txt")), originalOf(i)) << "t" << i;
    }
}

} // namespace
} // namespace LQBatchRename::Testing
