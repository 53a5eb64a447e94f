#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/Workspace/WorkspaceNativeReorder.h"
#include "App/Views/Workspace/WorkspaceNativeScrollController.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/WorkbenchCursor.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QDrag>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Anchor = WorkspaceDropInsertionAnchor;

constexpr int workspaceTaskListViewRowHeight = 40;

// Synthetic drop events sent with sendEvent never reach a widget (the application lets only the
// platform's drag deliver them), so the drop handlers are called as the viewport would.
class DropTakingListView final : public WorkspaceTaskListView {
public:
    using WorkspaceTaskListView::WorkspaceTaskListView;
    void deliver(QDropEvent& event) { dropEvent(&event); }
    void deliver(QDragMoveEvent& event) { dragMoveEvent(&event); }
    void deliverLeave() {
        QDragLeaveEvent event;
        dragLeaveEvent(&event);
    }
};

// What the list put into the platform drag it started.
struct StartedDrag {
    QStringList formats;
    QByteArray rowID;
    QSize pixmapSize;
    QImage image;
    QPoint hotSpot;
    bool flagWhileRunning = false;
};

// A view over a view model listing rows "r0".."r<n-1>", with a plain model mirroring them (40 px
// rows, the id under the row-id role) in a 400 × 300 viewport.
class WorkspaceTaskListViewTest : public ::testing::Test {
protected:
    WorkspaceTaskListViewTest() {
        view.setModel(&model);
        view.verticalHeader()->hide();
        view.horizontalHeader()->hide();
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(workspaceTaskListViewRowHeight);
        view.setFrameShape(QFrame::NoFrame);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(400, 300);
    }

    void list(int count) {
        std::vector<WorkspaceFileRow> rows;
        for (int index = 0; index < count; ++index) {
            const std::string id = "r" + std::to_string(index);
            rows.push_back(WorkspaceFileRow::planned(id, id + ".txt", "/scratch/", false));
        }
        viewModel->setRows(std::move(rows));
        mirror();
    }
    // The model follows the view model's order, as the list model does.
    void mirror() {
        model.clear();
        model.setColumnCount(2);
        for (const auto& row : viewModel->rows()) {
            auto* handle = new QStandardItem();
            handle->setData(QString::fromStdString(row.id()), WorkspaceTaskListView::rowIDRole);
            model.appendRow({handle, new QStandardItem(QString::fromStdString(row.originalName))});
        }
        view.show();
        QCoreApplication::processEvents(); // the table lays out its rows
    }
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const auto& row : viewModel->rows()) ids.push_back(row.id());
        return ids;
    }
    QPoint global(int x, int y) const { return view.viewport()->mapToGlobal(QPoint(x, y)); }
    void mouse(QEvent::Type type, int y, Qt::MouseButton button = Qt::NoButton) {
        const QPoint local(10, y);
        QMouseEvent event(type, local, view.viewport()->mapToGlobal(local), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    // Presses the grip at `fromY` and moves the pointer through `throughY`.
    void dragHandle(int fromY, std::initializer_list<int> throughY) {
        mouse(QEvent::MouseButtonPress, fromY, Qt::LeftButton);
        for (const int y : throughY) mouse(QEvent::MouseMove, y);
    }
    // A left press or release at a viewport point, as the window receives it from the platform.
    void windowMouse(QEvent::Type type, QPoint viewportPoint) {
        QWindow* window = view.window()->windowHandle();
        const QPointF globalPoint = view.viewport()->mapToGlobal(QPointF(viewportPoint));
        QMouseEvent event(type, window->mapFromGlobal(globalPoint), globalPoint, Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    // Scripts the platform drag the list starts: `during` runs while it is under way (drag events
    // go to the list there), then the drag ends with `ending`, released at viewport y `endY`.
    void onDrag(std::function<void()> during, Qt::DropAction ending = Qt::MoveAction, int endY = 0) {
        view.setRowDragRunner([this, during = std::move(during), ending, endY](QDrag& drag) {
            StartedDrag started;
            started.formats = drag.mimeData()->formats();
            started.rowID = drag.mimeData()->data(kWorkspaceReorderRowMimeType);
            started.pixmapSize = drag.pixmap().deviceIndependentSize().toSize();
            started.image = drag.pixmap().toImage();
            started.hotSpot = drag.hotSpot();
            started.flagWhileRunning = WorkspaceNativeReorderHandle::isDragging();
            drags.push_back(started);
            dragData = drag.mimeData();
            during();
            dragData = nullptr;
            return WorkspaceTaskListView::RowDragOutcome{ending, global(10, endY)};
        });
    }
    // The list's own drag over viewport y; whether the list takes it.
    bool dragOver(int y) {
        QDragMoveEvent event(QPoint(10, y), Qt::MoveAction, dragData, Qt::LeftButton, Qt::NoModifier);
        view.deliver(event);
        return event.isAccepted();
    }
    bool dropAt(int y) {
        QDropEvent event(QPointF(10, y), Qt::MoveAction, dragData, Qt::LeftButton, Qt::NoModifier);
        view.deliver(event);
        return event.isAccepted();
    }
    QWidget* insertionLine() const { return view.viewport()->findChild<QWidget*>("list-insertion-line"); }
    int scrollValue() const { return view.verticalScrollBar()->value(); }

    QApplication& application = Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel = harness.make();
    Fakes::ManualMainExecutor executor;
    QStandardItemModel model;
    DropTakingListView view{*viewModel, viewModel->list(), executor};
    std::vector<StartedDrag> drags;
    const QMimeData* dragData = nullptr;
};

double expectedTail() {
    QFont font;
    font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Micro Hei", "sans-serif"});
    font.setPixelSize(14);
    const double line = std::ceil(QFontMetricsF(font).lineSpacing());
    return std::ceil(WorkspaceTaskListLayout::maximumRowHeight(WorkspaceListKind::rename, line) + 110);
}

TEST_F(WorkspaceTaskListViewTest, OverflowingRowsScrollPastTheLastRowByTheTail) {
    list(20); // 800 px of rows in 300
    EXPECT_EQ(view.overflowTailHeight(), expectedTail());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 800 - 300 + view.overflowTailHeight());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // The last row ends the tail's height above the viewport's bottom, clear of the processing bar.
    EXPECT_LE(view.rowViewportPosition(19) + workspaceTaskListViewRowHeight, 300 - 110);
    EXPECT_FALSE(view.scrollBy(28));
    EXPECT_EQ(view.verticalScrollBar()->maximum(), scrollValue());
}

TEST_F(WorkspaceTaskListViewTest, RelayoutKeepsAnOffsetInsideTheTail) {
    list(20);
    const int bottom = view.verticalScrollBar()->maximum();
    view.verticalScrollBar()->setValue(bottom);
    model.appendRow({new QStandardItem(), new QStandardItem()}); // lays the table out again
    QCoreApplication::processEvents();
    EXPECT_EQ(scrollValue(), bottom);
    EXPECT_EQ(view.documentOffsetFromTop(), std::floor(bottom / 16.0) * 16); // remembered in 16-px steps
    view.resize(380, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(scrollValue(), bottom);
}

TEST_F(WorkspaceTaskListViewTest, RowsThatFitGetNoTail) {
    list(7); // 280 px
    EXPECT_EQ(view.overflowTailHeight(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(view.scrollBy(28));
}

TEST_F(WorkspaceTaskListViewTest, ScrollByStopsAtTheTop) {
    list(20);
    view.verticalScrollBar()->setValue(10);
    EXPECT_TRUE(view.scrollBy(-28));
    EXPECT_EQ(scrollValue(), 0);
    EXPECT_EQ(view.documentOffsetFromTop(), 0);
}

TEST_F(WorkspaceTaskListViewTest, RestoreQuantisesMemoryThenReachesTheOffsetTellingOnlyUserScrolls) {
    list(20);
    std::vector<double> reported;
    view.setDocumentOffsetChangeHandler([&reported](double offset) { reported.push_back(offset); });
    view.restoreDocumentOffsetWhenReady(37);
    EXPECT_EQ(view.documentOffsetFromTop(), 32);
    EXPECT_EQ(scrollValue(), 0); // attempts run on the executor, never inline
    executor.runAll();
    executor.advance(0ms);
    EXPECT_EQ(scrollValue(), 37);
    // The host hears of offsets in 16-px steps only: the relayout after the restore reports where
    // the list is, the restore itself nothing.
    for (const double offset : reported) EXPECT_EQ(offset, 32);
    reported.clear();
    view.verticalScrollBar()->setValue(205);
    EXPECT_EQ(reported, std::vector<double>{192});

    view.restoreDocumentOffsetWhenReady(-50);
    executor.advance(1s);
    EXPECT_EQ(scrollValue(), 0);
}

TEST_F(WorkspaceTaskListViewTest, RestoreWaitsForTheRangeAndTheLaterOneWins) {
    list(3);
    view.restoreDocumentOffsetWhenReady(500);
    view.restoreDocumentOffsetWhenReady(100);
    executor.advance(100ms); // the early attempts find no range yet
    EXPECT_EQ(scrollValue(), 0);
    list(40); // 1600 px: both offsets are reachable now
    EXPECT_EQ(scrollValue(), 100);
    executor.advance(1s);
    EXPECT_EQ(scrollValue(), 100);

    // Once the last attempt has run the restore is over: growth no longer moves the list.
    view.verticalScrollBar()->setValue(20);
    for (int index = 0; index < 20; ++index) model.appendRow({new QStandardItem(), new QStandardItem()});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 60 * workspaceTaskListViewRowHeight - 300 + view.overflowTailHeight());
    EXPECT_EQ(scrollValue(), 20);
}

TEST_F(WorkspaceTaskListViewTest, ARestoreIntoTheTailHoldsWhileRowsStillArrive) {
    list(20);
    WorkspaceNativeScrollController& controller = view.scrollController();
    controller.setExpectedMinimumDocumentHeight(30 * workspaceTaskListViewRowHeight); // ten more rows to come
    const int bottom = view.verticalScrollBar()->maximum();      // inside the tail
    view.restoreDocumentOffsetWhenReady(bottom);
    executor.runAll();
    executor.advance(0ms);
    EXPECT_EQ(scrollValue(), bottom);
    EXPECT_TRUE(controller.isRestoringOffset());
    // Each new row lays the table out again, which clamps to the rows before the tail is added.
    for (int index = 0; index < 10; ++index) {
        model.appendRow({new QStandardItem(), new QStandardItem()});
        QCoreApplication::processEvents();
        ASSERT_EQ(scrollValue(), bottom) << "after row " << 20 + index;
    }
    EXPECT_FALSE(controller.isRestoringOffset());
    EXPECT_EQ(view.documentOffsetFromTop(), std::floor(bottom / 16.0) * 16);
}

TEST_F(WorkspaceTaskListViewTest, TopPinLeavesAnOverflowingListWhereItIsAndYieldsToARestore) {
    list(20);
    view.verticalScrollBar()->setValue(200);
    view.pinShortDocumentToTopWhenReady();
    executor.advance(1s);
    EXPECT_EQ(scrollValue(), 200);

    view.pinShortDocumentToTopWhenReady();
    view.restoreDocumentOffsetWhenReady(96);
    executor.advance(1s);
    EXPECT_EQ(scrollValue(), 96);
    list(3);
    view.pinShortDocumentToTopWhenReady();
    executor.advance(1s);
    EXPECT_EQ(scrollValue(), 0);
}

TEST_F(WorkspaceTaskListViewTest, DraggingTheGripMovesTheRowWhereDropped) {
    list(5);
    QSignalSpy ended(&view, &WorkspaceTaskListView::rowDragEndedWithoutDrop);
    onDrag([&] {
        EXPECT_EQ(view.draggedRowID(), "r0");
        EXPECT_TRUE(view.isRowDragSessionActive());
        // Into the lower half of r2 (80..120).
        EXPECT_TRUE(dragOver(110));
        EXPECT_EQ(view.dropAnchor(), Anchor::below("r2"));
        EXPECT_EQ(view.indicatedRow(), 3);
        ASSERT_NE(insertionLine(), nullptr);
        EXPECT_TRUE(insertionLine()->isVisible());
        EXPECT_EQ(insertionLine()->geometry(), QRect(20, 119, 360, 2)); // straddling the row's bottom edge
        EXPECT_TRUE(insertionLine()->accessibleName().isEmpty());
        const QImage picture = view.grab().toImage();
        picture.save(Testing::screenshotPath("task-list-reorder-insertion-line.png"));
        EXPECT_EQ(picture.pixelColor(200, 119), designQColor(designRuntimeTheme(&view).colors.accent));
        EXPECT_TRUE(dropAt(110));
    });
    dragHandle(20, {23}); // 3 px of travel starts the drag
    ASSERT_EQ(drags.size(), 1U);
    // Only the private type: no plain text a text field could take, no item data the stock drag
    // would act on.
    EXPECT_EQ(drags[0].formats, QStringList{kWorkspaceReorderRowMimeType});
    EXPECT_EQ(drags[0].rowID, "r0");
    EXPECT_TRUE(drags[0].flagWhileRunning);
    const double line = std::ceil(QFontMetricsF([] {
                                      QFont font;
                                      font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Micro Hei", "sans-serif"});
                                      font.setPixelSize(14);
                                      return font;
                                  }())
                                      .lineSpacing());
    const int previewHeight = static_cast<int>(
        std::ceil(std::max<double>(workspaceTaskListViewRowHeight, WorkspaceTaskListLayout::minimumRowHeight(WorkspaceListKind::rename, line))));
    EXPECT_EQ(drags[0].pixmapSize, QSize(420, previewHeight)); // a 400-px row still gets the least width
    EXPECT_EQ(drags[0].hotSpot, QPoint(44, previewHeight / 2));
    // A card in the pressed fill, bordered in the accent, the name from x = 44.
    const QImage& image = drags[0].image;
    image.save(Testing::screenshotPath("task-list-row-drag-image.png"));
    const double scale = image.devicePixelRatio();
    EXPECT_EQ(image.pixelColor(QPoint(10, previewHeight / 2) * scale), designQColor("#EDEFFF"));
    EXPECT_EQ(image.pixelColor(QPoint(210, 1) * scale), designQColor(designRuntimeTheme(&view).colors.accent));
    bool inked = false;
    for (int x = 44; x < 110 && !inked; ++x) {
        inked = image.pixelColor(QPoint(x, previewHeight / 2) * scale) != designQColor("#EDEFFF");
    }
    EXPECT_TRUE(inked); // "r0.txt" is drawn

    EXPECT_EQ(order(), (std::vector<std::string>{"r1", "r2", "r0", "r3", "r4"}));
    EXPECT_FALSE(WorkspaceNativeReorderHandle::isDragging());
    EXPECT_FALSE(view.isRowDragSessionActive());
    EXPECT_EQ(view.draggedRowID(), std::nullopt);
    EXPECT_FALSE(insertionLine()->isVisible());
    EXPECT_EQ(view.indicatedRow(), std::nullopt);
    EXPECT_EQ(ended.count(), 0);
}

TEST_F(WorkspaceTaskListViewTest, AGripPressBecomesADragOnlyAfterThreePixels) {
    list(3);
    onDrag([] {}, Qt::IgnoreAction);
    dragHandle(20, {22, 18, 21}); // a 2-px wiggle
    mouse(QEvent::MouseButtonRelease, 21, Qt::LeftButton);
    EXPECT_TRUE(drags.empty());
    dragHandle(20, {17});
    EXPECT_EQ(drags.size(), 1U);
}

TEST_F(WorkspaceTaskListViewTest, TheGripShowsTheMoveCursorWhileTheListIsIdle) {
    list(3);
    auto hover = [this](int x, int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), view.viewport()->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        return view.viewport()->cursor().shape();
    };
    EXPECT_EQ(hover(10, 20), Qt::BitmapCursor); // the shared 48 x 48 move cursor
    EXPECT_EQ(view.viewport()->cursor().pixmap().size(), QSize(WorkbenchCursor::sizeAllSide, WorkbenchCursor::sizeAllSide));
    EXPECT_EQ(hover(150, 20), Qt::ArrowCursor);
    EXPECT_EQ(hover(10, 250), Qt::ArrowCursor); // below the rows
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
    EXPECT_EQ(hover(10, 20), Qt::ArrowCursor);
}

TEST_F(WorkspaceTaskListViewTest, DroppingOnTheBottomZoneTargetsTheEnd) {
    list(5); // rows end at 200; the viewport at 300
    onDrag([&] {
        dragOver(100);
        dragOver(290);
        EXPECT_EQ(view.dropAnchor(), Anchor::end());
        EXPECT_EQ(view.indicatedRow(), 5);
        EXPECT_TRUE(insertionLine()->isVisible());
        EXPECT_EQ(insertionLine()->geometry().top(), 199); // under the last row
        EXPECT_EQ(insertionLine()->geometry().left(), 20);
        EXPECT_EQ(insertionLine()->accessibleName(), QString("列表末尾插入位置"));
        dropAt(290);
    });
    dragHandle(60, {64});
    EXPECT_EQ(order(), (std::vector<std::string>{"r0", "r2", "r3", "r4", "r1"}));
}

TEST_F(WorkspaceTaskListViewTest, ADragEndingAwayFromTheListMovesNothing) {
    list(5);
    QSignalSpy ended(&view, &WorkspaceTaskListView::rowDragEndedWithoutDrop);
    onDrag(
        [&] {
            dragOver(150);
            EXPECT_TRUE(insertionLine()->isVisible());
            view.deliverLeave();
            EXPECT_FALSE(insertionLine()->isVisible());
            EXPECT_EQ(view.dropAnchor(), std::nullopt);
            EXPECT_EQ(view.draggedRowID(), "r4"); // still dragging
        },
        Qt::IgnoreAction, -10);
    dragHandle(180, {150});
    EXPECT_EQ(order(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(view.draggedRowID(), std::nullopt);
    EXPECT_FALSE(WorkspaceNativeReorderHandle::isDragging());
}

TEST_F(WorkspaceTaskListViewTest, TheProcessingBarPassesTheReorderOnToTheEndOfTheList) {
    list(5);
    QWidget bar; // floats over the list's bottom, as the processing bar does
    bar.setGeometry(QRect(view.viewport()->mapToGlobal(QPoint(0, 240)), QSize(400, 60)));
    bar.show();
    view.setProcessingBarGlobalRect(QRect(bar.mapToGlobal(QPoint(0, 0)), bar.size()));
    bool foreignTaken = true;
    onDrag([&] {
        QMimeData files;
        files.setUrls({QUrl("file:///scratch/x.txt")});
        QDragMoveEvent foreign(QPoint(200, 30), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        foreignTaken = view.takeReorderDrag(foreign, bar);
        QDragMoveEvent over(QPoint(200, 30), Qt::MoveAction, dragData, Qt::LeftButton, Qt::NoModifier);
        EXPECT_TRUE(view.takeReorderDrag(over, bar));
        EXPECT_TRUE(over.isAccepted());
        EXPECT_EQ(view.dropAnchor(), Anchor::end());
        view.reorderDragLeftListArea();
        EXPECT_EQ(view.dropAnchor(), std::nullopt);
        QDropEvent drop(QPointF(200, 30), Qt::MoveAction, dragData, Qt::LeftButton, Qt::NoModifier);
        EXPECT_TRUE(view.takeReorderDrag(drop, bar));
    });
    dragHandle(20, {60});
    EXPECT_FALSE(foreignTaken);
    EXPECT_EQ(order(), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r0"}));
}

TEST_F(WorkspaceTaskListViewTest, HoldingNearTheBottomEdgeAutoScrolls) {
    list(20);
    view.setCursorPositionSource([this] { return global(10, 290); });
    onDrag([&] {
        dragOver(290);
        EXPECT_TRUE(view.isAutoScrolling());
        executor.runAll();
        EXPECT_EQ(scrollValue(), 28);
        executor.advance(120ms);
        EXPECT_EQ(scrollValue(), 56);
        dropAt(290);
    });
    dragHandle(20, {60});
    EXPECT_FALSE(view.isAutoScrolling());
    executor.advance(1s);
    EXPECT_EQ(scrollValue(), 56);
}

TEST_F(WorkspaceTaskListViewTest, APointerStandingStillFollowsTheRowsScrollingUnderIt) {
    list(20);
    view.setCursorPositionSource([this] { return global(10, 110); });
    onDrag([&] {
        dragOver(110);
        ASSERT_EQ(view.dropAnchor(), Anchor::below("r2"));
        view.scrollBy(40); // r3 now lies under the pointer
        EXPECT_EQ(view.dropAnchor(), Anchor::below("r2"));
        executor.advance(80ms);
        EXPECT_EQ(view.dropAnchor(), Anchor::below("r3"));
        dropAt(110);
    });
    dragHandle(20, {60});
    EXPECT_EQ(order()[3], "r0");
    // The pulse ends with the drag.
    executor.advance(1s);
    EXPECT_EQ(view.dropAnchor(), std::nullopt);
}

TEST_F(WorkspaceTaskListViewTest, SwitchingFeaturesEndsTheDrag) {
    list(20);
    QSignalSpy ended(&view, &WorkspaceTaskListView::rowDragEndedWithoutDrop);
    onDrag(
        [&] {
            dragOver(290);
            executor.runAll();
            ASSERT_TRUE(view.isAutoScrolling());
            viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
            EXPECT_EQ(view.draggedRowID(), std::nullopt);
            EXPECT_FALSE(view.isAutoScrolling());
            const int value = scrollValue();
            executor.advance(1s);
            EXPECT_EQ(scrollValue(), value);
            EXPECT_FALSE(dropAt(110));
        },
        Qt::IgnoreAction, 110);
    dragHandle(20, {60});
    EXPECT_EQ(view.dropAnchor(), std::nullopt);
    EXPECT_EQ(ended.count(), 0); // cancelled, not dropped astray
}

TEST_F(WorkspaceTaskListViewTest, NoReorderWhileBusy) {
    list(5);
    onDrag([] {});
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
    dragHandle(20, {60, 110});
    mouse(QEvent::MouseButtonRelease, 110, Qt::LeftButton);
    EXPECT_TRUE(drags.empty());
    EXPECT_EQ(view.draggedRowID(), std::nullopt);
    EXPECT_EQ(order(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
}

TEST_F(WorkspaceTaskListViewTest, ADragIsRefusedOnceTheListTurnsBusy) {
    list(5);
    onDrag(
        [&] {
            EXPECT_TRUE(dragOver(110));
            viewModel->imports().setImportProgress(
                WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
            EXPECT_FALSE(dragOver(110));
            EXPECT_FALSE(dropAt(110));
        },
        Qt::IgnoreAction, 110);
    dragHandle(20, {60});
    EXPECT_EQ(order(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
}

TEST_F(WorkspaceTaskListViewTest, OnlyThisListsDragOfTheDraggedRowIsTakenAsAReorder) {
    list(5);
    auto drop = [this](const QString& format, const QByteArray& payload) {
        QMimeData data;
        data.setData(format, payload);
        QDropEvent event(QPointF(10, 110), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        view.deliver(event);
        return event.isAccepted();
    };
    // The row type with the right id but no drag of this list under way (another list's or
    // another program's drag).
    view.beginRowDrag("r0");
    EXPECT_FALSE(drop(kWorkspaceReorderRowMimeType, "r0"));
    view.cancelRowDrag();
    onDrag([&] {
        EXPECT_FALSE(drop(kWorkspaceReorderRowMimeType, "r3")); // not the row being dragged
        EXPECT_FALSE(drop("text/plain", "r0"));                 // plain text spelling the row's id
        EXPECT_FALSE(drop("text/uri-list", "file:///scratch/x.txt"));
        EXPECT_EQ(order(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
        EXPECT_TRUE(drop(kWorkspaceReorderRowMimeType, "r0"));
    });
    dragHandle(20, {60});
    EXPECT_EQ(order(), (std::vector<std::string>{"r1", "r2", "r0", "r3", "r4"}));
}

TEST_F(WorkspaceTaskListViewTest, APressHighlightsItsRowBriefly) {
    list(5);
    QSignalSpy cleared(&view, &WorkspaceTaskListView::transientInteractionChromeCleared);
    windowMouse(QEvent::MouseButtonPress, {150, 50});
    EXPECT_EQ(view.transientlyPressedRowID(), "r1");
    EXPECT_TRUE(view.isRowTransientlyPressed(1));
    EXPECT_FALSE(view.isRowTransientlyPressed(0));
    windowMouse(QEvent::MouseButtonRelease, {150, 50});
    EXPECT_EQ(view.transientlyPressedRowID(), std::nullopt);

    // Held: 120 ms at most; pressing the same row again does not extend it.
    windowMouse(QEvent::MouseButtonPress, {150, 90});
    executor.advance(100ms);
    windowMouse(QEvent::MouseButtonPress, {150, 95});
    executor.advance(19ms);
    EXPECT_EQ(view.transientlyPressedRowID(), "r2");
    executor.advance(1ms);
    EXPECT_EQ(view.transientlyPressedRowID(), std::nullopt);

    // Another row takes it over; the wheel clears it; below the rows nothing lights up.
    windowMouse(QEvent::MouseButtonPress, {150, 10});
    windowMouse(QEvent::MouseButtonPress, {150, 130});
    EXPECT_EQ(view.transientlyPressedRowID(), "r3");
    QWheelEvent wheel(QPointF(150, 130), view.viewport()->mapToGlobal(QPointF(150, 130)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(view.transientlyPressedRowID(), std::nullopt);
    EXPECT_EQ(cleared.count(), 1);
    windowMouse(QEvent::MouseButtonPress, {150, 250});
    EXPECT_EQ(view.transientlyPressedRowID(), std::nullopt);

    // A press on the grip lights its row until the drag starts.
    std::optional<std::string> pressedWhileDragging = "unset";
    onDrag([&] { pressedWhileDragging = view.transientlyPressedRowID(); }, Qt::IgnoreAction);
    windowMouse(QEvent::MouseButtonPress, {10, 20});
    EXPECT_EQ(view.transientlyPressedRowID(), "r0");
    mouse(QEvent::MouseMove, 24);
    EXPECT_EQ(pressedWhileDragging, std::nullopt);
    EXPECT_EQ(cleared.count(), 3); // the drag's start and end
}

TEST_F(WorkspaceTaskListViewTest, APressOutsideTheOpenEditorCommitsItFirst) {
    list(5);
    QLineEdit editor(view.viewport());
    editor.setGeometry(110, 44, 200, 32); // on r1 (40..80)
    editor.show();
    QWidget* open = &editor;
    int commits = 0;
    bool accepting = false;
    view.setOpenNameEdit({[&] { return open; }, [&] {
                              ++commits;
                              if (accepting) open = nullptr;
                              return accepting;
                          }});

    // In the editor: no commit, no highlight.
    windowMouse(QEvent::MouseButtonPress, {150, 50});
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(view.transientlyPressedRowID(), std::nullopt);
    windowMouse(QEvent::MouseButtonRelease, {150, 50});

    // On the edited row outside the editor, refused: the editor stays, takes its focus back on
    // the next turn, and its row shows no press.
    view.setFocus();
    windowMouse(QEvent::MouseButtonPress, {50, 60});
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(view.transientlyPressedRowID(), std::nullopt);
    EXPECT_NE(view.window()->focusWidget(), &editor);
    executor.runAll();
    EXPECT_EQ(view.window()->focusWidget(), &editor);
    windowMouse(QEvent::MouseButtonRelease, {50, 60});

    // Elsewhere, accepted: the edit ends before the pressed row lights up.
    accepting = true;
    windowMouse(QEvent::MouseButtonPress, {150, 130});
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(view.transientlyPressedRowID(), "r3");
    windowMouse(QEvent::MouseButtonRelease, {150, 130});

    // Presses in another window are not this list's.
    open = &editor;
    QWidget other;
    other.resize(100, 100);
    other.show();
    QCoreApplication::processEvents();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), other.mapToGlobal(QPointF(50, 50)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(other.windowHandle(), &press);
    EXPECT_EQ(commits, 2);
}

TEST_F(WorkspaceTaskListViewTest, LayoutDiagnosticsLineNeedsAFirstRowAndAChange) {
    view.horizontalHeader()->show(); // the header is one of the four frames
    list(0);
    EXPECT_EQ(view.lastLayoutDiagnosticLine(), "");
    list(5);
    const std::string first = view.lastLayoutDiagnosticLine();
    EXPECT_EQ(first.rfind("event=swiftui-layout revision=1 row_count=5 viewport_x=0.00 viewport_y=0.00 "
                          "viewport_w=400.00 viewport_h=300.00 ",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find(" first_row_h=40.00 "), std::string::npos) << first;
    view.resize(410, 310); // within the same 64-px buckets
    QCoreApplication::processEvents();
    EXPECT_EQ(view.lastLayoutDiagnosticLine(), first);
    view.setViewportResetToken(1);
    EXPECT_EQ(view.lastLayoutDiagnosticLine().rfind("event=swiftui-layout revision=2 row_count=5 ", 0), 0u);
}

} // namespace
} // namespace LQBatchRename
