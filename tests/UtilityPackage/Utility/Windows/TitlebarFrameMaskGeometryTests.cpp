/*
 * Checks the arithmetic that sizes the strip over a window's title bar, using plain numbers and no
 * real window. One table covers the choice between a reported and an inferred height, and another
 * covers inferring a height from buttons and accessories. The last tests run both steps together
 * through titlebarFrame, which turns a frame, a content position and the controls into a
 * rectangle.
 */
#include "UtilityPackage/Utility/Windows/TitlebarFrameMaskGeometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace Utility {
namespace {

using TitlebarFrameMaskGeometry::inferredTitlebarHeight;
using TitlebarFrameMaskGeometry::stripHeight;
using TitlebarFrameMaskGeometry::titlebarFrame;

// Ordered comparisons with NaN are false, so a range check can let it through or reject it
// depending on how the check is written; the table pins rejection.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct StripCase {
    const char* name;
    double frameHeight;
    double reported;
    double inferred;
    double expected;
};

class StripHeight : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripHeight, TakesTheReportedHeightOnlyWhenUsableAndKeepsItBetween52And96WithinTheFrame) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(stripHeight(c.frameHeight, c.reported, c.inferred), c.expected);
}

// A reported height counts when it is finite, above 0 and at most 96; otherwise the inferred one
// is used. The result is then held within 52 to 96, and the frame height is applied last, so a
// 40-high frame gives 40 despite the minimum of 52. The trailing lambda names each case, and
// GoogleTest accepts only unique names made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, StripHeight,
    ::testing::Values(
        StripCase{"ReportedBelowTheMinimumGrowsTo52", 600, 28, 52, 52},
        StripCase{"ReportedInRangeIsKept", 600, 60, 52, 60},
        StripCase{"ReportedAtTheMaximumIsKept", 600, 96, 52, 96},
        StripCase{"ReportedAboveTheMaximumGivesWayToTheInferredHeight", 600, 120, 70, 70},
        StripCase{"InferredHeightIsCappedAt96", 600, 120, 130, 96},
        StripCase{"NoReportedHeightUsesTheInferredOne", 600, 0, 66, 66},
        StripCase{"NegativeReportedHeightUsesTheInferredOne", 600, -20, 66, 66},
        StripCase{"NotANumberUsesTheInferredOne", 600, nan, 58, 58},
        StripCase{"InfiniteReportedHeightUsesTheInferredOne", 600, infinity, 58, 58},
        StripCase{"FrameShorterThan52IsCoveredWhole", 40, 28, 52, 40},
        StripCase{"FrameShorterThanTheReportedHeight", 50, 60, 52, 50},
        StripCase{"EmptyFrameGetsNoStrip", 0, 60, 52, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct InferredCase {
    const char* name;
    double frameTop;
    TitlebarControls controls;
    double expected;
};

class InferredHeight : public ::testing::TestWithParam<InferredCase> {};

TEST_P(InferredHeight, ReachesSixBelowTheLowestButtonOrToTheLowestAccessory) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(inferredTitlebarHeight(c.frameTop, c.controls), c.expected);
}

// Buttons count by their lowest edge below the frame top plus 6: with the top at 20, an edge at 80
// gives 80 - 20 + 6 = 66. A placed accessory counts by its second number and an unplaced one by
// its third, both without the 6. The largest result wins, but never less than 52. The upper limit
// of 96 belongs to stripHeight, hence 126 here.
INSTANTIATE_TEST_SUITE_P(
    Table, InferredHeight,
    ::testing::Values(
        InferredCase{"NothingInTheTitleBar", 0, {}, 52},
        InferredCase{"HighButtonsKeepTheMinimum", 0, {30, 30, 30, {}}, 52},
        InferredCase{"CloseButtonReachingLowAddsSix", 0, {60, std::nullopt, std::nullopt, {}}, 66},
        InferredCase{"LowestOfTheThreeButtonsCounts", 0, {30, 40, 70, {}}, 76},
        InferredCase{"ZoomButtonWithoutACloseButtonStillCounts", 0, {std::nullopt, std::nullopt, 58, {}}, 64},
        InferredCase{"ButtonsAreMeasuredFromTheFrameTop", 20, {80, std::nullopt, std::nullopt, {}}, 66},
        InferredCase{"PlacedAccessoryCountsWithoutAMargin", 0, {30, 30, 30, {{true, 80, 10}}}, 80},
        InferredCase{"UnplacedAccessoryCountsWithItsPreferredHeight", 0, {30, 30, 30, {{false, 5, 90}}}, 90},
        InferredCase{"TallestAccessoryWins", 0, {std::nullopt, std::nullopt, std::nullopt, {{true, 60, 0}, {false, 0, 75}, {true, 70, 0}}}, 75},
        InferredCase{"NotCappedHere", 0, {120, std::nullopt, std::nullopt, {}}, 126}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TitlebarFrame, CoversTheFullWidthFromTheTopEdgeWithTheReportedHeightWhenUsable) {
    EXPECT_EQ(titlebarFrame({0, 0, 800, 600}, 60, {}), (TitlebarRect{0, 0, 800, 60}));
    // The reported height is the distance from the frame's top edge to the content.
    EXPECT_EQ(titlebarFrame({10, 20, 300, 200}, 80, {}), (TitlebarRect{10, 20, 300, 60}));
}

TEST(TitlebarFrame, AWindowReportingNoTitleBarIsSizedFromItsButtons) {
    // Content up to the top edge: the strip reaches 6 below the lowest button, within 52..96.
    EXPECT_EQ(titlebarFrame({0, 0, 800, 600}, 0, {40, 50, 62, {}}), (TitlebarRect{0, 0, 800, 68}));
    // 20 + 6 = 26 is raised to 52; in the next check 150 + 6 = 156 is cut to 96.
    EXPECT_EQ(titlebarFrame({0, 0, 800, 600}, 0, {20, 20, 20, {}}), (TitlebarRect{0, 0, 800, 52}));
    EXPECT_EQ(titlebarFrame({0, 0, 800, 600}, 0, {150, std::nullopt, std::nullopt, {}}), (TitlebarRect{0, 0, 800, 96}));
    // A reported height above 96 is not used either.
    EXPECT_EQ(titlebarFrame({0, 0, 800, 600}, 120, {62, std::nullopt, std::nullopt, {}}), (TitlebarRect{0, 0, 800, 68}));
}

TEST(TitlebarFrame, NeverTallerThanAShortFrame) {
    // The button gives 40 + 6 = 46, raised to 52, and then the frame's 30 overrides the minimum.
    EXPECT_EQ(titlebarFrame({0, 0, 200, 30}, 0, {40, std::nullopt, std::nullopt, {}}), (TitlebarRect{0, 0, 200, 30}));
}

} // namespace
} // namespace Utility
