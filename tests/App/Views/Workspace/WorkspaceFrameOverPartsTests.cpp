#include "WorkspaceFacesTestSupport.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceFakePartHost.h"

#include "App/Views/Workspace/FileCollectionView.h"
#include "App/Views/Workspace/WorkspaceCollectionToolbar.h"
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceEnterToRenameMonitor.h"
#include "App/Views/Workspace/WorkspaceExternalFileDrop.h"
#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Views/Workspace/WorkspaceNavigationView.h"
#include "App/Views/Workspace/WorkspaceProcessingControls.h"
#include "App/Views/Workspace/WorkspaceTaskListEmptyState.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspacePrimaryButton.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <string>
#include <vector>

// The workbench's frame (sidebar, home screen, toolbar, processing bar, Enter key, drops) over a
// stand-in workbench and real parts, without the view model: each view reads the workbench's state
// and the parts it shows, hears only the properties it shows, and sends its commands to the side
// of the workbench that takes them.

namespace LQBatchRename::Testing {
namespace {

// The expected texts are UTF-8 literals with Chinese characters, which a Latin-1 conversion would
// garble.
QString frameQs(const char* text) { return QString::fromUtf8(text); }

// Ids start at r0 on every call, so two lists from here share ids. The paths are just text; no
// files are created for them.
std::vector<WorkspaceFileRow> rowsOf(int count) {
    std::vector<WorkspaceFileRow> rows;
    for (int index = 0; index < count; ++index) {
        rows.emplace_back("r" + std::to_string(index), WorkspaceFileImportMetadata{"/tmp/item" + std::to_string(index)});
    }
    return rows;
}

class WorkbenchFrameOverParts : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs the application object before the first QWidget, which is why the window is
        // made here and not in a member initializer.
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
    }
    // Call this after building the view under test: Qt shows existing children along with their
    // parent, but a child added to a visible window stays hidden until shown itself.
    void show() {
        window->show();
        QCoreApplication::processEvents();
    }
    // Tells the frame that `property` changed after the test changed the stand-in's field.
    void announce(WorkspacePublishedProperty property) {
        host.announce(property);
        QCoreApplication::processEvents();
    }

    MainWorkspaceViewModelHarness harness;
    WorkspaceFakePartHost host{harness};
    // Declared last so that it is destroyed first, taking its child views with it while the host
    // they refer to still exists.
    std::unique_ptr<QWidget> window;
};

// MARK: - Sidebar and home screen

TEST_F(WorkbenchFrameOverParts, TheSidebarAsksForAFeatureAndShowsWhatTheWorkbenchHolds) {
    host.feature = WorkspaceFeature::fileRename;
    // The host is passed twice, once as the state to read and once as the receiver of commands.
    // The window owns the sidebar as its Qt parent, so nothing deletes it here.
    auto* sidebar = new WorkspaceNavigationView(host, host, DesignTheme::resolve(DesignColorScheme::light, false),
                                                frameQs("批量助手"), window.get());
    show();
    ASSERT_TRUE(sidebar->row(WorkspaceFeature::fileRename)->isSelected());

    QTest::mouseClick(sidebar->row(WorkspaceFeature::folderRename), Qt::LeftButton);
    // The test announces nothing after the click; the click alone has to move the selection.
    EXPECT_EQ(host.featureSwitches, (std::vector{WorkspaceFeature::folderRename}));
    EXPECT_TRUE(sidebar->row(WorkspaceFeature::folderRename)->isSelected());
    EXPECT_FALSE(sidebar->row(WorkspaceFeature::fileRename)->isSelected());

    // A switch the workbench refuses while busy leaves the row of the feature it kept selected.
    host.busy = true;
    QTest::mouseClick(sidebar->row(WorkspaceFeature::fileAttributes), Qt::LeftButton);
    // The refused request is still recorded, so the sidebar has to pass the click on and leave the
    // refusal to the workbench.
    EXPECT_EQ(host.featureSwitches.back(), WorkspaceFeature::fileAttributes);
    EXPECT_TRUE(sidebar->row(WorkspaceFeature::folderRename)->isSelected());
    EXPECT_FALSE(sidebar->row(WorkspaceFeature::fileAttributes)->isSelected());
    host.busy = false;

    // A feature changed elsewhere shows once announced as such, not on another property's change.
    host.feature = WorkspaceFeature::createFolders;
    announce(WorkspacePublishedProperty::rows);
    EXPECT_TRUE(sidebar->row(WorkspaceFeature::folderRename)->isSelected());
    announce(WorkspacePublishedProperty::selectedFeature);
    EXPECT_TRUE(sidebar->row(WorkspaceFeature::createFolders)->isSelected());
}

TEST_F(WorkbenchFrameOverParts, AHomeTileOpensItsFeatureThroughTheWorkbench) {
    host.homeVisible = true;
    auto* home = new WorkspaceHomeView(host, DesignTheme::resolve(DesignColorScheme::light, false),
                                       WorkspaceHomeView::kDefaultTileSize, WorkspaceHomeView::kDefaultGridSpacing,
                                       window.get());
    window->resize(1100, 700);
    // No layout in the window places the home view, so it is sized by hand.
    home->resize(window->size());
    show();
    WorkspaceHomeFeatureButton* tile = home->tile(WorkspaceFeature::fileExtraction);
    ASSERT_NE(tile, nullptr);
    // Aims at the centre of the card, since QTest would otherwise click the centre of the whole
    // tile widget.
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->cardRect().center());
    EXPECT_EQ(host.homeFeaturesOpened, (std::vector{WorkspaceFeature::fileExtraction}));
    EXPECT_FALSE(host.homeVisible);
}

// MARK: - Toolbar

TEST_F(WorkbenchFrameOverParts, TheToolbarFollowsTheWorkbenchAndClearsThroughTheListPart) {
    WorkspaceListPart list(host);
    WorkspaceImportPart imports(host);
    HeldItemChooser chooser;
    host.feature = WorkspaceFeature::fileRename;
    auto* toolbar = new WorkspaceCollectionToolbar(host, host, imports, list, chooser, window.get());
    show();
    // Looked up afresh on each use, because the button comes and goes with the list and the
    // feature; a null result is one of the expected answers.
    const auto clearButton = [&] { return toolbar->findChild<QAbstractButton*>(frameQs("toolbar-clear-list")); };
    EXPECT_EQ(clearButton(), nullptr);
    EXPECT_FALSE(toolbar->startButton()->isEnabled());

    // Rows listed behind the toolbar's back show once the workbench announces them.
    host.rowList = rowsOf(3);
    // The rows are already in the host, but this announces a different property, so the button
    // must not appear yet.
    announce(WorkspacePublishedProperty::processingMode);
    EXPECT_EQ(clearButton(), nullptr);
    announce(WorkspacePublishedProperty::rows);
    ASSERT_NE(clearButton(), nullptr);
    ASSERT_TRUE(toolbar->startButton()->isEnabled());

    QTest::mouseClick(toolbar->startButton(), Qt::LeftButton);
    EXPECT_EQ(host.primaryActionStarts, 1);

    QTest::mouseClick(clearButton(), Qt::LeftButton);
    ASSERT_NE(toolbar->clearConfirmation(), nullptr);
    QTest::keyClick(toolbar->clearConfirmation(), Qt::Key_Return);
    // Runs the event loop until the list is empty, so the clearing need not have finished when the
    // key press returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.rowList.empty(); }));
    EXPECT_EQ(host.planBindingsCleared, 1);
    EXPECT_EQ(host.status.message, "添加文件或文件夹以开始");

    // Busy: every button is disabled; the creation features have no add or clear buttons at all.
    host.rowList = rowsOf(2);
    host.busy = true;
    announce(WorkspacePublishedProperty::isBusy);
    EXPECT_FALSE(toolbar->startButton()->isEnabled());
    EXPECT_FALSE(clearButton()->isEnabled());
    host.busy = false;
    // Two rows are still listed here, so a missing clear button comes from the feature and not
    // from an empty list.
    host.feature = WorkspaceFeature::createFolders;
    announce(WorkspacePublishedProperty::selectedFeature);
    EXPECT_EQ(clearButton(), nullptr);
    EXPECT_EQ(toolbar->startButton()->text(), frameQs("开始生成"));
}

// MARK: - Processing bar

TEST_F(WorkbenchFrameOverParts, TheProcessingBarChangesTheSettingsAndDropsALateFolderWhileBusy) {
    HeldItemChooser chooser;
    RecordingFileManager opener;
    host.feature = WorkspaceFeature::fileRename;
    auto* bar = new WorkspaceProcessingControls(host, host, chooser, opener, window.get());
    show();
    // isVisibleTo asks whether the bar would show along with the window, so the answer depends on
    // the bar's own state and not on the window's.
    EXPECT_FALSE(bar->isVisibleTo(window.get()));
    host.rowList = rowsOf(1);
    announce(WorkspacePublishedProperty::rows);
    ASSERT_TRUE(bar->isVisibleTo(window.get()));
    EXPECT_FALSE(bar->destinationGroup()->isVisibleTo(window.get()));

    // Finds the menu entry by the mode number stored as its data, which keeps the test independent
    // of labels and their order.
    const auto modeAction = [&](FileProcessingModeV1 mode) -> QAction* {
        for (auto* action : bar->modeMenu()->actions()) {
            if (action->data().toInt() == static_cast<int>(mode)) return action;
        }
        return nullptr;
    };
    modeAction(FileProcessingModeV1::moveToFolder)->trigger();
    EXPECT_EQ(host.mode, FileProcessingModeV1::moveToFolder);
    EXPECT_TRUE(bar->destinationGroup()->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->pathButton()->isPlaceholder());

    // The chooser holds the question open until answer() is called, so the test can change the
    // workbench in between.
    bar->chooseProcessingDestination();
    chooser.answer({"/tmp/目标"});
    EXPECT_EQ(host.destinationsApplied, (std::vector<std::string>{"/tmp/目标"}));
    EXPECT_FALSE(bar->pathButton()->isPlaceholder());

    // A folder chosen while a batch started is dropped, and the bar is disabled.
    bar->chooseProcessingDestination();
    host.busy = true;
    announce(WorkspacePublishedProperty::isBusy);
    chooser.answer({"/tmp/晚到"});
    // The count stays at 1: just the first folder was applied.
    EXPECT_EQ(host.destinationsApplied.size(), 1U);
    EXPECT_FALSE(bar->modeButton()->isEnabled());
    // Triggers the entry directly, past the disabled button, so keeping the mode cannot rest on
    // the button alone.
    modeAction(FileProcessingModeV1::copyToFolder)->trigger();
    EXPECT_EQ(host.mode, FileProcessingModeV1::moveToFolder);
}

// MARK: - Enter key

TEST_F(WorkbenchFrameOverParts, EnterStartsOnlyAListedRenameOnAnIdleWorkbench) {
    show();
    window->activateWindow();
    WorkspaceEnterToRenameMonitor monitor(*window, host, host, /*isEnabled=*/true);
    // Handed straight to the monitor below instead of being posted to the window, so the result
    // does not depend on keyboard focus.
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        bool homeVisible;
        bool busy;
        int rows;
        bool starts;
    };
    // Each case that must not start differs from the first one in a single field, so a failure
    // points at the condition that was missed.
    const std::vector<Case> cases{
        {"listed file rename", WorkspaceFeature::fileRename, false, false, 2, true},
        {"listed folder rename", WorkspaceFeature::folderRename, false, false, 2, true},
        {"home screen up", WorkspaceFeature::fileRename, true, false, 2, false},
        {"busy", WorkspaceFeature::fileRename, false, true, 2, false},
        {"empty list", WorkspaceFeature::fileRename, false, false, 0, false},
        {"attributes", WorkspaceFeature::fileAttributes, false, false, 2, false},
    };
    // The fields change without any announcement, so the monitor has to read the workbench at the
    // moment of the key press.
    for (const auto& c : cases) {
        host.feature = c.feature;
        host.homeVisible = c.homeVisible;
        host.busy = c.busy;
        host.rowList = rowsOf(c.rows);
        // The host's counter runs on across the cases, so each one compares against its own
        // starting value.
        const int before = host.primaryActionStarts;
        EXPECT_EQ(monitor.handle(*window, enter), c.starts) << c.name;
        EXPECT_EQ(host.primaryActionStarts - before, c.starts ? 1 : 0) << c.name;
    }
}

// MARK: - Drops

TEST_F(WorkbenchFrameOverParts, ADropLightsTheHighlightOnceAndABusyDropIsRefusedByTheImportPart) {
    WorkspaceImportPart imports(host);
    const WorkspaceDropSite site{host, host, imports};
    int highlightChanges = 0;
    auto token = host.observe({WorkspacePublishedProperty::isDropTargeted}, [&](const WorkspacePropertyChange& change) {
        // A change is reported in phases; counting one of them makes each change count once.
        if (change.phase == WorkspaceChangePhase::didChange) ++highlightChanges;
    });
    WorkspaceExternalFileDrop::setTargeted(site, true);
    // Setting the same value again must announce nothing, hence one change below and not two.
    WorkspaceExternalFileDrop::setTargeted(site, true);
    EXPECT_TRUE(WorkspaceExternalFileDrop::isTargeted(host));
    EXPECT_EQ(highlightChanges, 1);

    host.busy = true;
    EXPECT_FALSE(WorkspaceExternalFileDrop::receive({{"file:///tmp/a.txt"}, false}, site));
    // The highlight was still lit from the calls above, so refusing the drop must also put it out.
    EXPECT_FALSE(host.dropTargeted);
    EXPECT_EQ(host.status.message, "当前正在处理，请等处理结束后再拖入");
    EXPECT_EQ(imports.importFilterCount(), 0);
    // Cleared so that the next refusal comes from the feature alone.
    host.busy = false;

    // Folder creation takes no drop and never lights the highlight.
    host.feature = WorkspaceFeature::createFolders;
    WorkspaceExternalFileDrop::setTargeted(site, true);
    EXPECT_FALSE(host.dropTargeted);
    EXPECT_FALSE(WorkspaceExternalFileDrop::receive({{"file:///tmp/a.txt"}, false}, site));
    EXPECT_EQ(imports.importFilterCount(), 0);
}

// MARK: - The task-list area

// The whole area over the stand-in and a real part of each kind: the faces follow the workbench's
// rows, each overlay follows the part that shows it, and a row drag released outside the list
// tells the user through the list part.
TEST_F(WorkbenchFrameOverParts, TheTaskListAreaShowsEachPartThroughItsOwnFace) {
    WorkspaceFakeParts parts(host);
    HeldItemChooser chooser;
    RecordingFileManager opener;
    host.feature = WorkspaceFeature::fileRename;
    auto* area = new FileCollectionView({host, host, host, parts.imports, parts.list, parts.preview, parts.notices,
                                         parts.undo, parts.creation, parts.extraction},
                                        *harness.main, chooser, opener, window.get());
    // Without transitions an overlay need not finish an animation first, so one pass of the event
    // loop is enough before each check.
    area->setOverlayTransitionsEnabled(false);
    area->resize(window->size());
    show();
    // A null widget counts as not shown, so a toast that has not been created fails the check
    // instead of crashing it.
    const auto shown = [&](const QWidget* widget) { return widget && widget->isVisibleTo(window.get()); };
    EXPECT_TRUE(shown(area->emptyState()));
    EXPECT_FALSE(shown(area->processingControls()));

    host.rowList = rowsOf(3);
    announce(WorkspacePublishedProperty::rows);
    EXPECT_FALSE(shown(area->emptyState()));
    EXPECT_TRUE(shown(area->taskListView()));
    EXPECT_TRUE(shown(area->processingControls()));

    // The notice goes straight to its part and nothing is announced on the host, so the toast has
    // to follow the part itself. The import notice below works the same way.
    parts.notices.reportFilenameValidationNotice("名称里不能有“/”");
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown(area->filenameValidationToast()));
    EXPECT_EQ(qobject_cast<QLabel*>(area->filenameValidationToast())->text(), frameQs("名称里不能有“/”"));
    parts.imports.reportFilteredImport(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(area->importFilterToast()));

    // Emits the list's signal by hand in place of a real drag, which would run its own event loop.
    Q_EMIT area->taskListView()->rowDragEndedWithoutDrop();
    EXPECT_EQ(host.status.message, "已取消调整顺序");
    host.busy = true;
    // The earlier message is wiped first; otherwise the text left from the idle case would hide
    // whether the busy case wrote anything.
    host.status.message.clear();
    Q_EMIT area->taskListView()->rowDragEndedWithoutDrop();
    EXPECT_EQ(host.status.message, "");
}

} // namespace
} // namespace LQBatchRename::Testing
