/*
 * Exercises the file collection area inside a real window: which pieces are visible, how dropped
 * files are taken or refused, how rows are measured, and how toasts, progress and result dialogs
 * come and go. A test usually changes the view model or sends the area an event, calls settle() so
 * that queued main-thread work and then Qt's events run, and reads the area's widgets or the view
 * model back. Overlay transitions are off by default, so an overlay is fully there or gone after
 * settling; the fade tests switch them on. The parameterised fade test holds the animation and
 * moves it by hand, recording what is painted at each step.
 */
#include "WorkspaceFacesTestSupport.h"

#include "App/Views/Workspace/FileCollectionView.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceCollectionToolbar.h"
#include "App/Views/Workspace/WorkspaceFileTable.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceListDragTypes.h"
#include "App/Views/Workspace/WorkspaceOverlayTransition.h"
#include "App/Views/Workspace/WorkspaceProcessingControls.h"
#include "App/Views/Workspace/WorkspaceTaskListEmptyState.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceCircularProgressOverlay.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceRenameSuccessToast.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceResultDialogs.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

// Puts one FileCollectionView in a margin-free column, so the area fills the window and its centre
// is a usable drop point. Tests share nothing with each other: a new fixture, and with it a new
// area and opener, is made for each one.
class FileCollectionArea : public WorkspaceFacesTest {
protected:
    // The base setup has to come first, because the window, the view model and the harness are all
    // used right after it. The final settle() lets the layout give the area its real size before a
    // test reads geometry or drops anything on it.
    void SetUp() override {
        WorkspaceFacesTest::SetUp();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        area = new FileCollectionView(fileCollectionWorkbench(*viewModel), *harness.main, chooser, opener, window.get());
        // With transitions on, a toast would still be visible after its state was cleared, and
        // checks made right after settle() would fail. Tests about fading turn them back on
        // themselves.
        area->setOverlayTransitionsEnabled(false);
        column->addWidget(area);
        window->show();
        settle();
    }
    // Main-thread work runs before Qt's events, so widget updates it requests are laid out and
    // painted in the same call. Work queued by those events waits for the next call, which is why
    // longer processes loop over settle().
    void settle() {
        harness.main->runAll();
        QCoreApplication::processEvents();
    }
    // isVisibleTo() looks at the hidden state of the widget and its ancestors up to the window, so
    // a piece inside a hidden container counts as not shown. A null widget also counts as not
    // shown, which lets callers pass an accessor's result directly.
    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(window.get()); }
    // The shown child of the area named `name`, if any (one leaving may still be fading out).
    template <class Widget = QWidget>
    Widget* shownChild(const char* name) const {
        // Two children can carry the same name while one replaces another, so all matches are
        // searched for a visible one; findChild() could hand back the one that is already hidden.
        for (auto* widget : area->findChildren<Widget*>(QString::fromLatin1(name))) {
            if (shown(widget)) return widget;
        }
        return nullptr;
    }
    // Presses the button named `name` of the result dialog shown; false when there is none.
    bool press(const char* name) {
        auto* dialog = area->resultDialog();
        auto* button = dialog ? dialog->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
        if (!button) return false;
        // The click may close the dialog and release it together with the button, so neither
        // pointer is used from here on.
        button->click();
        settle();
        // processEvents() leaves deleteLater() requests posted when no event loop is running, so
        // they are delivered here explicitly. Otherwise a closed dialog could linger as a child of
        // the area.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }

    // Sends a drag that enters the area's middle and, when `drop`, lands there; true when accepted.
    bool drag(const QList<QUrl>& urls, bool drop, bool withRowType = false) {
        // The drag events keep just a pointer to this data, so it has to outlive both of them;
        // that is why enter and drop are sent from one function.
        QMimeData data;
        data.setUrls(urls);
        if (withRowType) data.setData(QString::fromLatin1(kWorkspaceReorderRowMimeType), "r0");
        const QPoint at = area->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &enter);
        // A refused enter ends the drag, as Qt would not deliver a drop after it. With drop false
        // the area is left hovering, since no leave event is sent, so a caller can look at the
        // highlight.
        if (!enter.isAccepted() || !drop) return enter.isAccepted();
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &dropped);
        // Accepting the event is not enough: a drop that lands but ends with IgnoreAction, having
        // taken nothing, is reported as refused.
        return dropped.isAccepted() && dropped.dropAction() != Qt::IgnoreAction;
    }
    QUrl local(const std::string& name) {
        const std::string path = harness.scratch.path() + "/" + name;
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement and exists on disk before its URL is used. Asking for the same name again
        // rewrites the same file.
        std::ofstream(path) << "x";
        return QUrl::fromLocalFile(QString::fromStdString(path));
    }

    // Passed to the area as its opener. Its opened list lets a test tell which folders the area
    // asked for, and that it asked for none.
    RecordingFileManager opener;
    // Owned by the window through Qt's parent link, so the fixture does not delete it.
    FileCollectionView* area = nullptr;
};

TEST_F(FileCollectionArea, EachPieceShowsOnlyInItsState) {
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        int rows;
        bool meta, list, card, creation, bar;
    };
    // The flags after the row count say whether the meta bar, list, empty-state card, creation
    // state and processing bar are shown. For example, three rename rows give the meta bar, list
    // and bar, while two attribute rows give the meta bar and list without the bar. The toolbar is
    // expected in every case, so it has no flag.
    const Case cases[] = {
        {"empty rename", WorkspaceFeature::fileRename, 0, false, false, true, false, false},
        {"rename with rows", WorkspaceFeature::fileRename, 3, true, true, false, false, true},
        {"folder rename with rows", WorkspaceFeature::folderRename, 2, true, true, false, false, true},
        {"attributes with rows", WorkspaceFeature::fileAttributes, 2, true, true, false, false, false},
        {"extraction with rows", WorkspaceFeature::fileExtraction, 2, true, true, false, false, false},
        {"empty folder creation", WorkspaceFeature::createFolders, 0, false, false, false, true, false},
    };
    EXPECT_EQ(area->objectName(), QStringLiteral("file-collection"));
    for (const auto& c : cases) {
        viewModel->setSelectedFeature(c.feature);
        settle();
        listRows(c.rows);
        settle();
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(shown(area->toolbar()));
        EXPECT_EQ(shown(area->metaBar()), c.meta);
        EXPECT_EQ(shown(area->taskListView()), c.list);
        EXPECT_EQ(shown(area->emptyState()->card()), c.card);
        EXPECT_EQ(shown(area->emptyState()->creationState()), c.creation);
        EXPECT_EQ(shown(area->processingControls()), c.bar);
        // Emptied before the next feature is chosen, so rows of one case cannot make the list or
        // the meta bar visible in the next.
        viewModel->setRows({});
        settle();
    }
}

// One model object serves all the features tried here; switching changes its columns, not the
// model the view holds. Code that caches the column count or swaps the model on a feature change
// would break this.
TEST_F(FileCollectionArea, TheListShowsTheRowsOfEveryFeatureThroughTheFileTable) {
    ASSERT_NE(area->fileTableModel(), nullptr);
    EXPECT_EQ(area->taskListView()->model(), area->fileTableModel());
    for (const WorkspaceFeature feature : {WorkspaceFeature::fileRename, WorkspaceFeature::fileAttributes,
                                           WorkspaceFeature::fileExtraction, WorkspaceFeature::createFiles}) {
        SCOPED_TRACE(static_cast<int>(feature));
        viewModel->setSelectedFeature(feature);
        listRows(3);
        settle();
        // This local hides the fixture's shown() helper for the rest of the loop body, so
        // visibility cannot be checked by that name here.
        const QAbstractItemModel* shown = area->taskListView()->model();
        ASSERT_EQ(shown->rowCount(), 3);
        EXPECT_EQ(shown->columnCount(), static_cast<int>(columns(listKind(feature)).size()));
        // The last of the three rows is compared, so a model that lists too few rows or puts them
        // in another order than the view model fails.
        EXPECT_EQ(shown->index(2, 0).data(WorkspaceTaskListView::rowIDRole).toString().toStdString(),
                  viewModel->rows()[2].id());
        EXPECT_EQ(area->taskListView()->rowHeight(0), area->fileTableModel()->rowHeight(0));
        viewModel->setRows({});
        settle();
    }
}

// A long list arriving in the empty list (its table hidden until then), as an import appends it:
// the rows are measured by a pass over later turns, not in the turn of the change, and every row
// ends with the height it measures, in the model and in the table shown.
TEST_F(FileCollectionArea, ALongListAddedToTheEmptyListIsMeasuredByAPassAndEveryRowEndsRight) {
    ASSERT_FALSE(shown(area->taskListView()));
    // Two full chunks and 100 rows more, so the pass has a partly filled last chunk to finish as
    // well.
    const std::size_t count = 2 * WorkspaceFileTableModel::settleChunkRows + 100;
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        // Every 97th name is long enough to wrap.
        const std::string name = (index % 97 == 0 ? std::string(300, 'w') : std::string("f")) + std::to_string(index);
        rows.push_back(WorkspaceFileRow::planned("r" + std::to_string(index), name, "/scratch/", false));
    }
    // The import's progress is on screen while its rows arrive, and goes when it ends.
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.8, false, std::nullopt));
    settle();
    // The announced change has to match what the edit does: count rows inserted from index 0 into
    // an empty list. The rows are moved in, so the local vector must not be read afterwards; later
    // checks use the view model or the count.
    viewModel->editRows({WorkspaceRowsChange::Kind::inserted, 0, count},
                        [&](std::vector<WorkspaceFileRow>& listed) { listed = std::move(rows); });
    auto* model = area->fileTableModel();
    // Read straight after the edit with no settle() between, which is what shows that the
    // measuring was put off instead of being done in the turn of the change.
    EXPECT_TRUE(model->isSettling());
    viewModel->imports().setImportProgress(std::nullopt);

    // The limit of 2000 turns keeps a pass that never ends from hanging the run; the assertion
    // after the loop then reports it.
    for (int turn = 0; turn < 2000 && model->isSettling(); ++turn) settle();
    ASSERT_FALSE(model->isSettling());
    ASSERT_TRUE(shown(area->taskListView()));
    // A second model over the same view model supplies the expected heights. It must get the same
    // table width and measuring font as the shown one, since both decide where a name wraps, and
    // its heights are read at once with no turns run in between.
    WorkspaceFileTableModel reference({*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()});
    reference.setRowLayout(model->tableWidth(), WorkspaceFileTable::measuringFont(area->taskListView()->font()));
    const std::vector<int> expected = reference.rowHeights();
    ASSERT_NE(expected[97], expected[98]); // the long names wrap
    EXPECT_EQ(model->rowHeights(), expected);
    // The first row, a wrapped row, its short neighbour and the last row, which lies in the partly
    // filled chunk. They show that the heights reached the view as well as the model.
    for (const std::size_t row : {std::size_t{0}, std::size_t{97}, std::size_t{98}, count - 1}) {
        EXPECT_EQ(area->taskListView()->rowHeight(static_cast<int>(row)), expected[row]) << row;
    }

    // The heights the pass kept belong to the rows: a later edit of one row measures that row.
    viewModel->editRows({WorkspaceRowsChange::Kind::updated, 98, 1},
                        [](std::vector<WorkspaceFileRow>& listed) { listed[98].previewName = std::string(300, 'y'); });
    for (int turn = 0; turn < 2000 && model->isSettling(); ++turn) settle();
    WorkspaceFileTableModel edited({*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()});
    edited.setRowLayout(model->tableWidth(), WorkspaceFileTable::measuringFont(area->taskListView()->font()));
    // Guards the comparison below: row 98 was the short "f98", and if 300 letters did not change
    // its height, a model that skipped the new measurement would pass too.
    ASSERT_NE(edited.rowHeight(98), expected[98]);
    EXPECT_EQ(model->rowHeights(), edited.rowHeights());
    EXPECT_EQ(area->taskListView()->rowHeight(98), edited.rowHeight(98));
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    // An event filter sees paints without subclassing the watched widget. Qt drops the filter when
    // the counter is destroyed, so a counter may go out of scope before its widget.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the widget handle the event as usual; true would swallow the paint
        // and change what is being measured.
        return false;
    }
    int paints = 0;
};

// A change of the view model that the list does not show (a running count, a progress step)
// repaints none of the list: the area repaints only what changed.
TEST_F(FileCollectionArea, ChangesTheListDoesNotShowLeaveItUnpainted) {
    listRows(3);
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.0, false, std::nullopt));
    settle();
    // Lets paints still owed from listing the rows and showing the progress happen before the
    // counters exist, as both must stay at exactly 0.
    QTest::qWait(50);
    ASSERT_TRUE(shown(area->taskListView()));
    // The rows are drawn on the viewport, not on the list widget itself, so the viewport has to be
    // watched.
    PaintCounter list(area->taskListView()->viewport());
    PaintCounter toolbar(area->toolbar());
    // The text differs each time, from 256 files up to 5120, so no step can be skipped as
    // unchanged. Settling inside the loop gives each change its own chance to repaint instead of
    // merging all twenty into one.
    for (int i = 1; i <= 20; ++i) {
        WorkspaceOperationStatus status = viewModel->operationStatus();
        status.message = "正在导入…已发现 " + std::to_string(i * 256) + " 个文件";
        viewModel->setOperationStatus(std::move(status));
        settle();
    }
    EXPECT_EQ(list.paints, 0);
    EXPECT_EQ(toolbar.paints, 0);
}

TEST_F(FileCollectionArea, LocalFilesDroppedAreImportedAndForeignOnesFiltered) {
    const QList<QUrl> urls{local("a.txt"), local("b.txt"), QUrl(QStringLiteral("sftp://host/c.txt")), local("d.txt")};
    // An enter without a drop or leave, so the highlight stays lit for the next check. The second
    // call enters again and lands, which must put it out.
    EXPECT_TRUE(drag(urls, false));
    EXPECT_TRUE(viewModel->isDropTargeted());
    EXPECT_TRUE(drag(urls, true));
    EXPECT_FALSE(viewModel->isDropTargeted());
    // The import runs on beyond the drop, so the harness is driven until the view model is idle.
    // Of the four URLs the three local files become rows and the sftp one is counted as filtered,
    // hence the 1 in the toast.
    ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel->isBusy(); }));
    settle();
    EXPECT_EQ(viewModel->rows().size(), 3U);
    auto* toast = qobject_cast<QLabel*>(area->importFilterToast());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast, area->findChild<QWidget*>(QStringLiteral("workspace-import-filter-toast")));
    EXPECT_TRUE(shown(toast));
    EXPECT_EQ(toast->text(), QString::fromUtf8("已为您过滤1个无法识别或已存在的文件"));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The toast's time is taken from the harness clock, so it is moved on three seconds without a
    // real wait.
    harness.main->advance(std::chrono::seconds(3));
    settle();
    EXPECT_FALSE(shown(toast));
}

// The filter count carries on from one refusal to the next: the busy drop adds nothing, the sftp
// URL makes it 1, and the drag with the row type makes it 2. Reordering these steps means changing
// the expected numbers.
TEST_F(FileCollectionArea, RefusedDragsNeverLightTheHighlight) {
    const QList<QUrl> urls{local("a.txt")};
    {
        // A batch that starts while the drag hovers puts the highlight out at the next move.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = area->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &enter);
        EXPECT_TRUE(viewModel->isDropTargeted());
        // Busy is set between enter and move, so the highlight is already lit and it is the move
        // that has to notice the change.
        setBusy(true);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &move);
        EXPECT_FALSE(viewModel->isDropTargeted());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(area, &leave);
    }
    settle();
    // Busy: the drop still lands so that it can say why, but nothing is imported, and its items
    // are not counted as unrecognised.
    EXPECT_FALSE(drag(urls, true));
    EXPECT_FALSE(viewModel->isDropTargeted());
    EXPECT_EQ(viewModel->imports().importFilterCount(), 0);
    EXPECT_EQ(viewModel->operationStatus().message, "当前正在处理，请等处理结束后再拖入");
    ASSERT_TRUE(viewModel->notices().successToast().has_value());
    EXPECT_EQ(viewModel->notices().successToast()->lines().back().message, "当前正在处理，请等处理结束后再拖入");
    setBusy(false);

    EXPECT_FALSE(drag({QUrl(QStringLiteral("sftp://host/x"))}, true));
    EXPECT_FALSE(viewModel->isDropTargeted());
    EXPECT_EQ(viewModel->imports().importFilterCount(), 1);

    // The URL is a local file that could otherwise be imported; the row type alone gets it
    // refused, so dragging a list row onto the area cannot import anything.
    EXPECT_FALSE(drag(urls, true, /*withRowType=*/true));
    EXPECT_FALSE(viewModel->isDropTargeted());
    EXPECT_EQ(viewModel->imports().importFilterCount(), 2);

    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    settle();
    // For folder creation the enter itself is refused, so no drop is ever sent. The empty row list
    // at the end covers all the refusals above.
    EXPECT_FALSE(drag(urls, false));
    EXPECT_FALSE(viewModel->isDropTargeted());
    settle();
    EXPECT_TRUE(viewModel->rows().empty());
}

// A result dialog exists exactly while a presentation is set and the selected feature is one that
// shows it. The factory counter proves that it is made once for a presentation, and that choosing
// the feature alone makes none.
TEST_F(FileCollectionArea, SlotsFollowTheirPresentations) {
    int made = 0;
    area->setResultDialogFactory([&](QWidget* parent) {
        ++made;
        auto* dialog = new QWidget(parent);
        dialog->setObjectName(QStringLiteral("test-result"));
        return dialog;
    });
    const WorkspaceExtractionResultPresentation failure(WorkspaceExtractionResultKind::failure, std::nullopt, 0, 2, 0,
                                                        std::string("x"));
    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    settle();
    EXPECT_EQ(made, 0);
    viewModel->extraction().setExtractionResultPresentation(failure);
    settle();
    ASSERT_NE(area->resultDialog(), nullptr);
    EXPECT_EQ(area->resultDialog()->objectName(), QStringLiteral("test-result"));
    EXPECT_EQ(made, 1);
    viewModel->extraction().setExtractionResultPresentation(std::nullopt);
    settle();
    EXPECT_EQ(area->resultDialog(), nullptr);

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    viewModel->extraction().setExtractionResultPresentation(failure);
    settle();
    EXPECT_EQ(area->resultDialog(), nullptr) << "a rename never shows an extraction result";
    viewModel->extraction().setExtractionResultPresentation(std::nullopt);

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    settle();
    EXPECT_EQ(area->progressOverlay(), nullptr);
    EXPECT_TRUE(drag({local("a.txt")}, true));
    // Checked before any settle(), since that would run the queued import and could finish it. The
    // progress therefore has to be up by the time the drop handler returns.
    ASSERT_NE(area->importProgress(), nullptr);
    EXPECT_EQ(area->importProgress(), area->progressOverlay());
    ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel->isBusy(); }));
    settle();
    EXPECT_EQ(area->progressOverlay(), nullptr);
}

TEST_F(FileCollectionArea, ValidationNoticeShowsTheViewModelsMessage) {
    viewModel->notices().setFilenameValidationNoticeMessage("名称不可包含 /");
    viewModel->notices().setFilenameValidationNoticeVisible(true);
    settle();
    auto* toast = qobject_cast<QLabel*>(area->filenameValidationToast());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->objectName(), QStringLiteral("workspace-filename-validation-toast"));
    EXPECT_TRUE(shown(toast));
    EXPECT_EQ(toast->text(), QString::fromUtf8("名称不可包含 /"));
    EXPECT_EQ(toast->size(), QSize(254, 66));
    EXPECT_EQ(toast->font().pixelSize(), 16);

    // Slightly too wide for one line at 16 px: shrinks; far too wide: stops at 0.78 and wraps.
    const double fullWidth = QFontMetricsF(toast->font()).horizontalAdvance(QStringLiteral("名"));
    // If one character is 16 px wide, 254 × 1.05 / 16 rounds up to 17 characters, or 272 px.
    // Fitting them in 254 px takes a scale of about 0.93, near 14.9 px, hence the range 14 to 15.
    // Sixty characters would need far less than the limit, and 16 × 0.78 is 12.48, for which 13 px
    // is expected.
    const int slightlyWide = static_cast<int>(std::ceil(254 * 1.05 / fullWidth));
    auto repeated = [](int count) {
        std::string text;
        // The character takes several bytes in UTF-8, so it is appended as a string; the fill
        // constructor of std::string repeats single bytes.
        for (int index = 0; index < count; ++index) text += "名";
        return text;
    };
    for (const auto& [count, smallest, largest] : {std::tuple{slightlyWide, 14, 15}, std::tuple{60, 13, 13}}) {
        viewModel->notices().setFilenameValidationNoticeMessage(repeated(count));
        settle();
        EXPECT_GE(toast->font().pixelSize(), smallest) << count;
        EXPECT_LE(toast->font().pixelSize(), largest) << count;
    }
    viewModel->notices().setFilenameValidationNoticeVisible(false);
    settle();
    EXPECT_FALSE(shown(toast));
}

TEST_F(FileCollectionArea, AListAtTheTopKeepsAnOffsetRememberedFurtherDown) {
    struct Case {
        double remembered;
        double kept;
    };
    // The list here sits at the top: it overwrites only a remembered offset that is itself at the top.
    for (const Case c : {Case{0.4, 0}, Case{300, 300}}) {
        viewModel->list().persistListDocumentOffset(c.remembered, WorkspaceFeature::fileRename);
        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        settle();
        // Leaving the feature is when the list hands in its own offset, 0 here. A remembered 0.4
        // counts as the top and becomes 0, while 300 stays, so a list not yet scrolled back does
        // not wipe out the user's place.
        viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
        settle();
        EXPECT_DOUBLE_EQ(viewModel->list().listDocumentOffset(WorkspaceFeature::fileRename), c.kept) << c.remembered;
        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        settle();
    }
}

// Two passes, idle and busy. In both, the drag must end and r1 must stay second; the difference is
// that the cancel message is held back while busy, so it does not overwrite the status of the
// running work.
TEST_F(FileCollectionArea, ReorderReleasedOutsideTheListSaysItWasCancelledUnlessBusy) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        listRows(3);
        settle();
        WorkspaceTaskListView* list = area->taskListView();
        list->beginRowDrag("r1");
        auto status = viewModel->operationStatus();
        // Set after the drag has begun, so whatever the status says at the end comes from the
        // release and not from the start of the drag. In the busy pass this exact text has to
        // survive.
        status.message = "before";
        viewModel->setOperationStatus(status);
        setBusy(busy);
        // The middle of the list, clear of its edge zones, holds no row here: nothing takes the drop.
        list->handleReorderEnded(list->viewport()->mapToGlobal(list->viewport()->rect().center()));
        settle();
        EXPECT_EQ(list->draggedRowID(), std::nullopt);
        EXPECT_EQ(viewModel->operationStatus().message, busy ? "before" : "已取消调整顺序");
        EXPECT_EQ(viewModel->rows()[1].id(), "r1");
        setBusy(false);
        viewModel->setRows({});
        settle();
    }
}

// The argument is whether motion is reduced. It brings both durations to 0, so such users get no
// fade at all instead of a shorter one.
TEST(WorkspaceOverlayTransitionTimings, ToastsAndTheProgressOverlayEaseOutUnlessMotionIsReduced) {
    EXPECT_EQ(workspaceToastTransition(false).milliseconds, 140);
    EXPECT_EQ(workspaceProgressOverlayTransition(false).milliseconds, 160);
    EXPECT_EQ(workspaceToastTransition(true).milliseconds, 0);
    EXPECT_EQ(workspaceProgressOverlayTransition(true).milliseconds, 0);
}

// The toasts fade through an opacity effect and lose it once opaque: an effect left in place would
// draw the toast (and the list under it) through an offscreen picture on every repaint.
TEST_F(FileCollectionArea, OverlaysFadeInAndStayUntilTheyHaveFadedOut) {
    area->setOverlayTransitionsEnabled(true);
    viewModel->notices().setFilenameValidationNoticeMessage("名称不可包含 /");
    viewModel->notices().setFilenameValidationNoticeVisible(true);
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.25, false, std::nullopt));
    settle();
    QWidget* toast = area->filenameValidationToast();
    ASSERT_TRUE(shown(toast));
    // The toast deletes this effect when it is taken off, so the pointer is good just for the
    // opacity check; the wait below asks the toast again instead.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_LT(effect->opacity(), 1.0) << "it starts transparent";
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast->graphicsEffect() == nullptr; }, 2000));
    EXPECT_TRUE(shown(toast));

    viewModel->notices().setFilenameValidationNoticeVisible(false);
    settle();
    // The view model already says hidden, but the widget must stay until its fade is over. Code
    // that takes the flag for the widget's visibility would be wrong during this time.
    EXPECT_TRUE(shown(toast)) << "still fading out";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(toast); }, 2000));

    // Shown again while it fades out: the fade-out never hides it.
    viewModel->notices().setFilenameValidationNoticeVisible(true);
    settle();
    viewModel->notices().setFilenameValidationNoticeVisible(false);
    settle();
    viewModel->notices().setFilenameValidationNoticeVisible(true);
    settle();
    // Longer than two 140 ms fades one after the other, so the end of an outdated fade-out would
    // have hidden the toast by now.
    QTest::qWait(300);
    EXPECT_TRUE(shown(toast));
    EXPECT_EQ(toast->graphicsEffect(), nullptr);
}

// The progress overlay and the success toast draw their own fades: no graphics effect over the list
// at any step (it would draw the overlay offscreen, laying out the whole window first), each step
// repainting the overlay alone (and under it only what it covers), the opacity easing from 0 up to 1
// on the way in and down to hidden on the way out.
struct SelfFadeCase {
    // Becomes the suffix of the test's name, so it must be made of letters and digits, without
    // spaces; objectName is what finds the overlay in the area.
    const char* name;
    const char* objectName;
    // True sets the view model state that brings the overlay up, false clears it, so one test body
    // can drive either overlay.
    std::function<void(MainWorkspaceViewModel&, bool)> show;
};

// Mixes in WithParamInterface rather than using TestWithParam, because the fixture already
// descends from the test base class and must not get a second one.
class OverlayFade : public FileCollectionArea, public ::testing::WithParamInterface<SelfFadeCase> {};

TEST_P(OverlayFade, IsDrawnByTheOverlayAloneStepByStep) {
    const auto& param = GetParam();
    area->setOverlayTransitionsEnabled(true);
    settle();
    // Filter and record in one. It runs before the watched widget paints, so the opacity it stores
    // is the one that frame is about to be drawn with. Events are ignored until overlay is set and
    // once it has been deleted.
    struct Steps : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::Paint || !overlay) return false;
            const QRect region = static_cast<QPaintEvent*>(event)->region().boundingRect();
            if (watched == overlay.data()) {
                opacities.push_back(overlay->property(kWorkspaceSelfFadeProperty).toDouble());
                if (overlay->graphicsEffect() != nullptr) ++withEffect;
                if (!overlay->rect().contains(region)) outsideOverlay.push_back(region);
            } else if (auto* widget = qobject_cast<QWidget*>(watched)) {
                // What is repainted under the overlay, in the area's coordinates.
                const QRect inArea(widget->mapTo(area, region.topLeft()), region.size());
                // Both rectangles are in the area's coordinates. With an overlay at (100,100) of
                // 80 by 80, a child at (90,90) repainting 80 by 80 from its own (10,10) maps to
                // exactly the overlay and passes; repainting from its (0,0) maps to (90,90) and is
                // recorded. mapTo() needs the area as an ancestor, so the filter goes on the area
                // and its descendants alone.
                if (!overlay->geometry().contains(inArea)) outsideOverlay.push_back(inArea);
            }
            return false;
        }
        FileCollectionView* area = nullptr;
        // A QPointer, since an overlay may be deleted once it has faded out; it then turns null
        // instead of dangling.
        QPointer<QWidget> overlay;
        std::vector<double> opacities;
        std::vector<QRect> outsideOverlay;
        int withEffect = 0;
    } steps;
    steps.area = area;
    param.show(*viewModel, true);
    // Only the queued work is run, not Qt's events: settle() here could draw frames and let the
    // fade advance before it is held and the filters are in place.
    harness.main->runAll();
    steps.overlay = area->findChild<QWidget*>(QString::fromLatin1(param.objectName));
    ASSERT_NE(steps.overlay, nullptr);
    EXPECT_EQ(steps.overlay->property(kWorkspaceSelfFadeProperty).toDouble(), 0.0) << "it starts transparent";
    // The fade under way on the overlay, held so that the test moves it on a step at a time and sees
    // each step drawn: on a busy machine its 140 ms can pass within one slow frame.
    const auto holdFade = [&]() -> QPointer<QPropertyAnimation> {
        auto* fade = steps.overlay->findChild<QPropertyAnimation*>(QStringLiteral("workspace-overlay-fade"),
                                                                   Qt::FindDirectChildrenOnly);
        // A paused animation ignores the clock, so from here its value changes just when the test
        // sets its time. With no fade found, null is returned and stepFade reports it.
        if (fade) fade->pause();
        return fade;
    };
    // Moves the held fade on to its end in five steps, each one drawn (or the overlay gone).
    const auto stepFade = [&](const QPointer<QPropertyAnimation>& fade, const std::function<void()>& afterFirstStep) {
        ASSERT_NE(fade, nullptr) << "no fade under way";
        const int duration = fade->duration();
        // The animation is watched by a QPointer and tested on each round, because reaching its
        // end may delete it.
        for (int step = 1; step <= 5 && fade; ++step) {
            const std::size_t drawn = steps.opacities.size();
            // For 140 ms the times are 28, 56, 84, 112 and 140. The fifth is the full duration,
            // which also finishes the animation and so triggers whatever follows its end.
            fade->setCurrentTime(duration * step / 5);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return steps.opacities.size() > drawn || !steps.overlay || !steps.overlay->isVisible(); }, 2000))
                << "step " << step << " was not drawn";
            if (step == 1 && afterFirstStep) afterFirstStep();
        }
    };
    const QPointer<QPropertyAnimation> fadeIn = holdFade();
    steps.overlay->installEventFilter(&steps);
    area->installEventFilter(&steps);
    // Watches all descendants that exist now, the overlay's own children included; a widget
    // created later would go unnoticed. The overlay is left out because it has the filter already.
    for (auto* child : area->findChildren<QWidget*>()) {
        if (child != steps.overlay.data()) child->installEventFilter(&steps);
    }
    const auto opacity = [&] { return steps.overlay->property(kWorkspaceSelfFadeProperty).toDouble(); };

    // The first frame also shows what else the change touched (the toolbar, the empty state); the
    // fade's own steps come after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !steps.opacities.empty(); }, 2000));
    // The opacities are kept, so the first transparent frame remains the start of the sequence
    // checked below.
    steps.outsideOverlay.clear();
    stepFade(fadeIn, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opacity() == 1.0; }, 2000));
    // Leaves time for late repaints, such as one caused by the end of the fade, to be recorded
    // before the checks.
    QTest::qWait(50);
    EXPECT_EQ(steps.withEffect, 0);
    EXPECT_EQ(steps.overlay->graphicsEffect(), nullptr);
    // The streamed details are evaluated only if the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(steps.outsideOverlay.empty()) << "a repaint beyond the overlay, e.g. " << steps.outsideOverlay.front().x()
                                              << "," << steps.outsideOverlay.front().y() << " "
                                              << steps.outsideOverlay.front().width() << "x"
                                              << steps.outsideOverlay.front().height();
    ASSERT_GE(steps.opacities.size(), 2U) << "the fade in was not drawn step by step";
    // Equal neighbours are allowed, as one step may be painted twice. The next check rules out a
    // plain jump from 0 to 1 by asking for a value in between.
    EXPECT_TRUE(std::is_sorted(steps.opacities.begin(), steps.opacities.end()));
    EXPECT_TRUE(std::any_of(steps.opacities.begin(), steps.opacities.end(), [](double o) { return o > 0 && o < 1; }));
    EXPECT_EQ(steps.opacities.back(), 1.0) << "the last step is drawn fully opaque";
    // Faded in, it shows on screen: its white text over its dark card.
    const QImage shot = window->grab(steps.overlay->geometry().translated(area->mapTo(window.get(), QPoint()))).toImage();
    int light = 0;
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const int gray = qGray(shot.pixel(x, y));
            // Each comparison adds 0 or 1. Greys from 110 to 200 count as neither, which keeps
            // smoothed text edges out of both totals.
            light += gray > 200;
            dark += gray < 110;
        }
    }
    EXPECT_GT(light, 20) << "no text on the overlay";
    // More than a quarter of the pixels must be dark: for a 100 by 100 overlay that is over 2500.
    EXPECT_GT(dark, shot.width() * shot.height() / 4) << "no card under the text";

    // Starts a new record for the way out, also dropping any frame recorded during the grab.
    // withEffect is not reset, so its later check covers both directions.
    steps.opacities.clear();
    param.show(*viewModel, false);
    harness.main->runAll();
    const QPointer<QPropertyAnimation> fadeOut = holdFade();
    QPointer<QWidget> leaving = steps.overlay;
    // The first step's frame also shows what else the change touched.
    stepFade(fadeOut, [&] { steps.outsideOverlay.clear(); });
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Deletion requests are delivered inside the wait, so either way of leaving ends it: the
        // overlay is deleted and the pointer turns null, or it stays as a hidden child.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !leaving || !leaving->isVisible();
    }, 2000));
    EXPECT_EQ(steps.withEffect, 0);
    EXPECT_TRUE(steps.outsideOverlay.empty());
    EXPECT_GE(steps.opacities.size(), 2U) << "the fade out was not drawn step by step";
    // Sorted when read backwards means the opacity never rises on the way out.
    EXPECT_TRUE(std::is_sorted(steps.opacities.rbegin(), steps.opacities.rend()));
    EXPECT_EQ(shownChild(param.objectName), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Overlays, OverlayFade,
    ::testing::Values(
        SelfFadeCase{"ProgressOverlay", "workspace-circular-progress",
                     [](MainWorkspaceViewModel& viewModel, bool show) {
                         // The explicit std::optional gives both branches of the conditional a
                         // common type; a bare presentation and nullopt have none.
                         viewModel.imports().setImportProgress(
                             show ? std::optional(WorkspaceProgressPresentation(WorkspaceProgressStage::processing, 0.25,
                                                                                false, std::nullopt))
                                  : std::nullopt);
                     }},
        SelfFadeCase{"SuccessToast", "workspace-rename-success-toast",
                     [](MainWorkspaceViewModel& viewModel, bool show) {
                         viewModel.notices().setSuccessToast(
                             show ? std::optional(WorkspaceSuccessToast("🎉", "全部文件命名成功")) : std::nullopt);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Status views in the slots

TEST_F(FileCollectionArea, TheProgressOverlayFollowsTheViewModelsProgress) {
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.25, false, std::nullopt));
    settle();
    // Both the name and the widget type must match, so this also proves that the slot holds the
    // real progress overlay and not a placeholder with its name.
    auto* overlay = shownChild<WorkspaceCircularProgressOverlay>("workspace-circular-progress");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(area->progressOverlay(), overlay);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay->layout().percentText, "25%");

    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, std::nullopt));
    settle();
    EXPECT_EQ(area->progressOverlay(), overlay) << "the same card, read again";
    EXPECT_EQ(overlay->layout().percentText, "50%");
    // Still centred in the area after the card changed its size for the unknown total.
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0, true,
                                                               std::string("文件数量过多，请稍等一会")));
    settle();
    EXPECT_TRUE(overlay->layout().showsNotice);
    // Allows about a pixel of rounding on each axis, as the centre of an even-sized rectangle
    // falls between two pixels.
    EXPECT_LE((overlay->geometry().center() - area->rect().center()).manhattanLength(), 2);

    viewModel->imports().setImportProgress(std::nullopt);
    settle();
    EXPECT_EQ(area->progressOverlay(), nullptr);
    EXPECT_EQ(shownChild("workspace-circular-progress"), nullptr);
}

// One toast widget is kept and given new content when the view model's toast changes. The second
// toast has two lines instead of one, so the centre check proves that it is placed again after a
// change of content.
TEST_F(FileCollectionArea, TheSuccessToastShowsTheViewModelsToastAndFollowsIt) {
    const WorkspaceSuccessToast renamed("🎉", "文件命名成功");
    viewModel->notices().setSuccessToast(renamed);
    settle();
    auto* toast = shownChild<WorkspaceRenameSuccessToast>("workspace-rename-success-toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(area->successToast(), toast);
    EXPECT_EQ(toast->toast(), renamed);
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));

    const WorkspaceSuccessToast counted(std::vector<WorkspaceSuccessToast::Line>{
        {"🎉", "成功3个文件"}, {"🚫", "失败1个文件（名称已存在）"}});
    viewModel->notices().setSuccessToast(counted);
    settle();
    EXPECT_EQ(area->successToast(), toast);
    EXPECT_EQ(toast->toast(), counted);
    EXPECT_LE((toast->geometry().center() - area->rect().center()).manhattanLength(), 2);

    viewModel->notices().setSuccessToast(std::nullopt);
    settle();
    EXPECT_EQ(shownChild("workspace-rename-success-toast"), nullptr);
}

// The dialog is driven entirely by the view model: a button changes the presentation, and the
// dialog goes because that is now empty. The opener's list is never cleared, so its size of 1 up
// to the end shows that nothing after the first button opened a folder.
TEST_F(FileCollectionArea, CreationResultsShowTheirDialogWhoseButtonsReachTheViewModel) {
    const std::string folder = harness.scratch.path();
    const WorkspaceCreationResultPresentation success(WorkspaceCreationResultKind::success, folder, 3, 1, 0,
                                                      std::string("名称已存在"));
    const WorkspaceCreationResultPresentation failure(WorkspaceCreationResultKind::failure, std::nullopt, 0, 2, 0,
                                                      std::string("磁盘已满"));
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    settle();

    // A failure, then a success in its place: the dialog is made again for the new result.
    viewModel->creation().setCreationResultPresentation(failure);
    settle();
    ASSERT_NE(shownChild("creation-failure-dialog"), nullptr);
    viewModel->creation().setCreationResultPresentation(success);
    settle();
    auto* dialog = shownChild<WorkspaceCreationSuccessDialog>("creation-success-dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(area->resultDialog(), dialog);
    EXPECT_EQ(shownChild("creation-failure-dialog"), nullptr);
    ASSERT_NE(dialog->summaryLabel(), nullptr);
    // The summary is optional, and dereferencing it relies on this result having one; it is built
    // with a reason and two non-zero counts.
    EXPECT_EQ(dialog->summaryLabel()->text().toStdString(), *success.mixedResultSummary());

    ASSERT_TRUE(press("creation-success-open-folder"));
    EXPECT_EQ(opener.opened, std::vector<std::string>{folder});
    EXPECT_FALSE(viewModel->creation().creationResultPresentation().has_value());
    EXPECT_EQ(area->resultDialog(), nullptr);
    EXPECT_EQ(shownChild("creation-success-dialog"), nullptr);

    // Without a folder the open button opens nothing and still closes the dialog.
    viewModel->creation().setCreationResultPresentation(
        WorkspaceCreationResultPresentation(WorkspaceCreationResultKind::success, std::nullopt, 2, 0, 0, std::nullopt));
    settle();
    ASSERT_TRUE(press("creation-success-open-folder"));
    EXPECT_EQ(opener.opened.size(), 1U);
    EXPECT_FALSE(viewModel->creation().creationResultPresentation().has_value());

    // Each of the failure dialog's buttons closes it.
    for (const char* button : {"creation-failure-cancel", "creation-failure-contact-service"}) {
        SCOPED_TRACE(button);
        viewModel->creation().setCreationResultPresentation(failure);
        settle();
        ASSERT_NE(shownChild("creation-failure-dialog"), nullptr);
        ASSERT_TRUE(press(button));
        EXPECT_FALSE(viewModel->creation().creationResultPresentation().has_value());
        EXPECT_EQ(shownChild("creation-failure-dialog"), nullptr);
    }
    viewModel->creation().setCreationResultPresentation(failure);
    settle();
    ASSERT_NE(area->resultDialog(), nullptr);
    auto* card = qobject_cast<WorkspaceResultCard*>(area->resultDialog());
    ASSERT_NE(card, nullptr);
    // The card's close button is reached through its accessor, not by name, so press() is not
    // used. No deferred deletes are delivered here, which is why the view model is checked and not
    // the dialog.
    card->closeButton()->click();
    settle();
    EXPECT_FALSE(viewModel->creation().creationResultPresentation().has_value());
    EXPECT_EQ(opener.opened.size(), 1U);
}

// Each case sets a result, finds the matching dialog and presses one of its buttons. The press
// must clear the presentation, which also leaves the slot empty for the next case. The failure
// dialog is listed twice, because each of its two buttons has to close it on its own.
TEST_F(FileCollectionArea, ExtractionResultsShowTheirDialogWhoseButtonsReachTheViewModel) {
    struct Case {
        const char* name;
        WorkspaceExtractionResultPresentation result;
        const char* dialog;
        const char* button;
    };
    const std::string folder = harness.scratch.path();
    const Case cases[] = {
        {"success", {WorkspaceExtractionResultKind::success, folder, 2, 0, 0, std::nullopt}, "extraction-success-dialog",
         "extraction-success-open-folder"},
        {"partial", {WorkspaceExtractionResultKind::partial, folder, 1, 1, 0, std::string("x")},
         "extraction-partial-dialog", "extraction-partial-open-folder"},
        {"failure cancelled", {WorkspaceExtractionResultKind::failure, std::nullopt, 0, 2, 0, std::string("x")},
         "extraction-failure-dialog", "extraction-failure-cancel"},
        {"failure to customer service", {WorkspaceExtractionResultKind::failure, std::nullopt, 0, 2, 0, std::string("x")},
         "extraction-failure-dialog", "extraction-failure-contact-service"},
    };
    viewModel->setSelectedFeature(WorkspaceFeature::folderExtraction);
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewModel->extraction().setExtractionResultPresentation(c.result);
        settle();
        ASSERT_NE(shownChild(c.dialog), nullptr);
        // The accessor and the search by name must agree, so press(), which goes through the
        // accessor, really acts on the dialog just checked.
        EXPECT_EQ(area->resultDialog(), shownChild(c.dialog));
        ASSERT_TRUE(press(c.button));
        EXPECT_FALSE(viewModel->extraction().extractionResultPresentation().has_value());
        EXPECT_EQ(shownChild(c.dialog), nullptr);
    }
    // Folders of extractions are opened by the view model, never by the area's opener.
    EXPECT_TRUE(opener.opened.empty());
}

} // namespace
} // namespace LQBatchRename::Testing
