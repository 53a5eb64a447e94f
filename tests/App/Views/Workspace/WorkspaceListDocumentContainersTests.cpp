/*
 * Pins the height and offset arithmetic of a top-anchored list document, and the rule by which a
 * windowed creation stack decides to build a new window. The arithmetic is checked through static
 * calls on plain numbers. The stack is checked first through its static comparison of held and
 * next inputs, then through a sequence of attach calls on one object, where each call is compared
 * with what the previous one left behind.
 */
#include "App/Views/Workspace/WorkspaceListDocumentContainers.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace LQBatchRename {
namespace {

using Inputs = WorkspaceCreationWindowedStack::Inputs;

TEST(WorkspaceTopAnchoredDocument, FillerMakesUpWhatTheRowsLeaveOfTheLeastHeight) {
    struct Case {
        double minHeight;
        double estimate;
        double filler;
    };
    // A negative estimate counts as no rows, so 300 with -1 leaves the full 300. Rows taller than
    // the least height give 0, never a negative filler.
    for (const Case& c : {Case{300, 100, 200}, Case{300, -1, 300}, Case{300, 500, 0}, Case{300, 0, 300},
                          Case{0, -1, 0}, Case{0, 40, 0}, Case{-20, -1, 0}}) {
        EXPECT_EQ(WorkspaceTopAnchoredDocument::fillerHeight(c.minHeight, c.estimate), c.filler)
            << c.minHeight << " with " << c.estimate;
    }
}

TEST(WorkspaceTopAnchoredDocument, LeastHeightIncludesTheTopSpacingOnlyWhenThereIsOne) {
    EXPECT_EQ(WorkspaceTopAnchoredDocument::minimumHeight(300, 12), 312);
    EXPECT_EQ(WorkspaceTopAnchoredDocument::minimumHeight(0, 12), std::nullopt);
    EXPECT_EQ(WorkspaceTopAnchoredDocument::minimumHeight(-1, 12), std::nullopt);
    // NaN compares false with everything, so it needs its own case beside zero and negative
    // heights.
    EXPECT_EQ(WorkspaceTopAnchoredDocument::minimumHeight(std::numeric_limits<double>::quiet_NaN(), 12), std::nullopt);
}

TEST(WorkspaceTopAnchoredDocument, KeepsTheOffsetFromTheTopWithinTheNewRange) {
    EXPECT_EQ(WorkspaceTopAnchoredDocument::anchoredOffset(100, 1000, 300), 100);
    // The furthest offset is 1000 - 300 = 700, so 900 is pulled back to it.
    EXPECT_EQ(WorkspaceTopAnchoredDocument::anchoredOffset(900, 1000, 300), 700);
    // Here the range would be 200 - 300 = -100; the offset must land on 0, not below.
    EXPECT_EQ(WorkspaceTopAnchoredDocument::anchoredOffset(50, 200, 300), 0);
    EXPECT_EQ(WorkspaceTopAnchoredDocument::anchoredOffset(-5, 1000, 300), 0);
}

struct RefreshCase {
    const char* name;
    Inputs held;
    Inputs next;
    bool forced;
};

class WindowedStackRefresh : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(WindowedStackRefresh, IsForcedOnlyByChangesThatMoveRows) {
    EXPECT_EQ(WorkspaceCreationWindowedStack::forcesRefresh(GetParam().held, GetParam().next), GetParam().forced);
}

constexpr Inputs base{100, 40, 400, false};

// Half a pixel is still tolerated: 40.5 against 40 forces nothing, 40.6 does. The last field is
// the drag flag, and just its change from true to false forces a refresh.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowedStackRefresh,
    ::testing::Values(RefreshCase{"Unchanged", base, base, false},
                      RefreshCase{"RowCount", base, {101, 40, 400, false}, true},
                      RefreshCase{"RowHeightWithinHalfAPixel", base, {100, 40.5, 400, false}, false},
                      RefreshCase{"RowHeightPastHalfAPixel", base, {100, 40.6, 400, false}, true},
                      RefreshCase{"ViewportWithinHalfAPixel", base, {100, 40, 399.5, false}, false},
                      RefreshCase{"ViewportPastHalfAPixel", base, {100, 40, 399.4, false}, true},
                      RefreshCase{"DragStartDoesNot", base, {100, 40, 400, true}, false},
                      RefreshCase{"DragEndDoes", {100, 40, 400, true}, base, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceCreationWindowedStack, AttachHandsTheDriverItsInputsAndTheOffset) {
    Fakes::ManualMainExecutor executor;
    WorkspaceCreationWindowedStack stack(executor);
    EXPECT_TRUE(stack.attach({1000, 40, 400, false}, 4000));
    const auto target = WorkspaceListWindowing::targetWindow(1000, 40, 400, 4000, 0);
    // Compared with LE and GE because the window may reach beyond the visible rows, but must cover
    // them.
    EXPECT_LE(stack.window().startIndex, target.visibleStart);
    EXPECT_GE(stack.window().endIndex, target.visibleEnd);
    EXPECT_EQ(stack.driver().rowCount(), 1000u);
    EXPECT_EQ(stack.driver().documentOffsetFromTop(), 4000);

    // Negative heights are held as 0.
    EXPECT_TRUE(stack.attach({1000, -3, -1, false}, 0));
    EXPECT_EQ(stack.inputs(), (Inputs{1000, 0, 0, false}));
    EXPECT_EQ(stack.driver().rowHeight(), 0);
}

TEST(WorkspaceCreationWindowedStack, EndingADragForcesANewWindowStartingOneDoesNot) {
    Fakes::ManualMainExecutor executor;
    WorkspaceCreationWindowedStack stack(executor);
    stack.attach({1000, 40, 400, false}, 0);
    EXPECT_FALSE(stack.attach({1000, 40, 400, true}, 0));
    EXPECT_TRUE(stack.attach({1000, 40, 400, false}, 0));
    // Both differences from the inputs attached just before, 0.4 and 0.3, stay within the half
    // pixel.
    EXPECT_FALSE(stack.attach({1000, 40.4, 400.3, false}, 0));
}

} // namespace
} // namespace LQBatchRename
