// The user's roads through the real window: a feature chosen on the home screen, items added
// through the workbench's own panel, rules typed into the rule editor, the batch started with the
// start button and, for renames, taken back with the undo button; after each step the files on
// disk and the rows are checked, and a screenshot is left for review.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "EndToEndApplication.h"
#include "EndToEndDriver.h"
#include "EndToEndHome.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"
#include "support/RoomyDesktop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using Phase = WorkspaceOperationPhase::Case;
using RowCase = WorkspaceRowStatus::Case;
// A folder's files: name → contents.
using Tree = std::map<std::string, std::string>;

// Reads only the folder's own entries, and a missing folder throws. Because the result is a sorted
// map, directory order doesn't matter, and one comparison of two trees checks names and contents
// together.
Tree treeOf(const fs::path& folder) {
    Tree tree;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Binary here and in `write`, so no platform's line-ending translation can make equal
        // files compare as different.
        std::ifstream in(entry.path(), std::ios::binary);
        tree[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return tree;
}

// "photo 001.jpg" … "photo NNN.jpg", each holding its own number, so a file that was overwritten
// or swapped shows in its contents.
Tree photos(int count) {
    Tree tree;
    for (int index = 1; index <= count; ++index) {
        char number[16];
        // Pads to three digits: 7 gives "007" and 200 gives "200". Beyond 999 the number simply
        // grows wider, and 16 bytes hold the text of a 32-bit int.
        std::snprintf(number, sizeof number, "%03d", index);
        tree[std::string("photo ") + number + ".jpg"] = std::string("picture ") + number;
    }
    return tree;
}

// The folder must exist already: a stream that can't open its file writes nothing and raises no
// error. Each stream is a temporary, so its file is flushed and closed before the next one begins.
void write(const fs::path& folder, const Tree& tree) {
    for (const auto& [name, contents] : tree) std::ofstream(folder / name, std::ios::binary) << contents;
}

// The same contents under names changed by `rename`.
Tree renamed(const Tree& tree, const std::function<std::string(const std::string&)>& rename) {
    // `rename` must keep names distinct. If two names became one, the later entry would replace
    // the earlier and the expected tree would be a file short.
    Tree result;
    for (const auto& [name, contents] : tree) result[rename(name)] = contents;
    return result;
}

// Changes the first occurrence only and returns the text as it came when `from` is absent: "photo
// 001.jpg" with "photo " and "pic-" gives "pic-001.jpg".
std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The phases that count as an ended batch, whether it went well or not. `Phase::empty` is not
// among them, which lets `startAndWait` use it for a start button that could not be clicked.
bool isTerminal(Phase phase) {
    return phase == Phase::succeeded || phase == Phase::partial || phase == Phase::failed ||
           phase == Phase::cancelled || phase == Phase::permissionLimited;
}

// Holds one running application per test. A test first lays out its files, then calls `start`, and
// only then the other helpers, since they reach through `application` and `driver`, which are null
// until then. Helpers that use ASSERT return void, and a failed ASSERT leaves only the helper
// itself, so tests wrap those calls in ASSERT_NO_FATAL_FAILURE to stop as well.
class UserRoad : public ::testing::Test {
protected:
    void start(const char* road) {
        application = std::make_unique<EndToEndApplication>();
        driver = std::make_unique<EndToEndDriver>(application->window(), QString::fromUtf8(road));
        // Copies each success message as it is published, so a test can still check it once the
        // notice has changed or gone. The callback captures `this` and reads the workspace, so the
        // token must not outlive the application.
        toastWatch = workspace().observe([this](const WorkspacePropertyChange& change) {
            if (change.phase == WorkspaceChangePhase::didChange &&
                change.property == WorkspacePublishedProperty::successToast && workspace().notices().successToast()) {
                toasts.push_back(workspace().notices().successToast()->message());
            }
        });
        application->window().activateWindow();
        // Typing needs the focus, so no step begins before the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&application->window()));
        driver->screenshot("home");
    }
    void TearDown() override {
        // The order matters: first the observation, whose callback uses the workspace, then the
        // driver, which was built on the application's window, and the application last. This also
        // runs after a failed `start`, where resetting a null pointer does nothing.
        toastWatch = {};
        driver.reset();
        application.reset();
    }

    // The workbench's reference size is larger than the offscreen screen.
    Testing::ScopedRoomyDesktop desktop;

    MainWorkspaceViewModel& workspace() const { return application->workspace(); }

    // Clicks the feature's tile on the home screen.
    void chooseOnHome(WorkspaceFeature feature, const char* step) {
        ASSERT_TRUE(application->workbench().isHomeFaceShown());
        ASSERT_NO_FATAL_FAILURE(driver->click(application->workbench().homeView()->tile(feature)));
        // The switch away from the home face is waited for, not assumed to be done when the click
        // returns. The chosen feature is compared only afterwards.
        ASSERT_TRUE(driver->waitFor([&] { return !application->workbench().isHomeFaceShown(); }));
        ASSERT_EQ(workspace().selectedFeature(), feature);
        driver->screenshot(step);
    }

    // Adds the files of `folder` through the toolbar's folder import and its panel.
    void importFolder(const fs::path& folder, std::size_t expectedRows) {
        ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("toolbar-import-files-from-folders")));
        ASSERT_NO_FATAL_FAILURE(driver->answerPanel(folder.string()));
        // `expectedRows` is the total in the table, not the number added, so rows already listed
        // must be counted in. The row count alone isn't enough: the workspace must also have
        // stopped being busy before the next step acts on the rows.
        ASSERT_TRUE(driver->waitFor([&] { return workspace().rows().size() == expectedRows && !workspace().isBusy(); }))
            << workspace().rows().size() << " rows";
        driver->screenshot("imported");
    }

    // Selects the rule editor's tab `index` (of the tab row named `row`).
    void selectTab(const char* row, int index) {
        RuleEditorTabRow* tabs = nullptr;
        // The lambda stores what it finds in `tabs`, so once the wait succeeds the pointer is set
        // and can be used below.
        ASSERT_TRUE(driver->waitFor([&] { return (tabs = driver->shown<RuleEditorTabRow>(row)) != nullptr; })) << row;
        // `index` counts from 0, so 1 is the second tab; `at` throws for an index past the last
        // tab instead of reading out of range.
        ASSERT_NO_FATAL_FAILURE(driver->click(tabs->tabs().at(static_cast<std::size_t>(index))));
        ASSERT_EQ(tabs->selectedIndex(), index);
    }

    // The text area named `name`, or the one inside the holder of that name.
    QWidget* textArea(const char* name) const {
        QWidget* found = driver->shown(name);
        // The name may belong to the text area itself or to a widget around it. The result is null
        // when neither yields a text area.
        if (found && !qobject_cast<FormalWorkbenchTextArea*>(found)) found = found->findChild<FormalWorkbenchTextArea*>();
        return found;
    }

    // Every row's preview equals `expected` (by source name).
    bool previewsAre(const Tree& source, const std::function<std::string(const std::string&)>& rename) const {
        // Without this check an empty table would pass, as the loop would have nothing to refuse.
        // `source` serves only for its size; the expected name is worked out from each row's own
        // `originalName`.
        if (workspace().rows().size() != source.size()) return false;
        for (const auto& row : workspace().rows()) {
            if (row.previewName != rename(row.originalName)) return false;
        }
        return true;
    }

    // Presses the start button and waits for the batch to end; answers how it ended.
    Phase startAndWait(const char* step) {
        driver->click(driver->shown("toolbar-start-button"));
        // ASSERT can't be used in a function that returns a value, so a failed click is noticed
        // here. The returned phase never equals `succeeded`, so the caller's comparison fails too.
        if (HasFatalFailure()) return Phase::empty;
        // An ended phase is not enough: the workspace must be idle and no extraction progress may
        // remain. EXPECT lets a timed-out wait carry on, so the screenshot and the phase reached
        // are still there to explain the failure.
        EXPECT_TRUE(driver->waitFor([&] {
            return isTerminal(workspace().operationStatus().phase.kind) && !workspace().isBusy() &&
                   !workspace().extraction().extractionProgress();
        })) << workspace().operationStatus().message;
        driver->screenshot(step);
        return workspace().operationStatus().phase.kind;
    }

    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& row : workspace().rows()) names.push_back(row.originalName);
        return names;
    }
    // Equal statuses collapse into one, so comparing with a set of just `succeeded` proves that
    // every row succeeded. An empty table gives an empty set and fails the comparison.
    std::set<RowCase> rowStatuses() const {
        std::set<RowCase> statuses;
        for (const auto& row : workspace().rows()) statuses.insert(row.status.kind);
        return statuses;
    }

    std::unique_ptr<EndToEndApplication> application;
    std::unique_ptr<EndToEndDriver> driver;
    // In the order shown, so `back()` is the latest.
    std::vector<std::string> toasts;
    WorkspaceObservationToken toastWatch;
};

// ---- Renaming a folder of files, then undoing it ----

TEST_F(UserRoad, RenamesTwoHundredFilesByTypedRulesAndUndoesThem) {
    const fs::path folder = EndToEndHome::freshFolder("rename") + "/相册";
    fs::create_directories(folder);
    const Tree originals = photos(200);
    write(folder, originals);
    ASSERT_NO_FATAL_FAILURE(start("rename"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename, "file-rename"));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 200));

    // Insert "IMG_" at the start, without numbering.
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("IMG_")));
    auto* numbering = driver->shown("rename-tab-insert")->findChild<RuleEditorSequenceRules*>();
    ASSERT_NE(numbering, nullptr);
    // A click toggles the box, so it is clicked only when numbering is on; clicking it while off
    // would add the numbers this test must do without.
    if (workspace().ruleDraft().sequenceEnabled) {
        ASSERT_NO_FATAL_FAILURE(driver->click(numbering->enabledBox()));
    }
    ASSERT_FALSE(workspace().ruleDraft().sequenceEnabled);
    const auto withPrefix = [](const std::string& name) { return "IMG_" + name; };
    // Waits until all 200 previews follow the typed text before starting, for example "photo
    // 001.jpg" shown as "IMG_photo 001.jpg".
    ASSERT_TRUE(driver->waitFor([&] { return previewsAre(originals, withPrefix); }));
    driver->screenshot("insert-preview");

    ASSERT_EQ(startAndWait("inserted"), Phase::succeeded) << workspace().operationStatus().message;
    // Contents are compared along with names: "IMG_photo 007.jpg" must still hold "picture 007",
    // so two files swapped on the way would show.
    EXPECT_EQ(treeOf(folder), renamed(originals, withPrefix));
    EXPECT_EQ(rowStatuses(), std::set{RowCase::succeeded});
    // After the batch a row's `originalName` is the file's new name, and its path leads to the
    // renamed file. `rfind` from position 0 can match only at the start, so it tests the prefix.
    for (const auto& row : workspace().rows()) {
        EXPECT_EQ(row.sourceURL(), (folder / row.originalName).string());
        EXPECT_EQ(row.originalName.rfind("IMG_photo ", 0), 0U) << row.originalName;
    }
    ASSERT_FALSE(toasts.empty());
    EXPECT_NE(toasts.back().find("成功"), std::string::npos) << toasts.back();

    // Undo through the meta bar's button and its confirmation.
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("file-collection-undo")));
    auto* confirmation = driver->shownOfType<WorkspaceConfirmationDialog>();
    ASSERT_NE(confirmation, nullptr);
    driver->screenshot("undo-confirmation");
    ASSERT_NO_FATAL_FAILURE(driver->click(confirmation->confirmButton()));
    // A poll that lands in the middle of the undo reads a mixed tree, finds it unequal and tries
    // again.
    ASSERT_TRUE(driver->waitFor([&] { return treeOf(folder) == originals && !workspace().isBusy(); }));
    driver->screenshot("undone");
    EXPECT_EQ(treeOf(folder), originals);
    for (const auto& row : workspace().rows()) EXPECT_EQ(row.sourceURL(), (folder / row.originalName).string());
    EXPECT_EQ(rowNames().size(), 200U);

    // A second rule on the replace tab: "photo " becomes "pic-" in every name.
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 2));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-replace-source"), QStringLiteral("photo ")));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-replace-replacement"), QStringLiteral("pic-")));
    // The expected name has no "IMG_" in it, "photo 001.jpg" becoming "pic-001.jpg", so the text
    // typed on the insert tab must not carry over into this rule.
    const auto replaced = [](const std::string& name) { return replacedOnce(name, "photo ", "pic-"); };
    ASSERT_TRUE(driver->waitFor([&] { return previewsAre(originals, replaced); }));
    driver->screenshot("replace-preview");
    ASSERT_EQ(startAndWait("replaced"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), renamed(originals, replaced));
    EXPECT_EQ(rowStatuses(), std::set{RowCase::succeeded});
}

// ---- Creating numbered folders (the creation the home screen offers) ----

TEST_F(UserRoad, CreatesFiftyNumberedFoldersInTheChosenFolder) {
    const fs::path output = EndToEndHome::freshFolder("creation") + "/新建";
    fs::create_directories(output);
    ASSERT_NO_FATAL_FAILURE(start("creation"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::createFolders, "create-folders"));
    ASSERT_NO_FATAL_FAILURE(selectTab("creation-editor-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("creation-name-field"), QStringLiteral("report")));
    auto* count = driver->shown<RuleEditorNumberBox>("creation-count");
    ASSERT_NE(count, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->type(count->field(), QStringLiteral("50")));
    QTest::keyClick(count->field(), Qt::Key_Return);
    ASSERT_EQ(workspace().creation().creationCount(), 50);
    auto* folder = driver->shown<RuleEditorPathPicker>("creation-output-folder");
    ASSERT_NE(folder, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->click(folder->pathButton()));
    ASSERT_NO_FATAL_FAILURE(driver->answerPanel(output.string()));
    // Nothing is imported here: the 50 rows stand for the folders still to be made, and they must
    // all be listed before the start button is pressed.
    ASSERT_TRUE(driver->waitFor([&] { return workspace().rows().size() == 50 && !workspace().isBusy(); }))
        << workspace().rows().size() << " rows";
    driver->screenshot("planned");

    ASSERT_EQ(startAndWait("created"), Phase::succeeded) << workspace().operationStatus().message;
    const fs::path made = workspace().creationResolvedOutputPath();
    // The folders may lie in the chosen folder itself or in one folder directly inside it. Either
    // is accepted, and the listing below uses whichever the workspace reports.
    ASSERT_TRUE(made == output || made.parent_path() == output) << made;
    // The numbers are not padded: "1report", "10report", "50report". Comparing whole sets catches
    // a missing folder as well as an extra one.
    std::set<std::string> expected;
    // Numbered from 1 at the start of the name (the numbering's defaults).
    for (int index = 1; index <= 50; ++index) expected.insert(std::to_string(index) + "report");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(made)) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(rowStatuses(), std::set{RowCase::succeeded});
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown("creation-success-dialog") != nullptr; }));
    driver->screenshot("result");
}

// ---- Extracting names into a workbook ----

TEST_F(UserRoad, ExtractsTheNamesOfAFoldersFilesIntoAWorkbook) {
    const std::string road = EndToEndHome::freshFolder("extraction");
    const fs::path source = road + "/资料";
    const fs::path output = road + "/导出";
    fs::create_directories(source);
    fs::create_directories(output);
    const Tree files = photos(30);
    write(source, files);
    ASSERT_NO_FATAL_FAILURE(start("extraction"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileExtraction, "file-extraction"));
    ASSERT_NO_FATAL_FAILURE(importFolder(source, 30));
    ASSERT_NO_FATAL_FAILURE(driver->type(driver->shown("extraction-output-name"), QStringLiteral("names")));
    ASSERT_EQ(workspace().extractionDraft().outputName, "names");
    auto* path = driver->shown("extraction-output-path");
    ASSERT_NE(path, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->click(path->findChild<RuleEditorPathPicker*>()->pathButton()));
    ASSERT_NO_FATAL_FAILURE(driver->answerPanel(output.string()));
    ASSERT_TRUE(driver->waitFor([&] { return !workspace().extractionDraft().targetDirectoryPath.empty(); }));
    driver->screenshot("configured");

    ASSERT_EQ(startAndWait("extracted"), Phase::succeeded) << workspace().operationStatus().message;
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown("extraction-success-dialog") != nullptr; }));
    driver->screenshot("result");
    std::vector<fs::path> workbooks;
    // Searches subfolders too, so the workbook may lie at any depth under the output folder, but
    // there must be exactly one.
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        if (entry.path().extension() == ".xlsx") workbooks.push_back(entry.path());
    }
    ASSERT_EQ(workbooks.size(), 1U);
    EXPECT_EQ(workbooks[0].filename(), "names.xlsx");
    std::set<std::string> texts;
    for (const auto& sheet : Infrastructure::FoundationXLSXWorkbookReader(workbooks[0]).readWorkbook().sheets) {
        for (const auto& row : sheet.rows) {
            for (const auto& cell : row.cells) {
                // Cells of other kinds are passed over, so only text takes part in the comparison.
                if (cell.value.kind() == Infrastructure::XLSXDecodedValue::Kind::text) texts.insert(cell.value.string());
            }
        }
    }
    // The column heading counts as a text cell, so 31 texts are expected: the heading and 30 file
    // names with their extensions.
    std::set<std::string> expected{"文件名称"};
    for (const auto& [file, contents] : files) expected.insert(file);
    EXPECT_EQ(texts, expected);
    // The sources are read, never changed.
    EXPECT_EQ(treeOf(source), files);
    EXPECT_EQ(rowStatuses(), std::set{RowCase::succeeded});
}

} // namespace
} // namespace LQBatchRename::Testing
