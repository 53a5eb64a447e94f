/*
 * Exercises the main workspace window as a user meets it: real widgets are built over a view
 * model, then clicked, typed into, dropped on, measured and grabbed as images. The base fixture
 * holds the test harness, the view model, the window and a chooser that records folder-grant
 * panels; the derived fixtures put the window into the state their tests start from. A test
 * changes the view model or sends an input event, calls settle() so that queued executor work and
 * Qt events run, and then reads widgets and view model back. The undo tests add a cold store whose
 * reads can be held or made to fail, so that the moments between a click and its result can be
 * checked too.
 */
#include "WorkspaceFacesTestSupport.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorksheetSelectionPanel.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/RuleEditorView/WorkbookNameImport.h"
#include "App/Views/Workspace/FileCollectionView.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Views/Workspace/WorkspaceNavigationView.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceCircularProgressOverlay.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceRenameSuccessToast.h"
#include "DesignSystem/Views/SystemAppearance.h"
#include "support/InMemoryColdByteStore.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QScreen>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace LQBatchRename {

// Leaves the undo memory as a long rename batch does once it has run: its rows for the undo kept
// in the cold store only.
struct MainWorkspaceViewModelUndoTestAccess {
    // Writes the view model's private undo fields directly, so no rename has to run first. The
    // rows are captured from the list as it stands, which means the list must be filled before
    // this is called. The result of setAside is dereferenced at once, so the store must be one
    // that takes the write.
    static void rememberRenameOnDisk(MainWorkspaceViewModel& viewModel, const BatchRenameCore::UUID& requestID,
                                     BatchRenameCore::ColdByteStore& store) {
        auto& undo = viewModel.undoHistory();
        undo.m_renameUndoSourceRowsByRequestID[requestID] = *WorkspaceUndoRowSnapshot::capture(viewModel.rows()).setAside(store);
        undo.m_renameUndoRequiresFilesystemByRequestID[requestID] = true;
        // The same id keys both maps above, ends the recovery history and becomes the current
        // recovery id. The tests rely on this agreement: the id handed to the undo action is later
        // compared with the one passed in here.
        undo.m_renameRecoveryRequestHistory.push_back(requestID);
        undo.m_recoveryRequestID = requestID;
        // The status is copied, changed and set back whole, so its other fields keep their values.
        // The phase and the undo flag go in with one call, which leaves no moment at which just
        // one of them is seen.
        auto status = viewModel.operationStatus();
        status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::succeeded);
        status.undoEligible = true;
        viewModel.setOperationStatus(std::move(status));
    }
};

namespace Testing {
namespace {

QString qs(const char* text) { return QString::fromUtf8(text); }

class FixedSystemAppearance final : public SystemAppearance {
public:
    // Answers the default state at each call, so the appearance set on the machine that runs the
    // test cannot sway the colours under test.
    SystemAppearanceState current() const override { return {}; }
};

// Records every folder-grant panel and holds its answers until the test gives one.
class GrantChooser final : public WorkspaceItemChooser {
public:
    // The completion is dropped, so an item panel opened through this chooser stays unanswered.
    // Only folder-grant panels can be answered by a test.
    void choose(QWidget*, const WorkspaceItemChoice&, Completion) override { ++itemPanels; }
    void chooseFolderToGrant(QWidget*, const WorkspaceFolderGrantChoice& choice, std::function<void(std::string)> chosen,
                             std::function<void()> cancelled) override {
        // Both callbacks are moved into the record and so outlive this call. A test can run them
        // at any later time, even after closePanel, which is how the late answer of a replaced
        // panel is played.
        panels.push_back({choice, std::move(chosen), std::move(cancelled)});
    }
    // Counts the call and leaves the recorded panels in place, so the index of a panel stays the
    // same after it was closed.
    void closePanel() override { ++closed; }

    struct Panel {
        WorkspaceFolderGrantChoice choice;
        std::function<void(std::string)> chosen;
        std::function<void()> cancelled;
    };
    std::vector<Panel> panels;
    int itemPanels = 0;
    int closed = 0;
};

// Fills the sixteen bytes with one value, so equal arguments give equal ids and different
// arguments give different ones: idOf(2) can be compared with the id of request(2, ...).
BatchRenameCore::UUID idOf(std::uint8_t byte) {
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(byte);
    return BatchRenameCore::UUID(bytes);
}

// The parameter order is not the field order: kind stands before noun here so that noun can have a
// default, while in the braces noun comes first and kind last.
WorkspaceSourceMutationAuthorizationRequest request(std::uint8_t id, std::string folder, std::int64_t remaining,
                                                    WorkspaceSourceMutationAuthorizationKind kind,
                                                    std::string noun = "文件") {
    return {idOf(id), std::move(folder), remaining, std::move(noun), kind};
}

class MainWorkspaceViewTest : public ::testing::Test {
protected:
    void SetUp() override { qtTestApplication(); }
    // The window goes first because its views were built from the view model. settle() then runs
    // what the destruction left queued while the view model still lives, and after that the view
    // model is freed. EnterToRename also calls this by hand between its cases; root points at a
    // deleted view from here until show() runs again.
    void TearDown() override {
        window.reset();
        settle();
        viewModel.reset();
    }

    // With requiresAuthorization set, a started rename stops at a folder-access request instead of
    // going on, which gives tests a visible sign that it started.
    void make(bool requiresAuthorization = false, MainWorkspaceViewOptions options = {true, false, qs("批量助手")}) {
        show(harness.make(requiresAuthorization), std::move(options));
    }
    // The window over `model`.
    void show(std::unique_ptr<MainWorkspaceViewModel> model,
              MainWorkspaceViewOptions options = {true, false, qs("批量助手")}) {
        // The view model must be in its member before the view is built, since both the workbench
        // and the panel makers below are made from *viewModel. The view is a child of the window,
        // which deletes it; root only points at it.
        viewModel = std::move(model);
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        auto* column = new QVBoxLayout(window.get());
        // Without margins the view gets the full 1200 by 800 of the window, and the width sums in
        // the tests count on that.
        column->setContentsMargins(0, 0, 0, 0);
        root = new MainWorkspaceView(mainWorkspaceViewWorkbench(*viewModel), chooser, std::move(options),
                                     mainWorkspacePanelMakers(*viewModel, *harness.main, chooser, opener, ruleEditorPorts()),
                                     window.get());
        column->addWidget(root);
        window->show();
        settle();
    }
    // Gives the rule editor the harness's own executor, clock and defaults, so that settle() also
    // runs the work the editor queues, and its time and stored settings come from the test and not
    // from the machine.
    RuleEditorEnvironment ruleEditorPorts() {
        RuleEditorEnvironment environment;
        environment.mainExecutor = harness.main;
        environment.clock = harness.clock;
        environment.userDefaults = harness.defaults;
        return environment;
    }
    // Runs the executor on both sides of one round of Qt events: work queued earlier may post
    // events, and the handlers of those events may queue more work. A longer chain, or work on
    // another thread, may need a second call or settleUntil().
    void settle() {
        harness.main->runAll();
        QCoreApplication::processEvents();
        harness.main->runAll();
    }
    // Waits (bounded) for the view model's background work to land.
    template <typename Done>
    bool settleUntil(Done done) {
        // The condition is tested before the first round, so one that already holds returns at
        // once without settling; callers that need the widgets up to date call settle()
        // themselves. The 5 ms wait lets worker threads get on. After ten seconds of real time the
        // loop gives up, and the condition is asked once more for the answer, so it must be cheap
        // and free of side effects.
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000) {
            settle();
            QTest::qWait(5);
        }
        return done();
    }
    // Replaces the list with rows over files that exist in the scratch folder. listRows(2) gives
    // item0.txt and item1.txt with the row ids r0 and r1, in that order.
    void listRows(int count) {
        std::vector<WorkspaceFileRow> rows;
        for (int index = 0; index < count; ++index) {
            const std::string path = harness.scratch.path() + "/item" + std::to_string(index) + ".txt";
            // The stream is a temporary, so the file is written and closed at the end of this
            // statement, before the import metadata is built from its path.
            std::ofstream(path) << "x";
            rows.emplace_back("r" + std::to_string(index), WorkspaceFileImportMetadata{path});
        }
        viewModel->setRows(std::move(rows));
    }
    // Changes the phase alone and runs no batch, so nothing ends the busy state but a second call
    // with false. That call sets editing, whatever the phase was before the first one.
    void setBusy(bool busy) {
        auto status = viewModel->operationStatus();
        status.phase = WorkspaceOperationPhase::of(busy ? WorkspaceOperationPhase::Case::running
                                                        : WorkspaceOperationPhase::Case::editing);
        viewModel->setOperationStatus(status);
    }
    // Searches the window's descendants, hidden ones included. A null result therefore means that
    // the widget does not exist, and tests that care about visibility check it separately.
    QWidget* named(const char* name) const { return window->findChild<QWidget*>(qs(name)); }

    MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<QWidget> window;
    MainWorkspaceView* root = nullptr;
    // The chooser and the opener are declared after the window, so C++ destroys them before it.
    // The explicit window reset in TearDown is what keeps them alive for as long as the views that
    // were given them.
    GrantChooser chooser;
    RecordingFileManager opener;
};

// ---- Faces ----

TEST_F(MainWorkspaceViewTest, HomeAndWorkspaceFacesFollowTheViewModelWithTheirIdentifiers) {
    make();
    ASSERT_TRUE(viewModel->isHomeVisible());
    EXPECT_EQ(root->objectName(), qs("workspace-home"));
    EXPECT_EQ(root->accessibleName(), qs("批量助手首页"));
    ASSERT_NE(named("workspace-home-grid"), nullptr);
    EXPECT_TRUE(named("workspace-home-grid")->isVisible());
    EXPECT_FALSE(named("workspace-feature-navigation")->isVisible());
    root->grab().save(screenshotPath(QStringLiteral("workspace-root-home.png")));

    viewModel->setIsHomeVisible(false);
    settle();
    // One root widget serves both faces. Its object name and accessible name change with the face,
    // so they tell which one is up without a look at the children.
    EXPECT_EQ(root->objectName(), qs("main-workspace-direction-a"));
    EXPECT_EQ(root->accessibleName(), qs("批量助手工作区"));
    EXPECT_FALSE(named("workspace-home-grid")->isVisible());
    for (const char* name : {"workspace-feature-navigation", "file-collection", "workbench-divider", "rule-editor"}) {
        ASSERT_NE(named(name), nullptr) << name;
        EXPECT_TRUE(named(name)->isVisible()) << name;
    }
    EXPECT_EQ(root->sidebar()->width(), MainWorkspaceView::kSidebarWidth);
    EXPECT_EQ(named("workbench-divider")->width(), MainWorkspaceView::kDividerWidth);
    EXPECT_EQ(root->ruleEditorSlot()->width(), MainWorkspaceView::kRuleEditorWidth);
    // Written in plain numbers, so a change of the width constants fails here even though the
    // three checks above would follow it. Of 1200 pixels the sidebar takes 180, the divider 1 and
    // the rule editor 335, which leaves 684 for the task list.
    EXPECT_EQ(root->taskListArea()->width(), 1200 - 180 - 1 - 335);
    // Left to right: sidebar, task list, divider, rule editor.
    const auto x = [this](QWidget* widget) { return widget->mapTo(root, QPoint(0, 0)).x(); };
    EXPECT_LT(x(root->sidebar()), x(root->taskListArea()));
    EXPECT_LT(x(root->taskListArea()), x(named("workbench-divider")));
    EXPECT_LT(x(named("workbench-divider")), x(root->ruleEditorSlot()));
    root->grab().save(screenshotPath(QStringLiteral("workspace-root-workspace.png")));

    viewModel->setIsHomeVisible(true);
    settle();
    EXPECT_TRUE(root->isHomeFaceShown());
    EXPECT_EQ(root->objectName(), qs("workspace-home"));
}

TEST_F(MainWorkspaceViewTest, TheThemeInForceIsHandedToEveryFaceAndFollowsChanges) {
    make();
    viewModel->setIsHomeVisible(false);
    FixedSystemAppearance appearance;
    // The environment is set up on the window when the views already exist, so the dark colours
    // have to reach them as a change and not through their construction.
    auto* environment = new DesignThemeEnvironment(*window, appearance, DesignThemePreference::dark,
                                                   DesignMotionPreference::full);
    settle();
    const DesignTheme dark = environment->theme().colors;
    // Guards the checks below: if the dark colours equalled the default ones, a view that ignored
    // the environment would pass as well.
    ASSERT_NE(dark, DesignRuntimeTheme::environmentDefault().colors);
    EXPECT_EQ(root->theme(), dark);
    EXPECT_EQ(root->homeView()->theme(), dark);
    EXPECT_EQ(root->sidebar()->theme(), dark);
    // The root's canvas shows around the workspace panel's rounded leading corner.
    const QImage image = root->grab().toImage();
    image.save(screenshotPath(QStringLiteral("workspace-root-dark.png")));
    // The top left pixel of the panel lies outside the curve of its rounded corner, so the canvas
    // behind it shows there. Widget coordinates are used directly as image coordinates, which
    // holds where one logical pixel is one image pixel.
    const QPoint corner = root->workspacePanel()->mapTo(root, QPoint(0, 0));
    EXPECT_EQ(image.pixelColor(corner), designQColor(dark.canvas));
    // Inside the panel, in the toolbar's leading margin (clear of its buttons).
    EXPECT_EQ(image.pixelColor(corner + QPoint(10, 40)), designQColor(dark.surface));

    environment->setPreferences(DesignThemePreference::light, DesignMotionPreference::full);
    settle();
    EXPECT_EQ(root->theme(), environment->theme().colors);
    EXPECT_EQ(root->sidebar()->theme(), environment->theme().colors);
    EXPECT_NE(root->theme(), dark);
}

// A list put back by a feature switch shows its rows as tall as before: long names wrap onto
// their lines and the path is whole, not cut to the least row height. Switched to each kind of
// other feature (an empty list of the same kind, another kind, a creation list) and back.
TEST_F(MainWorkspaceViewTest, AListBackFromAnotherFeatureKeepsItsRowsHeights) {
    make();
    viewModel->setIsHomeVisible(false);
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    std::vector<WorkspaceFileRow> rows;
    for (int index = 0; index < 12; ++index) {
        const std::string path = harness.scratch.path() + "/报告_" + std::to_string(index) + "_这是一个相当长的文件名用于查看换行.txt";
        std::ofstream(path) << "x";
        rows.emplace_back("r" + std::to_string(index), WorkspaceFileImportMetadata{path});
    }
    viewModel->setRows(std::move(rows));
    settle();
    auto* table = window->findChild<QTableView*>(qs("file-collection-table"));
    ASSERT_NE(table, nullptr);
    // The rows reach the table's model some time after setRows, so the heights may not be read
    // before all twelve are there. The same wait is repeated after each switch back.
    ASSERT_TRUE(settleUntil([&] { return table->model()->rowCount() == 12; }));
    settle();
    const auto shownHeights = [&] {
        std::vector<int> heights;
        for (int row = 0; row < table->model()->rowCount(); ++row) heights.push_back(table->rowHeight(row));
        return heights;
    };
    const std::vector<int> before = shownHeights();
    const int least = table->verticalHeader()->defaultSectionSize();
    // If no name wrapped, the rows would stand at the least height anyway and the comparison below
    // would pass even when the heights had been lost.
    ASSERT_GT(before.front(), least) << "the names wrap";
    for (const WorkspaceFeature other :
         {WorkspaceFeature::folderRename, WorkspaceFeature::fileAttributes, WorkspaceFeature::createFolders}) {
        SCOPED_TRACE(std::string(caseName(other)));
        viewModel->setSelectedFeature(other);
        settle();
        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        ASSERT_TRUE(settleUntil([&] { return table->model()->rowCount() == 12; }));
        settle();
        EXPECT_EQ(shownHeights(), before);
    }
}

// ---- Rule editor ----

TEST_F(MainWorkspaceViewTest, TheRuleEditorStandsRightOfTheListAndFollowsTheFeatureAndTheBusyState) {
    make();
    viewModel->setIsHomeVisible(false);
    settle();
    auto* editor = window->findChild<RuleEditorView*>(qs("rule-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(root->ruleEditorSlot(), editor);
    EXPECT_EQ(editor->width(), RuleEditorView::panelWidth);
    const auto left = [this](QWidget* widget) { return widget->mapTo(root, QPoint(0, 0)).x(); };
    // Together with the next check this pins the editor from both sides: it begins where the
    // divider ends and ends where the panel ends, so neither a gap nor an overlap goes unseen.
    EXPECT_EQ(left(editor), left(named("workbench-divider")) + MainWorkspaceView::kDividerWidth);
    EXPECT_EQ(left(editor) + editor->width(), left(root->workspacePanel()) + root->workspacePanel()->width());

    // Each feature shows its own page, filled by its section.
    const struct {
        WorkspaceFeature feature;
        RuleEditorSection section;
    } pages[] = {
        {WorkspaceFeature::fileRename, RuleEditorSection::rename},
        {WorkspaceFeature::folderAttributes, RuleEditorSection::attributes},
        {WorkspaceFeature::fileExtraction, RuleEditorSection::extraction},
        {WorkspaceFeature::createFiles, RuleEditorSection::creation},
    };
    // For each feature all four sections are looked at, sixteen visibility checks in all. This
    // catches a page that fails to show as well as one that stays up after its feature was left.
    for (const auto& page : pages) {
        viewModel->setSelectedFeature(page.feature);
        settle();
        EXPECT_EQ(editor->currentSection(), page.section) << int(page.feature);
        for (const auto& other : pages) {
            ASSERT_NE(editor->sectionContent(other.section), nullptr) << int(other.section);
            EXPECT_EQ(editor->sectionContent(other.section)->isVisible(), other.section == page.section)
                << int(page.feature) << " " << int(other.section);
        }
    }

    // The rename tabs and the creation tabs switch the page's content.
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    // The draft is handled by value: it is copied, one field is changed and the whole is set back.
    // A change to the copy alone would not reach the editor.
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::insert;
    viewModel->setRuleDraft(draft);
    settle();
    auto* insertText = named("rename-insert-text");
    ASSERT_NE(insertText, nullptr);
    EXPECT_TRUE(insertText->isVisible());
    root->grab().save(screenshotPath(QStringLiteral("workspace-rule-editor-rename-insert.png")));

    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
    settle();
    // insertText was found before the feature changed and is still read here, so the test counts
    // on the rename page being hidden and not deleted.
    EXPECT_FALSE(insertText->isVisible());
    ASSERT_NE(named("creation-editor"), nullptr);
    EXPECT_TRUE(named("creation-editor")->isVisible());
    root->grab().save(screenshotPath(QStringLiteral("workspace-rule-editor-creation-custom.png")));

    // A running batch locks every page and the reset button; the end of it frees them.
    setBusy(true);
    settle();
    EXPECT_TRUE(editor->isEditingLocked());
    EXPECT_FALSE(named("creation-editor")->isEnabled());
    EXPECT_FALSE(editor->resetButton()->isEnabled());
    setBusy(false);
    settle();
    EXPECT_FALSE(editor->isEditingLocked());
    EXPECT_TRUE(named("creation-editor")->isEnabled());
}

// ---- Narrow windows ----

// At the workbench's least window width every column of every list is reachable: the flexible
// columns shrink to fit, and a list whose fixed columns alone are wider scrolls sideways to them.
TEST_F(MainWorkspaceViewTest, EveryColumnIsReachableAtTheLeastWindowWidth) {
    make();
    window->resize(1024, 768);
    viewModel->setIsHomeVisible(false);
    for (const WorkspaceFeature feature :
         {WorkspaceFeature::fileRename, WorkspaceFeature::fileAttributes, WorkspaceFeature::fileExtraction}) {
        viewModel->setSelectedFeature(feature);
        // The rows are set again for each feature, after the switch, so that the list of that
        // feature is the one that gets measured with content.
        listRows(3);
        settle();
        auto* list = window->findChild<WorkspaceTaskListView*>();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        const QHeaderView* header = list->horizontalHeader();
        const QScrollBar* sideways = list->horizontalScrollBar();
        const int viewport = list->viewport()->width();
        ASSERT_GT(viewport, 0);
        const int last = header->count() - 1;
        // The right edge of the last section is the full width of the table. The index is a
        // logical one, so this takes the columns to stand in their logical order.
        const int tableRight = header->sectionPosition(last) + header->sectionSize(last);
        if (tableRight > viewport) {
            // Only the fixed columns overflow (the table at its least width), and the bar that reaches
            // them shows.
            EXPECT_EQ(tableRight, WorkspaceListColumns::tableWidth(listKind(feature), 0)) << rawValue(feature);
            EXPECT_TRUE(sideways->isVisible()) << rawValue(feature);
            // The bar must reach at least the part that does not fit. A table 900 wide in a
            // viewport of 840, for example, needs a maximum of 60 or more, or the end of the last
            // column stays out of reach.
            EXPECT_GE(sideways->maximum(), tableRight - viewport) << rawValue(feature);
        } else {
            EXPECT_EQ(tableRight, viewport) << rawValue(feature);
            EXPECT_EQ(sideways->maximum(), 0) << rawValue(feature);
        }
        for (int section = 0; section <= last; ++section) EXPECT_GE(header->sectionSize(section), 48) << section;
    }
}

// ---- Blocked interaction ----

TEST_F(MainWorkspaceViewTest, WhileBlockedClicksDoNotReachTheWorkbenchAndItIsUnnamed) {
    make();
    auto* tile = root->homeView()->tile(WorkspaceFeature::fileRename);
    ASSERT_NE(tile, nullptr);
    root->setInteractionBlocked(true);
    // The click goes to the native window and not to the tile. Sent to the tile itself it would
    // arrive there whatever lies above; through the window Qt picks the receiver by position, as
    // it does for a real mouse.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tile->mapTo(window.get(), tile->rect().center()));
    settle();
    EXPECT_TRUE(viewModel->isHomeVisible());
    EXPECT_TRUE(root->accessibleName().isEmpty());

    root->setInteractionBlocked(false);
    EXPECT_EQ(root->accessibleName(), qs("批量助手首页"));
    // The same click at the same place now opens the feature, which shows that the first one was
    // held back by the block and did not just miss the tile.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tile->mapTo(window.get(), tile->rect().center()));
    settle();
    EXPECT_FALSE(viewModel->isHomeVisible());
}

// ---- Return to rename ----

class EnterToRename : public MainWorkspaceViewTest {
protected:
    // A listed rename batch that needs folder access: a start shows up as the access request.
    void SetUp() override {
        MainWorkspaceViewTest::SetUp();
        // Access is required so that a start ends in a request and no file is renamed. This keeps
        // the two listed files usable and gives started() something to read.
        make(true);
        viewModel->setIsHomeVisible(false);
        listRows(2);
        window->activateWindow();
        // Focus and key handling depend on the window being active, and activation is granted by
        // the window system some time after it was asked for.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        root->setFocus();
        settle();
    }
    // A request that is present counts as a start, so a test that looks more than once must clear
    // it in between, or an earlier start would be taken for a new one.
    bool started() const { return viewModel->sourceMutationAuthorizationRequest().has_value(); }
};

TEST_F(EnterToRename, ReturnAndKeypadEnterStartAListedRename) {
    // The keypad key is a key of its own and carries KeypadModifier. A handler that takes the key
    // with no modifier at all would answer Return and miss the keypad, so both pairs are sent.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        viewModel->setSourceMutationAuthorizationRequest(std::nullopt);
        QTest::keyClick(root, key, modifiers);
        settle();
        EXPECT_TRUE(started()) << key;
    }
}

TEST_F(EnterToRename, TheKeyPassesOnWhenARuleForbidsTheStart) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Qt::KeyboardModifiers modifiers = {};
    };
    const std::vector<Case> cases{
        {"setting off", [this] { root->setPressEnterToRename(false); }},
        {"blocked", [this] { root->setInteractionBlocked(true); }},
        {"home shown", [this] { viewModel->setIsHomeVisible(true); }},
        {"busy", [this] { setBusy(true); }},
        {"no rows", [this] { viewModel->setRows({}); }},
        {"attribute feature", [this] { viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes); }},
        {"shift held", [] {}, Qt::ShiftModifier},
        {"control held", [] {}, Qt::ControlModifier},
        {"alt held", [] {}, Qt::AltModifier},
        {"a dialog of the window is up",
         [this] {
             // open() shows the dialog window-modal and returns, while exec() would hold the test
             // in a nested event loop. As a child of root the dialog is deleted with the window
             // when the next case tears it down.
             auto* dialog = new QDialog(root);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
             QTest::qWait(20);
         }},
        {"text being edited",
         [this] {
             auto* field = new QLineEdit(root->ruleEditorSlot());
             field->show();
             field->setFocus();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a new window and view model. What a case arranges, such as a dialog,
        // a setting or an extra text field, would otherwise still forbid the start in the cases
        // after it and hide a rule that does not work.
        TearDown();
        SetUp();
        c.arrange();
        settle();
        // The key is sent where a real one would go, to the focused widget, and Qt passes it up
        // through the parents if it is not accepted. In the text case that is the line edit, which
        // lies below root. With no focused widget, root gets it directly.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : root, Qt::Key_Return, c.modifiers);
        settle();
        EXPECT_FALSE(started());
    }
}

// Return goes to the control or panel that takes it: a focused dropdown opens its menu, the
// worksheet chooser answers (its focused "取消" cancels), and no batch starts.
TEST_F(EnterToRename, AControlOrPanelThatTakesReturnKeepsIt) {
    // Which rename tab has a dropdown that can be used is not taken for granted: the tabs are
    // tried in turn until one shows a visible and enabled dropdown. If a tab shows several, the
    // last one found is used.
    FormalWorkbenchDropdown* dropdown = nullptr;
    for (const WorkspaceRuleTab tab : {WorkspaceRuleTab::custom, WorkspaceRuleTab::insert, WorkspaceRuleTab::replace,
                                       WorkspaceRuleTab::delete_}) {
        auto draft = viewModel->ruleDraft();
        draft.selectedTab = tab;
        viewModel->setRuleDraft(draft);
        settle();
        for (auto* candidate : window->findChildren<FormalWorkbenchDropdown*>()) {
            if (candidate->isVisible() && candidate->isEnabled()) dropdown = candidate;
        }
        if (dropdown) break;
    }
    ASSERT_NE(dropdown, nullptr) << "a rename tab shows a dropdown";
    dropdown->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(dropdown, Qt::Key_Return);
    settle();
    EXPECT_TRUE(dropdown->isMenuOpen()) << "Return opens the focused dropdown's menu";
    EXPECT_FALSE(started());
    // The menu is closed before the worksheet part starts, as an open one could take the keys that
    // are meant for the chooser.
    dropdown->closePanel();
    settle();

    // The chooser the rule editor shows over the window, answered from the keyboard.
    OverlayWorksheetChooser worksheets(harness.defaults);
    struct Case {
        const char* name;
        int tabs; // Tab presses before Return: none (the overlay), one ("确定"), two ("取消")
        std::optional<int> answer;
    };
    for (const Case& c : {Case{"on the overlay", 0, 0}, Case{"on 确定", 1, 0}, Case{"on 取消", 2, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        viewModel->setSourceMutationAuthorizationRequest(std::nullopt);
        // Two levels keep two answers apart. The outer optional is empty until the callback runs;
        // the inner one is empty when the user cancelled. On 取消 the callback passes an empty
        // index, and assigning it still fills the outer one, so has_value() is true and the answer
        // equals nullopt. On 确定 it holds 0, the first sheet.
        std::optional<std::optional<int>> answered;
        worksheets.chooseWorksheet(root, {"一月", "二月"}, [&](std::optional<int> index) { answered = index; });
        settle();
        auto* panel = window->findChild<WorksheetSelectionPanelView*>();
        ASSERT_NE(panel, nullptr);
        for (int tab = 0; tab < c.tabs; ++tab) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        // A widget released with deleteLater is still found among the children until its
        // DeferredDelete event is delivered, and processEvents alone does not ensure that. Sending
        // these events by hand makes the search for the closed panel below reliable.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(started());
        ASSERT_TRUE(answered.has_value()) << "the chooser answered";
        EXPECT_EQ(*answered, c.answer);
        EXPECT_EQ(window->findChild<WorksheetSelectionPanelView*>(), nullptr) << "the chooser closed";
    }

    // Nothing takes it any more: Return starts the rename.
    viewModel->setSourceMutationAuthorizationRequest(std::nullopt);
    root->setFocus();
    QTest::keyClick(root, Qt::Key_Return);
    settle();
    EXPECT_TRUE(started());
}

// ---- Keyboard focus in the rule editor ----

class RuleEditorKeyboard : public MainWorkspaceViewTest {
protected:
    void SetUp() override {
        MainWorkspaceViewTest::SetUp();
        make();
        viewModel->setIsHomeVisible(false);
        auto draft = viewModel->ruleDraft();
        draft.selectedTab = WorkspaceRuleTab::custom;
        // Numbering is switched on so that its controls are in use when Tab walks through the
        // editor. The drawing test below switches it off again to get them dimmed.
        draft.sequenceEnabled = true;
        viewModel->setRuleDraft(draft);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
        // googletest skips the test body when an assertion is fatal in SetUp, so the tests may use
        // area without checking it for null or for being visible.
        area = window->findChild<QWidget*>(qs("rename-custom-name"));
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(area->isVisible());
    }
    QWidget* area = nullptr;
};

// Tab leaves the custom-name area without typing anything, and walks the rule editor's controls:
// every stop is a control the user sees, and the focus shows on it.
TEST_F(RuleEditorKeyboard, TabMovesTheFocusAndEveryStopShowsIt) {
    area->setFocus(Qt::MouseFocusReason);
    settle();
    QTest::keyClicks(area, QStringLiteral("name"));
    QTest::keyClick(area, Qt::Key_Tab);
    settle();
    EXPECT_NE(QApplication::focusWidget(), area) << "Tab left the area";
    EXPECT_EQ(viewModel->ruleDraft().customName, "name") << "no tab was typed";

    QWidget* editor = root->ruleEditorSlot();
    std::vector<QWidget*> seen;
    for (int step = 0; step < 40; ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The walk ends when the focus leaves the editor or comes back to a control already
        // visited, which means that the round is complete. The limit of 40 steps bounds it should
        // neither happen.
        if (!editor->isAncestorOf(focus) || std::find(seen.begin(), seen.end(), focus) != seen.end()) break;
        seen.push_back(focus);
        SCOPED_TRACE(std::string(focus->metaObject()->className()) + " " + focus->objectName().toStdString());
        EXPECT_TRUE(focus->isVisible() && focus->width() > 0 && focus->height() > 0);
        // What the control shows with the focus differs from what it shows without it.
        const QImage focused = focus->grab().toImage();
        // The control is drawn once with and once without the focus, and the two images must
        // differ. The focus is then given back with the Tab reason, both because a control may
        // draw it for the keyboard alone and because the next Tab has to start from this control.
        focus->clearFocus();
        settle();
        const QImage unfocused = focus->grab().toImage();
        EXPECT_NE(focused, unfocused) << "the focus is not visible";
        focus->setFocus(Qt::TabFocusReason);
        settle();
        QTest::keyClick(focus, Qt::Key_Tab);
        settle();
    }
    EXPECT_GE(seen.size(), 5u) << "Tab reached the controls of the editor";
    // Asks the meta-object system by name, so the number field's class needs no header here. The
    // name must carry the namespace, as the class is registered with it.
    const auto reached = [&](const char* className) {
        return std::any_of(seen.begin(), seen.end(), [&](QWidget* w) { return w->inherits(className); });
    };
    EXPECT_TRUE(reached("LQBatchRename::FormalWorkbenchNumberField"));
    EXPECT_TRUE(reached("LQBatchRename::FormalWorkbenchDropdown"));
}

// The arrow keys step a number field's value, as its (untabbable) stepper does.
TEST_F(RuleEditorKeyboard, ArrowKeysStepANumberField) {
    QWidget* field = nullptr;
    // The number field is found as a line edit that also bears the class name, and the first
    // visible one is taken. Its value must leave room for one step up, or the first check cannot
    // hold.
    for (auto* candidate : root->ruleEditorSlot()->findChildren<QLineEdit*>()) {
        if (candidate->inherits("LQBatchRename::FormalWorkbenchNumberField") && candidate->isVisible()) {
            field = candidate;
            break;
        }
    }
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    const QString before = static_cast<QLineEdit*>(field)->text();
    QTest::keyClick(field, Qt::Key_Up);
    settle();
    EXPECT_EQ(static_cast<QLineEdit*>(field)->text().toLongLong(), before.toLongLong() + 1);
    QTest::keyClick(field, Qt::Key_Down);
    settle();
    // The text is compared here and not the number, so stepping up and down again must also bring
    // back the way the value was written, such as leading zeros.
    EXPECT_EQ(static_cast<QLineEdit*>(field)->text(), before);
}

// A custom name that cannot be a file name shows its warning where the user looks, and the field
// being typed in stays where the user types: on a window too short for the whole page the warning
// is in full view under the editor's scrolling page, which does not move.
TEST_F(RuleEditorKeyboard, TheCustomNameWarningShowsWithoutMovingTheFieldBeingTypedIn) {
    // A height of 520 is too little for the whole page, which the check on the scroll bar's
    // maximum confirms. On a window that fits the page, nothing could move and the test would show
    // nothing.
    window->resize(1200, 520);
    settle();
    QWidget* warning = window->findChild<QWidget*>(qs("custom-name-warning"));
    ASSERT_NE(warning, nullptr);
    ASSERT_FALSE(warning->isVisible());
    QAbstractScrollArea* scroll = nullptr;
    // Climbs from the area to the nearest scroll area around it. If there is none the loop runs
    // out of parents and scroll stays null, which the assertion below reports.
    for (QWidget* up = area->parentWidget(); up && !scroll; up = up->parentWidget()) {
        scroll = qobject_cast<QAbstractScrollArea*>(up);
    }
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page does not fit the window";
    const int scrolled = scroll->verticalScrollBar()->value();
    area->setFocus(Qt::MouseFocusReason);
    // A name that ends in a dot brings up the warning. Typing txt after it makes name.txt, a valid
    // name, and the warning goes again at the end of the test.
    QTest::keyClicks(area, QStringLiteral("name."));
    settle();
    QTest::qWait(20);
    settle();
    ASSERT_TRUE(warning->isVisible());
    // The visible region leaves out what parent widgets clip away, so it equals the full rectangle
    // only if no edge of the warning is cut off. The next check adds that it also lies within the
    // window.
    EXPECT_EQ(warning->visibleRegion().boundingRect(), warning->rect()) << "the warning is cut";
    EXPECT_TRUE(window->rect().contains(QRect(warning->mapTo(window.get(), QPoint(0, 0)), warning->size())));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled) << "the page moved";
    // Position and size are taken in the coordinates of the viewport, the part of the page that
    // can be seen. A field that had been pushed out at the top would get a negative y and fall
    // outside its rectangle.
    const QRect field(area->mapTo(scroll->viewport(), QPoint(0, 0)), area->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(field))
        << "the field at " << field.y() << ".." << field.bottom() << " of a viewport " << scroll->viewport()->height()
        << " high";
    // Typing goes on where it was.
    EXPECT_EQ(QApplication::focusWidget(), area);
    QTest::keyClicks(area, QStringLiteral("txt"));
    settle();
    EXPECT_EQ(viewModel->ruleDraft().customName, "name.txt");
    EXPECT_FALSE(warning->isVisible());
}

// Parts of the rule editor drawn dimmed (numbering off with its position row dimmed inside, and the
// whole editor while a batch runs) show on screen what they draw afresh, however the page was
// scrolled: no text of another place drawn through a label, no part left black.
TEST_F(RuleEditorKeyboard, DimmedPartsShowOnScreenWhatTheyDraw) {
    window->resize(1200, 600);
    auto draft = viewModel->ruleDraft();
    // These two flags give the state with the most dimming: numbering is switched off, and its
    // position row is dimmed once more inside the dimmed block.
    draft.sequenceOnly = true;
    draft.sequenceEnabled = false;
    viewModel->setRuleDraft(draft);
    settle();
    QAbstractScrollArea* scroll = nullptr;
    for (QWidget* up = area->parentWidget(); up && !scroll; up = up->parentWidget()) {
        scroll = qobject_cast<QAbstractScrollArea*>(up);
    }
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 100) << "the page scrolls";
    // A fatal assertion in here ends this lambda and not the test, so the later calls still run
    // and report. The text passed in tells the steps apart in the output.
    const auto compare = [&](const std::string& when) {
        settle();
        QTest::qWait(20);
        settle();
        // grabWindow reads the pixels that stand on the screen, while grab() has the widgets paint
        // themselves anew. Pixels left over from an earlier scroll position are in the first image
        // and not in the second. Both are brought to the same format before they are compared.
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), fresh.size()) << when;
        // The page where it shows, scroll bars left out (their arrows are dark).
        QRect region(scroll->viewport()->mapTo(window.get(), QPoint(0, 0)), scroll->viewport()->size());
        if (auto* scrollArea = qobject_cast<QScrollArea*>(scroll); scrollArea && scrollArea->widget()) {
            const QWidget* page = scrollArea->widget();
            region &= QRect(page->mapTo(window.get(), QPoint(0, 0)), page->size());
        }
        for (const QScrollBar* bar : window->findChildren<QScrollBar*>()) {
            if (!bar->isVisible()) continue;
            const QRect barRect(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
            // QRect::right() is the last column that still belongs to the rectangle, hence the
            // minus one: a bar that starts at x 1190 leaves a region whose last column is 1189.
            // Bars that are hidden or lie at the region's left edge do not trim it.
            if (barRect.intersects(region) && barRect.left() > region.left()) region.setRight(barRect.left() - 1);
        }
        // Black is looked for where the numbering block is dimmed (the page's own ink is near black).
        const QWidget* numbering = window->findChild<QWidget*>(qs("sequence-rules"));
        ASSERT_NE(numbering, nullptr);
        const QRect dimmed = region & QRect(numbering->mapTo(window.get(), QPoint(0, 0)), numbering->size());
        QPoint firstBlack(-1, -1);
        int differing = 0;
        int black = 0;
        for (int y = region.top(); y <= region.bottom(); ++y) {
            for (int x = region.left(); x <= region.right(); ++x) {
                const QColor a = shown.pixelColor(x, y);
                const QColor b = fresh.pixelColor(x, y);
                // The differences of the three channels are added up, and a sum of 60 still
                // passes. A pixel that is off by 20 in each channel is accepted, one step more
                // counts as differing.
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60) {
                    ++differing;
                }
                // The counter stands last in the condition, so it goes up just for pixels in the
                // dimmed block that are dark in all three channels. Its old value is 0 for the
                // first such pixel alone, whose place is kept for the message.
                if (dimmed.contains(x, y) && a.red() < 16 && a.green() < 16 && a.blue() < 16 && black++ == 0) {
                    firstBlack = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(differing, 0) << when << ": pixels on screen that a fresh paint does not draw";
        EXPECT_EQ(black, 0) << when << ": black pixels in the dimmed numbering block, the first at " << firstBlack.x() << ","
                            << firstBlack.y() << " in " << dimmed.x() << "," << dimmed.y() << " " << dimmed.width()
                            << "x" << dimmed.height();
    };
    compare("numbering off");
    for (int step = 1; step <= 4; ++step) {
        // Small steps make the view reuse most of what is already drawn, which is where stale
        // pixels would appear. From the top the four steps ask for 45, 90, 135 and 180; Qt cuts a
        // value above the maximum down to it, and the maximum was asserted to be over 100.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + 45);
        compare("scrolled down, step " + std::to_string(step));
    }
    setBusy(true);
    compare("while a batch runs");
    // Scrolling back by 70 while the whole editor is locked stops at a place between the earlier
    // ones, at 110 if 180 had been reached, and in the other direction.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() - 70);
    compare("scrolled up while a batch runs");
    setBusy(false);
    compare("after the batch");
}

// ---- Drops ----

class RootDrops : public MainWorkspaceViewTest {
protected:
    void SetUp() override {
        MainWorkspaceViewTest::SetUp();
        make();
        viewModel->setIsHomeVisible(false);
        settle();
    }
    // Creates the offered files on disk and puts the remote address, if there is one, at the end
    // of the list. The drag events keep a pointer to the data and do not own it, so the caller
    // must hold the result until the last event was sent.
    std::unique_ptr<QMimeData> offer(int localFiles, const char* remote) {
        QList<QUrl> urls;
        for (int index = 0; index < localFiles; ++index) {
            const std::string path = harness.scratch.path() + "/drop" + std::to_string(index) + ".txt";
            std::ofstream(path) << "x";
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        }
        if (remote) urls.push_back(QUrl(qs(remote)));
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    // Enters over the sidebar, then drops there; answers whether the drag was taken on entry and
    // whether the drop was accepted with an action.
    std::pair<bool, bool> drop(const QMimeData& data, bool* highlighted = nullptr) {
        const QPoint point = root->sidebar()->mapTo(root, QPoint(20, 300));
        // The events are sent to root directly, with a point over the sidebar. This checks that
        // the whole window takes files and not just the list.
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(root, &enter);
        // The highlight is read between the two events because the drop ends it. After the drop it
        // is off in any case, and a missing highlight could not be told from a finished one.
        if (highlighted) *highlighted = viewModel->isDropTargeted();
        // Qt delivers no drop for a drag that was refused on entry, so none is sent here and the
        // drop counts as refused as well.
        if (!enter.isAccepted()) return {false, false};
        QDropEvent dropped(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(root, &dropped);
        // A drop can be marked as accepted and still carry IgnoreAction, which tells the source
        // that nothing was taken. Both are asked for, so that such a drop counts as refused.
        return {true, dropped.isAccepted() && dropped.dropAction() != Qt::IgnoreAction};
    }
};

TEST_F(RootDrops, LocalFilesAreImportedAndOtherSchemesCounted) {
    const auto data = offer(3, "sftp://example.org/home/user/remote.txt");
    bool highlighted = false;
    EXPECT_EQ(drop(*data, &highlighted), std::pair(true, true));
    EXPECT_TRUE(highlighted);
    EXPECT_FALSE(viewModel->isDropTargeted());
    // The row count alone may be reached while the import is still at work, so the wait also asks
    // for the end of the busy state before the toast is read.
    ASSERT_TRUE(settleUntil([&] { return viewModel->rows().size() == 3 && !viewModel->isBusy(); }));
    settle();
    auto* toast = qobject_cast<QLabel*>(static_cast<FileCollectionView*>(root->taskListArea())->importFilterToast());
    ASSERT_NE(toast, nullptr);
    // Three local files and one sftp address were offered. The files make three rows, and the
    // address is the one item the toast reports as filtered.
    EXPECT_EQ(toast->text(), qs("已为您过滤1个无法识别或已存在的文件"));
    // The drop-targeted card, for people to look at.
    QDragEnterEvent enter(QPoint(600, 300), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    // The rows are removed so that the empty card shows. No drop follows this entry, which leaves
    // the highlight on for the picture.
    viewModel->setRows({});
    settle();
    QCoreApplication::sendEvent(root, &enter);
    root->grab().save(screenshotPath(QStringLiteral("workspace-root-drop-targeted.png")));
}

TEST_F(RootDrops, WhileBusyADropIsRefusedWithoutHighlightAndSaysWhy) {
    setBusy(true);
    const auto data = offer(2, nullptr);
    // Starts as true, so the check below passes only if the value read during the drag was false;
    // a drop() that left it unwritten would fail.
    bool highlighted = true;
    // The entry is taken although the drop will be refused. Refused on entry, no drop would
    // arrive, and with it the occasion to tell the user why.
    EXPECT_EQ(drop(*data, &highlighted), std::pair(true, false));
    EXPECT_FALSE(highlighted);
    settle();
    EXPECT_TRUE(viewModel->rows().empty());
    // The files are fine, the moment is not: they are not counted as unrecognised, and the line
    // and a notice give the busy reason.
    EXPECT_EQ(viewModel->imports().importFilterCount(), 0);
    EXPECT_EQ(viewModel->operationStatus().message, "当前正在处理，请等处理结束后再拖入");
    ASSERT_TRUE(viewModel->notices().successToast().has_value());
    EXPECT_EQ(viewModel->notices().successToast()->lines().back().message, "当前正在处理，请等处理结束后再拖入");
}

TEST_F(RootDrops, FolderCreationRefusesEveryDropWithoutTouchingTheViewModel) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    settle();
    const auto data = offer(2, "sftp://example.org/x");
    bool highlighted = true;
    // Only the drop's outcome is checked here; whether the refusal comes on entry or at the drop
    // is left open.
    EXPECT_FALSE(drop(*data, &highlighted).second);
    EXPECT_FALSE(highlighted);
    settle();
    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_EQ(viewModel->imports().importFilterCount(), 0);
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
}

// ---- Folder-access panels ----

class AccessPanels : public MainWorkspaceViewTest {
protected:
    void SetUp() override {
        MainWorkspaceViewTest::SetUp();
        make(true);
        viewModel->setIsHomeVisible(false);
        settle();
    }
};

TEST_F(AccessPanels, ARequestPendingAtFirstShowPresentsNothingALaterOneDoes) {
    // A second view is built on its own model, since the fixture's window is already up and the
    // request has to be there before the view is. The chooser is declared outside the inner block
    // so that it outlives the view that uses it.
    auto model = harness.make(true);
    model->setSourceMutationAuthorizationRequest(
        request(1, "/srv/照片", 1, WorkspaceSourceMutationAuthorizationKind::exactDirectory));
    GrantChooser own;
    {
        MainWorkspaceView view(mainWorkspaceViewWorkbench(*model), own, {});
        settle();
        // Published again unchanged: still the request that was there before the view.
        model->setSourceMutationAuthorizationRequest(model->sourceMutationAuthorizationRequest());
        settle();
        EXPECT_TRUE(own.panels.empty());
        model->setSourceMutationAuthorizationRequest(
            request(2, "/srv/照片", 1, WorkspaceSourceMutationAuthorizationKind::exactDirectory));
        settle();
        // Exactly one panel: the second request opened it, while the first one, though it was
        // published twice, opened none.
        EXPECT_EQ(own.panels.size(), 1U);
    }
    // The view is gone while the model and the chooser still live. Work that was queued for the
    // view runs now, and must not depend on it.
    settle();
}

TEST_F(AccessPanels, TheFolderPanelCarriesTheRequestsTexts) {
    struct Case {
        std::int64_t remaining;
        const char* noun;
        WorkspaceSourceMutationAuthorizationKind kind;
        const char* prompt;
        const char* message;
    };
    using Kind = WorkspaceSourceMutationAuthorizationKind;
    // The rows vary one thing at a time. The number of places left is named above 1 and left out
    // at 1. For a folder the text asks for the parent directory instead of the containing one, and
    // a personal-directory request has a wording of its own that does not use the noun.
    const std::vector<Case> cases{
        {3, "文件", Kind::exactDirectory, "授权所在文件夹并继续",
         "原地重命名文件需要其所在文件夹权限。请选择“照片”文件夹（还需授权 3 个位置）。"},
        {1, "文件", Kind::exactDirectory, "授权所在文件夹并继续", "原地重命名文件需要其所在文件夹权限。请选择“照片”文件夹。"},
        {2, "文件夹", Kind::exactDirectory, "授权上级目录并继续",
         "原地重命名文件夹需要其上级目录权限。请选择“照片”文件夹（还需授权 2 个位置）。"},
        {1, "文件", Kind::personalDirectory, "授权个人文件夹并继续",
         "请选择“照片”个人文件夹。授权会安全保存在本机，可在设置的“已授权文件夹”中移除。"},
    };
    std::uint8_t id = 10;
    for (const auto& c : cases) {
        // The id goes up first, so the four requests carry 11 to 14. Each must differ from the one
        // before to count as new, and the final size check confirms one panel for each.
        viewModel->setSourceMutationAuthorizationRequest(request(++id, "/srv/照片", c.remaining, c.kind, c.noun));
        settle();
        ASSERT_FALSE(chooser.panels.empty());
        EXPECT_EQ(chooser.panels.back().choice, (WorkspaceFolderGrantChoice{c.prompt, c.message, "/srv/照片"}));
    }
    EXPECT_EQ(chooser.panels.size(), cases.size());
}

TEST_F(AccessPanels, AChosenFolderIsAppliedAndACancelCancels) {
    listRows(1);
    // The start itself makes the request here, which is why the panel points at the scratch
    // folder, the place of the one listed file.
    viewModel->startPrimaryAction();
    settle();
    ASSERT_EQ(chooser.panels.size(), 1U);
    EXPECT_EQ(chooser.panels[0].choice.directoryPath, harness.scratch.path());
    // The chosen folder reaches the view model, which finds it does not hold the items.
    chooser.panels[0].chosen("/srv/elsewhere");
    settle();
    EXPECT_FALSE(viewModel->sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(viewModel->operationStatus().message, "所选目录不包含待处理项目，请选择项目所在目录或其上级目录");

    viewModel->setSourceMutationAuthorizationRequest(
        request(7, harness.scratch.path(), 1, WorkspaceSourceMutationAuthorizationKind::exactDirectory));
    settle();
    ASSERT_EQ(chooser.panels.size(), 2U);
    chooser.panels[1].cancelled();
    settle();
    EXPECT_FALSE(viewModel->sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(viewModel->operationStatus().message, "未授权文件所在文件夹，无法执行重命名");
}

TEST_F(AccessPanels, ANewRequestReplacesTheOpenPanelAndTheStaleAnswerIsDropped) {
    using Kind = WorkspaceSourceMutationAuthorizationKind;
    viewModel->setSourceMutationAuthorizationRequest(request(1, "/srv/a", 2, Kind::exactDirectory));
    settle();
    viewModel->setSourceMutationAuthorizationRequest(request(2, "/srv/b", 1, Kind::exactDirectory));
    settle();
    ASSERT_EQ(chooser.panels.size(), 2U);
    EXPECT_EQ(chooser.closed, 1);
    // The first panel's late answers concern a request that is gone.
    chooser.panels[0].cancelled();
    chooser.panels[0].chosen("/srv/a");
    settle();
    ASSERT_TRUE(viewModel->sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(viewModel->sourceMutationAuthorizationRequest()->id, idOf(2));
    EXPECT_TRUE(harness.actions->authorizedDirectories.empty());
    chooser.panels[1].cancelled();
    settle();
    EXPECT_FALSE(viewModel->sourceMutationAuthorizationRequest().has_value());
}

TEST_F(AccessPanels, TheScopeAlertOffersThreeAnswersInOrder) {
    using Kind = WorkspaceSourceMutationAuthorizationKind;
    viewModel->setSourceMutationAuthorizationRequest(request(1, "/home/someone", 3, Kind::chooseAuthorizationScope));
    settle();
    QMessageBox* alert = root->authorizationAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), qs("需要访问多个文件夹"));
    EXPECT_EQ(alert->informativeText(),
              qs("这些文件位于多个位置。你可以分别授权所在文件夹，或授权个人文件夹一次并记住授权。个人文件夹授权仅用于处理你主动添加的项目。"));
    QStringList titles;
    for (auto* button : alert->buttons()) titles << button->text();
    EXPECT_EQ(titles, (QStringList{qs("分别授权所在文件夹"), qs("授权个人文件夹"), qs("取消")}));
    // The second answer turns into a personal-folder request, which opens its own panel.
    alert->buttons()[1]->click();
    settle();
    ASSERT_EQ(chooser.panels.size(), 1U);
    EXPECT_EQ(chooser.panels[0].choice.prompt, "授权个人文件夹并继续");

    viewModel->setSourceMutationAuthorizationRequest(request(3, "/home/someone", 3, Kind::chooseAuthorizationScope));
    settle();
    // The alert is fetched again, as the earlier pointer belongs to a message box that has been
    // answered. Escape has to count as cancel and clear the request.
    alert = root->authorizationAlert();
    ASSERT_NE(alert, nullptr);
    QTest::keyClick(alert, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(viewModel->sourceMutationAuthorizationRequest().has_value());
}

// ---- The undo of a long batch ----

// A long batch's rows for its undo are on disk, and the undo reads them back on a worker before
// anything is sent. Pressed through the list's undo button and its confirmation: while the read
// is held, the progress card over the list says the undo runs; then the undo is sent, or a notice
// over the list says why nothing was undone and what to do, and the card goes.
struct LongUndoCase {
    const char* name;
    // Sets up the store's failure before the undo is pressed. A null function leaves the reads
    // working.
    std::function<void(TestSupport::InMemoryColdByteStore&)> readsFail;
    const char* notice; // nullptr: the undo is sent
    // Whether the undo button can be used once the notice is up. It is compared only in cases with
    // a notice, as the case in which the undo is sent returns earlier.
    bool offeredAgain;
};

// googletest finds this by the type of its argument and prints the case by its name, instead of a
// dump of the struct's bytes. It must stay in the namespace of the struct to be found.
void PrintTo(const LongUndoCase& c, std::ostream* out) { *out << c.name; }

// The window over a list whose last rename batch keeps its undo rows in the cold store, with an
// undo action that records what is sent.
class LongBatchUndoWindow : public MainWorkspaceViewTest {
protected:
    void SetUp() override {
        MainWorkspaceViewTest::SetUp();
        auto environment = harness.environment();
        environment.coldStore = store;
        auto actions = harness.recordingActions();
        // The action captures its own copy of the shared pointer, so the view model can write to
        // the vector for as long as it lives, and the test reads the same vector through the
        // member.
        actions.undo = [sent = sent](const BatchRenameCore::UUID& requestID) { sent->push_back(requestID); };
        show(std::make_unique<MainWorkspaceViewModel>(BatchRenameCore::RulePipelineProcessor(), std::move(actions),
                                                      BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr,
                                                      std::nullopt, environment));
        viewModel->setIsHomeVisible(false);
        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        listRows(30);
        // Comes after listRows, because the undo rows are a snapshot of the list at this moment.
        // Before it the snapshot would be empty.
        MainWorkspaceViewModelUndoTestAccess::rememberRenameOnDisk(*viewModel, batch, *store);
        settle();
    }
    // Several widgets may bear the same name, one for each list for example. Unlike named(), this
    // gives back the first that is shown within the window, and null if they are all hidden.
    QWidget* shown(const char* name) const {
        for (auto* widget : window->findChildren<QWidget*>(qs(name))) {
            if (widget->isVisibleTo(window.get())) return widget;
        }
        return nullptr;
    }
    // Clicks the list's undo button and the confirmation's 确定; the undo button.
    QWidget* pressUndo() {
        auto* undo = shown("file-collection-undo");
        if (!undo || !undo->isEnabled()) {
            // The fatal assertions of googletest need a function that returns void, so the failure
            // is recorded here by hand and the null result makes the calling test stop.
            ADD_FAILURE() << "undo is not offered";
            return nullptr;
        }
        QTest::mouseClick(undo, Qt::LeftButton);
        settle();
        WorkspaceConfirmationDialog* confirmation = nullptr;
        // The confirmation is a window of its own, so it is looked for among the application's
        // top-level widgets and not below the test window.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<WorkspaceConfirmationDialog*>(top); dialog && dialog->isVisible()) confirmation = dialog;
        }
        if (!confirmation) {
            ADD_FAILURE() << "no confirmation";
            return nullptr;
        }
        QTest::mouseClick(confirmation->confirmButton(), Qt::LeftButton);
        // The sheet runs its action on a later turn and is released after it.
        QPointer<WorkspaceConfirmationDialog> sheet(confirmation);
        // The guarded pointer turns null when the dialog is destroyed. Since the dialog goes after
        // its action has run, a test that gets the button back knows that the undo was really
        // started.
        if (!settleUntil([&] { return sheet.isNull(); })) ADD_FAILURE() << "the sheet's action did not run";
        return undo;
    }
    // The notice over the list, once it shows.
    WorkspaceRenameSuccessToast* notice() {
        if (!settleUntil([&] { return shown("workspace-rename-success-toast") != nullptr; })) return nullptr;
        return qobject_cast<WorkspaceRenameSuccessToast*>(shown("workspace-rename-success-toast"));
    }

    const BatchRenameCore::UUID batch = idOf(7);
    std::shared_ptr<TestSupport::InMemoryColdByteStore> store = std::make_shared<TestSupport::InMemoryColdByteStore>();
    std::shared_ptr<std::vector<BatchRenameCore::UUID>> sent = std::make_shared<std::vector<BatchRenameCore::UUID>>();
};

class LongBatchUndo : public LongBatchUndoWindow, public ::testing::WithParamInterface<LongUndoCase> {};

TEST_P(LongBatchUndo, TheWindowSaysTheUndoRunsWhileItsRowsAreReadBackAndWhyNothingWasUndone) {
    const LongUndoCase& c = GetParam();
    // Set before the button is pressed, so the worker's read hangs and the state in between stays
    // on screen until the test lets go. Otherwise the read could be over before the card is looked
    // at.
    store->holdReads = true;
    if (c.readsFail) c.readsFail(*store);
    QWidget* undo = pressUndo();
    ASSERT_NE(undo, nullptr);

    auto* card = qobject_cast<WorkspaceCircularProgressOverlay*>(shown("workspace-circular-progress"));
    ASSERT_NE(card, nullptr) << "nothing on screen while the rows are read back";
    EXPECT_EQ(card->layout().caption, "正在撤回…");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(sent->empty());

    store->holdReads = false;
    // Sent (the undo then holds the workbench until its answer), or refused.
    ASSERT_TRUE(settleUntil([&] { return !sent->empty() || !viewModel->undoHistory().isUndoUnderWay(); }));
    if (!c.notice) {
        // The whole vector is compared, so a second send would fail as well as a wrong id. No
        // answer has come from the runtime at this point, which is why the card must still be
        // there.
        EXPECT_EQ(*sent, std::vector<BatchRenameCore::UUID>{batch});
        card = qobject_cast<WorkspaceCircularProgressOverlay*>(shown("workspace-circular-progress"));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->layout().caption, "正在撤回…");
        return;
    }
    EXPECT_TRUE(sent->empty());
    auto* shownNotice = notice();
    ASSERT_NE(shownNotice, nullptr) << "the user is told nothing";
    EXPECT_EQ(shownNotice->toast(), WorkspaceSuccessToast("🚫", c.notice));
    EXPECT_TRUE(settleUntil([&] { return shown("workspace-circular-progress") == nullptr; }));
    root->grab().save(screenshotPath(QStringLiteral("long-undo-%1.png").arg(QString::fromLatin1(c.name))));
    EXPECT_EQ(undo->isVisible() && undo->isEnabled(), c.offeredAgain);
}

// Reads that fail for good take the offer of undo away, while a lack of memory is passing and
// leaves it in place. The names become part of the test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ReadBack, LongBatchUndo,
    ::testing::Values(
        LongUndoCase{"ReadBack", nullptr, nullptr, false},
        LongUndoCase{"Unreadable", [](TestSupport::InMemoryColdByteStore& store) { store.failReads = true; },
                     "撤回记录无法读取，这一批及更早的批次无法再撤回，文件未改动；如需改回原名，请重新命名",
                     false},
        LongUndoCase{"OutOfMemory", [](TestSupport::InMemoryColdByteStore& store) { store.readsRunOutOfMemory = true; },
                     "内存不足，撤回记录暂时无法读回，文件未改动；请关闭其他程序后再点撤回", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The runtime's answer to an undo that was sent: an undo that stopped before every item was put
// back says so over the list, in words that tell what to do next, and undo stays offered for what
// is left; a complete undo shows in the rows and the undo button alone.
struct UndoAnswerCase {
    // state describes the answer as a whole, and firstItem the outcome of the first row alone. The
    // two have to fit together, as the counts are worked out from the rows and not stored in the
    // case.
    const char* name;
    BatchRenameCore::ResultEnvelopeStateV1 state;
    BatchRenameCore::ResultItemStateV1 firstItem;
    std::optional<std::string> recoveryAction;
    const char* notice; // nullptr: no notice
    bool offeredAgain;
};

void PrintTo(const UndoAnswerCase& c, std::ostream* out) { *out << c.name; }

class UndoAnswer : public LongBatchUndoWindow, public ::testing::WithParamInterface<UndoAnswerCase> {};

TEST_P(UndoAnswer, AnUndoThatStopsShortSaysSoOverTheListWithWhatToDo) {
    using BatchRenameCore::ResultItemStateV1;
    const UndoAnswerCase& c = GetParam();
    QWidget* undo = pressUndo();
    ASSERT_NE(undo, nullptr);
    // The reads are not held in this test. Once the undo was sent, it waits for an answer, which
    // the test then makes up and hands in itself.
    ASSERT_TRUE(settleUntil([&] { return !sent->empty(); }));

    // r0 as the case says, the other rows put back.
    std::vector<BatchRenameCore::ResultItemV1> items;
    std::int64_t failed = 0, notStarted = 0;
    for (const auto& row : viewModel->rows()) {
        // The list of results is empty just for the first row, so that row takes the state of the
        // case and the other 29 are committed.
        const auto state = items.empty() ? c.firstItem : ResultItemStateV1::committed;
        failed += state == ResultItemStateV1::failed ? 1 : 0;
        notStarted += state == ResultItemStateV1::notStarted ? 1 : 0;
        items.emplace_back(row.id(), BatchRenameCore::StableOutcomeIDV1::out037, state, std::nullopt,
                           state == ResultItemStateV1::failed ? std::optional<std::string>("identity-changed") : std::nullopt,
                           false, state != ResultItemStateV1::committed, state == ResultItemStateV1::committed);
    }
    // Taken before the envelope is built, since the items are moved into it in the same argument
    // list as the counts. With 30 rows, Partial gives 29 committed and 1 failed, Failed gives 29
    // committed and 1 not started, and Complete gives 30 committed.
    const auto total = static_cast<std::int64_t>(items.size());
    viewModel->undoHistory().markUndoResult(BatchRenameCore::ResultEnvelopeV1(
        batch, BatchRenameCore::DigestV1(std::string(64, 'e')), c.state,
        BatchRenameCore::ResultCountsV1(total, total - failed - notStarted, failed, 0, notStarted), std::move(items),
        c.recoveryAction, std::nullopt));
    // The answer must take the progress card away in all three cases, and the notice is looked for
    // after that.
    ASSERT_TRUE(settleUntil([&] { return shown("workspace-circular-progress") == nullptr; }));

    if (!c.notice) {
        // Absence cannot be waited for, so the queued work is run once more to give an unwanted
        // notice the chance to show before it is ruled out.
        settle();
        EXPECT_EQ(shown("workspace-rename-success-toast"), nullptr);
    } else {
        auto* shownNotice = notice();
        ASSERT_NE(shownNotice, nullptr) << "the user is told nothing";
        EXPECT_EQ(shownNotice->toast(), WorkspaceSuccessToast("🚫", c.notice));
        root->grab().save(screenshotPath(QStringLiteral("undo-answer-%1.png").arg(QString::fromLatin1(c.name))));
    }
    EXPECT_EQ(undo->isVisible() && undo->isEnabled(), c.offeredAgain);
}

// An undo that stopped short stays on offer for what is left, with a text that depends on how it
// ended; a complete one gives no notice and takes the button's offer away.
INSTANTIATE_TEST_SUITE_P(
    Runtime, UndoAnswer,
    ::testing::Values(
        UndoAnswerCase{"Partial", BatchRenameCore::ResultEnvelopeStateV1::partial,
                       BatchRenameCore::ResultItemStateV1::failed, "undo-guard-failed",
                       "部分项目未能撤回，已安全停止：失败的项目保持现在的名称，处理后可再次撤回", true},
        UndoAnswerCase{"Failed", BatchRenameCore::ResultEnvelopeStateV1::failed,
                       BatchRenameCore::ResultItemStateV1::notStarted, std::nullopt,
                       "撤回未完成，已安全停止：未撤回的项目保持现在的名称，可再点撤回", true},
        UndoAnswerCase{"Complete", BatchRenameCore::ResultEnvelopeStateV1::succeeded,
                       BatchRenameCore::ResultItemStateV1::committed, std::nullopt, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Testing
} // namespace LQBatchRename
