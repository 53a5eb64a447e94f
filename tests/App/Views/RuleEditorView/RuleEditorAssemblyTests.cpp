/*
 * Drives the assembled rule editor with real mouse clicks against a harness view model, while the
 * file panel, folder panel, worksheet panel, file manager and workbook reader are replaced by
 * doubles. The file panel double stores its callbacks, so a test plays the user by calling a
 * stored answer whenever it likes, even after the editor is destroyed. State is then checked on
 * both ends, in the widgets and in the view model, with settle() run between steps so that queued
 * work has taken effect. A derived fixture swaps the silent reader for a threaded one whose first
 * read can be held, which shows that two imports overlap without blocking the main thread.
 */
#include "App/Views/RuleEditorView/RuleEditorAssembly.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/RuleEditorView/WorkbookNameImport.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

// Stores the request and its callback instead of opening a panel. Both vectors grow in the same
// call, so answers[i] belongs to choices[i], and a request stays open until the test calls its
// answer.
class RecordingFiles final : public RuleEditorFileChoosing {
public:
    void chooseFile(QWidget*, const RuleEditorFileChoice& choice,
                    std::function<void(std::optional<std::string>)> answer) override {
        choices.push_back(choice);
        answers.push_back(std::move(answer));
    }
    // Counts the call and leaves the stored answers callable, which lets a test answer a panel
    // that has already been closed.
    void closePanel() override { ++closed; }
    std::vector<RuleEditorFileChoice> choices;
    std::vector<std::function<void(std::optional<std::string>)>> answers;
    int closed = 0;
};

// Drops the callback, so a folder request stays unanswered; just the number of close calls is
// kept.
class RecordingFolders final : public RuleEditorFolderChoosing {
public:
    void chooseFolder(QWidget*, const std::string&, std::function<void(std::optional<std::string>)>) override {}
    void closePanel() override { ++closed; }
    int closed = 0;
};

// Notes the path and stop token of a read and drops its completion callback. An import that gets
// this far therefore stays in progress until the editor goes away.
class SilentReader final : public WorkbookReadingOnWorker {
public:
    void read(std::string path, std::stop_token stop, std::function<void(WorkbookReadOutcome)>) override {
        paths.push_back(path);
        // A stop token shares its state with its source, so the stored one still reports a stop
        // request after the editor that started the read is destroyed.
        stops.push_back(std::move(stop));
    }
    std::vector<std::stop_token> stops;
    void importNames(std::shared_ptr<const Infrastructure::XLSXDecodedWorkbook>, int, std::stop_token,
                     std::function<void(WorkbookNamesOutcome)>) override {}
    std::vector<std::string> paths;
};

// Leaves a worksheet question unanswered, so an import can finish in these tests only if it needs
// no such choice.
class SilentWorksheets final : public WorksheetChoosing {
public:
    void chooseWorksheet(QWidget*, std::vector<std::string>, std::function<void(std::optional<int>)>) override {}
};

// Reports failure for both calls and touches nothing on the desktop.
class SilentFileManager final : public WorkspaceFileManagerRevealing {
public:
    bool revealItem(const std::string&) override { return false; }
    bool openFolder(const std::string&) override { return false; }
};

class WorkbenchRuleEditor : public ::testing::Test {
protected:
    // The order matters: the application must exist before a widget is made, and the view model
    // before the editor that is built on it. A derived fixture has to set readerInUse before
    // calling this, because the reader is picked while the environment is filled.
    void SetUp() override {
        Testing::qtTestApplication();
        viewModel = harness.make();
        RuleEditorEnvironment environment;
        environment.mainExecutor = harness.main;
        environment.clock = harness.clock;
        environment.userDefaults = harness.defaults;
        environment.fileManager = std::make_shared<SilentFileManager>();
        environment.files = files;
        environment.folders = folders;
        environment.workbookReader = readerInUse ? readerInUse : reader;
        environment.worksheets = std::make_shared<SilentWorksheets>();
        // The factory returns a plain pointer, which the unique_ptr takes over. The view model is
        // passed by reference and has to outlive the editor.
        editor.reset(makeWorkbenchRuleEditor(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false),
                                             std::move(environment)));
        editor->resize(RuleEditorView::panelWidth, 900);
        editor->show();
        settle();
    }
    // Destroys the editor while the view model, the harness and the doubles still exist, then runs
    // whatever its destruction left queued, so late callbacks meet live objects.
    void TearDown() override {
        editor.reset();
        settle();
    }
    // Runs the executor's tasks first, so Qt events posted by them are handled in the same call.
    // Tasks that a Qt handler queues on the executor during the second step wait for the next
    // settle().
    void settle() {
        harness.main->runAll();
        QCoreApplication::processEvents();
    }
    // A null button fails the test but returns from this helper alone, since a fatal gtest
    // assertion leaves just the function it stands in; the caller's next lines still run.
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    // Searches the whole widget tree by object name and gives null when nothing matches, which
    // click() turns into a test failure.
    QAbstractButton* button(const char* name) const {
        return editor->findChild<QAbstractButton*>(QString::fromUtf8(name));
    }

    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::shared_ptr<RecordingFiles> files = std::make_shared<RecordingFiles>();
    std::shared_ptr<RecordingFolders> folders = std::make_shared<RecordingFolders>();
    std::shared_ptr<SilentReader> reader = std::make_shared<SilentReader>();
    // The reader the editor gets when set before SetUp (else `reader`).
    std::shared_ptr<WorkbookReadingOnWorker> readerInUse;
    // Declared last so that it is destroyed first, before the view model it refers to, even when
    // TearDown did not reset it.
    std::unique_ptr<RuleEditorView> editor;
};

TEST_F(WorkbenchRuleEditor, EveryPageHoldsItsSection) {
    // The sections are listed by hand, so a new one is covered only once it is added here. The
    // number printed on failure tells which section lacks its content.
    for (const auto section : {RuleEditorSection::rename, RuleEditorSection::attributes, RuleEditorSection::extraction,
                               RuleEditorSection::creation}) {
        EXPECT_NE(editor->sectionContent(section), nullptr) << int(section);
    }
}

// Both features with tabs show their tab row above the page, and a click on a tab switches it.
TEST_F(WorkbenchRuleEditor, RenameAndCreationPagesShowTheirTabRows) {
    struct Case {
        WorkspaceFeature feature;
        const char* shown;
        const char* hidden;
    };
    // Both creation features expect the same row, so the step from createFolders to createFiles
    // also checks that the row stays visible across a switch between them.
    const Case cases[] = {
        {WorkspaceFeature::fileRename, "rule-editor-five-tabs", "creation-editor-tabs"},
        {WorkspaceFeature::createFolders, "creation-editor-tabs", "rule-editor-five-tabs"},
        {WorkspaceFeature::createFiles, "creation-editor-tabs", "rule-editor-five-tabs"},
    };
    for (const auto& c : cases) {
        viewModel->setSelectedFeature(c.feature);
        settle();
        auto* shown = editor->findChild<RuleEditorTabRow*>(QString::fromUtf8(c.shown));
        auto* hidden = editor->findChild<RuleEditorTabRow*>(QString::fromUtf8(c.hidden));
        ASSERT_NE(shown, nullptr) << c.shown;
        // The row that is not in use must still exist and merely be invisible; a null here is a
        // failure, not another way of being hidden.
        ASSERT_NE(hidden, nullptr) << c.hidden;
        EXPECT_TRUE(shown->isVisible()) << c.shown;
        EXPECT_FALSE(hidden->isVisible()) << c.hidden;
    }
    // The loop ended on createFiles, so the creation row is the visible one and can be clicked.
    // Checking that importRule is selected first proves that the click on index 1 is what changes
    // the tab to custom.
    auto* creationTabs = editor->findChild<RuleEditorTabRow*>(QStringLiteral("creation-editor-tabs"));
    ASSERT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::importRule);
    click(creationTabs->tabs().at(1));
    EXPECT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::custom);
    EXPECT_TRUE(editor->findChild<QWidget*>(QStringLiteral("creation-editor"))->isVisible());
}

// A click on a tab while a menu is open closes the menu and switches the tab, even when the
// release goes to the menu's window, as the window system may send it there.
TEST_F(WorkbenchRuleEditor, AClickThatClosesAnOpenMenuOnATabSwitchesTheTab) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    settle();
    auto* tabs = editor->findChild<RuleEditorTabRow*>(QStringLiteral("creation-editor-tabs"));
    ASSERT_NE(tabs, nullptr);
    // Starting from the import tab, each round asks for the tab not shown at that moment, so the
    // switch is tried in both directions and once more after going back.
    const WorkspaceCreationTab order[] = {WorkspaceCreationTab::custom, WorkspaceCreationTab::importRule,
                                          WorkspaceCreationTab::custom};
    for (const WorkspaceCreationTab wanted : order) {
        // The kind row of the tab shown (both tabs have one).
        FormalWorkbenchDropdown* kind = nullptr;
        for (auto* candidate : editor->findChildren<FormalWorkbenchDropdown*>(QStringLiteral("creation-kind"))) {
            if (candidate->isVisible()) kind = candidate;
        }
        ASSERT_NE(kind, nullptr);
        QTest::mouseClick(kind, Qt::LeftButton, {}, kind->rect().center());
        settle();
        ASSERT_TRUE(kind->isMenuOpen());
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        // The menu may destroy its window when it closes on the press. A QPointer turns null in
        // that case, so the release below can be skipped instead of reaching a dead window.
        const QPointer<QWindow> menuWindow = kind->menuPanel()->windowHandle();
        ASSERT_FALSE(menuWindow.isNull());

        // Index 0 is the import tab and index 1 the custom tab.
        QWidget* tab = tabs->tabs().at(wanted == WorkspaceCreationTab::custom ? 1 : 0);
        // The press is sent to the top-level window and not to the tab widget, because a
        // widget-level event would go straight to the tab and bypass Qt's routing of mouse input
        // to an open popup.
        QWindow* window = editor->windowHandle();
        ASSERT_NE(window, nullptr);
        // Taken in screen coordinates before the press, so the press and the release can be mapped
        // into two different windows and still mean the same spot.
        const QPoint global = tab->mapToGlobal(tab->rect().center());
        // The press goes to the menu, which closes; the window system then gives the release to
        // the window that held the pointer at the press, the menu's (or drops it with that window).
        QTest::mousePress(window, Qt::LeftButton, {}, window->mapFromGlobal(global));
        if (menuWindow) QTest::mouseRelease(menuWindow.data(), Qt::LeftButton, {}, menuWindow->mapFromGlobal(global));
        settle();
        EXPECT_FALSE(kind->isMenuOpen());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(viewModel->creation().creationTab(), wanted) << "the click landed on the tab";
    }
}

TEST_F(WorkbenchRuleEditor, EachImportButtonStartsItsOwnImportAndRestsWhileItRuns) {
    // The draft is copied, changed and set back as a whole, which brings up the page that holds
    // the import button.
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::importRule;
    viewModel->setRuleDraft(draft);
    settle();
    QAbstractButton* renameButton = button("rule-import-button");
    click(renameButton);
    ASSERT_EQ(files->choices.size(), 1u);
    EXPECT_EQ(files->choices[0], workbookImportFileChoice(WorkbookNameImportTarget::ruleNames));
    EXPECT_FALSE(renameButton->isEnabled());
    // An empty answer stands for a cancelled panel: no read starts, and the button must become
    // usable again.
    files->answers[0](std::nullopt);
    settle();
    EXPECT_TRUE(renameButton->isEnabled());

    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    settle();
    QAbstractButton* creationButton = button("creation-import-button");
    click(creationButton);
    // The recordings accumulate over the test, so the creation request is the second one, at index
    // 1. It is left unanswered, and the button has to stay disabled for as long.
    ASSERT_EQ(files->choices.size(), 2u);
    EXPECT_EQ(files->choices[1], workbookImportFileChoice(WorkbookNameImportTarget::creationNames));
    EXPECT_FALSE(creationButton->isEnabled());
}

TEST_F(WorkbenchRuleEditor, APanelAnsweredAfterTheEditorIsGoneChangesNothing) {
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::importRule;
    viewModel->setRuleDraft(draft);
    settle();
    click(button("rule-import-button"));
    ASSERT_EQ(files->answers.size(), 1u);

    editor.reset();
    settle();
    // At least one close call is required; closing a panel more than once is accepted.
    EXPECT_GE(files->closed, 1);
    EXPECT_GE(folders->closed, 1);
    // The callback outlives the editor because the double holds it. Calling it now must neither
    // reach the reader nor write a file name to the draft, although the view model is still alive.
    files->answers[0](std::string("/tmp/names.xlsx"));
    settle();
    EXPECT_TRUE(reader->paths.empty());
    EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty());
}

// Closing the editor (as quitting does) asks the read under way to stop.
TEST_F(WorkbenchRuleEditor, ClosingTheEditorStopsTheReadUnderWay) {
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::importRule;
    viewModel->setRuleDraft(draft);
    settle();
    click(button("rule-import-button"));
    ASSERT_EQ(files->answers.size(), 1u);
    files->answers[0](std::string("/data/names.xlsx"));
    // There is no settle() between the answer and this check, so the read has to start within the
    // answer call itself.
    ASSERT_EQ(reader->stops.size(), 1u);
    EXPECT_FALSE(reader->stops[0].stop_requested());
    // The stop must be requested by the destruction itself, as nothing is run between this line
    // and the check after it.
    editor.reset();
    EXPECT_TRUE(reader->stops[0].stop_requested());
}

// Workbook reads on the editor's worker reader, where the read of a path ending in "held.xlsx" waits
// on its worker until the test lets it go (or, should the main thread be stuck waiting for it, until
// a watchdog does, which the test then sees).
class HeldWorkbookReads {
public:
    // Runs on worker threads. The lock is taken for the whole call, but wait_for gives it up while
    // waiting, so a second read can enter and finish while the first is held. With
    // "/data/held.xlsx" followed by "/data/second.xlsx", the second skips the wait and returns its
    // workbook at once.
    WorkbookReadOutcome read(const std::string& path) {
        std::unique_lock lock(m_mutex);
        if (path.ends_with("held.xlsx")) {
            m_heldStarted = true;
            m_changed.notify_all();
            // The predicate is checked before waiting, so a release that came earlier is not
            // missed. A false result means 20 seconds passed without a release, and the read then
            // goes on by itself and leaves that on record.
            if (!m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; })) {
                m_releasedByWatchdog = true;
            }
            m_heldEnded = true;
        }
        // Builds the same workbook for either path: one sheet with a single text cell in row 1,
        // column 1, so an import yields exactly one name. With one sheet the import can land
        // although SilentWorksheets would not answer a question about sheets.
        Infrastructure::XLSXDecodedSheet sheet;
        sheet.name = "Sheet1";
        Infrastructure::XLSXDecodedRow row;
        row.row = 1;
        Infrastructure::XLSXDecodedCell cell;
        cell.column = 1;
        cell.value = Infrastructure::XLSXDecodedValue::text("新名");
        row.cells.push_back(cell);
        sheet.rows.push_back(row);
        WorkbookReadOutcome outcome;
        outcome.workbook = std::make_shared<const Infrastructure::XLSXDecodedWorkbook>(
            Infrastructure::XLSXDecodedWorkbook{{sheet}});
        return outcome;
    }
    // Returns immediately if the held read has already begun. After 60 seconds it returns in any
    // case, without reporting it, and leaves the verdict to the checks that follow.
    void waitUntilHeld() {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_heldStarted; });
    }
    // The flag is not reset, so calling this twice is harmless and a later read of a held path
    // passes without waiting.
    void release() {
        std::scoped_lock lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Locked because the flag is written on a worker thread and read on the test's thread.
    bool heldEnded() {
        std::scoped_lock lock(m_mutex);
        return m_heldEnded;
    }
    bool releasedByWatchdog() {
        std::scoped_lock lock(m_mutex);
        return m_releasedByWatchdog;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_heldStarted = false;
    bool m_released = false;
    bool m_heldEnded = false;
    bool m_releasedByWatchdog = false;
};

// Runs the same editor with a reader that really uses worker threads, so results arrive at a time
// the test does not control and have to be waited for.
class WorkbenchRuleEditorReads : public WorkbenchRuleEditor {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which picks the reader. The lambda holds its own shared
        // pointer to the held reads, so a worker still inside read() keeps them alive. The stop
        // token is ignored, so a held read ends through release() or the watchdog and not through
        // a stop.
        readerInUse = std::make_shared<ThreadedWorkbookReader>(
            harness.main, BatchRenameCore::systemWorkerThreadStarting(),
            [reads = reads](const std::string& path, std::stop_token) { return reads->read(path); });
        WorkbenchRuleEditor::SetUp();
    }
    void TearDown() override {
        // Comes first so that a test that ended early on a failed assertion does not leave a
        // worker waiting while the editor is destroyed.
        reads->release();
        WorkbenchRuleEditor::TearDown();
    }
    QLabel* notice(const char* name) const { return editor->findChild<QLabel*>(QString::fromUtf8(name)); }

    std::shared_ptr<HeldWorkbookReads> reads = std::make_shared<HeldWorkbookReads>();
};

// A read in progress says so under its import, and a second import (creation) started meanwhile
// is read at once beside it: the main thread never waits for the first read.
TEST_F(WorkbenchRuleEditorReads, ASecondImportIsReadWhileTheFirstStillReads) {
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::importRule;
    viewModel->setRuleDraft(draft);
    settle();
    click(button("rule-import-button"));
    ASSERT_EQ(files->answers.size(), 1u);
    QLabel* renameNotice = notice("rule-import-reading");
    ASSERT_NE(renameNotice, nullptr);
    EXPECT_FALSE(renameNotice->isVisible());
    files->answers[0](std::string("/data/held.xlsx"));
    // Makes sure the worker is inside the held read before the notice is checked; otherwise the
    // rest of the test could run before the two reads overlap.
    reads->waitUntilHeld();
    settle();
    EXPECT_TRUE(renameNotice->isVisible());
    EXPECT_EQ(renameNotice->text(), QStringLiteral("正在读取表格…"));

    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    settle();
    click(button("creation-import-button"));
    ASSERT_EQ(files->answers.size(), 2u);
    files->answers[1](std::string("/data/second.xlsx"));
    // The panel's answer came back to the main thread while the first read is still held.
    EXPECT_FALSE(reads->heldEnded());
    QLabel* creationNotice = notice("creation-import-reading");
    ASSERT_NE(creationNotice, nullptr);
    EXPECT_TRUE(creationNotice->isVisible());
    EXPECT_EQ(creationNotice->text(), QStringLiteral("正在读取表格…"));

    // The result comes from another thread, so one settle() may run too early; the harness is
    // driven until the file name shows up.
    ASSERT_TRUE(Testing::driveUntil(harness, [&] { return viewModel->creation().creationImportFileName() == "second.xlsx"; }));
    settle();
    EXPECT_FALSE(reads->heldEnded()); // the second read did not wait behind the first either
    EXPECT_EQ(viewModel->creation().creationImportedNames(), (std::vector<std::string>{"新名"}));
    // Looked up again, so the check does not depend on the earlier label having survived the
    // import.
    creationNotice = notice("creation-import-reading");
    ASSERT_NE(creationNotice, nullptr);
    EXPECT_FALSE(creationNotice->isVisible());

    // The first read ends after its feature was left: its notice goes, and its names land once
    // its feature opens again.
    reads->release();
    // The rename page is not the one shown now, so its button becoming enabled again serves as the
    // sign that the first import is over.
    ASSERT_TRUE(Testing::driveUntil(harness, [&] {
        QAbstractButton* renameButton = button("rule-import-button");
        return renameButton != nullptr && renameButton->isEnabled();
    }));
    settle();
    // Were the main thread stuck behind the held read, the release would never have been reached
    // and the watchdog would have ended the read after 20 seconds.
    EXPECT_FALSE(reads->releasedByWatchdog());
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    // The kept answer goes on from the window's event loop once the switch is over.
    ASSERT_TRUE(Testing::driveUntil(harness, [&] {
        QCoreApplication::processEvents();
        return viewModel->ruleDraft().importedFileName == "held.xlsx";
    }));
    EXPECT_EQ(viewModel->ruleDraft().importedNames.size(), 1u);
    settle();
    renameNotice = notice("rule-import-reading");
    ASSERT_NE(renameNotice, nullptr);
    EXPECT_FALSE(renameNotice->isVisible());
}

} // namespace
} // namespace LQBatchRename
