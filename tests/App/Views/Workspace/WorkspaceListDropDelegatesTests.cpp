/*
 * Exercises the drag-and-drop rules of a reorderable list: which drops are accepted, when the
 * edges scroll, which row a drop lands before, and the sizes of preview and drop line. The
 * delegates hold no list themselves; they act through callbacks, which the fixtures here replace
 * with counters and recorded calls. Row and list-end delegates share one drag state: a row claims
 * the drop by setting target and anchor in it, and the end takes over while no row has a claim.
 * Dropping calls move and then, where the drop is handled, finish.
 */
#include "App/Views/Workspace/WorkspaceListDropDelegates.h"
#include "App/Views/Workspace/WorkspaceNativeReorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {
namespace {

using Anchor = WorkspaceDropInsertionAnchor;
using WorkspaceListDropDelegatesDirection = WorkspaceAutoScrollDirection;

// MARK: - Accepting a reorder drop

struct AcceptCase {
    const char* name;
    // Holds, in order, whether the row type is present, the payload text, and whether the drag
    // comes from this list.
    WorkspaceReorderDropOffer offer;
    // nullopt means no row is being dragged; a payload then has nothing to match, not even when it
    // is empty.
    std::optional<std::string> dragged;
    bool busy;
    bool accepted;
};

class ReorderDropAcceptance : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(ReorderDropAcceptance, TakesOnlyThisListsDragOfTheDraggedRow) {
    const auto& c = GetParam();
    EXPECT_EQ(WorkspaceReorderDrop::accepts(c.offer, c.dragged, c.busy), c.accepted);
}

// Each refused case departs from the accepted first one in one condition, except the last, which
// guards against treating an empty payload and a missing row as equal.
INSTANTIATE_TEST_SUITE_P(
    Table, ReorderDropAcceptance,
    ::testing::Values(AcceptCase{"OwnDragOfTheDraggedRow", {true, "r1", true}, "r1", false, true},
                      AcceptCase{"WhileBusy", {true, "r1", true}, "r1", true, false},
                      AcceptCase{"AnotherRowsID", {true, "r2", true}, "r1", false, false},
                      // Plain text that spells the dragged row's id is not a reorder.
                      AcceptCase{"WithoutTheRowType", {false, "r1", true}, "r1", false, false},
                      AcceptCase{"FromAnotherList", {true, "r1", false}, "r1", false, false},
                      AcceptCase{"NoRowDragged", {true, "r1", true}, std::nullopt, false, false},
                      AcceptCase{"EmptyPayloadWithNoRow", {true, "", true}, std::nullopt, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Edge strips

struct DirectionCase {
    const char* name;
    // The pointer's position, which is the middle of the preview: the preview reaches half its
    // height above and below it.
    double y;
    double viewport;
    double preview;
    std::optional<WorkspaceListDropDelegatesDirection> expected;
};

class OutOfBoundsDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(OutOfBoundsDirection, FollowsThePreviewsExtent) {
    const auto& c = GetParam();
    EXPECT_EQ(WorkspaceDragOutOfBoundsDropDelegate::direction(c.y, c.viewport, c.preview), c.expected);
}

// With a 40 px preview the reach is 20 px. At y 10 its top is at -10 and touches; at 21 it is at 1
// and does not. At 480 its bottom is at 500, which already counts as touching the viewport's end.
// A negative preview height acts as 0, so just the pointer itself counts: 0 and 500 touch, 1 does
// not.
INSTANTIATE_TEST_SUITE_P(
    Table, OutOfBoundsDirection,
    ::testing::Values(DirectionCase{"TouchesTop", 10, 500, 40, WorkspaceListDropDelegatesDirection::towardTop},
                      DirectionCase{"ClearOfTop", 21, 500, 40, std::nullopt},
                      DirectionCase{"TouchesBottom", 480, 500, 40, WorkspaceListDropDelegatesDirection::towardBottom},
                      DirectionCase{"Middle", 250, 500, 40, std::nullopt},
                      // A preview taller than the viewport touches both edges: the top wins.
                      DirectionCase{"BothEdgesTopWins", 100, 150, 400, WorkspaceListDropDelegatesDirection::towardTop},
                      DirectionCase{"NegativePreviewAtTop", 0, 500, -10, WorkspaceListDropDelegatesDirection::towardTop},
                      DirectionCase{"NegativePreviewInside", 1, 500, -10, std::nullopt},
                      DirectionCase{"NegativePreviewAtBottom", 500, 500, -10, WorkspaceListDropDelegatesDirection::towardBottom}),
    [](const auto& info) { return std::string(info.param.name); });

struct StripCalls {
    std::vector<WorkspaceListDropDelegatesDirection> begins;
    int ends = 0;
    std::vector<WorkspaceListDropDelegatesDirection> performs;
};

// The callbacks keep a reference to calls, so the StripCalls must outlive the delegate. The gate
// is copied in and stays fixed for the delegate's life.
WorkspaceDragOutOfBoundsDropDelegate strip(StripCalls& calls, bool active, std::optional<WorkspaceListDropDelegatesDirection> forced = {}) {
    WorkspaceDragOutOfBoundsDropDelegate delegate;
    delegate.isActive = [active] { return active; };
    delegate.viewportHeight = 500;
    delegate.previewHeight = 40;
    delegate.begin = [&calls](WorkspaceListDropDelegatesDirection d) { calls.begins.push_back(d); };
    delegate.end = [&calls] { ++calls.ends; };
    delegate.perform = [&calls](WorkspaceListDropDelegatesDirection d) {
        calls.performs.push_back(d);
        // Answers true, so a false from performDrop shows that the delegate refused before
        // reaching this action.
        return true;
    };
    delegate.forcedDirection = forced;
    return delegate;
}

TEST(WorkspaceDragOutOfBoundsDropDelegate, ScrollsWhileGatedAndTouchingAnEdge) {
    StripCalls calls;
    const auto active = strip(calls, true);
    EXPECT_TRUE(active.validate({10, false}));
    EXPECT_FALSE(active.validate({250, false}));
    // Entry at the top records the first begin, the update at 480 the second. The update at 250
    // adds none, which the list of begins below confirms.
    active.entered({10, false});
    EXPECT_TRUE(active.updated({480, false}));
    EXPECT_FALSE(active.updated({250, false}));
    active.exited();
    EXPECT_EQ(calls.begins, (std::vector{WorkspaceListDropDelegatesDirection::towardTop, WorkspaceListDropDelegatesDirection::towardBottom}));
    // One end in total for the update away from the edges and the exit after it.
    EXPECT_EQ(calls.ends, 1);
    // Away from both edges a drop is refused; at an edge the strip's action answers.
    EXPECT_FALSE(active.performDrop({250, false}));
    EXPECT_TRUE(active.performDrop({10, false}));
    // The refused drop at 250 left no entry, so the action ran once, for the top.
    EXPECT_EQ(calls.performs, std::vector{WorkspaceListDropDelegatesDirection::towardTop});

    StripCalls idle;
    const auto inactive = strip(idle, false);
    EXPECT_FALSE(inactive.validate({10, false}));
    // The offered row makes validation succeed even with the gate closed and the same location
    // that was refused above.
    EXPECT_TRUE(inactive.validate({10, true})); // a row of this list is offered
    inactive.entered({10, false});
    // Being inside the top strip is not enough to begin scrolling while the gate is closed.
    EXPECT_TRUE(idle.begins.empty());
}

TEST(WorkspaceDragOutOfBoundsDropDelegate, AForcedDirectionReplacesTheComputedOne) {
    StripCalls calls;
    const auto bottom = strip(calls, true, WorkspaceListDropDelegatesDirection::towardBottom);
    // Computed from the location, 250 would touch no edge and be refused.
    EXPECT_TRUE(bottom.validate({250, false}));
    // Location 10 alone would mean the top; the recorded begin must still be the bottom.
    EXPECT_TRUE(bottom.updated({10, false}));
    EXPECT_EQ(calls.begins, std::vector{WorkspaceListDropDelegatesDirection::towardBottom});
}

TEST(WorkspaceAutoScrollDropZone, BeginsOnEntryAndOnUpdatesWhenAsked) {
    int begins = 0;
    int ends = 0;
    bool active = true;
    // The lambdas refer to the locals, so changing active later reaches the zone without
    // rebuilding it. The fourth value is beginOnUpdate.
    WorkspaceAutoScrollDropZone zone{[&] { return active; }, [&] { ++begins; }, [&] { ++ends; }, true, [] { return true; }};
    EXPECT_TRUE(zone.validate());
    zone.entered();
    EXPECT_TRUE(zone.updated());
    // One begin from the entry and one from the update.
    EXPECT_EQ(begins, 2);
    zone.beginOnUpdate = false;
    // The update is still accepted, it just no longer begins scrolling again.
    EXPECT_TRUE(zone.updated());
    EXPECT_EQ(begins, 2);
    active = false;
    zone.entered();
    EXPECT_FALSE(zone.updated());
    EXPECT_EQ(begins, 2);
    // Leaving ends scrolling even though the gate is closed by now; otherwise a scroll begun
    // earlier could keep running.
    zone.exited();
    EXPECT_EQ(ends, 1);
}

// MARK: - Rows and the list end

// Rows a, b, c; the host's state and the calls the delegates make.
struct Host {
    // Delegates hold a pointer to this state and callbacks hold the Host's address, so a Host has
    // to stay in place for as long as its delegates are used.
    WorkspaceReorderDragState state;
    // Each entry is the dragged id and the row it goes before; nullopt as the second means the end
    // of the list.
    std::vector<std::pair<std::string, std::optional<std::string>>> moves;
    int finishes = 0;
    int autoScrollStops = 0;

    WorkspaceRowDropDelegate row(const std::string& id, double height = 40) {
        WorkspaceRowDropDelegate delegate;
        delegate.targetID = id;
        delegate.targetRowHeight = height;
        delegate.state = &state;
        // Copies id, because the parameter may refer to a temporary made from a literal, which is
        // gone once row returns.
        delegate.nextTargetID = [id]() -> std::optional<std::string> {
            if (id == "a") return "b";
            if (id == "b") return "c";
            return std::nullopt;
        };
        delegate.move = [this](const std::string& dragged, const std::optional<std::string>& before) {
            moves.emplace_back(dragged, before);
            return true;
        };
        delegate.stopAutoScroll = [this] { ++autoScrollStops; };
        delegate.finish = [this] { ++finishes; };
        return delegate;
    }
    // The list-end delegate works on the same state as the rows, which is how it sees their claim
    // on a drop.
    WorkspaceListEndDropDelegate end() {
        WorkspaceListEndDropDelegate delegate;
        delegate.state = &state;
        delegate.move = [this](const std::string& dragged, const std::optional<std::string>& before) {
            moves.emplace_back(dragged, before);
            return true;
        };
        delegate.finish = [this] { ++finishes; };
        return delegate;
    }
};

TEST(WorkspaceRowDropDelegate, TargetsTheUpperOrLowerHalfAndLeavesItselfAlone) {
    Host host;
    host.state.draggedID = "a";
    // Rows are 40 px high by default, so the halves meet at y 20.
    auto b = host.row("b");
    b.entered({5, true});
    EXPECT_EQ(host.state.dropAnchor, Anchor::above("b"));
    // Entering a row also stops any automatic scrolling under way.
    EXPECT_EQ(host.autoScrollStops, 1);
    EXPECT_TRUE(b.updated({21, true}));
    EXPECT_EQ(host.state.dropAnchor, Anchor::below("b"));
    EXPECT_TRUE(b.updated({20, true})); // exactly half way is still the upper half
    EXPECT_EQ(host.state.dropAnchor, Anchor::above("b"));

    // Over itself: nothing changes and no proposal.
    const auto before = host.state;
    auto a = host.row("a");
    a.entered({30, true});
    EXPECT_FALSE(a.updated({30, true}));
    EXPECT_EQ(host.state, before);

    // Leaving another row keeps the target; leaving the target clears it.
    host.row("c").exited();
    EXPECT_EQ(host.state.dropTargetID, "b");
    // Target and anchor are cleared together; an anchor without its target would still point at a
    // row no longer hovered.
    b.exited();
    EXPECT_EQ(host.state.dropTargetID, std::nullopt);
    EXPECT_EQ(host.state.dropAnchor, std::nullopt);
}

struct PerformCase {
    const char* name;
    std::string target;
    // What hovering left in the shared state before the drop, possibly for another row.
    std::optional<Anchor> anchor;
    double y;
    double height;
    // The expected insertion point; nullopt stands for the end of the list.
    std::optional<std::string> before;
};

class RowDropPerform : public ::testing::TestWithParam<PerformCase> {};

TEST_P(RowDropPerform, InsertsBeforeTheChosenRowAndFinishes) {
    const auto& c = GetParam();
    Host host;
    host.state.draggedID = "a";
    // Set directly, without entered or updated, so that stale and missing anchors can be tested
    // too.
    host.state.dropAnchor = c.anchor;
    EXPECT_TRUE(host.row(c.target, c.height).performDrop({c.y, true}));
    // Asserted rather than expected, as the next lines read the first move.
    ASSERT_EQ(host.moves.size(), 1U);
    EXPECT_EQ(host.moves[0].first, "a");
    EXPECT_EQ(host.moves[0].second, c.before);
    EXPECT_EQ(host.finishes, 1);
}

// An anchor on the target row outranks the location: below b with y 5 still inserts before c,
// although 5 lies in the upper half. With another row's anchor, the end anchor or none, y is
// compared with half the height: 30 is past 20 and takes the next row, 10 takes the row itself.
// Going below c, the last row, leaves no next row and so means the end.
INSTANTIATE_TEST_SUITE_P(
    Table, RowDropPerform,
    ::testing::Values(PerformCase{"BelowAnchorTakesTheNextRow", "b", Anchor::below("b"), 5, 40, "c"},
                      PerformCase{"AboveAnchorTakesTheRow", "b", Anchor::above("b"), 35, 40, "b"},
                      PerformCase{"LowerHalfOfTheLastRowIsTheEnd", "c", Anchor::below("c"), 30, 40, std::nullopt},
                      // An anchor left over from another row is ignored: the location decides.
                      PerformCase{"StaleAnchorLowerHalf", "b", Anchor::above("a"), 30, 40, "c"},
                      PerformCase{"StaleAnchorUpperHalf", "b", Anchor::below("c"), 10, 40, "b"},
                      PerformCase{"NoAnchor", "b", std::nullopt, 10, 40, "b"},
                      PerformCase{"EndAnchor", "b", Anchor::end(), 30, 40, "c"},
                      PerformCase{"NegativeHeightAnyPositiveYIsLower", "b", std::nullopt, 0.5, -4, "c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceRowDropDelegate, ADropWithNoRowDraggedAnswersFalseAndStillFinishes) {
    Host host;
    auto b = host.row("b");
    // Validation follows the flag of the offer, not the drag state: both calls here run with no
    // row dragged.
    EXPECT_FALSE(b.validate({5, false}));
    EXPECT_TRUE(b.validate({5, true}));
    EXPECT_FALSE(b.performDrop({5, true}));
    EXPECT_TRUE(host.moves.empty());
    // Finishing regardless lets the host end its drag even when there was nothing to move.
    EXPECT_EQ(host.finishes, 1);
}

TEST(WorkspaceListEndDropDelegate, TakesTheEndOnlyWhileNoRowClaimsTheDrop) {
    Host host;
    auto end = host.end();
    EXPECT_FALSE(end.validate({0, false}));
    EXPECT_FALSE(end.performDrop({0, false})); // nothing dragged: state untouched, no finish
    EXPECT_EQ(host.finishes, 0);

    host.state.draggedID = "a";
    host.state.dropTargetID = "b";
    host.state.dropAnchor = Anchor::above("b");
    end.entered({0, false});
    // Row b still has its claim, so entering the end must not replace the anchor.
    EXPECT_EQ(host.state.dropAnchor, Anchor::above("b"));
    EXPECT_FALSE(end.performDrop({0, false})); // the row handles that drop
    EXPECT_TRUE(host.moves.empty());

    // Releases the row's claim but leaves its anchor behind, so the update has to replace it.
    host.state.dropTargetID.reset();
    EXPECT_TRUE(end.updated({0, false}));
    EXPECT_EQ(host.state.dropAnchor, Anchor::end());
    end.exited();
    EXPECT_EQ(host.state.dropAnchor, std::nullopt);
    // The exit removed the end anchor; entering again sets up the state for the drop.
    end.entered({0, false});
    EXPECT_TRUE(end.performDrop({0, false}));
    EXPECT_EQ(host.moves, (std::vector<std::pair<std::string, std::optional<std::string>>>{{"a", std::nullopt}}));
    // Exactly one finish: neither of the two refused drops before added any.
    EXPECT_EQ(host.finishes, 1);
}

// MARK: - Grip and drop line

TEST(WorkspaceNativeReorderHandle, ADragNeedsThreePixelsOfTravel) {
    EXPECT_FALSE(WorkspaceNativeReorderHandle::passesDragThreshold(2, 0));
    EXPECT_FALSE(WorkspaceNativeReorderHandle::passesDragThreshold(2, 2)); // 2.83 px
    // Distance counts whatever its direction, and exactly 3 px is enough.
    EXPECT_TRUE(WorkspaceNativeReorderHandle::passesDragThreshold(0, -3));
    // The square root of 4 + 9 is about 3.6, though neither axis alone passes 2 and 3 would be
    // needed on one.
    EXPECT_TRUE(WorkspaceNativeReorderHandle::passesDragThreshold(2, 3));
}

struct PreviewCase {
    const char* name;
    // nullopt when the width of the row is not known; the preview then takes the least width.
    std::optional<double> rowWidth;
    double gripHeight;
    double minimum;
    WorkspaceNativeReorderHandle::PreviewSize expected;
};

class ReorderPreviewSize : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(ReorderPreviewSize, ClampsTheWidthAndKeepsTheLeastHeight) {
    const auto& c = GetParam();
    EXPECT_EQ(WorkspaceNativeReorderHandle::previewSize(c.rowWidth, c.gripHeight, c.minimum), c.expected);
}

// Widths are kept between 420 and 734 and heights at 52 or more. Sizes are rounded up, so 500.2 by
// 60.1 becomes 501 by 61 and nothing is cut off at the edge.
INSTANTIATE_TEST_SUITE_P(
    Table, ReorderPreviewSize,
    ::testing::Values(PreviewCase{"NarrowRow", 300, 60, 52, {420, 60}},
                      PreviewCase{"WideRow", 1000, 60, 52, {734, 60}},
                      PreviewCase{"NoRow", std::nullopt, 60, 52, {420, 60}},
                      PreviewCase{"ShortRowTakesTheLeastHeight", 500, 20, 52, {500, 52}},
                      PreviewCase{"FractionsRoundUp", 500.2, 60.1, 52, {501, 61}}),
    [](const auto& info) { return std::string(info.param.name); });

// The line is 2 px thick and centred on the boundary: 120 gives a top of 119. With 20 px at each
// side, 400 leaves 360. At boundary 0 the top stays at 0 instead of -1, and a list of 30 px,
// narrower than its insets, gives width 0 instead of -10.
TEST(WorkspaceDropIndicatorFrame, StraddlesTheBoundaryInsideTheListsInsets) {
    EXPECT_EQ(WorkspaceDropIndicatorFrame::at(120, 400), (WorkspaceDropIndicatorFrame{20, 119, 360, 2}));
    EXPECT_EQ(WorkspaceDropIndicatorFrame::at(0, 400), (WorkspaceDropIndicatorFrame{20, 0, 360, 2}));
    EXPECT_EQ(WorkspaceDropIndicatorFrame::at(50, 30), (WorkspaceDropIndicatorFrame{20, 49, 0, 2}));
}

} // namespace
} // namespace LQBatchRename
