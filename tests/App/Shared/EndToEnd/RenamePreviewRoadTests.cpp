// What the rename list shows before a start is what the disk gets after it: after a batch, after
// an import under a sort, with colliding and empty names, and in the counts the batch reports.

#include "RenameRoad.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RequiredEnvironment.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using namespace RenameRoadFiles;

// ---- After a batch, with a rule that stays active ----

TEST_F(RenameRoad, AfterABatchTheListShowsWhatTheNextStartDoes) {
    const fs::path folder = EndToEndHome::freshFolder("after-batch") + "/files";
    const Tree originals = namedFiles({"a.txt", "b.txt", "c.txt"});
    write(folder, originals);
    ASSERT_NO_FATAL_FAILURE(start("after-batch"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 3));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("xm.")));
    ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-insert", true));
    ASSERT_TRUE(driver->waitFor([&] {
        for (const auto& row : shownRows()) {
            if (row.newName == row.originalName || row.newName.find("xm.") == std::string::npos) return false;
        }
        return true;
    }));

    // The first batch: the disk gets the names shown.
    Tree expected = asShown(originals);
    ASSERT_EQ(startAndWait("first"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), expected);

    // The rule is still active: every row shows the name a start gives it now, not its own name.
    for (const auto& row : shownRows()) EXPECT_NE(row.newName, row.originalName) << row.originalName;
    const Tree second = asShown(expected);
    ASSERT_EQ(startAndWait("second"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), second);

    // An edit that changes every new name: no row still reports the batch before it.
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("yy")));
    ASSERT_TRUE(driver->waitFor([&] {
        for (const auto& row : shownRows()) {
            if (row.newName.find("yy") == std::string::npos) return false;
        }
        return true;
    }));
    driver->screenshot("edited");
    for (const auto& row : shownRows()) EXPECT_NE(row.status, "重命名成功") << row.newName;
    const Tree third = asShown(second);
    ASSERT_EQ(startAndWait("third"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), third);
}

// ---- An import into a sorted list ----

TEST_F(RenameRoad, AnImportIntoASortedListIsNumberedInTheOrderShown) {
    const std::string road = EndToEndHome::freshFolder("sorted-import");
    const fs::path first = road + "/first";
    const fs::path second = road + "/second";
    write(first, namedFiles({"doc_b.txt", "doc_a.txt"}));
    // Made in a shuffled order, so that the folder lists them in no sorted order.
    std::vector<std::string> names;
    for (int index = 1; index <= 300; ++index) names.push_back("doc_" + std::to_string(index) + ".txt");
    for (std::size_t i = names.size() - 1; i > 0; --i) std::swap(names[i], names[(i * 7919) % (i + 1)]);
    write(second, namedFiles(names));
    ASSERT_NO_FATAL_FAILURE(start("sorted-import"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("lvxing_a")));
    ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-insert", true));
    ASSERT_NO_FATAL_FAILURE(importFolder(first, 2));
    ASSERT_NO_FATAL_FAILURE(clickColumnTitle("原文件名"));
    ASSERT_TRUE(workspace().list().listSortColumn().has_value());
    ASSERT_EQ(shownRows().front().originalName, "doc_a.txt");

    ASSERT_NO_FATAL_FAILURE(importFolder(second, 302));
    driver->screenshot("sorted-import");
    // Numbered from the top of the list down, as shown, without a keystroke more.
    const auto rows = shownRows();
    ASSERT_EQ(rows.size(), 302U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].newName.rfind(std::to_string(i + 1) + "lvxing_a", 0), 0U) << i << ": " << rows[i].newName;
    }
    const Tree expectedFirst = asShown(treeOf(first));
    const Tree expectedSecond = asShown(treeOf(second));
    ASSERT_EQ(startAndWait("renamed"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(first), expectedFirst);
    EXPECT_EQ(treeOf(second), expectedSecond);
}

// ---- Rows that take one name ----

class RenameConflictRoad : public RenameRoad {
protected:
    // Four files all named "same.jpeg" by the custom name; answers the rows as shown before the start.
    std::vector<ShownRow> nameAllTheSame(const char* road, bool resolveConflicts) {
        auto defaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(
            Infrastructure::UserDefaultsFileStore::standardDomainPath(), Infrastructure::LinuxFileSystemCalls::shared());
        UserDefaultsAppSettingsStore settings(defaults);
        auto snapshot = settings.load();
        snapshot.automaticallyResolveNameConflicts = resolveConflicts;
        settings.save(snapshot);

        folder = EndToEndHome::freshFolder(road) + "/files";
        originals = namedFiles({"a.jpeg", "b.jpeg", "c.jpeg", "d.jpeg"});
        write(folder, originals);
        start(road);
        if (HasFatalFailure()) return {};
        chooseOnHome(WorkspaceFeature::fileRename);
        importFolder(folder, 4);
        selectTab("rule-editor-five-tabs", 0);
        setNumbering("rename-tab-custom", false);
        driver->type(textArea("rename-custom-name"), QStringLiteral("same"));
        if (HasFatalFailure()) return {};
        EXPECT_TRUE(driver->waitFor([&] { return shownRows().front().newName.rfind("same", 0) == 0; }));
        driver->screenshot("preview");
        return shownRows();
    }

    std::filesystem::path folder;
    Tree originals;
};

TEST_F(RenameConflictRoad, WithConflictsResolvedTheRowsShowTheNumberedNamesTheDiskGets) {
    const auto rows = nameAllTheSame("conflicts-resolved", true);
    ASSERT_FALSE(HasFatalFailure());
    std::set<std::string> shown;
    for (const auto& row : rows) shown.insert(row.newName);
    EXPECT_EQ(shown, (std::set<std::string>{"same.jpeg", "same(1).jpeg", "same(2).jpeg", "same(3).jpeg"}));
    const Tree expected = asShown(originals);
    ASSERT_EQ(startAndWait("renamed"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), expected);
}

TEST_F(RenameConflictRoad, WithoutResolutionTheRowsWhoseNameIsTakenAreMarkedBeforeTheStart) {
    const auto rows = nameAllTheSame("conflicts-marked", false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(rows.size(), 4U);
    // The first row takes the name; the other three find it taken, as the batch will.
    std::vector<std::string> marked;
    for (const auto& row : rows) {
        EXPECT_EQ(row.newName, "same.jpeg");
        if (row.status == "目标文件已存在") marked.push_back(row.originalName);
    }
    ASSERT_EQ(marked.size(), 3U);
    EXPECT_NE(workspace().operationStatus().message.find("目标文件已存在"), std::string::npos)
        << workspace().operationStatus().message;

    EXPECT_EQ(startAndWait("renamed"), Phase::partial) << workspace().operationStatus().message;
    std::vector<std::string> failed;
    for (const auto& row : shownRows()) {
        if (row.status == "目标文件已存在") failed.push_back(row.originalName);
    }
    EXPECT_EQ(failed, marked);
    Tree expected = originals;
    const std::string first = rows.front().originalName;
    expected.erase(first);
    expected["same.jpeg"] = originals.at(first);
    EXPECT_EQ(treeOf(folder), expected);
}

// ---- New names the file system refuses ----

TEST_F(RenameRoad, RowsWhoseNewNameIsRefusedAreMarkedAndTheRefusalNamesThem) {
    const fs::path folder = EndToEndHome::freshFolder("refused-names") + "/files";
    const Tree originals = namedFiles({"abc.txt", "Report Final.txt", "x1.txt"});
    write(folder, originals);
    ASSERT_NO_FATAL_FAILURE(start("refused-names"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 3));
    // The delete tab takes out every Latin letter: "abc.txt" becomes ".txt", "Report Final.txt" " .txt".
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 3));
    ASSERT_TRUE(driver->waitFor([&] { return shownNewNames()["x1.txt"] == "1.txt"; }));
    driver->screenshot("refused-preview");
    std::map<std::string, std::string> statuses;
    for (const auto& row : shownRows()) statuses[row.originalName] = row.status;
    EXPECT_EQ(statuses["abc.txt"], "文件名无效");
    EXPECT_EQ(statuses["Report Final.txt"], "文件名无效");
    EXPECT_NE(statuses["x1.txt"], "文件名无效");

    startAndWait("refused");
    EXPECT_EQ(treeOf(folder), originals);
    const std::string refusal = lastToast();
    EXPECT_NE(refusal.find("2 个新文件名无效"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("abc.txt"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Report Final.txt"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("x1.txt"), std::string::npos) << refusal;
}

// ---- Each rename page's undo ----

TEST_F(RenameRoad, EachRenamePageUndoesItsOwnBatchesOnly) {
    const fs::path folder = EndToEndHome::freshFolder("page-undo") + "/files";
    const Tree originals = namedFiles({"a.txt", "b.txt"});
    write(folder, originals);
    ASSERT_NO_FATAL_FAILURE(start("page-undo"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 2));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("x-")));
    ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-insert", false));
    ASSERT_TRUE(driver->waitFor([&] { return shownNewNames()["a.txt"] == "x-a.txt"; }));
    ASSERT_EQ(startAndWait("renamed"), Phase::succeeded) << workspace().operationStatus().message;
    ASSERT_EQ(treeOf(folder), (Tree{{"x-a.txt", "contents of a.txt"}, {"x-b.txt", "contents of b.txt"}}));

    // The folder page ran nothing: it offers no undo, and the files stay renamed.
    ASSERT_NO_FATAL_FAILURE(switchTo(WorkspaceFeature::folderRename));
    driver->screenshot("folder-page");
    EXPECT_FALSE(undoAndConfirm("folder-page-undo"));
    EXPECT_FALSE(workspace().undoHistory().isUndoEnabled());
    EXPECT_EQ(treeOf(folder).count("x-a.txt"), 1U);

    // Back on the file page: the rows show what a start does now, and its undo takes the batch back.
    ASSERT_NO_FATAL_FAILURE(switchTo(WorkspaceFeature::fileRename));
    EXPECT_EQ(shownNewNames()["x-a.txt"], "x-x-a.txt");
    ASSERT_TRUE(undoAndConfirm("file-page-undo"));
    ASSERT_TRUE(driver->waitFor([&] { return treeOf(folder) == originals; }));
    EXPECT_EQ(shownNewNames(), (std::map<std::string, std::string>{{"a.txt", "x-a.txt"}, {"b.txt", "x-b.txt"}}));
    // Nothing more to undo: the button says so by being off, not by an undo that does nothing.
    EXPECT_FALSE(workspace().undoHistory().isUndoEnabled());
}

// ---- A workbook read while another feature is open ----

// A one-column workbook of `count` names "<prefix>1" … at `path`, written by the system Python.
void writeNamesWorkbook(const std::string& path, const std::string& prefix, int count) {
    const std::string script = "import openpyxl,sys\n"
                               "wb=openpyxl.Workbook(); ws=wb.active\n"
                               "for i in range(int(sys.argv[3])): ws.cell(row=i+1, column=1, value=sys.argv[2]+str(i+1))\n"
                               "wb.save(sys.argv[1])\n";
    const std::string command = TestSupport::systemPython() + " -c '" + script + "' '" + path + "' '" + prefix + "' " +
                                std::to_string(count);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(RenameRoad, AWorkbookReadWhileAnotherFeatureIsOpenLandsWhenItsFeatureOpensAgain) {
    LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
    const std::string road = EndToEndHome::freshFolder("workbook-away");
    const fs::path folder = road + "/files";
    write(folder, namedFiles({"a.txt", "b.txt", "c.txt"}));
    ASSERT_NO_FATAL_FAILURE(writeNamesWorkbook(road + "/small.xlsx", "small-", 3));
    ASSERT_NO_FATAL_FAILURE(writeNamesWorkbook(road + "/large.xlsx", "large-", 20000));
    ASSERT_NO_FATAL_FAILURE(start("workbook-away"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 3));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 4));
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("rule-import-button")));
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(road + "/small.xlsx"));
    const bool small = driver->waitFor([&] { return shownRows().front().newName.rfind("small-", 0) == 0; });
    driver->screenshot("small");
    ASSERT_TRUE(small) << shownRows().front().newName << " / " << workspace().operationStatus().message;

    // Replace the workbook with a large one, and open another feature while it is read.
    QAbstractButton* replace = nullptr;
    for (auto* button : application->window().findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->accessibleName() == QStringLiteral("替换表格")) replace = button;
    }
    ASSERT_NE(replace, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->click(replace));
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(road + "/large.xlsx"));
    ASSERT_NO_FATAL_FAILURE(switchTo(WorkspaceFeature::folderRename));
    auto* reading = application->window().findChild<QWidget*>(QStringLiteral("rule-import-reading"));
    ASSERT_NE(reading, nullptr);
    ASSERT_TRUE(driver->waitFor([&] { return reading->isHidden(); })) << "the workbook is still being read";

    // Back on the file page the large workbook's names are in place.
    ASSERT_NO_FATAL_FAILURE(switchTo(WorkspaceFeature::fileRename));
    ASSERT_TRUE(driver->waitFor([&] { return shownRows().front().newName.rfind("large-", 0) == 0; }))
        << shownRows().front().newName;
    driver->screenshot("landed");
    EXPECT_EQ(workspace().ruleDraft().importedFileName, "large.xlsx");
    EXPECT_GT(workspace().ruleDraft().importedNames.size(), 3U);
}

// ---- Counting what changed ----

TEST_F(RenameRoad, ABatchCountsTheNamesItChangedAndSaysWhenNoneDid) {
    const fs::path folder = EndToEndHome::freshFolder("counts") + "/files";
    const Tree originals = namedFiles({"a1.txt", "a2.txt", "c3.txt"});
    write(folder, originals);
    ASSERT_NO_FATAL_FAILURE(start("counts"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 3));
    auto* undo = driver->shown("file-collection-undo");
    ASSERT_NE(undo, nullptr);

    // A rule that changes nothing: no success, no undo.
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-insert", false));
    ASSERT_TRUE(driver->waitFor([&] {
        for (const auto& row : shownRows()) if (row.newName != row.originalName) return false;
        return true;
    }));
    startAndWait("nothing-changed");
    EXPECT_EQ(treeOf(folder), originals);
    EXPECT_EQ(lastToast().find("成功"), std::string::npos) << lastToast();
    EXPECT_NE(lastToast().find("没有文件被重命名"), std::string::npos) << lastToast();
    EXPECT_EQ(shownStatuses(), std::set<std::string>{"名称未变化"});
    EXPECT_FALSE(undo->isEnabled());

    // A rule that changes two names of three: two are counted.
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 2));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-replace-source"), QStringLiteral("a")));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-replace-replacement"), QStringLiteral("b")));
    ASSERT_TRUE(driver->waitFor([&] { return shownNewNames()["a1.txt"] == "b1.txt"; }));
    const Tree expected = asShown(originals);
    ASSERT_EQ(startAndWait("two-changed"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), expected);
    EXPECT_NE(lastToast().find("2个文件重命名成功"), std::string::npos) << lastToast();
    EXPECT_NE(lastToast().find("1个文件名称未变化"), std::string::npos) << lastToast();
    EXPECT_TRUE(undo->isEnabled());
}

TEST_F(RenameRoad, ASourceMovedAwayDuringTheBatchIsReportedAsMissing) {
    const fs::path folder = EndToEndHome::freshFolder("moved-away") + "/files";
    const fs::path elsewhere = EndToEndHome::freshFolder("moved-away") + "/elsewhere";
    write(folder, namedFiles({"a.txt", "b.txt", "c.txt"}));
    fs::create_directories(elsewhere);
    ASSERT_NO_FATAL_FAILURE(start("moved-away"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 3));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("new-")));
    ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-insert", false));
    ASSERT_TRUE(driver->waitFor([&] { return shownNewNames()["b.txt"] == "new-b.txt"; }));

    // Another program moves b.txt away once the batch's plan is made, before it runs.
    auto mover = workspace().observe([&](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange && change.property == WorkspacePublishedProperty::activePlan &&
            workspace().preview().activePlan() && fs::exists(folder / "b.txt")) {
            fs::rename(folder / "b.txt", elsewhere / "b.txt");
        }
    });
    EXPECT_EQ(startAndWait("moved-away"), Phase::partial) << workspace().operationStatus().message;
    mover = {};
    EXPECT_EQ(treeOf(folder), (Tree{{"new-a.txt", "contents of a.txt"}, {"new-c.txt", "contents of c.txt"}}));
    std::string shownStatus;
    for (const auto& row : shownRows()) {
        if (row.originalName == "b.txt") shownStatus = row.status;
    }
    EXPECT_EQ(shownStatus, "源文件不存在");
    EXPECT_NE(lastToast().find("源文件不存在"), std::string::npos) << lastToast();
    EXPECT_EQ(lastToast().find("文件系统操作失败"), std::string::npos) << lastToast();
}

// ---- A quit while the start plans a long list ----

// Bytes this process has read through read calls so far, as the kernel counts them.
std::int64_t bytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

// The start plans the batch first, reading every file's contents for its digest; a quit while it
// plans (the window and the application's objects going, as the program ends them after its event
// loop) stops the planner at its next item instead of waiting for the whole list, and nothing on
// disk changes.
TEST_F(RenameRoad, AQuitWhileTheStartPlansALongListStopsThePlannerBetweenItems) {
    constexpr int kFiles = 3000;
    constexpr std::int64_t kFileBytes = 32 * 1024;
    constexpr std::int64_t kAllBytes = kFiles * kFileBytes;
    const fs::path folder = EndToEndHome::freshFolder("quit-while-planning") + "/files";
    fs::create_directories(folder);
    std::set<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "long-" + std::to_string(i) + ".txt";
        std::ofstream(folder / name, std::ios::binary) << std::string(kFileBytes, static_cast<char>('a' + i % 26));
        names.insert(name);
    }
    ASSERT_NO_FATAL_FAILURE(start("quit-while-planning"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("q-")));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, kFiles));

    const std::int64_t before = bytesReadByThisProcess();
    ASSERT_GE(before, 0) << "/proc/self/io cannot be read";
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("toolbar-start-button")));
    // The planner is reading the files: a few files' worth of contents were read.
    ASSERT_TRUE(driver->waitFor([&] { return workspace().isBusy() && bytesReadByThisProcess() - before > 4 * kFileBytes; }))
        << workspace().operationStatus().message;

    // What is read from here on is read during the quit: a planner that stops between items reads
    // at most the files its threads are in, one that runs on reads all that is left.
    const std::int64_t atQuit = bytesReadByThisProcess();
    const std::int64_t leftAtQuit = kAllBytes - (atQuit - before);
    ASSERT_GT(leftAtQuit, kAllBytes / 4) << "the planner read most of the list before the quit was asked for";
    const auto quitAt = std::chrono::steady_clock::now();
    toastWatch = {};
    driver.reset();
    application.reset();
    const auto quitTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quitAt);
    const std::int64_t readDuringQuit = bytesReadByThisProcess() - atQuit;
    RecordProperty("quitMilliseconds", static_cast<int>(quitTook.count()));
    std::printf("the quit while planning %d files took %lld ms and read %lld of the %lld content bytes left\n", kFiles,
                static_cast<long long>(quitTook.count()), static_cast<long long>(readDuringQuit),
                static_cast<long long>(leftAtQuit));
    EXPECT_LT(readDuringQuit, leftAtQuit / 2) << "the planner went on through the list after the quit";
    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(folder)) after.insert(entry.path().filename().string());
    EXPECT_EQ(after, names);
}

} // namespace
} // namespace LQBatchRename::Testing
