/*
 * Checks the arithmetic behind the dropdown menu: colour text, number of visible rows, placement
 * on the screen, row hit-testing and wheel paging. A placement request carries the field, the
 * visible frame, an optional window area and the option count, and the layout answers with a
 * surface, a larger panel around it and, for a side callout, a pointer in panel coordinates.
 * Expected rectangles are compared exactly, which works because the halves that occur have exact
 * binary values.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchDropdownMenuLayout.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchHexColor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Placement = FormalWorkbenchDropdownPlacement;

struct HexCase {
    const char* name;
    std::string text;
    DesignColor expected;
};
// The parameter's name becomes part of the test name, so the names below are made of letters
// alone, as GoogleTest requires.
class WorkbenchHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(WorkbenchHex, ReadsSixDigitsAndGivesOpaqueBlackOtherwise) {
    EXPECT_EQ(workbenchHexColor(GetParam().text), GetParam().expected);
}

// 0x5F is 95 and 0x64 is 100.
constexpr DesignColor inkGrey{95, 95, 100, 255};
constexpr DesignColor opaqueBlack{0, 0, 0, 255};

// Hash signs are stripped from both ends, and what is left must be six characters that read as a
// hexadecimal number. A plus sign may fill one of the six places, so "+ABCDE" reads as 0x0ABCDE.
// Eight digits are refused rather than read as a colour with opacity.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbenchHex,
    ::testing::Values(HexCase{"WithHash", "#5F5F64", inkGrey}, HexCase{"WithoutHash", "5F5F64", inkGrey},
                      HexCase{"SeveralHashesAtBothEnds", "###5F5F64##", inkGrey},
                      HexCase{"LowerCase", "#5f5f64", inkGrey},
                      HexCase{"PlusSignTakesADigitsPlace", "+ABCDE", DesignColor{0x0A, 0xBC, 0xDE, 255}},
                      HexCase{"ShortForm", "#FFF", opaqueBlack},
                      HexCase{"EightDigitsWithOpacity", "#5F5F64FF", opaqueBlack},
                      HexCase{"NotHexadecimal", "#5F5G64", opaqueBlack},
                      HexCase{"LeadingSpace", " #5F5F64", opaqueBlack},
                      HexCase{"HashInside", "#5F#F64", opaqueBlack}, HexCase{"MinusSign", "-ABCDE", opaqueBlack},
                      HexCase{"Empty", "", opaqueBlack}, HexCase{"OnlyHashes", "###", opaqueBlack}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkbenchDropdownVisibleRows, CountsOptionsLimitedByTheRequestedRows) {
    struct Case {
        int options;
        std::optional<int> maxRows;
        int expected;
    };
    // The result is never below one row, whether there are no options or the limit is zero or
    // negative. Without a limit the option count decides.
    const Case cases[] = {{0, std::nullopt, 1}, {1, std::nullopt, 1}, {5, std::nullopt, 5}, {12, 10, 10},
                          {4, 10, 4},           {3, 0, 1},            {3, -2, 1}};
    for (const auto& c : cases) {
        // -99 stands for "no limit" in the message, since 0 and -2 are real limits in the table.
        EXPECT_EQ(workbenchDropdownVisibleRowCount(c.options, c.maxRows), c.expected)
            << c.options << " options, max " << c.maxRows.value_or(-99);
    }
}

// A field 168 × 34 at (400, 200) on a 1280 × 800 screen whose top 30 px are taken by a panel.
WorkbenchDropdownMenuRequest request(int options, Placement placement) {
    // The field spans x 400 to 568 and y 200 to 234, with its middle at 217. Menu width and window
    // bounds keep their defaults unless a test sets them.
    WorkbenchDropdownMenuRequest r;
    r.field = {400, 200, 168, 34};
    r.visibleFrame = {0, 30, 1280, 770};
    r.optionCount = options;
    r.placement = placement;
    return r;
}

TEST(WorkbenchDropdownMenuPlacement, BelowTheFieldWithTheMenuSizes) {
    const auto one = workbenchDropdownMenuLayout(request(1, Placement::below));
    EXPECT_EQ(one.visibleRowCount, 1);
    // The surface starts 4 px under the field's bottom edge: 234 + 4 = 238. One row of 31 plus 5
    // px padding above and below makes 41.
    EXPECT_EQ(one.surface, (WorkbenchMenuRect{400, 238, 168, 41}));

    const auto five = workbenchDropdownMenuLayout(request(5, Placement::below));
    EXPECT_EQ(five.rowSpacing, 3);
    EXPECT_EQ(five.pointerRoom, 0);
    EXPECT_EQ(five.surface, (WorkbenchMenuRect{400, 238, 168, 177})); // 5·31 + 4·3 + 10
    // The panel adds a 9 px margin on each side of the surface, so it starts at 400 - 9 = 391 and
    // is 18 px larger both ways.
    EXPECT_EQ(five.panel, (WorkbenchMenuRect{391, 229, 168 + 18, 177 + 18}));
    EXPECT_FALSE(five.showsCalloutPointer);
}

TEST(WorkbenchDropdownMenuPlacement, SideCalloutLeftOfTheFieldPointingAtIt) {
    auto r = request(5, Placement::sideCallout);
    r.menuWidth = 200;
    const auto layout = workbenchDropdownMenuLayout(r);
    // With no spacing the five rows need 5 · 31 + 10 = 165, whose half, 82.5, centres the surface
    // on the field.
    EXPECT_EQ(layout.rowSpacing, 0);
    EXPECT_EQ(layout.pointerRoom, 10);
    // Right edge 14 px left of the field, centred on the field's middle (217).
    EXPECT_EQ(layout.surface, (WorkbenchMenuRect{400 - 200 - 14, 217 - 82.5, 200, 165}));
    // 28 is the 9 px margin on both sides plus the 10 px of pointer room, which lies on the right.
    EXPECT_EQ(layout.panel, (WorkbenchMenuRect{186 - 9, 134.5 - 9, 200 + 28, 165 + 18}));
    ASSERT_TRUE(layout.showsCalloutPointer);
    // The pointer is placed relative to the panel. It overlaps the surface by 1 px, so no seam
    // shows between them, and ends at 208 + 11 = 219; the panel starts at 177, which puts the tip
    // at 396.
    EXPECT_EQ(layout.pointer, (WorkbenchMenuRect{9 + 200 - 1, 9 + 82.5 - 9, 11, 18}));
    // The pointer's tip lies 4 px left of the field.
    EXPECT_EQ(layout.panel.x + layout.pointer.maxX(), 400 - 4);
}

TEST(WorkbenchDropdownMenuPlacement, EdgesOfTheScreen) {
    {
        SCOPED_TRACE("a menu narrower than the field is as wide as the field");
        auto r = request(3, Placement::below);
        r.menuWidth = 100;
        EXPECT_EQ(workbenchDropdownMenuLayout(r).surface.width, 168);
    }
    {
        SCOPED_TRACE("near the bottom the menu opens above the field, 4 px apart, not moved sideways");
        auto r = request(5, Placement::below);
        r.field = {1000, 700, 168, 34};
        const auto layout = workbenchDropdownMenuLayout(r);
        // Below the field the menu would end at 738 + 177 = 915, past the frame's bottom at 800.
        EXPECT_EQ(layout.surface, (WorkbenchMenuRect{1000, 700 - 4 - 177, 168, 177}));
    }
    {
        SCOPED_TRACE("a menu wider than its field near the window's right edge moves left to end at that edge");
        auto r = request(3, Placement::below);
        r.field = {900, 200, 168, 34};
        r.menuWidth = 260;
        r.bounds = {300, 100, 780, 600}; // right edge at 1080
        // From 900 the menu would reach 1160, past the window's edge at 1080, so it moves to 820.
        // Three rows need 3 · 31 + 2 · 3 + 10 = 109.
        EXPECT_EQ(workbenchDropdownMenuLayout(r).surface, (WorkbenchMenuRect{1080 - 260, 238, 260, 109}));
        r.bounds = {950, 100, 200, 600}; // narrower than the menu: it starts at the window's left edge
        EXPECT_EQ(workbenchDropdownMenuLayout(r).surface.x, 950);
        r.bounds = {};
        EXPECT_EQ(workbenchDropdownMenuLayout(r).surface.x, 900) << "no window known, room on the screen";
    }
    {
        SCOPED_TRACE("a callout without room on the left takes the place below, keeping its spacing and room");
        auto r = request(5, Placement::sideCallout);
        r.field = {100, 200, 168, 34};
        // On the left the surface would start at 100 - 168 - 14 = -82, outside the frame.
        const auto layout = workbenchDropdownMenuLayout(r);
        EXPECT_FALSE(layout.showsCalloutPointer);
        EXPECT_EQ(layout.surface, (WorkbenchMenuRect{100, 238, 168, 165}));
        EXPECT_EQ(layout.panel.width, 168 + 28); // a transparent 10-px strip stays at the right
    }
    {
        SCOPED_TRACE("a callout on a short screen moves into the visible frame, its pointer at the surface's middle");
        auto r = request(12, Placement::sideCallout); // 12 · 31 + 10 = 382 high
        r.field = {600, 40, 168, 34};
        auto layout = workbenchDropdownMenuLayout(r);
        // Centred on the field's middle at 57, the surface would start at 57 - 191 = -134.
        EXPECT_EQ(layout.surface.y, 30); // the top edge wins
        // The pointer stays at half the surface height and does not follow the field once the
        // surface has been moved.
        EXPECT_EQ(layout.pointer.y, 9 + 382 / 2.0 - 9);
        r.field = {600, 760, 168, 34};
        layout = workbenchDropdownMenuLayout(r);
        // Centred on 777 the surface would end at 968, so it moves up until it ends at the frame's
        // bottom.
        EXPECT_EQ(layout.surface.maxY(), 800);
        r.visibleFrame = {0, 30, 1280, 300}; // shorter than the menu: kept under the top edge
        EXPECT_EQ(workbenchDropdownMenuLayout(r).surface.y, 30);
    }
}

TEST(WorkbenchDropdownMenuRows, RowsAndTheGapsBetweenThem) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        const double padding = compact ? 3 : 5;
        EXPECT_EQ(workbenchDropdownMenuRowRect(0, 168, 3, compact), (WorkbenchMenuRect{padding, 5, 168 - 2 * padding, 31}));
        // Rows repeat every 34 px: 31 px of row and 3 px of gap. Row 0 covers y 5 to 36 and row 1
        // starts at 39, so 37 falls between them. The compact form changes the side padding, not
        // these heights.
        EXPECT_EQ(workbenchDropdownMenuRowRect(2, 168, 3, compact).y, 5 + 2 * 34);
        EXPECT_EQ(workbenchDropdownMenuRowAt(50, 5, 168, 3, compact, 5), 0);
        EXPECT_EQ(workbenchDropdownMenuRowAt(50, 35.5, 168, 3, compact, 5), 0);
        EXPECT_EQ(workbenchDropdownMenuRowAt(50, 37, 168, 3, compact, 5), -1); // the gap
        EXPECT_EQ(workbenchDropdownMenuRowAt(50, 39, 168, 3, compact, 5), 1);
        EXPECT_EQ(workbenchDropdownMenuRowAt(50, 2, 168, 3, compact, 5), -1);         // top padding
        EXPECT_EQ(workbenchDropdownMenuRowAt(padding - 1, 20, 168, 3, compact, 5), -1); // side padding
        // The last of five rows starts at 141 and ends at 172, so y = 175 would belong to a sixth
        // row that does not exist.
        EXPECT_EQ(workbenchDropdownMenuRowAt(50, 5 + 5 * 34, 168, 3, compact, 5), -1);  // below the last
    }
    EXPECT_EQ(workbenchDropdownRowMetrics(false).checkMarkWidth, 18);
    EXPECT_EQ(workbenchDropdownRowMetrics(true).checkMarkWidth, 12);
    EXPECT_EQ(workbenchDropdownRowMetrics(true).horizontalPadding, 6);
}

TEST(WorkbenchDropdownWheelPaging, PagesOncePerCooldownAndIgnoresSmallSteps) {
    WorkbenchDropdownWheelPager pager;
    const Clock::TimePoint start{std::chrono::seconds(1772352000)};
    EXPECT_EQ(pager.page(5, start), -1);                 // toward the top: the previous page
    EXPECT_EQ(pager.page(5, start + 100ms), 0);          // inside the cooldown
    // The wait holds for both directions.
    EXPECT_EQ(pager.page(-5, start + 179ms), 0);
    // The 180 ms count from the last page turned. Had the ignored steps at 100 and 179 restarted
    // the wait, this step would be refused too.
    EXPECT_EQ(pager.page(-5, start + 180ms), 1);         // cooldown over: the next page
    EXPECT_EQ(pager.page(-1.5, start + 400ms), 0);       // too small
    EXPECT_EQ(pager.page(2, start + 400ms), 0);          // |dy| ≤ 2 still too small
    EXPECT_EQ(pager.page(-2.5, start + 401ms), 1);       // the small steps started no cooldown
}

} // namespace
} // namespace LQBatchRename
