/*
 * Checks the arithmetic that places the parts of a list row inside their cells, and the small
 * state machine that decides how long a press lasts. The layout calls take a cell rectangle as x,
 * y, width and height and give back rectangles or a hit, so no window or application is needed.
 * The press tracker is the one part here with state: its answer depends on the order of the calls
 * made to it.
 */
#include "App/Views/Workspace/WorkspaceRowAffordanceGeometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

TEST(WorkspaceGripDots, EightDotsInTwoColumnsOfFourCentredAsASevenBySixteenBlock) {
    const auto dots = WorkspaceGripDots::dotRects({20, 100, 48, 60});
    // Block origin: (20 + (48 - 7) / 2, 100 + (60 - 16) / 2).
    EXPECT_EQ(dots.front(), (WorkspaceRowRect{40.5, 122, 2.5, 2.5}));
    // The dots are ordered row by row: index 1 is the right-hand dot of the first row, index 6 the
    // left-hand dot of the last. Neighbours start 4.5 apart both ways, so the block is 4.5 + 2.5 =
    // 7 wide and 3 * 4.5 + 2.5 = 16 high.
    EXPECT_EQ(dots[1], (WorkspaceRowRect{45, 122, 2.5, 2.5}));
    EXPECT_EQ(dots[6], (WorkspaceRowRect{40.5, 135.5, 2.5, 2.5}));
    EXPECT_EQ(dots.back(), (WorkspaceRowRect{45, 135.5, 2.5, 2.5}));
    // The block's far edges: 7 wide, 16 high.
    EXPECT_DOUBLE_EQ(dots.back().right() - dots.front().x, 7);
    EXPECT_DOUBLE_EQ(dots.back().bottom() - dots.front().y, 16);
}

// The text starts at the same x and y with and without the box (110, 21.5), so it does not jump
// when the box appears.
TEST(WorkspaceFilenameHoverField, PlacesTheBoxAndTheTextTheSameWayWhetherOrNotTheBoxShows) {
    struct Case {
        const char* name;
        WorkspaceRowRect cell;
        bool showsChrome;
        double trailingInset;
        double maxTextHeight;
        // The box first, then the text.
        WorkspaceFilenameHoverLayout expected;
    };
    const WorkspaceRowRect cell{100, 10, 200, 60};
    const WorkspaceRowRect narrow{100, 10, 8, 60};
    // In the first case the box is 200 - 2 * 2 - 6 = 190 wide and the text 190 - 2 * 8 = 174. The
    // inner height is 56 - 16 = 40 from y = 20, and a 37-high slot centred there starts at 20 +
    // 1.5 = 21.5. Without the box the trailing inset has no effect: 200 - 10 = 190. The narrow
    // cell would give 8 - 4 - 6 = -2, which becomes 0.
    const Case cases[] = {
        // Outer padding 2, trailing 6 more; inner padding 8; the 37-high text slot centred in 40.
        {"chrome", cell, true, 6, 37, {{102, 12, 190, 56}, {110, 21.5, 174, 37}}},
        // No box: indented 10 at the leading edge only, no inner padding.
        {"noChrome", cell, false, 6, 37, {{110, 10, 190, 60}, {110, 21.5, 190, 37}}},
        // A text cap taller than the box leaves the text the whole inner height.
        {"capTallerThanBox", cell, true, 0, 500, {{102, 12, 196, 56}, {110, 20, 180, 40}}},
        // A cell narrower than its paddings collapses to nothing, never to a negative size.
        {"tooNarrow", narrow, true, 6, 37, {{102, 12, 0, 56}, {110, 21.5, 0, 37}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkspaceFilenameHoverField::layout(c.cell, c.showsChrome, c.trailingInset, c.maxTextHeight), c.expected)
            << c.name;
    }
}

TEST(WorkspaceFilenameHoverField, TheListKindChoosesTheBoxAndItsTrailingInset) {
    const WorkspaceRowRect cell{0, 0, 200, 60};
    // Rename rows: a box kept 6 clear of the trailing edge, the text at most 60 - 23 high.
    EXPECT_EQ(WorkspaceFilenameHoverField::layout(cell, WorkspaceListKind::rename, 60),
              WorkspaceFilenameHoverField::layout(cell, true, 6, 37));
    // Attribute rows differ from rename rows in the trailing inset, 4 instead of 6.
    EXPECT_EQ(WorkspaceFilenameHoverField::layout(cell, WorkspaceListKind::attributes, 60),
              WorkspaceFilenameHoverField::layout(cell, true, 4, 37));
    // Both conditions must hold for the box to be active.
    EXPECT_FALSE(WorkspaceFilenameHoverField::isActive(false, true));
    EXPECT_FALSE(WorkspaceFilenameHoverField::isActive(true, false));
    EXPECT_TRUE(WorkspaceFilenameHoverField::isActive(true, true));
}

TEST(WorkspaceRowButtons, EachSquareAnswersOnItsWholeAreaAndTheGapsAnswerNothing) {
    const WorkspaceRowRect operate{600, 40, 82, 60};
    // The 82 px column is 14 of leading padding, a 32 px square, a gap of 4 and a second square.
    // Vertically, 40 + (60 - 32) / 2 = 54.
    EXPECT_EQ(WorkspaceRowButtons::rect(WorkspaceRowButtonKind::reveal, operate), (WorkspaceRowRect{614, 54, 32, 32}));
    EXPECT_EQ(WorkspaceRowButtons::rect(WorkspaceRowButtonKind::remove, operate), (WorkspaceRowRect{650, 54, 32, 32}));

    struct Case {
        double x;
        double y;
        std::optional<WorkspaceRowButtonKind> expected;
    };
    // The left and top edges belong to a square and the right and bottom edges do not: 614 hits,
    // while 646 = 614 + 32 is already in the gap.
    const Case cases[] = {
        {614, 54, WorkspaceRowButtonKind::reveal},     // top-left corner of the square
        {645.9, 85.9, WorkspaceRowButtonKind::reveal}, // bottom-right corner
        {646, 70, std::nullopt},                       // the 4-px gap between the buttons
        {650, 70, WorkspaceRowButtonKind::remove},
        {681.9, 54, WorkspaceRowButtonKind::remove},
        {682, 70, std::nullopt},                       // past the column
        {620, 53.9, std::nullopt},                     // above the squares
        {613.9, 70, std::nullopt},                     // the column's leading padding
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkspaceRowButtons::hit(operate, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST(WorkspaceStatusLabelGeometry, AnIconMovesTheTextEighteenToTheRight) {
    const WorkspaceRowRect status{400, 0, 112, 60};
    const auto plain = WorkspaceStatusLabelGeometry::layout(status, false);
    EXPECT_FALSE(plain.icon);
    // Indented 20 at the left, 2 at the right and 5 at the top and bottom.
    EXPECT_EQ(plain.text, (WorkspaceRowRect{420, 5, 90, 50}));

    const auto withIcon = WorkspaceStatusLabelGeometry::layout(status, true);
    // Stops here when there is no icon, because the next line dereferences it.
    ASSERT_TRUE(withIcon.icon);
    EXPECT_EQ(*withIcon.icon, (WorkspaceRowRect{420, 23, 14, 14}));
    // The 14 px icon and a gap of 4 push the text from 420 to 438. Its width shrinks by the same
    // 18, so its right edge stays at 510.
    EXPECT_EQ(withIcon.text, (WorkspaceRowRect{438, 5, 72, 50}));
}

TEST(WorkspaceRowPressTracker, APressLastsWhileThePointerStaysWithinSixPixels) {
    enum class Step { press, move, release, disable, enable };
    struct Action {
        Step step;
        double x = 0;
        double y = 0;
    };
    struct Case {
        const char* name;
        bool enabled;
        std::vector<Action> actions;
        std::vector<bool> pressedAfterEach;
    };
    // A move to (13, 14) is 5 px from the press at (10, 10) and keeps it; 6 px still does, 6.1 px
    // does not. Once ended, a press is not revived by coming back or by enabling the tracker
    // again; that takes a new press.
    const Case cases[] = {
        {"smallWiggleKeepsIt", true, {{Step::press, 10, 10}, {Step::move, 13, 14}, {Step::release}}, {true, true, false}},
        {"exactlySixKeepsIt", true, {{Step::press, 10, 10}, {Step::move, 16, 10}}, {true, true}},
        {"driftEndsIt", true, {{Step::press, 10, 10}, {Step::move, 16.1, 10}}, {true, false}},
        {"returningAfterDriftStaysOff", true, {{Step::press, 0, 0}, {Step::move, 0, 7}, {Step::move, 0, 1}}, {true, false, false}},
        {"disabledNeverPresses", false, {{Step::press, 0, 0}, {Step::move, 1, 1}, {Step::release}}, {false, false, false}},
        {"disablingEndsAPress", true, {{Step::press, 0, 0}, {Step::disable}, {Step::enable}, {Step::move, 1, 1}}, {true, false, false, false}},
        {"moveWithoutPressDoesNothing", true, {{Step::move, 1, 1}}, {false}},
    };
    for (const Case& c : cases) {
        WorkspaceRowPressTracker tracker(c.enabled);
        // The two lists are read with the same index below, so they must have equal length.
        ASSERT_EQ(c.actions.size(), c.pressedAfterEach.size()) << c.name;
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            const Action& a = c.actions[i];
            const bool before = tracker.isPressed();
            bool changed = false;
            switch (a.step) {
            case Step::press: changed = tracker.press(a.x, a.y); break;
            case Step::move: changed = tracker.move(a.x, a.y); break;
            case Step::release: changed = tracker.release(); break;
            case Step::disable: changed = tracker.setEnabled(false); break;
            case Step::enable: changed = tracker.setEnabled(true); break;
            }
            EXPECT_EQ(tracker.isPressed(), c.pressedAfterEach[i]) << c.name << " step " << i;
            // Each call reports whether it changed the pressed state. A move within the limit
            // returns false; the move that ends the press returns true.
            EXPECT_EQ(changed, before != tracker.isPressed()) << c.name << " step " << i;
        }
    }
}

} // namespace
} // namespace LQBatchRename
