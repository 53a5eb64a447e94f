/*
 * Drives a names import from the file panel to the view model, and tests the threaded reader
 * beneath it. An import asks its ports in turn for a path, a decoded workbook and, if there are
 * several worksheets, an index; the names then land in the rule draft or the creation part.
 * Scripted ports hold each callback until the test answers, so state can be checked between steps.
 * Later tests swap in the real panel, the overlay and the worker, whose answers arrive once the
 * harness's main executor runs.
 */
#include "App/Views/RuleEditorView/WorkbookNameImport.h"

#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/ZIPTestBuilder.h"
#include "support/QtTestApplication.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RefusingWorkerThreadStarting.h"
#include "support/TemporaryFolder.h"

#include "App/Views/RuleEditorView/Controls/WorksheetSelectionPanel.h"
#include "App/Views/RuleEditorView/Controls/WorksheetSelectionState.h"
#include "Packages/Support/KeyValueStoring.h"

#include <QFileDialog>
#include <QTest>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace LQBatchRename {
namespace {

using Infrastructure::XLSXDecodedCell;
using Infrastructure::XLSXDecodedRow;
using Infrastructure::XLSXDecodedSheet;
using Infrastructure::XLSXDecodedValue;
using Infrastructure::XLSXDecodedWorkbook;
using Infrastructure::XLSXReaderFailure;

// Puts each name in column 1 of its own row, counting rows from 1. An empty string still makes a
// row with a cell, so {"甲", "", "乙"} places the blank on row 2, the number an import issue then
// reports.
XLSXDecodedSheet sheetOfNames(std::string name, const std::vector<std::string>& names) {
    XLSXDecodedSheet sheet;
    sheet.name = std::move(name);
    std::int64_t number = 1;
    for (const auto& value : names) {
        XLSXDecodedRow row;
        row.row = number++;
        XLSXDecodedCell cell;
        cell.column = 1;
        cell.value = XLSXDecodedValue::text(value);
        row.cells.push_back(cell);
        sheet.rows.push_back(row);
    }
    return sheet;
}

// Records each request and answers only when the test says so.
class ScriptedFiles final : public RuleEditorFileChoosing {
public:
    // Holds a single callback, so a second request replaces one that was not answered. The
    // recorded choices show how many times a panel was asked for.
    void chooseFile(QWidget*, const RuleEditorFileChoice& choice, std::function<void(std::optional<std::string>)> answer) override {
        choices.push_back(choice);
        pending = std::move(answer);
    }
    // The exchange empties pending before the callback runs, so a callback that makes a new
    // request does not have it wiped afterwards. Answering with nothing pending calls an empty
    // std::function, which throws std::bad_function_call.
    void answer(std::optional<std::string> path) { std::exchange(pending, {})(std::move(path)); }
    std::vector<RuleEditorFileChoice> choices;
    std::function<void(std::optional<std::string>)> pending;
};

// Reads answer when the test says so; names are taken at once, as the worker would take them.
class ScriptedReader final : public WorkbookReadingOnWorker {
public:
    // Keeps the stop token beside the path, so a test can ask later whether the import requested a
    // stop. This reader does not react to the stop itself and can still answer late.
    void read(std::string path, std::stop_token stop, std::function<void(WorkbookReadOutcome)> done) override {
        paths.push_back(std::move(path));
        stops.push_back(std::move(stop));
        pending = std::move(done);
    }
    // Calls done before returning. With this reader the names step needs no executor, which is why
    // tests can check the draft right after the workbook or the worksheet index was answered.
    void importNames(std::shared_ptr<const XLSXDecodedWorkbook> workbook, int sheetIndex, std::stop_token stop,
                     std::function<void(WorkbookNamesOutcome)> done) override {
        done(importWorkbookNames(*workbook, sheetIndex, std::move(stop)));
    }
    std::vector<std::stop_token> stops;
    void answer(XLSXDecodedWorkbook workbook) {
        // A success carries a workbook and a null error; fail() below sends the reverse. The
        // workbook is shared as const, the form importNames takes it in.
        std::exchange(pending, {})(WorkbookReadOutcome{std::make_shared<const XLSXDecodedWorkbook>(std::move(workbook)), {}});
    }
    void fail(std::exception_ptr error) { std::exchange(pending, {})(WorkbookReadOutcome{nullptr, std::move(error)}); }
    std::vector<std::string> paths;
    std::function<void(WorkbookReadOutcome)> pending;
};

// Stands in for the worksheet chooser. An empty asked list proves that the import did not prompt,
// and the answer is an index counted from 0, or nullopt for a cancel.
class ScriptedWorksheets final : public WorksheetChoosing {
public:
    void chooseWorksheet(QWidget*, std::vector<std::string> names, std::function<void(std::optional<int>)> answer) override {
        asked.push_back(std::move(names));
        pending = std::move(answer);
    }
    void answer(std::optional<int> index) { std::exchange(pending, {})(index); }
    std::vector<std::vector<std::string>> asked;
    std::function<void(std::optional<int>)> pending;
};

// Members are built from top to bottom and destroyed in reverse, so their order matters: the
// application must exist before the window, and the harness before the view model it makes.
// Imports are locals of the test bodies and so end before the ports and the view model they were
// given.
class WorkbookNameImportTest : public ::testing::Test {
protected:

    // Logs isRunning() at each change notice, so a test can compare the whole sequence. The
    // callback keeps a raw pointer because it is stored in the very object it points to, while the
    // unique_ptr moves out to the caller.
    std::unique_ptr<WorkbookNameImport> makeImport(WorkbookNameImportTarget target) {
        auto import = std::make_unique<WorkbookNameImport>(*viewModel, WorkbookNameImport::Ports{files, reader, worksheets},
                                                           target);
        import->onRunningChanged = [this, raw = import.get()] { runningChanges.push_back(raw->isRunning()); };
        return import;
    }

    // Runs one rule import of `workbook` picked at `path` through to its answer.
    void importRules(WorkbookNameImport& import, const std::string& path, XLSXDecodedWorkbook workbook) {
        import.start(&window);
        // The path has to be answered first, since the read is requested in response to it and the
        // reader has no callback before that. On return a workbook with one worksheet is fully
        // imported, while one with several is still waiting for the worksheet answer.
        files.answer(path);
        reader.answer(std::move(workbook));
    }

    // The application comes first: the fixture's own widgets need it.
    QApplication& application = Testing::qtTestApplication();
    // Declared before the view model that make() builds from it, so the view model is destroyed
    // first.
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel = harness.make();
    QWidget window;
    ScriptedFiles files;
    ScriptedReader reader;
    ScriptedWorksheets worksheets;
    std::vector<bool> runningChanges;
};

// Walks one import through its stages and checks at each which controls are usable and what the
// draft holds.
TEST_F(WorkbookNameImportTest, OneWorksheetImportsWithoutAskingAndControlsComeBack) {
    auto import = makeImport(WorkbookNameImportTarget::ruleNames);
    import->start(&window);
    ASSERT_EQ(files.choices.size(), 1u);
    EXPECT_EQ(files.choices[0], workbookImportFileChoice(WorkbookNameImportTarget::ruleNames));
    EXPECT_TRUE(import->isRunning());
    import->start(&window); // a second click while the first import runs does nothing
    EXPECT_EQ(files.choices.size(), 1u);

    // Attached while the import is already running, so attachControl has to apply the current
    // state at once. Waiting for the next change would leave the button enabled during this
    // import.
    QPushButton control;
    import->attachControl(&control);
    EXPECT_FALSE(control.isEnabled());
    QWidget notice;
    import->attachReadingNotice(&notice);
    EXPECT_TRUE(notice.isHidden()); // the panel is open: nothing is read yet
    files.answer("/data/名单.xlsx");
    EXPECT_FALSE(control.isEnabled());
    ASSERT_EQ(reader.paths, std::vector<std::string>{"/data/名单.xlsx"});
    EXPECT_TRUE(import->isRunning()); // the read is under way: the import controls stay disabled
    // Running and reading are different spans. Running began with the open panel; the notice
    // belongs to reading and appears once the path has gone to the reader.
    EXPECT_TRUE(import->isReading());
    EXPECT_FALSE(notice.isHidden());
    // The draft is left alone until names are ready, so an import that ends early has nothing to
    // undo.
    EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty());

    // Rows 1 and 3 give names and the blank row 2 becomes an issue. Two names with one issue make
    // the feedback partial, not success.
    reader.answer(XLSXDecodedWorkbook{{sheetOfNames("Sheet1", {"甲", "", "乙"})}});
    EXPECT_TRUE(worksheets.asked.empty());
    EXPECT_FALSE(import->isRunning());
    EXPECT_FALSE(import->isReading());
    EXPECT_TRUE(notice.isHidden());
    // One change at the start and one at the end. Neither the ignored second start nor the step
    // from panel to read adds a notice.
    EXPECT_EQ(runningChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(control.isEnabled());
    EXPECT_TRUE(import->controlsEnabled());

    const auto& draft = viewModel->ruleDraft();
    EXPECT_EQ(draft.selectedTab, WorkspaceRuleTab::importRule);
    EXPECT_EQ(draft.importedFileName, "名单.xlsx");
    EXPECT_EQ(draft.importedFilePath, "/data/名单.xlsx");
    EXPECT_EQ(draft.importedSheetName, "Sheet1");
    // Blank rows take no place in the list, so index 1 holds the name from row 3.
    ASSERT_EQ(draft.importedNames.size(), 2u);
    EXPECT_EQ(draft.importedNames[1].value, "乙");
    ASSERT_EQ(draft.importIssues.size(), 1u);
    EXPECT_EQ(draft.importIssues[0].sourceRow, 2);
    ASSERT_TRUE(viewModel->ruleImportPresentation().has_value());
    EXPECT_EQ(viewModel->ruleImportPresentation()->kind, WorkspaceImportFeedbackKind::partial);
}

TEST_F(WorkbookNameImportTest, SeveralWorksheetsAskAndCancellingKeepsThePreviousImport) {
    auto import = makeImport(WorkbookNameImportTarget::ruleNames);
    importRules(*import, "/data/first.xlsx", XLSXDecodedWorkbook{{sheetOfNames("A", {"一"})}});
    // These are copies, not references, so they still show the first import when compared after
    // the second one.
    const auto firstDraft = viewModel->ruleDraft();
    const auto firstBanner = viewModel->ruleImportPresentation();

    // Two worksheets, so this returns with the import still running and the chooser waiting for an
    // answer.
    importRules(*import, "/data/second.xlsx",
                XLSXDecodedWorkbook{{sheetOfNames("甲表", {"x"}), sheetOfNames("乙表", {"y", "z"})}});
    ASSERT_EQ(worksheets.asked.size(), 1u);
    EXPECT_EQ(worksheets.asked[0], (std::vector<std::string>{"甲表", "乙表"}));
    EXPECT_TRUE(import->isRunning());
    // A cancel at the last step ends the run but leaves both the draft and the banner of the
    // earlier import, although a new workbook was already read.
    worksheets.answer(std::nullopt);
    EXPECT_FALSE(import->isRunning());
    EXPECT_EQ(viewModel->ruleDraft(), firstDraft);
    EXPECT_EQ(viewModel->ruleImportPresentation(), firstBanner);

    importRules(*import, "/data/second.xlsx",
                XLSXDecodedWorkbook{{sheetOfNames("甲表", {"x"}), sheetOfNames("乙表", {"y", "z"})}});
    // Index 1 is the second worksheet, 乙表, whose names are y and z. The different counts and names
    // of the two worksheets show which one was taken.
    worksheets.answer(1);
    EXPECT_EQ(viewModel->ruleDraft().importedSheetName, "乙表");
    ASSERT_EQ(viewModel->ruleDraft().importedNames.size(), 2u);
    EXPECT_EQ(viewModel->ruleDraft().importedNames[0].value, "y");
}

TEST_F(WorkbookNameImportTest, CancelledPanelChangesNothing) {
    auto import = makeImport(WorkbookNameImportTarget::ruleNames);
    importRules(*import, "/data/first.xlsx", XLSXDecodedWorkbook{{sheetOfNames("A", {"一"})}});
    const auto before = viewModel->ruleDraft();
    import->start(&window);
    files.answer(std::nullopt);
    // The one path belongs to the first import: a cancelled panel sends nothing to the reader.
    EXPECT_TRUE(reader.paths.size() == 1u);
    EXPECT_FALSE(import->isRunning());
    EXPECT_EQ(viewModel->ruleDraft(), before);
}

TEST_F(WorkbookNameImportTest, FailuresBecomeTheFailureBanner) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string_view detail;
    };
    const Case cases[] = {
        {"unsupported .xls", std::make_exception_ptr(XLSXReaderFailure::unsupportedFeature()),
         ExcelImportFailureText::unsupportedFeature},
        {"permission", std::make_exception_ptr(std::system_error(EACCES, std::generic_category())),
         ExcelImportFailureText::noReadPermission},
    };
    auto import = makeImport(WorkbookNameImportTarget::ruleNames);
    for (const auto& c : cases) {
        // A good import comes before each failure. Without it the empty file name checked below
        // would prove nothing, as there would be no earlier import to clear.
        importRules(*import, "/data/first.xlsx", XLSXDecodedWorkbook{{sheetOfNames("A", {"一"})}});
        import->start(&window);
        files.answer("/data/old.xls");
        // The scripted reader does not look at the path, so the failure comes from this error and
        // not from the .xls ending.
        reader.fail(c.error);
        EXPECT_FALSE(import->isRunning()) << c.name;
        const auto& banner = viewModel->ruleImportPresentation();
        ASSERT_TRUE(banner.has_value()) << c.name;
        EXPECT_EQ(banner->kind, WorkspaceImportFeedbackKind::failure) << c.name;
        EXPECT_EQ(banner->detail, std::string(c.detail)) << c.name;
        // The banner and the status line must carry the same text, so a change to one path of
        // reporting shows up here.
        EXPECT_EQ(viewModel->operationStatus().message, std::string(c.detail)) << c.name;
        EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty()) << c.name; // the previous import is cleared
    }
}

TEST_F(WorkbookNameImportTest, WorkbookWithoutWorksheetsReportsEmpty) {
    auto import = makeImport(WorkbookNameImportTarget::ruleNames);
    // A workbook that was read but has no worksheets is not a failure. It has its own feedback
    // kind, the chooser is skipped, and the file name is still recorded, whereas a failed read
    // clears it.
    importRules(*import, "/data/empty.xlsx", XLSXDecodedWorkbook{});
    EXPECT_TRUE(worksheets.asked.empty());
    ASSERT_TRUE(viewModel->ruleImportPresentation().has_value());
    EXPECT_EQ(viewModel->ruleImportPresentation()->kind, WorkspaceImportFeedbackKind::empty);
    EXPECT_EQ(viewModel->operationStatus().message, "表格没有工作表");
    EXPECT_EQ(viewModel->ruleDraft().importedFileName, "empty.xlsx");
}

TEST_F(WorkbookNameImportTest, AnswersAfterTheWorkbenchMovedOnAreDropped) {
    // Two worksheets are needed for the last step: with one, the import would finish inside the
    // reader's answer and leave no moment to move on while choosing.
    const auto twoSheets = XLSXDecodedWorkbook{{sheetOfNames("A", {"x"}), sheetOfNames("B", {"y"})}};
    struct Case {
        const char* name;
        int step; // 0: after the panel, 1: after the read, 2: after the chooser
        bool featureChange;
    };
    const Case cases[] = {
        {"feature changed before the panel answered", 0, true},
        {"busy before the panel answered", 0, false},
        {"feature changed during the read", 1, true},
        {"busy during the read", 1, false},
        {"feature changed while choosing the worksheet", 2, true},
        {"busy while choosing the worksheet", 2, false},
    };
    for (const auto& c : cases) {
        Testing::MainWorkspaceViewModelHarness localHarness;
        // Each case gets a new view model, since a changed feature or an import progress left by
        // one case would decide the next one.
        viewModel = localHarness.make();
        auto import = makeImport(WorkbookNameImportTarget::ruleNames);
        // The two ways an answer goes stale: the user opens another feature, or the workbench
        // becomes busy. The progress is not taken back, so the view model is still busy when the
        // answer comes.
        const auto moveOn = [&] {
            if (c.featureChange) {
                viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
            } else {
                viewModel->imports().setImportProgress(
                    WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
            }
        };
        // The reader is shared by all cases and its list of paths keeps growing, so reads are
        // counted from here.
        const std::size_t readsBefore = reader.paths.size();
        import->start(&window);
        if (c.step == 0) moveOn();
        files.answer("/data/names.xlsx");
        if (c.step >= 1) {
            ASSERT_EQ(reader.paths.size(), readsBefore + 1) << c.name;
            if (c.step == 1) moveOn();
            reader.answer(twoSheets);
        } else {
            EXPECT_EQ(reader.paths.size(), readsBefore) << c.name; // nothing is read for a stale answer
        }
        if (c.step == 2) {
            moveOn();
            // A valid index, so only the move just before it can explain why nothing is imported.
            worksheets.answer(0);
        }
        EXPECT_FALSE(import->isRunning()) << c.name;
        // Where the feature changed, this looks at the draft of the feature now open. An answer to
        // a read can still land later when its own feature opens again, as the next test shows.
        EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty()) << c.name;
        EXPECT_FALSE(viewModel->ruleImportPresentation().has_value()) << c.name;
        import.reset();
        // The import was built on this view model and had to go first. The view model must then go
        // before the loop body ends, or the fixture would keep one whose harness is gone.
        viewModel.reset();
    }
}

TEST_F(WorkbookNameImportTest, AReadAnsweredWhileAnotherFeatureIsOpenLandsWhenItsFeatureOpensAgain) {
    // Remembered instead of named, so the test holds whichever feature the harness starts with.
    const WorkspaceFeature own = viewModel->selectedFeature();
    auto import = makeImport(WorkbookNameImportTarget::ruleNames);
    import->start(&window);
    files.answer("/data/names.xlsx");
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    // The answer arrives while the wrong feature is open. The run ends here, but the names are
    // kept aside and not lost.
    reader.answer(XLSXDecodedWorkbook{{sheetOfNames("A", {"x", "y"})}});
    EXPECT_FALSE(import->isRunning()) << "the controls are free while the answer waits";
    EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty()) << "the open feature is not the import's";

    viewModel->setSelectedFeature(own);
    // Events are processed before looking, so the waiting answer may be delivered through the
    // event loop and need not land inside setSelectedFeature.
    QCoreApplication::processEvents();
    EXPECT_EQ(viewModel->ruleDraft().importedFileName, "names.xlsx");
    ASSERT_EQ(viewModel->ruleDraft().importedNames.size(), 2u);
    EXPECT_FALSE(import->isRunning());

    // A new import takes the place of an answer still waiting.
    import->start(&window);
    files.answer("/data/second.xlsx");
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    reader.answer(XLSXDecodedWorkbook{{sheetOfNames("A", {"z"})}});
    import->start(&window);
    // This panel is cancelled and brings no names, yet starting it was enough to discard the
    // waiting answer. Going back to the feature therefore still shows names.xlsx and not
    // second.xlsx.
    files.answer(std::nullopt);
    viewModel->setSelectedFeature(own);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewModel->ruleDraft().importedFileName, "names.xlsx");
}

TEST_F(WorkbookNameImportTest, AnswerAfterTheImportIsGoneChangesNothing) {
    auto import = makeImport(WorkbookNameImportTarget::ruleNames);
    import->start(&window);
    files.answer("/data/names.xlsx");
    import.reset();
    // The reader still holds the callback of the destroyed import, so that callback must notice
    // that its owner is gone before it touches anything.
    reader.answer(XLSXDecodedWorkbook{{sheetOfNames("A", {"x"})}});
    EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty());

    auto second = makeImport(WorkbookNameImportTarget::ruleNames);
    second->start(&window);
    files.answer("/data/names.xlsx");
    // Abandoning ends the run at once while the object lives on. The answer below arrives at a
    // live import and must be ignored because its run is over.
    second->abandon();
    EXPECT_FALSE(second->isRunning());
    reader.answer(XLSXDecodedWorkbook{{sheetOfNames("A", {"x"})}});
    EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty());
}

TEST_F(WorkbookNameImportTest, CreationNamesGoToTheCreationImport) {
    // The creation import belongs to this feature. With another one open the answer would count as
    // stale, or wait.
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    auto import = makeImport(WorkbookNameImportTarget::creationNames);
    import->start(&window);
    EXPECT_EQ(files.choices.back(), workbookImportFileChoice(WorkbookNameImportTarget::creationNames));
    files.answer("/data/folders.xlsm");
    reader.answer(XLSXDecodedWorkbook{{sheetOfNames("S", {"一月", "二月", "三月"})}});
    EXPECT_EQ(viewModel->creation().creationImportFileName(), "folders.xlsm");
    // Three names arrive while the count stays 1, so the imported list and the count must be kept
    // apart.
    EXPECT_EQ(viewModel->creation().creationImportedNames(), (std::vector<std::string>{"一月", "二月", "三月"}));
    EXPECT_EQ(viewModel->creation().creationCount(), 1) << "the custom tab's count is its own";
    EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty());

    import->start(&window);
    files.answer("/data/broken.xlsx");
    // The second import fails after a good one, and the empty list below shows that a failure
    // clears creation names just as it clears the rule draft.
    reader.fail(std::make_exception_ptr(XLSXReaderFailure::corrupt()));
    ASSERT_TRUE(viewModel->creation().creationImportPresentation().has_value());
    EXPECT_EQ(viewModel->creation().creationImportPresentation()->detail, std::string(ExcelImportFailureText::corrupt));
    EXPECT_TRUE(viewModel->creation().creationImportedNames().empty());
}

// The whole import on the real panel and the worker read of a workbook written to disk.
TEST_F(WorkbookNameImportTest, RealPanelAndWorkerImportAWorkbookFromDisk) {
    TestSupport::TemporaryFolder folder;
    // The capital extension checks two things: the reader accepts it, and the file name is shown
    // with its case unchanged.
    const std::string path = folder.path() + "/Names.XLSX";
    {
        // Inline strings keep the text in the cells, so the workbook needs no shared string table.
        const std::string sheetData =
            R"(<row r="1"><c r="A1" t="inlineStr"><is><t>甲方案</t></is></c></row>)"
            R"(<row r="2"><c r="A2" t="inlineStr"><is><t>乙方案</t></is></c></row>)";
        // The stream lives in this inner block so that it is flushed and closed before the worker
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out << ZIPTest::minimalWorkbook(sheetData).build();
    }
    QtRuleEditorFileChooser panelChooser;
    ThreadedWorkbookReader workerReader(harness.main, BatchRenameCore::systemWorkerThreadStarting());
    WorkbookNameImport import(*viewModel, WorkbookNameImport::Ports{panelChooser, workerReader, worksheets},
                              WorkbookNameImportTarget::ruleNames);
    window.show();
    import.start(&window);
    QFileDialog* panel = panelChooser.openPanel();
    ASSERT_NE(panel, nullptr);
    panel->selectFile(QString::fromStdString(path));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the cast
    // still runs the file dialog's own version and closes the panel as a user would.
    static_cast<QDialog*>(panel)->accept();
    EXPECT_TRUE(import.isRunning());
    // The read runs on a real thread and its answer goes through the harness's main executor, so
    // the harness has to be driven until the import reports its end.
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return !import.isRunning(); }));
    const auto& draft = viewModel->ruleDraft();
    EXPECT_EQ(draft.importedFileName, "Names.XLSX");
    ASSERT_EQ(draft.importedNames.size(), 2u);
    EXPECT_EQ(draft.importedNames[0].value, "甲方案");
    EXPECT_EQ(draft.importedNames[1].value, "乙方案");
    ASSERT_TRUE(viewModel->ruleImportPresentation().has_value());
    EXPECT_EQ(viewModel->ruleImportPresentation()->kind, WorkspaceImportFeedbackKind::success);
    // Objects passed to deleteLater are not removed by plain event processing outside an event
    // loop. Asking for the deferred deletes runs them while the window and the harness still
    // exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two sheets named by near a megabyte each (a file of a few kilobytes): the worker's read cuts each
// name, and the chooser over the window shows their starts, each ending in "…".
TEST_F(WorkbookNameImportTest, LongSheetNamesReachTheChooserCut) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.path() + "/long-names.xlsx";
    // That is 1,048,576 minus 1,024, or 1,047,552 characters. One repeated letter compresses very
    // well, which keeps the file small.
    const std::string longName((1u << 20) - 1024, 'n');
    {
        ZIPTest::Archive archive = ZIPTest::minimalWorkbook(R"(<row r="1"><c t="inlineStr"><is><t>a.txt</t></is></c></row>)");
        // Entries are replaced by position, so this depends on minimalWorkbook placing the
        // workbook part first and its relationships second. The two names differ in their first
        // letter, which survives the cut.
        archive.entries.front().data = ZIPTest::workbookXML(R"(<sheet name="A)" + longName + R"(" r:id="rId1"/>)"
                                                            R"(<sheet name="B)" + longName + R"(" r:id="rId2"/>)");
        archive.entries[1].data = ZIPTest::relationshipsXML(ZIPTest::relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                                            ZIPTest::relationship("rId2", "worksheet", "worksheets/sheet2.xml"));
        // The second worksheet has no rows. It is there because a workbook with a single worksheet
        // would be imported without a chooser.
        archive.entries.emplace_back("xl/worksheets/sheet2.xml", ZIPTest::worksheetXML(""));
        std::ofstream out(path, std::ios::binary);
        out << archive.build();
    }
    OverlayWorksheetChooser overlay(harness.defaults);
    ThreadedWorkbookReader workerReader(harness.main, BatchRenameCore::systemWorkerThreadStarting());
    WorkbookNameImport import(*viewModel, WorkbookNameImport::Ports{files, workerReader, overlay},
                              WorkbookNameImportTarget::ruleNames);
    window.resize(900, 600);
    window.show();
    import.start(&window);
    files.answer(path);
    WorksheetSelectionPanelView* chooser = nullptr;
    // The assignment inside the condition is intended: it stores the panel and tests the pointer
    // in one step. The panel appears only after the worker's read has been delivered.
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return (chooser = window.findChild<WorksheetSelectionPanelView*>()); }));
    // The cut keeps 255 characters, the A and 254 times n, and adds the ellipsis after them.
    const std::string kept = std::string("A") + std::string(254, 'n') + "…";
    ASSERT_NE(chooser->row(1), nullptr);
    EXPECT_EQ(chooser->row(0)->accessibleName().toStdString(), kept);
    // A row shortens the name a second time to fit its width, so the visible title is checked for
    // its ending and measured in pixels. The accessible name keeps the longer cut checked above.
    for (int index : {0, 1}) {
        const QString shown = chooser->row(index)->shownTitle();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_LE(chooser->row(index)->fontMetrics().horizontalAdvance(shown), chooser->row(index)->width());
    }
    chooser->row(0)->click();
    QTest::mouseClick(chooser->confirmButton(), Qt::LeftButton);
    // After the confirmation the names are also taken on the worker, so the end of the import has
    // to be waited for again.
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return !import.isRunning(); }));
    // The draft records the shortened worksheet name, so the full text of nearly a megabyte does
    // not reach the view model.
    EXPECT_EQ(viewModel->ruleDraft().importedSheetName, kept);
    ASSERT_EQ(viewModel->ruleDraft().importedNames.size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The chooser overlay over the window: it preselects the remembered worksheet (limited to the
// workbook), the confirmed one is imported and remembered for the next import, and a cancel keeps
// the previous import.
TEST_F(WorkbookNameImportTest, OverlayChooserPreselectsTheRememberedWorksheet) {
    // The remembered index 7 lies beyond a workbook of three worksheets, so it is limited to the
    // last one, index 2.
    harness.defaults->setValue(kLastImportedWorksheetIndexKey, BatchRenameCore::JSONValue(7));
    OverlayWorksheetChooser overlay(harness.defaults);
    WorkbookNameImport import(*viewModel, WorkbookNameImport::Ports{files, reader, overlay},
                              WorkbookNameImportTarget::ruleNames);
    window.resize(900, 600);
    window.show();
    // The third worksheet is the one with two names, so the count of 2 confirms which one was
    // imported.
    const auto threeSheets = XLSXDecodedWorkbook{
        {sheetOfNames("一", {"a"}), sheetOfNames("二", {"b"}), sheetOfNames("三", {"c1", "c2"})}};

    import.start(&window);
    files.answer("/data/three.xlsx");
    reader.answer(threeSheets);
    // The scripted reader answers inside the call, so the overlay is already open and can be
    // looked up without driving the harness.
    auto* chooser = window.findChild<WorksheetSelectionPanelView*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->selectedIndex(), 2);
    QTest::mouseClick(chooser->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(import.isRunning());
    EXPECT_EQ(viewModel->ruleDraft().importedSheetName, "三");
    EXPECT_EQ(viewModel->ruleDraft().importedNames.size(), 2u);
    // Runs the deferred deletes now, so the second lookup cannot return a panel that is closed but
    // still waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Index 1 exists in this workbook and is used as it stands, in contrast to the 7 above.
    harness.defaults->setValue(kLastImportedWorksheetIndexKey, BatchRenameCore::JSONValue(1));
    import.start(&window);
    files.answer("/data/three.xlsx");
    reader.answer(threeSheets);
    chooser = window.findChild<WorksheetSelectionPanelView*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->selectedIndex(), 1);
    QTest::mouseClick(chooser->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(import.isRunning());
    EXPECT_EQ(viewModel->ruleDraft().importedSheetName, "三"); // the previous import stays
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Reading on the worker ----

TEST(ReadWorkbookForImport, PermissionDeniedIsReportedAsSuch) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.path() + "/secret.xlsx";
    // Mode 0600 lets the owner alone read the file, so opening it fails with a permission error
    // for the other user.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Two bytes are far from a workbook. If the open succeeded, the result would be a different
    // message, so the permission text shows that the open itself was refused.
    ASSERT_EQ(::write(fd, "PK", 2), 2);
    ::close(fd);
    // Root reads past the mode: the reader runs in a child that dropped to an unprivileged uid.
    const int code = Infrastructure::Testing::runAsUnprivilegedUser([&] {
        // The comparison runs in the child and comes back as its exit code, because a failed
        // expectation there would not reach this process. 0 means the text matched.
        const auto outcome = readWorkbookForImport(path);
        return excelImportFailureMessage(outcome.error) == ExcelImportFailureText::noReadPermission ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    // A file that is missing stays the reader's own read failure.
    const auto missing = readWorkbookForImport(folder.path() + "/missing.xlsx");
    // The missing file is reported as the reader's failure and not as a bare system error, which
    // for ENOENT would have produced the text with error number 2.
    EXPECT_EQ(excelImportFailureMessage(missing.error), ExcelImportFailureText::readFailed);
    // A legacy workbook is refused by the reader's extension rule.
    const auto legacy = readWorkbookForImport(folder.path() + "/old.xls");
    // No such file was created. A reader that opened first would report a failed read, so this
    // text shows that the extension is checked before the file is touched.
    EXPECT_EQ(excelImportFailureMessage(legacy.error), ExcelImportFailureText::unsupportedFeature);
}

TEST(ThreadedWorkbookReader, AnswersOnTheMainExecutor) {
    Testing::MainWorkspaceViewModelHarness harness;
    std::optional<WorkbookReadOutcome> outcome;
    {
        ThreadedWorkbookReader reader(harness.main, BatchRenameCore::systemWorkerThreadStarting());
        // The empty token has no stop state, so no stop can ever be requested for this read.
        reader.read("/nonexistent/names.xlsx", {}, [&](WorkbookReadOutcome read) { outcome = std::move(read); });
        EXPECT_FALSE(outcome.has_value()); // nothing runs before the main executor does
        ASSERT_TRUE(Testing::driveUntil(harness, [&] { return outcome.has_value(); }));
    }
    EXPECT_EQ(excelImportFailureMessage(outcome->error), ExcelImportFailureText::readFailed);

    // Without a thread to read on, the read still answers, as a failure.
    outcome.reset();
    auto refusing = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
    // Refuses one thread start, the one the read below needs.
    refusing->refuseNext(1);
    ThreadedWorkbookReader refused(harness.main, refusing);
    refused.read("/data/names.xlsx", {}, [&](WorkbookReadOutcome read) { outcome = std::move(read); });
    // Even this early failure is not delivered inside read(). Callers can rely on the callback
    // coming later through the main executor, whether or not a thread could be started.
    EXPECT_FALSE(outcome.has_value());
    // With no worker involved the answer is already queued, so a single pass over the executor is
    // enough and there is nothing to wait for.
    harness.main->runAll();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->error != nullptr);
}

// Reads whose paths wait on their worker until the test opens their gate (a watchdog opens it
// after a while, so a caller stuck waiting for a read shows as a failure, not a hang).
class GatedReads {
public:
    // Runs on the worker threads. The path is listed as started before the wait begins, so the
    // test can see a read that is held at its gate.
    WorkbookReadOutcome read(const std::string& path) {
        std::unique_lock lock(m_mutex);
        m_started.push_back(path);
        m_changed.notify_all();
        // Waiting releases the mutex, so other reads can start and gates can open meanwhile. The
        // condition is tested first, so a path opened beforehand passes at once. A false result
        // means 20 seconds went by with the gate closed.
        if (!m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_open.contains(path); })) {
            m_openedByWatchdog = true;
        }
        m_ended.push_back(path);
        WorkbookReadOutcome outcome;
        // The outcome is always an error. These tests look at order and timing, so no workbook is
        // needed.
        outcome.error = std::make_exception_ptr(XLSXReaderFailure::corrupt());
        return outcome;
    }
    void open(const std::string& path) {
        std::scoped_lock lock(m_mutex);
        m_open.insert(path);
        // Gates and the count of started reads share one condition variable. Waking a single
        // waiter could pick one whose condition is still false and leave the right one asleep.
        m_changed.notify_all();
    }
    // Waits until `count` reads have started; the paths started so far.
    std::vector<std::string> waitForStarted(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // The result is ignored on purpose: after 60 seconds the shorter list is returned and the
        // comparison in the test fails, instead of the test hanging.
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_started.size() >= count; });
        return m_started;
    }
    std::vector<std::string> ended() {
        std::scoped_lock lock(m_mutex);
        return m_ended;
    }
    bool openedByWatchdog() {
        std::scoped_lock lock(m_mutex);
        return m_openedByWatchdog;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_started;
    std::vector<std::string> m_ended;
    std::set<std::string> m_open;
    bool m_openedByWatchdog = false;
};

// The caller never waits for a read: two run side by side, a third waits its turn on their
// threads, and each answers once, on the main executor.
TEST(ThreadedWorkbookReader, ReadsTwoAtOnceAndTheRestInTurnWithoutHoldingTheCaller) {
    Testing::MainWorkspaceViewModelHarness harness;
    // The read function holds its own shared_ptr, so the gates stay valid for a worker that
    // outlives the reader.
    auto reads = std::make_shared<GatedReads>();
    // Changed in the callbacks, which run on the main executor and therefore on the test's thread,
    // so it needs no lock. It is declared outside the block to outlive the reader.
    std::vector<std::string> answered;
    {
        ThreadedWorkbookReader reader(harness.main, BatchRenameCore::systemWorkerThreadStarting(),
                                      [reads](const std::string& path, std::stop_token) { return reads->read(path); });
        for (const char* path : {"/a.xlsx", "/b.xlsx", "/c.xlsx"}) {
            // The path is captured by value. It points to a string literal, so it is still valid
            // when the callback runs after the loop.
            reader.read(path, {}, [&answered, path](WorkbookReadOutcome outcome) {
                EXPECT_TRUE(outcome.error != nullptr);
                answered.emplace_back(path);
            });
        }
        // All gates are still closed here. Reaching this line at once means that three calls to
        // read() returned without waiting for a result.
        EXPECT_TRUE(reads->ended().empty()) << "every read was asked for while none had ended";
        auto started = reads->waitForStarted(2);
        // The two threads may report in either order, so the paths are sorted before the
        // comparison.
        std::sort(started.begin(), started.end());
        EXPECT_EQ(started, (std::vector<std::string>{"/a.xlsx", "/b.xlsx"}));

        reads->open("/b.xlsx");
        // Ending /b.xlsx frees a thread, which goes on to /c.xlsx. /a.xlsx and /c.xlsx are now
        // held at their gates, so the next answer can only be that of /b.xlsx.
        EXPECT_EQ(reads->waitForStarted(3).back(), "/c.xlsx");
        ASSERT_TRUE(Testing::driveUntil(harness, [&] { return answered.size() == 1; }));
        EXPECT_EQ(answered, (std::vector<std::string>{"/b.xlsx"}));

        // Asked for while both threads are held, so it has to queue. Opening the gates then lets
        // the three remaining reads finish, in whatever order, for four answers in total.
        reader.read("/d.xlsx", {}, [&answered](WorkbookReadOutcome) { answered.emplace_back("/d.xlsx"); });
        reads->open("/a.xlsx");
        reads->open("/c.xlsx");
        reads->open("/d.xlsx");
        ASSERT_TRUE(Testing::driveUntil(harness, [&] { return answered.size() == 4; }));

        // Once every thread ended, a new read gets a thread of its own again.
        reads->open("/e.xlsx");
        reader.read("/e.xlsx", {}, [&answered](WorkbookReadOutcome) { answered.emplace_back("/e.xlsx"); });
        ASSERT_TRUE(Testing::driveUntil(harness, [&] { return answered.size() == 5; }));
    }
    // The reader is gone and its queue is run once more. A read answered twice would push the
    // count above 5.
    harness.main->runAll();
    EXPECT_EQ(answered.size(), 5u);
    // If the watchdog had opened a gate, the order seen above could come from a timeout and not
    // from the reader's own scheduling.
    EXPECT_FALSE(reads->openedByWatchdog());
}

// ---- Stopping the work on the worker ----

// The caller's stop reaches the read: abandoning the import, or the import going away, asks its
// read to stop.
TEST_F(WorkbookNameImportTest, AbandoningOrClosingTheImportStopsItsRead) {
    auto import = makeImport(WorkbookNameImportTarget::ruleNames);
    import->start(&window);
    files.answer("/data/names.xlsx");
    ASSERT_EQ(reader.stops.size(), 1u);
    // Checked before the abandon, so the requested stop below is known to come from it.
    EXPECT_FALSE(reader.stops[0].stop_requested());
    import->abandon();
    EXPECT_TRUE(reader.stops[0].stop_requested());

    import->start(&window);
    files.answer("/data/names.xlsx");
    ASSERT_EQ(reader.stops.size(), 2u);
    import.reset(); // the editor closes
    // The token kept by the scripted reader shares its state with the import's stop source, so it
    // can still be asked after the import is destroyed.
    EXPECT_TRUE(reader.stops[1].stop_requested());
}

// A read that runs until it is asked to stop (a watchdog ends it after a while, so a reader that
// never asks shows as a failure, not a hang).
class ReadUntilStopped {
public:
    WorkbookReadOutcome read(const std::stop_token& stop) {
        std::unique_lock lock(m_mutex);
        m_started = true;
        m_changed.notify_all();
        // The predicate is always false, so the wait ends by a stop request or after 20 seconds.
        // It returns false in both cases, and the check of stop_requested() is what tells them
        // apart.
        m_stoppedByRequest = m_changed.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; }) ||
                             stop.stop_requested();
        m_ended = true;
        m_changed.notify_all();
        WorkbookReadOutcome outcome;
        outcome.error = std::make_exception_ptr(XLSXReaderFailure::cancelled());
        return outcome;
    }
    void waitForStarted() {
        std::unique_lock lock(m_mutex);
        // Started and ended are flags, not bare notifications, so a caller that arrives after the
        // event sees it and does not wait for a signal already sent.
        m_changed.wait(lock, [&] { return m_started; });
    }
    // Whether the read ended because it was asked to stop (waits for its end).
    bool endedByStop() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended; });
        return m_stoppedByRequest;
    }

private:
    std::mutex m_mutex;
    // The variant that works with any lock is needed here, because its waits accept a stop token
    // and wake when a stop is requested. std::condition_variable has no such overload.
    std::condition_variable_any m_changed;
    bool m_started = false;
    bool m_ended = false;
    bool m_stoppedByRequest = false;
};

TEST(ThreadedWorkbookReader, GoingAwayStopsItsReadsWithoutWaitingForThemAndDropsTheirAnswers) {
    Testing::MainWorkspaceViewModelHarness harness;
    auto read = std::make_shared<ReadUntilStopped>();
    bool answered = false;
    {
        // The function holds a share of the read's state, because the thread goes on using it
        // after the reader is destroyed at the end of this block.
        ThreadedWorkbookReader reader(harness.main, BatchRenameCore::systemWorkerThreadStarting(),
                                      [read](const std::string&, std::stop_token stop) { return read->read(stop); });
        reader.read("/data/long.xlsx", {}, [&](WorkbookReadOutcome) { answered = true; });
        // The read must be under way before the reader goes. Otherwise it might be dropped
        // unstarted, and the wait for its end below would not return.
        read->waitForStarted();
    } // returns while the read still runs
    EXPECT_TRUE(read->endedByStop());
    // Gives a posted answer the chance to run. Since the reader is gone, the callback must not be
    // called, even though the read itself came to an end.
    harness.main->runAll();
    EXPECT_FALSE(answered);
}

TEST(ThreadedWorkbookReader, TheCallersStopEndsItsRead) {
    Testing::MainWorkspaceViewModelHarness harness;
    auto read = std::make_shared<ReadUntilStopped>();
    std::optional<WorkbookReadOutcome> outcome;
    ThreadedWorkbookReader reader(harness.main, BatchRenameCore::systemWorkerThreadStarting(),
                                  [read](const std::string&, std::stop_token stop) { return read->read(stop); });
    std::stop_source stop;
    reader.read("/data/long.xlsx", stop.get_token(), [&](WorkbookReadOutcome answer) { outcome = std::move(answer); });
    read->waitForStarted();
    // The caller stops its own read while the reader stays alive. Unlike a destroyed reader, it
    // still owes an answer, so the outcome is waited for below.
    stop.request_stop();
    EXPECT_TRUE(read->endedByStop());
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return outcome.has_value(); }));
}

// The whole import of a workbook on disk whose one 1 MiB text fills every row: the names are
// taken on the worker, every row is refused as too long, and no row keeps the text.
TEST_F(WorkbookNameImportTest, ALongSharedTextInEveryRowIsRefusedWithoutCopies) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.path() + "/long.xlsx";
    {
        std::string sheetData;
        // Each of the 10,000 rows points to shared string 0. Copying its 1 MiB text into every row
        // would take close to 10 GiB, so the text has to stay shared. Rows and cells carry no
        // references of their own.
        for (int r = 0; r < 10'000; ++r) sheetData += R"(<row><c t="s"><v>0</v></c></row>)";
        std::ofstream out(path, std::ios::binary);
        // The text has 1,048,576 bytes, far over the limit of 255 for a file name.
        out << ZIPTest::minimalWorkbook(sheetData, "<sst><si><t>" + std::string(std::size_t{1} << 20, 'x') + "</t></si></sst>")
                   .build();
    }
    ThreadedWorkbookReader workerReader(harness.main, BatchRenameCore::systemWorkerThreadStarting());
    WorkbookNameImport import(*viewModel, WorkbookNameImport::Ports{files, workerReader, worksheets},
                              WorkbookNameImportTarget::ruleNames);
    import.start(&window);
    files.answer(path);
    // Reading and taking the names both happen on the worker, so the harness is driven until the
    // whole import is over.
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return !import.isRunning(); }));
    const auto& draft = viewModel->ruleDraft();
    EXPECT_EQ(draft.importedFileName, "long.xlsx");
    EXPECT_TRUE(draft.importedNames.empty());
    // One issue for each row: refused rows are reported one by one and not merged, although they
    // share a single text.
    ASSERT_EQ(draft.importIssues.size(), 10'000u);
    for (const auto& row : draft.importIssues) {
        // The value is left empty, so an issue gives its reason without holding a copy of the long
        // text.
        EXPECT_TRUE(row.value.empty());
        // The limit counts bytes, not characters: 85 Chinese characters of 3 bytes make exactly
        // 255 and fit, while 86 make 258 and do not.
        EXPECT_EQ(row.issue, std::string("文件名长度超过 255 个字节（一个汉字占 3 个字节）"));
    }
}

} // namespace
} // namespace LQBatchRename
