/*
 * Checks where a window goes when the home page and the feature pages ask for different sizes. The
 * planning tests give a target, the current frame, the last requested size and the visible area,
 * and compare the resulting frame, or the empty plan that leaves the window alone. The coordinator
 * tests cover the sequence around it: update yields a step, applied reports that the step was
 * carried out, and later steps are animated depending on what was applied before.
 */
#include "DesignSystem/Core/ReferenceWindowFrame.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

const WindowRect kScreen{0, 0, 1920, 1080};

TEST(ReferenceWindowSize, HomeAndFeatureSizes) {
    // On the home page both sizes are equal, while a feature page's second size is 256 narrower
    // than its first.
    EXPECT_EQ(referenceWindowSize(true), (ReferenceWindowSize{{960, 677}, {960, 677}}));
    EXPECT_EQ(referenceWindowSize(false), (ReferenceWindowSize{{1280, 768}, {1024, 768}}));
}

TEST(PlanWindowFrame, AtTargetAndUntouchedChangesNothing) {
    // The frame is 0.4 off the target in both directions, 960.4 against 960 and 699.6 against 700.
    // Such rounding must count neither as a resize by the user nor as a reason to move the window.
    WindowFrameRequest request{{960, 700}, {100, 100, 960.4, 699.6}, WindowSize{960, 700}, kScreen, true};
    EXPECT_EQ(planWindowFrame(request), WindowFramePlan{});
}

TEST(PlanWindowFrame, FirstRequestCountsAsUntouchedAndKeepsCentreAndTop) {
    WindowFrameRequest request{{1280, 800}, {400, 100, 960, 700}, std::nullopt, kScreen, true};
    // Centre x 880 stays: x = 880 - 640; top stays at 100.
    EXPECT_EQ(planWindowFrame(request), (WindowFramePlan{WindowRect{240, 100, 1280, 800}, true}));
}

TEST(PlanWindowFrame, AWindowTheUserResizedKeepsItsSizeAndPlace) {
    // Last request was 960 × 700, the user made it 1000 × 700 (or maximised it).
    for (const WindowRect current : {WindowRect{400, 100, 1000, 700}, kScreen}) {
        WindowFrameRequest request{{1280, 800}, current, WindowSize{960, 700}, kScreen, true};
        EXPECT_EQ(planWindowFrame(request), WindowFramePlan{});
        // Even when the target equals the size the user chose, the plan stays empty, so the window
        // is not recentred or clamped.
        WindowFrameRequest atTarget{{current.width, current.height}, current, WindowSize{960, 700}, kScreen, true};
        EXPECT_EQ(planWindowFrame(atTarget), WindowFramePlan{});
    }
}

TEST(PlanWindowFrame, NotAnimatedWhenNotAsked) {
    WindowFrameRequest request{{1280, 800}, {400, 100, 960, 700}, WindowSize{960, 700}, kScreen, false};
    EXPECT_FALSE(planWindowFrame(request).animated);
}

// One row of the clamping table. Without a visible area the frame is centred on the old one and
// left where it falls, even off screen.
struct ClampCase {
    const char* name;
    WindowSize target;
    WindowRect current;
    std::optional<WindowRect> visible;
    WindowRect expected;
};

class PlanWindowFrameClamping : public ::testing::TestWithParam<ClampCase> {};

TEST_P(PlanWindowFrameClamping, EndsInsideTheVisibleArea) {
    const ClampCase& c = GetParam();
    // No last request is given, so the window counts as untouched; otherwise the plan could be
    // empty and there would be no frame to compare.
    const WindowFramePlan plan = planWindowFrame({c.target, c.current, std::nullopt, c.visible, false});
    ASSERT_TRUE(plan.frame);
    EXPECT_EQ(*plan.frame, c.expected);
}

// The centre is kept first, then the frame is pushed inside. For the right edge, 900 + 480 − 640
// gives x = 740, whose right side at 2020 passes 1920, so x becomes 1920 − 1280 = 640. At the
// bottom y becomes 1080 − 768 = 312. When the window does not fit, the right edge wins across and
// the top edge wins down.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanWindowFrameClamping,
    ::testing::Values(
        // Visible area 0..1920 × 30..1080 (a panel on top).
        ClampCase{"PushedRightFromTheLeftEdge", {1280, 768}, {0, 100, 960, 677}, WindowRect{0, 30, 1920, 1050},
                  {0, 100, 1280, 768}},
        ClampCase{"PushedLeftFromTheRightEdge", {1280, 768}, {900, 100, 960, 677}, WindowRect{0, 30, 1920, 1050},
                  {640, 100, 1280, 768}},
        ClampCase{"PushedDownBelowThePanel", {1280, 768}, {400, 0, 960, 677}, WindowRect{0, 30, 1920, 1050},
                  {240, 30, 1280, 768}},
        ClampCase{"PushedUpFromTheBottom", {1280, 768}, {400, 500, 960, 677}, WindowRect{0, 30, 1920, 1050},
                  {240, 312, 1280, 768}},
        // Wider than the visible area: left edge at visible max-x − width.
        ClampCase{"WiderEndsAtTheRightEdge", {1280, 768}, {100, 50, 960, 677}, WindowRect{0, 0, 1024, 900},
                  {-256, 50, 1280, 768}},
        // Taller: its top at the visible top (bottom at visible max-y − height in flipped coordinates).
        ClampCase{"TallerEndsAtTheTopEdge", {1280, 768}, {400, 100, 960, 677}, WindowRect{0, 30, 1920, 600},
                  {240, 30, 1280, 768}},
        ClampCase{"OffScreenIsNotClamped", {1280, 768}, {-3000, -50, 960, 677}, std::nullopt,
                  {-3160, -50, 1280, 768}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReferenceWindowFrameCoordinator, FirstChangeAndFirstSwitchToAFeatureAreNotAnimated) {
    ReferenceWindowFrameCoordinator coordinator;
    auto step = coordinator.update(true);
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->animated);
    // Reporting the step as applied is what lets later steps count the window as laid out; the
    // following update with the same page then yields nothing.
    coordinator.applied(*step);
    EXPECT_FALSE(coordinator.update(true)); // unchanged

    step = coordinator.update(false); // home → feature
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->animated);
    coordinator.applied(*step);

    // Home and a feature page have both been applied by now, so this is the first switch that may
    // animate.
    step = coordinator.update(true); // feature → home
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->animated);
}

TEST(ReferenceWindowFrameCoordinator, AnOvertakenStepIsNoLongerCurrent) {
    ReferenceWindowFrameCoordinator coordinator;
    // Neither step is applied: asking for the second is enough to outdate the first, so a caller
    // that delays its work can check isCurrent before touching the window.
    const auto first = coordinator.update(true);
    const auto second = coordinator.update(false);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(coordinator.isCurrent(*first));
    EXPECT_TRUE(coordinator.isCurrent(*second));
}

TEST(ReferenceWindowFrameCoordinator, UnappliedStepsLeaveLaterOnesUnanimated) {
    // Steps that never reached a window do not count as laid out.
    ReferenceWindowFrameCoordinator coordinator;
    coordinator.update(true);
    coordinator.update(false);
    // The same order of pages as in the first coordinator test, where the third step was animated;
    // here applied was not called, so it is not.
    const auto back = coordinator.update(true);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->animated);
}

} // namespace
} // namespace LQBatchRename
