/*
 * Checks how a row drag turns pointer positions into a drop target, a move and automatic
 * scrolling. The layout classifier turns raw geometry into a pointer value; the controller takes
 * such values while the drag moves and on release, and calls back into the list. Here the list is
 * a fake that records those calls, and the executor is manual, so scroll rounds run when a test
 * runs or advances it. A drag has to begin first: a release without one is refused. The loop ends
 * when the list cannot scroll, the pointer leaves the edge, the target row vanishes, or the drag
 * is cancelled.
 */
#include "App/Views/Workspace/WorkspaceReorderController.h"

#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Anchor = WorkspaceDropInsertionAnchor;
using WorkspaceReorderControllerDirection = WorkspaceAutoScrollDirection;
using Edge = WorkspaceReorderEdgeArea;

// One recorded call to moveRow. An empty before means the end of the list: {b, d} puts b just
// before d, {b, nullopt} puts it last.
struct Move {
    std::string id;
    std::optional<std::string> before;
    friend bool operator==(const Move&, const Move&) = default;
};

// A list of rows over a scroll range [0, maximumOffset]; records moves and scrolls.
class FakeReorderList final : public WorkspaceReorderList {
public:
    explicit FakeReorderList(std::vector<std::string> ids) : ids(std::move(ids)) {}

    std::size_t rowCount() const override { return ids.size(); }
    // at() throws for an index out of range, so a wrong index from the controller fails the test
    // instead of reading stray memory.
    std::string rowID(std::size_t index) const override { return ids.at(index); }
    // Gives nullopt for an id that is not listed, which is how the tests present a row removed
    // during a drag.
    std::optional<std::size_t> indexOfRow(const std::string& id) const override {
        const auto found = std::find(ids.begin(), ids.end(), id);
        if (found == ids.end()) return std::nullopt;
        return static_cast<std::size_t>(found - ids.begin());
    }
    bool isBusy() const override { return busy; }
    void reorderBegan(const std::string& id) override { began.push_back(id); }
    // Records the request and leaves ids as they are, so the row order a test set up still holds
    // after a drop.
    bool moveRow(const std::string& id, const std::optional<std::string>& before) override {
        moves.push_back({id, before});
        return true;
    }
    bool hasScrollView() const override { return scrollView; }
    // Returns false when nothing moved, which is the controller's sign that the end is reached.
    // The target is clamped: at offset 56 with a maximum of 70, a step of 28 gives 84 and lands on
    // 70. The recorded value is the requested delta, 28, and not the 14 really moved.
    bool scrollBy(double delta) override {
        if (!scrollView) return false;
        const double target = std::clamp(offset + delta, 0.0, maximumOffset);
        if (target == offset) return false;
        offset = target;
        scrolls.push_back(delta);
        return true;
    }
    void dragStateChanged() override { ++changes; }
    void dragEndedWithoutDrop() override { ++endedWithoutDrop; }

    // Tests change these fields directly, between rounds, to imitate a list that changes under the
    // drag.
    std::vector<std::string> ids;
    bool busy = false;
    bool scrollView = true;
    double offset = 0;
    // Zero leaves no room to scroll in either direction until a test raises it.
    double maximumOffset = 0;
    std::vector<std::string> began;
    std::vector<Move> moves;
    std::vector<double> scrolls;
    int changes = 0;
    int endedWithoutDrop = 0;
};

// A pointer over a row, with no forced downward scroll and no edge area. The fraction runs from 0
// at the row's bottom to 1 at its top, so 0.8 is in the upper half.
WorkspaceReorderPointer over(const std::string& id, double fractionFromBottom, bool nearTop = false,
                             bool nearBottom = false) {
    return {WorkspaceReorderHit{id, fractionFromBottom, nearTop, nearBottom}, false, std::nullopt};
}

class WorkspaceReorderControllerTest : public ::testing::Test {
protected:
    Fakes::ManualMainExecutor executor;
    FakeReorderList list{{"a", "b", "c", "d"}};
    // Declared last, so it is built after the list and executor it refers to and destroyed before
    // them.
    WorkspaceReorderController controller{list, executor};
};

TEST(WorkspaceReorderLayoutTest, ClassifiesThePointerFromTheListGeometry) {
    // A 400 px viewport; row "b" spans 100..148; the last row (bottom zone) is 48 px.
    auto at = [](double y, std::optional<std::string> row, bool overBar = false) {
        return WorkspaceReorderLayout::classify({y, 400, std::move(row), 100, 48, 48, 48, overBar});
    };
    // Measured from the row's bottom: (148 - 112) / 48 = 0.75, and for y = 136 below, (148 - 136)
    // / 48 = 0.25.
    EXPECT_EQ(at(112, "b"), over("b", 0.75));
    EXPECT_EQ(at(136, "b"), over("b", 0.25));
    EXPECT_EQ(at(20, "b").edgeArea, Edge::top); // the top zone
    EXPECT_TRUE(at(20, "b").hit->nearTopEdge);
    EXPECT_EQ(at(-10, std::nullopt).edgeArea, Edge::top); // the band above the list
    // Above the list there is no hit, even when a row is passed in.
    EXPECT_EQ(at(-10, "b").hit, std::nullopt);
    // The bottom zone begins at 400 - 48 = 352, so 360 is inside it.
    EXPECT_EQ(at(360, "b").edgeArea, Edge::bottom); // the bottom zone
    EXPECT_TRUE(at(380, std::nullopt).autoScrollDown);  // less than 28 px above the bottom edge
    // 371 is 29 px above the bottom edge, one pixel too far to scroll; 380 is 20 px above it.
    EXPECT_FALSE(at(371, std::nullopt).autoScrollDown);
    EXPECT_TRUE(at(410, std::nullopt).autoScrollDown);  // below the list
    EXPECT_FALSE(at(200, std::nullopt).autoScrollDown);
    EXPECT_TRUE(at(200, "b", true).autoScrollDown);     // over the processing bar
    EXPECT_EQ(at(200, "b").edgeArea, std::nullopt);
}

TEST_F(WorkspaceReorderControllerTest, BeginDragTellsTheListOnlyWhenIdle) {
    controller.beginDrag("b");
    EXPECT_EQ(controller.draggedRowID(), "b");
    // While the list is busy the controller still takes the new row as dragged, but reorderBegan
    // is not called for it.
    list.busy = true;
    controller.beginDrag("c");
    EXPECT_EQ(controller.draggedRowID(), "c");
    EXPECT_EQ(list.began, std::vector<std::string>{"b"});
}

TEST_F(WorkspaceReorderControllerTest, PointerOverARowTargetsItsHalf) {
    controller.beginDrag("a");
    // At 0.8 the upper half puts the drop above the row; at 0.2 the lower half puts it below. The
    // second argument is the id of the row being dragged.
    controller.pointerMoved(over("c", 0.8), "a");
    EXPECT_EQ(controller.dropTargetID(), "c");
    EXPECT_EQ(controller.dropAnchor(), Anchor::above("c"));
    EXPECT_TRUE(controller.isDropTarget("c"));
    controller.pointerMoved(over("c", 0.2), "a");
    EXPECT_EQ(controller.dropAnchor(), Anchor::below("c"));
    // Over the dragged row itself the target stays.
    controller.pointerMoved(over("a", 0.8), "a");
    EXPECT_EQ(controller.dropAnchor(), Anchor::below("c"));
    EXPECT_FALSE(controller.isDropTarget("a"));
    EXPECT_FALSE(controller.isAutoScrolling());
}

struct ReleaseCase {
    const char* name;
    WorkspaceReorderPointer pointer;
    std::vector<Move> expected;
    // Released where nothing takes the drop.
    bool withoutDrop = false;
};

class WorkspaceReorderRelease : public ::testing::TestWithParam<ReleaseCase> {};

// Rows a, b, c, d; "b" is dragged.
TEST_P(WorkspaceReorderRelease, MovesWhereThePointerWasReleased) {
    Fakes::ManualMainExecutor executor;
    FakeReorderList list{{"a", "b", "c", "d"}};
    WorkspaceReorderController controller{list, executor};
    controller.beginDrag("b");
    // No pointerMoved comes before this, so the drop is worked out from the release position
    // itself.
    controller.pointerReleased(GetParam().pointer);
    EXPECT_EQ(list.moves, GetParam().expected);
    // The drag state is cleared in every case, also when no move was made.
    EXPECT_EQ(controller.draggedRowID(), std::nullopt);
    EXPECT_EQ(controller.dropTargetID(), std::nullopt);
    EXPECT_EQ(controller.dropAnchor(), std::nullopt);
    // Releasing over the dragged row moves nothing but does not count as a missed drop; releasing
    // over empty space does.
    EXPECT_EQ(list.endedWithoutDrop, GetParam().withoutDrop ? 1 : 0);
}

// With b dragged, the lower half of c means the slot after c, which is the one before d. After d
// no row follows, so the move has no before id. The top edge wins over the hit on c and gives the
// first row, a. The case names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkspaceReorderRelease,
    ::testing::Values(ReleaseCase{"UpperHalfGoesBeforeTheRow", over("d", 0.7), {{"b", "d"}}},
                      ReleaseCase{"LowerHalfGoesBeforeTheNextRow", over("c", 0.3), {{"b", "d"}}},
                      ReleaseCase{"LowerHalfOfTheLastRowGoesToTheEnd", over("d", 0.3), {{"b", std::nullopt}}},
                      ReleaseCase{"RowNoLongerListedGoesBeforeIt", over("x", 0.3), {{"b", "x"}}},
                      ReleaseCase{"OverItselfMovesNothing", over("b", 0.3), {}},
                      ReleaseCase{"TopEdgeGoesFirst", {over("c", 0.5).hit, false, Edge::top}, {{"b", "a"}}},
                      ReleaseCase{"BottomEdgeGoesLast", {std::nullopt, true, Edge::bottom}, {{"b", std::nullopt}}},
                      ReleaseCase{"BelowTheRowsGoesLast", {std::nullopt, true, std::nullopt}, {{"b", std::nullopt}}},
                      ReleaseCase{"EmptySpaceMovesNothing", {std::nullopt, false, std::nullopt}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceReorderControllerTest, ReleaseWithoutADragMovesNothing) {
    EXPECT_FALSE(controller.pointerReleased(over("c", 0.8)));
    EXPECT_FALSE(controller.pointerReleased({std::nullopt, false, std::nullopt}));
    EXPECT_TRUE(list.moves.empty());
    EXPECT_EQ(list.endedWithoutDrop, 0);
}

TEST_F(WorkspaceReorderControllerTest, HoldingAtTheBottomScrollsStepByStepUntilBlocked) {
    list.maximumOffset = 70; // three steps: 28, 56, 70
    controller.beginDrag("a");
    // The last flag marks the pointer as near the bottom edge, and that starts the loop.
    controller.pointerMoved(over("b", 0.2, false, true), "a");
    EXPECT_TRUE(controller.isAutoScrolling());
    EXPECT_TRUE(list.scrolls.empty()); // the first round runs on the executor, never inline

    // Each round scrolls 28 and moves the anchor one row down: above c, then above d, then the
    // end.
    executor.runAll();
    EXPECT_EQ(list.offset, 28);
    EXPECT_EQ(controller.dropAnchor(), Anchor::above("c"));
    // One millisecond short of the 120 ms between rounds, so nothing moves yet.
    executor.advance(119ms);
    EXPECT_EQ(list.offset, 28);
    executor.advance(1ms);
    EXPECT_EQ(list.offset, 56);
    EXPECT_EQ(controller.dropAnchor(), Anchor::above("d"));
    // 56 + 28 = 84 is clamped to the maximum of 70, which still counts as a scroll.
    executor.advance(120ms);
    EXPECT_EQ(list.offset, 70);
    EXPECT_EQ(controller.dropAnchor(), Anchor::end());
    // The offset is already 70, so scrollBy returns false. The loop stops, remembers the blocked
    // direction and leaves no timer behind.
    executor.advance(120ms); // cannot scroll further
    EXPECT_FALSE(controller.isAutoScrolling());
    EXPECT_EQ(controller.autoScrollBlockedDirection(), WorkspaceReorderControllerDirection::towardBottom);
    EXPECT_EQ(executor.pendingTimers(), 0u);

    // The next request toward the bottom clears the block and runs again.
    list.maximumOffset = 100;
    controller.startAutoScroll(WorkspaceReorderControllerDirection::towardBottom);
    EXPECT_EQ(controller.autoScrollBlockedDirection(), std::nullopt);
    executor.runAll();
    // 70 + 28 = 98, inside the new maximum of 100.
    EXPECT_EQ(list.offset, 98);
}

// Unlike the bottom block, a block at the top is not cleared by a new request in the same
// direction; stopAutoScroll has to come first.
TEST_F(WorkspaceReorderControllerTest, TopBlockHoldsUntilAutoScrollStops) {
    controller.beginDrag("c");
    controller.startAutoScroll(WorkspaceReorderControllerDirection::towardTop);
    executor.runAll(); // at the top already
    EXPECT_EQ(controller.autoScrollBlockedDirection(), WorkspaceReorderControllerDirection::towardTop);
    // There is now room to scroll up, so the unchanged offset below shows the block at work and
    // not the list's limit.
    list.offset = 50;
    list.maximumOffset = 100;
    controller.startAutoScroll(WorkspaceReorderControllerDirection::towardTop);
    executor.runAll();
    EXPECT_EQ(list.offset, 50);
    controller.stopAutoScroll();
    controller.startAutoScroll(WorkspaceReorderControllerDirection::towardTop);
    executor.runAll();
    // 50 - 28 = 22, once the stop has cleared the block.
    EXPECT_EQ(list.offset, 22);
}

TEST_F(WorkspaceReorderControllerTest, ProcessingBarTargetsTheEndAndScrollsDown) {
    list.maximumOffset = 1000;
    controller.beginDrag("a");
    // The processing bar flag wins over the row hit: no row is the target, and the anchor is the
    // end.
    controller.pointerMoved({over("c", 0.8).hit, true, std::nullopt}, "a");
    EXPECT_EQ(controller.dropTargetID(), std::nullopt);
    EXPECT_EQ(controller.dropAnchor(), Anchor::end());
    executor.runAll();
    EXPECT_EQ(list.offset, 28);
}

TEST_F(WorkspaceReorderControllerTest, PointerLeavingTheEdgesStopsTheLoop) {
    list.maximumOffset = 1000;
    controller.beginDrag("a");
    controller.pointerMoved(over("b", 0.5, false, true), "a");
    executor.runAll();
    // Neither edge flag is set now, so this move stops the loop. The second that follows would
    // hold eight more rounds, yet the offset stays at 28.
    controller.pointerMoved(over("c", 0.5), "a");
    EXPECT_FALSE(controller.isAutoScrolling());
    executor.advance(1s);
    EXPECT_EQ(list.offset, 28);
}

TEST_F(WorkspaceReorderControllerTest, WithoutAScrollViewTheLoopPausesUntilTheDragEnds) {
    list.scrollView = false;
    controller.beginDrag("a");
    controller.startAutoScroll(WorkspaceReorderControllerDirection::towardBottom);
    executor.advance(10s);
    EXPECT_TRUE(controller.isAutoScrolling());
    // After ten seconds a single timer is waiting, so rounds do not pile up while there is nothing
    // to scroll.
    EXPECT_EQ(executor.pendingTimers(), 1u);
    controller.cancel();
    executor.advance(1s);
    EXPECT_FALSE(controller.isAutoScrolling());
    EXPECT_EQ(controller.draggedRowID(), std::nullopt);
}

TEST_F(WorkspaceReorderControllerTest, TargetRowRemovedStopsTheLoop) {
    list.maximumOffset = 1000;
    controller.beginDrag("a");
    controller.startAutoScroll(WorkspaceReorderControllerDirection::towardBottom);
    executor.runAll();
    EXPECT_EQ(controller.dropTargetID(), "b");
    // Removes the current target. The next round cannot find its index and stops before it
    // scrolls.
    list.ids = {"a", "c", "d"};
    executor.advance(120ms);
    EXPECT_FALSE(controller.isAutoScrolling());
    EXPECT_EQ(list.offset, 28);
}

TEST(WorkspaceReorderControllerLifetimeTest, PendingRoundsOutliveNothing) {
    Fakes::ManualMainExecutor executor;
    FakeReorderList list{{"a", "b"}};
    list.maximumOffset = 1000;
    {
        WorkspaceReorderController controller{list, executor};
        controller.beginDrag("a");
        controller.startAutoScroll(WorkspaceReorderControllerDirection::towardBottom);
        // Runs the first round and leaves the next one scheduled, so the controller is destroyed
        // with a round pending. The list and executor live in the outer scope and outlast it.
        executor.runAll();
    }
    executor.advance(1s); // the round scheduled by the gone controller does nothing
    EXPECT_EQ(list.offset, 28);
}

} // namespace
} // namespace LQBatchRename
