/*
 * Checks the timing rules of the flash as plain calculations, without widgets or timers. One rule
 * decides whether a token change starts a flash, a fixed list of steps says when the outline is
 * switched on and off, and an opacity object turns those switches into eased fades. Times are
 * passed in by the caller, so the exact borders can be tested.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchAttentionFlashTimeline.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using std::chrono::milliseconds;

TEST(WorkbenchAttentionFlashTimeline, OnlyARiseToOneOrMoreStartsAFlash) {
    struct Case {
        int previous, next;
        bool starts;
    };
    // A start needs a new value of at least 1, not a larger one: 6 to 2 starts a flash, while -2
    // to -1 grows and does not.
    const Case cases[] = {{0, 1, true}, {5, 6, true}, {6, 2, true}, {3, 3, false},
                          {1, 0, false}, {1, -4, false}, {-2, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + "->" + std::to_string(c.next));
        EXPECT_EQ(workbenchAttentionFlashStarts(c.previous, c.next), c.starts);
    }
}

TEST(WorkbenchAttentionFlashTimeline, TwoPulsesSwitchAtZero140_240And380) {
    const std::array<WorkbenchAttentionFlashStep, 4> expected{{
        {milliseconds(0), true}, {milliseconds(140), false}, {milliseconds(240), true}, {milliseconds(380), false}}};
    EXPECT_EQ(workbenchAttentionFlashSteps(), expected);
    EXPECT_EQ(kWorkbenchAttentionFlashFade, milliseconds(120));
    // The last fade out begins at 380 and ends at 500, so this length is not the moment the
    // outline has vanished.
    EXPECT_EQ(kWorkbenchAttentionFlashLength, milliseconds(480));
}

TEST(WorkbenchAttentionFlashTimeline, OpacityFadesOver120MillisecondsFromWhereItStands) {
    WorkbenchAttentionFlashOpacity opacity;
    EXPECT_EQ(opacity.opacityAt(milliseconds(0)), 0.0);
    opacity.write(milliseconds(1000), true);
    EXPECT_EQ(opacity.opacityAt(milliseconds(1000)), 0.0);
    // The curve is a cubic ease in and out: a quarter of the way gives 4 · 0.25³ = 0.0625, half
    // way gives 0.5.
    EXPECT_NEAR(opacity.opacityAt(milliseconds(1060)), 0.5, 1e-9);
    EXPECT_NEAR(opacity.opacityAt(milliseconds(1030)), 0.0625, 1e-9); // ease-in: slow start
    EXPECT_EQ(opacity.opacityAt(milliseconds(1120)), 1.0);
    EXPECT_TRUE(opacity.isFading(milliseconds(1119)));
    EXPECT_FALSE(opacity.isFading(milliseconds(1120)));

    // Switched off half way through a fade in: the fade out starts from the half-drawn outline.
    WorkbenchAttentionFlashOpacity cut;
    cut.write(milliseconds(0), true);
    // The new fade again takes the full 120 ms, from 60 to 180, although it has just half the
    // distance to cover. Half way, at 120, half of 0.5 is left.
    cut.write(milliseconds(60), false);
    EXPECT_NEAR(cut.opacityAt(milliseconds(60)), 0.5, 1e-9);
    EXPECT_NEAR(cut.opacityAt(milliseconds(120)), 0.25, 1e-9);
    EXPECT_EQ(cut.opacityAt(milliseconds(180)), 0.0);
    EXPECT_FALSE(cut.isHighlighted());
}

} // namespace
} // namespace LQBatchRename
