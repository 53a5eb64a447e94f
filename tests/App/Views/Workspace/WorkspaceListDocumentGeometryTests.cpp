/*
 * Checks the pure functions that turn row heights, viewport and clip sizes into list, preview,
 * trigger and document heights, and those that pick rows by window or id. A synthetic row source
 * whose heights depend on width and index shows which width and which row each function used. The
 * document and window rules are tables of named cases, with expected values written as sums where
 * the parts matter.
 */
#include "App/Views/Workspace/WorkspaceListDocumentGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace LQBatchRename {
namespace {

using namespace WorkspaceListDocumentGeometry;

// Rows whose height depends on the width they are laid out at, so a missing or extra scroll-bar
// deduction shows in the result: 40 px wide enough, 60 px once the text wraps below 300 px.
WorkspaceListRowHeights wrappingRows(std::size_t count, bool deductsScroller) {
    WorkspaceListRowHeights rows;
    rows.count = count;
    // Adding the index gives each row its own height, so a result also tells which row was asked
    // for: at 310 px row 2 is 42 px high.
    rows.height = [](std::size_t index, double width) { return (width < 300 ? 60.0 : 40.0) + static_cast<double>(index); };
    rows.minimumRowHeight = 34;
    rows.scrollerWidth = 15;
    rows.deductsScroller = deductsScroller;
    return rows;
}

TEST(WorkspaceListRowHeightsTest, NoRowsFallBackToTheKindsMinimum) {
    const auto rows = wrappingRows(0, true);
    EXPECT_EQ(listRowsHeight(rows, 310), 0);
    // The minimum stands in for a missing row in the three single-row answers, while the sum over
    // no rows stays 0.
    EXPECT_EQ(estimatedListRowHeight(rows, 310), 34);
    EXPECT_EQ(bottomAutoScrollTriggerHeight(rows, 310), 34);
    EXPECT_EQ(draggedPreviewHeight(rows, 310, std::nullopt), 34);
}

TEST(WorkspaceListRowHeightsTest, ScrollBarWidthComesOffEverythingButTheEstimate) {
    // At 310 px the rows fit; less the 15 px scroll bar they wrap.
    const auto deducted = wrappingRows(3, true);
    // 310 - 15 = 295, which is below 300, so the three rows take 60, 61 and 62 px.
    EXPECT_EQ(listRowsHeight(deducted, 310), 60 + 61 + 62);
    // The trigger height is that of the last row, index 2.
    EXPECT_EQ(bottomAutoScrollTriggerHeight(deducted, 310), 62);
    EXPECT_EQ(draggedPreviewHeight(deducted, 310, 1), 61);
    // The estimate asks for the first row at the full 310 px, hence 40 and not 60.
    EXPECT_EQ(estimatedListRowHeight(deducted, 310), 40);

    const auto overlaid = wrappingRows(3, false);
    EXPECT_EQ(listRowsHeight(overlaid, 310), 40 + 41 + 42);
    EXPECT_EQ(bottomAutoScrollTriggerHeight(overlaid, 310), 42);
}

TEST(WorkspaceListRowHeightsTest, DraggedRowNoLongerListedGivesTheMinimum) {
    // Index 3 is one past the last of three rows, so it must not reach the height function's
    // answer of 43.
    EXPECT_EQ(draggedPreviewHeight(wrappingRows(3, false), 310, 3), 34);
}

TEST(WorkspaceListRowHeightsTest, CreationListsMultiplyTheFirstRow) {
    auto rows = wrappingRows(4, true);
    rows.isCreation = true;
    // Summing the rows would give 40 + 41 + 42 + 43 = 166. The 40 also shows that a creation list
    // takes the full 310 px although the source asks for the deduction.
    EXPECT_EQ(listRowsHeight(rows, 310), 4 * 40);
}

struct DocumentCase {
    const char* name;
    double rows;
    double viewport;
    double clip;
    double expectedDocument;
    double expectedTail;
};

class WorkspaceListDocumentHeight : public ::testing::TestWithParam<DocumentCase> {};

// The largest rename row is 90 px in every case, so the tail is 200 px plus the clip's excess.
TEST_P(WorkspaceListDocumentHeight, ReportsRowsAndTail) {
    const auto& c = GetParam();
    EXPECT_EQ(expectedListDocumentHeight(c.rows, c.viewport, c.clip, 90), c.expectedDocument);
    EXPECT_EQ(overflowTailHeight(c.rows, c.viewport, c.clip, 90), c.expectedTail);
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The excess is what the clip has over the viewport, at least 0: 430 - 400 adds 30, 380 - 400 adds
// nothing. A viewport of -1 counts as 0, so a clip of 50 adds all 50. Rows of negative or NaN
// height count as a short list, which gets the larger of viewport and clip and no tail.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkspaceListDocumentHeight,
    ::testing::Values(DocumentCase{"ShortListTakesTheLargerOfViewportAndClip", 300, 400, 420, 420, 0},
                      DocumentCase{"ExactFitHasNoTail", 400, 400, 400, 400, 0},
                      DocumentCase{"OverflowAddsTheTail", 1000, 400, 400, 1000 + 200, 200},
                      DocumentCase{"OverflowAddsTheClipsExcess", 1000, 400, 430, 1000 + 30 + 200, 230},
                      DocumentCase{"ClipSmallerThanViewportAddsNothing", 1000, 400, 380, 1000 + 200, 200},
                      DocumentCase{"NegativeViewportCountsTheWholeClip", 1000, -1, 50, 1000 + 50 + 200, 250},
                      DocumentCase{"NegativeViewportWithoutRows", 0, -1, 50, 50, 0},
                      DocumentCase{"NegativeRowsHeight", -5, 400, 0, 400, 0},
                      DocumentCase{"RowsHeightNotANumber", notANumber, 400, 500, 500, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct WindowCase {
    const char* name;
    WorkspaceListWindow window;
    std::size_t rowCount;
    std::pair<std::size_t, std::size_t> expected;
};

class WorkspaceListWindowRows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WorkspaceListWindowRows, CoversOnlyWindowsInsideTheRows) {
    EXPECT_EQ(rowsInVisibleWindow(GetParam().window, GetParam().rowCount), GetParam().expected);
}

// Expected pairs are a start and an exclusive end. A window reaching past the rows is dropped as a
// whole, not trimmed: {3, 6} over 5 rows answers {0, 0}, not {3, 5}.
INSTANTIATE_TEST_SUITE_P(Table, WorkspaceListWindowRows,
                         ::testing::Values(WindowCase{"EveryRow", visibleListWindow(5), 5, {0, 5}},
                                           WindowCase{"Middle", {1, 3, 0, 0}, 5, {1, 3}},
                                           WindowCase{"Empty", {2, 2, 0, 0}, 5, {0, 0}},
                                           WindowCase{"StartPastTheRows", {5, 6, 0, 0}, 5, {0, 0}},
                                           WindowCase{"EndPastTheRows", {3, 6, 0, 0}, 5, {0, 0}},
                                           WindowCase{"NoRows", visibleListWindow(0), 0, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceListNextRowTest, FollowsTheListedOrder) {
    const std::vector<std::string> ids{"a", "b", "c"};
    EXPECT_EQ(nextRowID(ids, "a"), "b");
    // The last row and an unknown id both answer nullopt, so a caller cannot tell them apart by
    // the result.
    EXPECT_EQ(nextRowID(ids, "c"), std::nullopt);
    EXPECT_EQ(nextRowID(ids, "x"), std::nullopt);
}

} // namespace
} // namespace LQBatchRename
