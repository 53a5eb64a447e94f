#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Anchor = WorkspaceDropInsertionAnchor;

constexpr int rowHeight = 40;

// Synthetic drop events sent with sendEvent never reach a widget (the application lets only the
// platform's drag deliver them), so the drop handlers are called as the viewport would.
class DropTakingListView final : public WorkspaceTaskListView {
public:
    using WorkspaceTaskListView::WorkspaceTaskListView;
    void deliver(QDropEvent& event) { dropEvent(&event); }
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
        view.verticalHeader()->setDefaultSectionSize(rowHeight);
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
    void dragHandle(int fromY, std::initializer_list<int> throughY) {
        mouse(QEvent::MouseButtonPress, fromY, Qt::LeftButton);
        for (const int y : throughY) mouse(QEvent::MouseMove, y);
    }
    QWidget* insertionLine() const { return view.viewport()->findChild<QWidget*>("list-insertion-line"); }
    int scrollValue() const { return view.verticalScrollBar()->value(); }

    QApplication& application = Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel = harness.make();
    Fakes::ManualMainExecutor executor;
    QStandardItemModel model;
    DropTakingListView view{*viewModel, executor};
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
    EXPECT_LE(view.rowViewportPosition(19) + rowHeight, 300 - 110);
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
    EXPECT_EQ(view.documentOffsetFromTop(), bottom);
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

TEST_F(WorkspaceTaskListViewTest, RestoreQuantisesMemoryThenReachesTheOffset) {
    list(20);
    std::vector<double> reported;
    view.setDocumentOffsetChangeHandler([&reported](double offset) { reported.push_back(offset); });
    view.restoreDocumentOffsetWhenReady(37);
    EXPECT_EQ(view.documentOffsetFromTop(), 32);
    EXPECT_EQ(scrollValue(), 0); // attempts run on the executor, never inline
    executor.runAll();
    executor.advance(0ms);
    EXPECT_EQ(scrollValue(), 37);
    EXPECT_EQ(reported, std::vector<double>{37});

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
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 60 * rowHeight - 300 + view.overflowTailHeight());
    EXPECT_EQ(scrollValue(), 20);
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

TEST_F(WorkspaceTaskListViewTest, DraggingTheHandleMovesTheRowWhereReleased) {
    list(5);
    // From r0 to the lower half of r2 (80..120).
    dragHandle(20, {60, 110});
    EXPECT_EQ(view.draggedRowID(), "r0");
    EXPECT_EQ(view.dropAnchor(), Anchor::below("r2"));
    ASSERT_NE(insertionLine(), nullptr);
    EXPECT_TRUE(insertionLine()->isVisible());
    EXPECT_EQ(insertionLine()->geometry().top(), 119); // 2 px straddling the row's bottom edge
    EXPECT_EQ(insertionLine()->geometry().bottom(), 120);
    EXPECT_TRUE(insertionLine()->accessibleName().isEmpty());
    const QImage picture = view.grab().toImage();
    picture.save(Testing::screenshotPath("task-list-reorder-insertion-line.png"));
    EXPECT_EQ(picture.pixelColor(200, 119), designQColor(designRuntimeTheme(&view).colors.accent));
    mouse(QEvent::MouseButtonRelease, 110, Qt::LeftButton);
    EXPECT_EQ(order(), (std::vector<std::string>{"r1", "r2", "r0", "r3", "r4"}));
    EXPECT_EQ(view.draggedRowID(), std::nullopt);
    EXPECT_FALSE(insertionLine()->isVisible());
}

TEST_F(WorkspaceTaskListViewTest, DraggingToTheBottomEdgeTargetsTheEnd) {
    list(5); // rows end at 200; the viewport at 300
    dragHandle(60, {100, 290});
    EXPECT_EQ(view.dropAnchor(), Anchor::end());
    EXPECT_TRUE(insertionLine()->isVisible());
    EXPECT_EQ(insertionLine()->geometry().top(), 199); // under the last row
    EXPECT_EQ(insertionLine()->geometry().left(), 20);
    EXPECT_EQ(insertionLine()->accessibleName(), QString("列表末尾插入位置"));
    mouse(QEvent::MouseButtonRelease, 290, Qt::LeftButton);
    EXPECT_EQ(order(), (std::vector<std::string>{"r0", "r2", "r3", "r4", "r1"}));
}

TEST_F(WorkspaceTaskListViewTest, ReleaseAboveTheListMovesTheRowFirst) {
    list(5);
    dragHandle(180, {150, -10});
    mouse(QEvent::MouseButtonRelease, -10, Qt::LeftButton);
    EXPECT_EQ(order(), (std::vector<std::string>{"r4", "r0", "r1", "r2", "r3"}));
}

TEST_F(WorkspaceTaskListViewTest, HoldingNearTheBottomEdgeAutoScrolls) {
    list(20);
    dragHandle(20, {60, 290});
    EXPECT_TRUE(view.isAutoScrolling());
    executor.runAll();
    EXPECT_EQ(scrollValue(), 28);
    executor.advance(120ms);
    EXPECT_EQ(scrollValue(), 56);
    mouse(QEvent::MouseButtonRelease, 290, Qt::LeftButton);
    EXPECT_FALSE(view.isAutoScrolling());
    executor.advance(1s);
    EXPECT_EQ(scrollValue(), 56);
}

TEST_F(WorkspaceTaskListViewTest, SwitchingFeaturesEndsTheDrag) {
    list(20);
    dragHandle(20, {60, 290});
    executor.runAll();
    ASSERT_TRUE(view.isAutoScrolling());
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    EXPECT_EQ(view.draggedRowID(), std::nullopt);
    EXPECT_FALSE(view.isAutoScrolling());
    const int value = scrollValue();
    executor.advance(1s);
    mouse(QEvent::MouseButtonRelease, 110, Qt::LeftButton);
    EXPECT_EQ(scrollValue(), value);
    EXPECT_EQ(view.dropAnchor(), std::nullopt);
}

TEST_F(WorkspaceTaskListViewTest, NoReorderWhileBusy) {
    list(5);
    viewModel->setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
    dragHandle(20, {60, 110});
    mouse(QEvent::MouseButtonRelease, 110, Qt::LeftButton);
    EXPECT_EQ(view.draggedRowID(), std::nullopt);
    EXPECT_EQ(order(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
}

TEST_F(WorkspaceTaskListViewTest, OnlyTheDraggedRowsOwnTypeIsTakenAsAReorder) {
    list(5);
    view.beginRowDrag("r0");
    auto drop = [this](const QString& format, const QByteArray& payload) {
        QMimeData data;
        data.setData(format, payload);
        QDropEvent event(QPointF(10, 110), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        view.deliver(event);
        return event.isAccepted();
    };
    EXPECT_FALSE(drop(kWorkspaceReorderRowMimeType, "r3")); // not the row being dragged
    EXPECT_FALSE(drop("text/uri-list", "file:///scratch/x.txt"));
    EXPECT_EQ(order(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
    EXPECT_TRUE(drop(kWorkspaceReorderRowMimeType, "r0"));
    EXPECT_EQ(order(), (std::vector<std::string>{"r1", "r2", "r0", "r3", "r4"}));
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
