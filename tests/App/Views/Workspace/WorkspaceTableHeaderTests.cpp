/*
 * Drives a real task list view with its custom header through resizes, scrolling, feature
 * switches, synthetic mouse events and painting, and checks the sections, the sort state and the
 * pixels that result. The fixture installs the header over a plain item model and a live view
 * model: clicks on the header go to the view model's list part, and changes of feature or sort
 * come back to the header. The plain model does not follow the selected feature by itself, so a
 * test that switches features must also set its column count. Much of the effect arrives through
 * the event loop, hence the processEvents calls before the checks.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/Workspace/WorkspaceTableHeader.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "support/ManualMainExecutor.h"
#include "support/PaintEventCounter.h"
#include "support/QtTestApplication.h"

#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Column = WorkspaceListColumn;
using WorkspaceTableHeaderKind = WorkspaceListKind;

// The task list's table with the header installed over a plain model that has the selected
// feature's columns, in a viewport 900 px wide (no frame, no row header, no vertical scroll bar).
class WorkspaceTableHeaderTest : public ::testing::Test {
protected:
    // The view has its model before the header is installed here; the opposite order has a test of
    // its own. With frame, row header and vertical scroll bar gone, the viewport is exactly as
    // wide as the view, so the widths in the tests are also the widths given to the layout.
    WorkspaceTableHeaderTest() {
        view.setModel(&model);
        view.setFrameShape(QFrame::NoFrame);
        view.verticalHeader()->hide();
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        header = WorkspaceTableHeader::install(view, viewModel->list(), *viewModel);
        matchColumns();
        std::vector<WorkspaceFileRow> rows;
        // Neither ascending nor descending, so both sort directions visibly change the order.
        for (const char* name : {"b.txt", "a.txt", "c.txt"}) {
            rows.push_back(WorkspaceFileRow::planned(name, name, "/scratch/", false));
        }
        viewModel->setRows(std::move(rows));
        setViewportWidth(900);
        view.show();
        QCoreApplication::processEvents();
    }

    // Gives the model as many columns as the selected feature's list has, and the same number of
    // rows as the view model. The cells stay empty: row order is read from the view model, not
    // from here.
    void matchColumns() {
        model.setColumnCount(static_cast<int>(columns(listKind(viewModel->selectedFeature())).size()));
        model.setRowCount(3);
    }
    // ASSERT_EQ needs a function that returns void, so it can stand here but not in the
    // constructor that calls this. When it fails it leaves only this helper, and the calling test
    // goes on.
    void setViewportWidth(int width) {
        view.resize(width, 300);
        QCoreApplication::processEvents();
        ASSERT_EQ(view.viewport()->width(), width);
    }
    std::vector<int> sectionSizes() const {
        std::vector<int> sizes;
        for (int section = 0; section < header->count(); ++section) sizes.push_back(header->sectionSize(section));
        return sizes;
    }
    // Takes the widths from the layout function itself, so comparing with it shows that the header
    // applies the layout, not that the layout is right. The literal numbers in the tests, such as
    // 206 and 426, pin the layout.
    static std::vector<int> expectedSizes(WorkspaceTableHeaderKind kind, int tableWidth) {
        std::vector<int> sizes;
        for (const auto& slot : WorkspaceListColumns::layout(kind, tableWidth)) sizes.push_back(slot.sectionWidth);
        return sizes;
    }
    // The default y is the middle of the 40 px header. The events go to the viewport because a
    // QHeaderView, like any Qt scroll area, receives its mouse input there.
    void click(int x, int y = 20) {
        const QPoint at(x, y);
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // Qt reports the buttons held after the event, so the release names the left button as
            // its cause but carries no held button.
            QMouseEvent event(type, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(header->viewport(), &event);
        }
    }
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const auto& row : viewModel->rows()) ids.push_back(row.id());
        return ids;
    }

    // Members are built in this order and destroyed in reverse. The application has to exist
    // before any widget, and the view goes away before the model, the executor and the view model
    // it was given.
    QApplication& application = Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel = harness.make();
    Fakes::ManualMainExecutor executor;
    QStandardItemModel model;
    WorkspaceTaskListView view{*viewModel, viewModel->list(), executor};
    WorkspaceTableHeader* header = nullptr;
};

TEST_F(WorkspaceTableHeaderTest, SectionsFollowTheViewportWidth) {
    EXPECT_EQ(view.horizontalHeader(), header);
    EXPECT_EQ(header->height(), 40);
    EXPECT_EQ(sectionSizes(), expectedSizes(WorkspaceTableHeaderKind::rename, 900));
    EXPECT_EQ(header->length(), 900);
    // Fixes one width of the layout at 900 px as a plain number and shows that the table's columns
    // and the header's sections are the same thing.
    EXPECT_EQ(view.columnWidth(1), 206) << "the cells take the header's sections";

    // Created after the fixture's own layout passes, so it counts only what the next resize
    // causes.
    QSignalSpy relaid(header, &WorkspaceTableHeader::columnLayoutChanged);
    setViewportWidth(1001);
    EXPECT_EQ(sectionSizes(), expectedSizes(WorkspaceTableHeaderKind::rename, 1001));
    // However the layout rounds the flexible columns, the sections must add up to the viewport
    // width, with no gap and no scroll range.
    EXPECT_EQ(header->length(), 1001);
    ASSERT_EQ(relaid.count(), 1);
    EXPECT_EQ(relaid.front().front().toInt(), 1001);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
}

// Below the width of the fixed columns the columns keep it and scroll sideways; the header scrolls
// with them, so every title stays over its column.
TEST_F(WorkspaceTableHeaderTest, ANarrowViewportScrollsTheHeaderWithTheColumns) {
    setViewportWidth(500);
    EXPECT_EQ(header->tableWidth(), 500) << "the flexible columns shrink to fit";
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    // 326 px is below the 426 px the columns need at least, so the table stays at 426 and the
    // scroll range is the difference, 426 - 326 = 100.
    setViewportWidth(326);
    EXPECT_EQ(header->tableWidth(), 426);
    EXPECT_EQ(header->length(), 426);
    ASSERT_EQ(view.horizontalScrollBar()->maximum(), 100);
    QSignalSpy relaid(header, &WorkspaceTableHeader::columnLayoutChanged);
    view.horizontalScrollBar()->setValue(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->offset(), 100);
    EXPECT_EQ(relaid.count(), 0) << "scrolling moves the columns without laying them out again";
    for (int section = 0; section < header->count(); ++section) {
        EXPECT_EQ(header->sectionViewportPosition(section), view.columnViewportPosition(section)) << section;
    }
    // The first section is 68 px wide, so scrolled fully to the right the second one starts at
    // -32, partly outside the viewport.
    EXPECT_EQ(header->sectionViewportPosition(1), 68 - 100);
    EXPECT_EQ(header->y() + header->height(), view.viewport()->y()) << "the header sits right above the rows";
}

// Uses a table of its own, since the fixture's view already had a model when its header was
// installed. Without a model the header has no sections to size, so the layout has to be applied
// when the columns appear.
TEST_F(WorkspaceTableHeaderTest, AModelSetAfterInstallingGetsTheLayout) {
    QTableView table;
    table.setFrameShape(QFrame::NoFrame);
    table.verticalHeader()->hide();
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* installed = WorkspaceTableHeader::install(table, viewModel->list(), *viewModel);
    table.resize(1000, 200);
    table.show();
    QCoreApplication::processEvents();
    QStandardItemModel later(2, 6);
    table.setModel(&later);
    QCoreApplication::processEvents();
    ASSERT_EQ(installed->count(), 6);
    for (int section = 0; section < 6; ++section) {
        EXPECT_EQ(installed->sectionSize(section), expectedSizes(WorkspaceTableHeaderKind::rename, 1000)[static_cast<std::size_t>(section)]);
    }
}

TEST_F(WorkspaceTableHeaderTest, AnotherFeatureLaysItsOwnColumnsOut) {
    QSignalSpy relaid(header, &WorkspaceTableHeader::columnLayoutChanged);
    // The model may follow the feature before or after the header hears of it.
    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    matchColumns();
    QCoreApplication::processEvents();
    EXPECT_EQ(header->listKind(), WorkspaceTableHeaderKind::extract);
    EXPECT_EQ(sectionSizes(), expectedSizes(WorkspaceTableHeaderKind::extract, 900));
    // The feature and the model's column count both changed, yet listeners must hear of one new
    // layout only.
    EXPECT_EQ(relaid.count(), 1);

    // Now the model goes first. Five is the number of columns in the create list, and until the
    // feature follows, the model and the header's list kind disagree.
    model.setColumnCount(5);
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    QCoreApplication::processEvents();
    EXPECT_EQ(sectionSizes(), expectedSizes(WorkspaceTableHeaderKind::create, 900));
    EXPECT_EQ(header->length(), 900);
}

TEST_F(WorkspaceTableHeaderTest, ClickingANameTitleTogglesTheListSort) {
    const auto laidOut = header->columnSlots();
    const int originalName = laidOut[1].x + 20;
    click(originalName);
    EXPECT_EQ(viewModel->list().listSortColumn(), Column::originalName);
    EXPECT_EQ(viewModel->list().listSortDirection(), WorkspaceListSortDirection::ascending);
    // Checks the rows themselves as well as the sort state, so a header that only recorded the
    // sort would fail.
    EXPECT_EQ(order(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Two pixels inside the right edge, where a stock header with resizable sections would take
    // the press as the start of a resize.
    click(laidOut[1].x + laidOut[1].width - 2); // anywhere along the title
    EXPECT_EQ(viewModel->list().listSortDirection(), WorkspaceListSortDirection::descending);
    EXPECT_EQ(order(), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"}));

    // Titles that do not sort take no click.
    click(laidOut[4].x + 20); // status
    click(laidOut[0].x + 20); // sort
    // Still descending: had either click been taken, the column or the direction would have
    // changed.
    EXPECT_EQ(viewModel->list().listSortColumn(), Column::originalName);
    EXPECT_EQ(viewModel->list().listSortDirection(), WorkspaceListSortDirection::descending);

    // A press on one title released on another is no click.
    const QPoint from(originalName, 20);
    const QPoint to(laidOut[2].x + 20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, from, header->viewport()->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, header->viewport()->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(header->viewport(), &press);
    QCoreApplication::sendEvent(header->viewport(), &release);
    // The last state was descending by original name; counting the gesture as a click on either
    // title would have changed the direction or the column.
    EXPECT_EQ(viewModel->list().listSortColumn(), Column::originalName);
    EXPECT_EQ(viewModel->list().listSortDirection(), WorkspaceListSortDirection::descending);
}

TEST_F(WorkspaceTableHeaderTest, APointingHandShowsOverSortableTitlesOnly) {
    const auto laidOut = header->columnSlots();
    // Sends a move with no button held and returns the cursor the viewport has afterwards, which
    // is where the header sets it.
    const auto hover = [&](int x) {
        const QPoint at(x, 20);
        QMouseEvent move(QEvent::MouseMove, at, header->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &move);
        return header->viewport()->cursor().shape();
    };
    EXPECT_EQ(hover(laidOut[3].x + 30), Qt::PointingHandCursor); // file path
    EXPECT_EQ(hover(laidOut[4].x + 30), Qt::ArrowCursor);        // status
    EXPECT_EQ(hover(laidOut[1].x + 30), Qt::PointingHandCursor);
    // The hover just before ended on a sortable title, so the arrow expected here can only come
    // from the leave event.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(header->viewport(), &leave);
    EXPECT_EQ(header->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WorkspaceTableHeaderTest, CreationTitlesDoNotSort) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    matchColumns();
    QCoreApplication::processEvents();
    const auto laidOut = header->columnSlots();
    // Makes sure that the click below lands on the file name title; otherwise the missing sort
    // would prove nothing.
    ASSERT_EQ(laidOut[1].column, Column::fileName);
    click(laidOut[1].x + 20);
    EXPECT_EQ(viewModel->list().listSortColumn(), std::nullopt);
    EXPECT_FALSE(header->sectionTitle(1)->isSortable);
}

TEST_F(WorkspaceTableHeaderTest, ClickingDoesNotLetSectionsMoveOrResize) {
    // A drag from a section's edge would resize it in a stock header.
    const int edge = header->columnSlots()[1].x + header->columnSlots()[1].width - 1;
    const QPoint from(edge, 20);
    const QPoint to(edge + 80, 20);
    QMouseEvent press(QEvent::MouseButtonPress, from, header->viewport()->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A move has no causing button, but during a drag the left button is reported as held.
    QMouseEvent move(QEvent::MouseMove, to, header->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, header->viewport()->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(header->viewport(), &press);
    QCoreApplication::sendEvent(header->viewport(), &move);
    QCoreApplication::sendEvent(header->viewport(), &release);
    EXPECT_EQ(sectionSizes(), expectedSizes(WorkspaceTableHeaderKind::rename, 900));
    // The visual position still maps to its own column, so the drag has not reordered the sections
    // either.
    EXPECT_EQ(header->logicalIndex(1), 1);
}

// The list's document: a short list starts at the top right under the header, and the space
// below its rows belongs to no row.
TEST_F(WorkspaceTableHeaderTest, AShortListSitsAtTheTopAboveAFillerThatTakesNoHit) {
    // Precondition: the three rows must be shorter than the viewport, or there would be no space
    // below them to probe.
    ASSERT_LT(view.verticalHeader()->length(), view.viewport()->height());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.rowViewportPosition(0), 0);
    EXPECT_EQ(view.viewport()->mapTo(&view, QPoint(0, 0)).y(), header->height());
    // Ten pixels past the last row. The x of 100 lies inside the second column, so only the y can
    // make the hit miss.
    const int belowRows = view.verticalHeader()->length() + 10;
    EXPECT_FALSE(view.indexAt(QPoint(100, belowRows)).isValid());
}

// Rows above the viewport that grow keep the document's offset from its top.
TEST_F(WorkspaceTableHeaderTest, GrowingRowsKeepTheOffsetFromTheTop) {
    // Fifty rows of 40 px make 2000 px, enough for the scroll position of 200 set below.
    model.setRowCount(50);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(40);
    QCoreApplication::processEvents();
    view.verticalScrollBar()->setValue(200);
    // Before this, offset 200 showed row 5 (5 x 40). With rows 0 to 3 at 100 px each, the same
    // offset is the top of row 2 (2 x 100).
    for (int row = 0; row < 4; ++row) view.verticalHeader()->resizeSection(row, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), 200);
    EXPECT_EQ(view.rowAt(0), 2) << "the rows shown are those now at the same offset";
}

int lightness(QRgb pixel) { return QColor(pixel).lightness(); }

// The darkest pixel of a column's title area.
int darkestIn(const QImage& image, const WorkspaceListColumnSlot& slot) {
    // Starts at the lightest value. The loop skips two pixel rows at the top and bottom, so the
    // rules drawn there are not mistaken for title ink.
    int darkest = 255;
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = slot.x; x < slot.x + slot.width; ++x) darkest = std::min(darkest, lightness(image.pixel(x, y)));
    }
    return darkest;
}

TEST_F(WorkspaceTableHeaderTest, PaintsRulesInsideTheMarginsAndTheActiveChevronInInk) {
    click(header->columnSlots()[2].x + 20); // new names, ascending
    ASSERT_EQ(viewModel->list().listSortColumn(), Column::newName);
    QCoreApplication::processEvents();
    // The checks below use header coordinates as image coordinates, which holds at a device pixel
    // ratio of 1.
    const QImage image = header->grab().toImage();
    image.save(Testing::screenshotPath(QStringLiteral("workspace-table-header.png")));
    const DesignTheme& theme = designRuntimeTheme(header).colors;
    const QRgb line = designQColor(theme.line).rgb();
    const QRgb surface = designQColor(theme.surface).rgb();
    // If both colors were equal, the rule checks below would pass or fail without meaning
    // anything.
    ASSERT_NE(line, surface);
    EXPECT_EQ(image.pixel(10, 0), surface);
    // The rule keeps 20 px clear at each side of the 900 px header, so it covers x 20 to 879.
    EXPECT_EQ(image.pixel(20, 0), line);
    EXPECT_EQ(image.pixel(879, 0), line);
    EXPECT_EQ(image.pixel(880, 0), surface);
    EXPECT_EQ(image.pixel(30, 39), line);
    EXPECT_EQ(image.pixel(10, 20), surface);

    // Same title ink in both; only the active column's chevron is drawn in the darker ink.
    const auto laidOut = header->columnSlots();
    // The new name title must be darker by more than 10 of 255 lightness steps, so slight
    // differences in antialiasing do not count as the chevron.
    EXPECT_LT(darkestIn(image, laidOut[2]) + 10, darkestIn(image, laidOut[1]));
}

TEST_F(WorkspaceTableHeaderTest, RepaintsForTheListsSortAndNotForAnotherPartsChange) {
    Testing::PaintEventCounter counter;
    header->viewport()->installEventFilter(&counter);
    // Lets paints still pending from the setup happen first, so that the count starts from a
    // settled header.
    QCoreApplication::processEvents();
    counter.paints = 0;

    // Three other parts of the same view model change here; a header that listened to the whole
    // view model would repaint.
    viewModel->imports().setImportFilterCount(5);
    viewModel->notices().setFilenameValidationNoticeMessage("名称无效");
    viewModel->extraction().setExtractionOutputPathAttentionID(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    viewModel->list().setListSortColumn(Column::originalName);
    QCoreApplication::processEvents();
    // How many paint events one update produces is up to Qt, so only their presence is checked.
    EXPECT_GT(counter.paints, 0);
    bool shown = false;
    for (int section = 0; section < header->count(); ++section) {
        // A section may have no title, so the optional is tested before it is read.
        const auto title = header->sectionTitle(section);
        if (title && title->column == Column::originalName) shown = title->isActive;
    }
    EXPECT_TRUE(shown) << "the title shows the list part's sort";
}

} // namespace
} // namespace LQBatchRename
