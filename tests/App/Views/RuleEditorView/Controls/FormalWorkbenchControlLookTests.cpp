/*
 * Checks the rules that turn control state into colours and stepped numbers, without creating a
 * widget. Each test walks a table of states and compares the returned look as a whole, so a change
 * in one field fails its row. Colours are compared as descriptions, either a named source such as
 * accent or ink, or a fixed hex text with an opacity. The last table covers integer stepping at
 * range ends, from outside the range and at the limits of the 64-bit type.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace LQBatchRename {
namespace {

using Source = WorkbenchLookColor::Source;
const WorkbenchLookColor kClear = WorkbenchLookColor::clear();
const WorkbenchLookColor kFormalWorkbenchControlLookWhite = WorkbenchLookColor::white();
const WorkbenchLookColor kFormalWorkbenchControlLookAccent = WorkbenchLookColor::of(Source::accent);
const WorkbenchLookColor kFormalWorkbenchControlLookInk = WorkbenchLookColor::of(Source::ink);
const WorkbenchLookColor kBorder = WorkbenchLookColor::of(Source::border);
// Shortens the tables; a fixed colour is fully opaque unless an opacity is given.
WorkbenchLookColor hex(std::string_view text, double opacity = 1.0) { return WorkbenchLookColor::fixed(text, opacity); }

TEST(FormalWorkbenchControlLook, TabShowsTheHoverFillOnlyWhenNotSelected) {
    struct Case {
        bool selected, hovered;
        FormalWorkbenchTabLook expected;
    };
    // The two selected rows expect the same look, which is how the table states that hover changes
    // nothing on a selected tab.
    const Case cases[] = {
        {false, false, {false, kFormalWorkbenchControlLookInk, kClear, false}},
        {false, true, {false, kFormalWorkbenchControlLookInk, hex("#ECEDEF"), false}},
        {true, false, {true, kFormalWorkbenchControlLookAccent, kClear, true}},
        {true, true, {true, kFormalWorkbenchControlLookAccent, kClear, true}},
    };
    for (const Case& c : cases) {
        // The flags print as digits, so 01 in a failure means not selected but hovered.
        SCOPED_TRACE(std::to_string(c.selected) + std::to_string(c.hovered));
        EXPECT_EQ(formalWorkbenchTabLook(c.selected, c.hovered), c.expected);
    }
}

TEST(FormalWorkbenchControlLook, RadioRingAndFillFollowHoverOnlyWhileEnabled) {
    struct Case {
        const char* name;
        bool selected, hovered, enabled;
        FormalWorkbenchRadioLook expected;
    };
    // Both disabled rows also pass hovered as true. They must equal the same selection state
    // without hover, which proves that being disabled cancels the hover effects on ring and row.
    const Case cases[] = {
        {"rest", false, false, true, {kFormalWorkbenchControlLookWhite, hex("#878A93"), false, kClear}},
        {"hovered", false, true, true, {kFormalWorkbenchControlLookWhite, kFormalWorkbenchControlLookAccent, false, hex("#ECEDEF")}},
        {"hoveredDisabled", false, true, false, {kFormalWorkbenchControlLookWhite, hex("#878A93"), false, kClear}},
        {"selected", true, false, true, {kFormalWorkbenchControlLookAccent, kFormalWorkbenchControlLookAccent, true, kClear}},
        {"selectedHovered", true, true, true, {kFormalWorkbenchControlLookAccent, kFormalWorkbenchControlLookAccent, true, hex("#ECEDEF")}},
        {"selectedDisabled", true, true, false, {kFormalWorkbenchControlLookAccent, kFormalWorkbenchControlLookAccent, true, kClear}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formalWorkbenchRadioLook(c.selected, c.hovered, c.enabled), c.expected);
    }
}

TEST(FormalWorkbenchControlLook, ButtonFillsByHoverAndEnabled) {
    struct Case {
        const char* name;
        // The arguments are hovered, then enabled. Both are bool, so swapping them would still
        // compile; the mixed calls below would catch it.
        WorkbenchLookColor (*fill)(bool, bool);
        WorkbenchLookColor rest, hovered;
    };
    const Case cases[] = {
        {"stepper", formalWorkbenchStepperFill, kClear, hex("#E5E6EA")},
        // The icon button is never transparent at rest.
        {"icon", formalWorkbenchIconFill, hex("#626266", 0.1), hex("#DADBE0")},
        {"path", formalWorkbenchPathFill, hex("#F6F6F7"), hex("#ECEDEF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four calls cover each combination of the two flags, and the hover fill is expected
        // for just one: hovered and enabled.
        EXPECT_EQ(c.fill(false, true), c.rest);
        EXPECT_EQ(c.fill(true, true), c.hovered);
        EXPECT_EQ(c.fill(true, false), c.rest);
        EXPECT_EQ(c.fill(false, false), c.rest);
    }
    // One title colour is a fixed grey, while the other stays a reference to the title ink, so the
    // caller's colour decides it.
    EXPECT_EQ(formalWorkbenchPathTitle(true), hex("#6A6B6D"));
    EXPECT_EQ(formalWorkbenchPathTitle(false), WorkbenchLookColor::of(Source::titleInk));
}

TEST(FormalWorkbenchControlLook, CheckboxBoxFollowsThePointerAloneAndTheRowFollowsEnabled) {
    struct Case {
        const char* name;
        bool on, hovered, enabled;
        FormalWorkbenchCheckboxLook expected;
    };
    // In the last row the box keeps its hover colours although the control is disabled, while the
    // row fill is clear. Being disabled therefore affects the row fill and the opacity, 0.45
    // instead of 1.0, but not the box colours.
    const Case cases[] = {
        {"off", false, false, true, {kFormalWorkbenchControlLookWhite, kBorder, false, kClear, 1.0}},
        {"offHovered", false, true, true, {hex("#F1F2F4"), kFormalWorkbenchControlLookAccent, false, hex("#ECEDEF"), 1.0}},
        {"on", true, false, true, {kFormalWorkbenchControlLookAccent, kFormalWorkbenchControlLookAccent, true, kClear, 1.0}},
        {"onHovered", true, true, true, {kFormalWorkbenchControlLookAccent, kFormalWorkbenchControlLookAccent, true, hex("#ECEDEF"), 1.0}},
        {"disabled", false, false, false, {kFormalWorkbenchControlLookWhite, kBorder, false, kClear, 0.45}},
        {"disabledHovered", false, true, false, {hex("#F1F2F4"), kFormalWorkbenchControlLookAccent, false, kClear, 0.45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formalWorkbenchCheckboxLook(c.on, c.hovered, c.enabled), c.expected);
    }
}

// Every stepper of the rule editor and the forms writes this value.
TEST(FormalWorkbenchControlLook, StepperClampsIntoTheRangeBeforeSteppingAndNeverMovesTheWrongWay) {
    // The real limits of the type are used so that a plain value + stepSize or value - stepSize
    // would overflow, which is undefined for signed integers.
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr auto up = WorkbenchStepDirection::up;
    constexpr auto down = WorkbenchStepDirection::down;
    struct Case {
        const char* name;
        std::int64_t value;
        WorkbenchIntegerRange range;
        WorkbenchStepDirection direction;
        std::int64_t stepSize;
        std::int64_t expected;
    };
    // From outside, the value is clamped and then stepped: -7 in 1 to 10 becomes 1, then 2, and
    // -100 with step 5 in 1 to 12 becomes 1, then 6. FeatureFormStepperRange differs, as it stops
    // at the minimum. Near the limit, max - 2 plus 5 must end at max. Across the whole type, min +
    // max is -1, although the distance max - min does not fit in 64 bits. A range whose lower
    // bound exceeds its upper, and a zero or negative step, return the value unchanged, so
    // stepping 5 down by -3 does not give 8.
    const Case cases[] = {
        {"up", 5, {1, 10}, up, 1, 6},
        {"down", 5, {1, 10}, down, 1, 4},
        {"upAtUpper", 10, {1, 10}, up, 1, 10},
        {"downAtLower", 1, {1, 10}, down, 1, 1},
        {"upFromLowerBound", 1, {1, 10'000}, up, 1, 2},
        {"downFromUpperBound", 10'000, {1, 10'000}, down, 1, 9'999},
        // Outside the range (set from elsewhere): a step first clamps, then moves inside it...
        {"upFromBelowLower", -7, {1, 10}, up, 1, 2},
        {"upFromBelowZeroLower", -4, {0, 999}, up, 1, 1},
        {"downFromAboveUpper", 25, {1, 10}, down, 1, 9},
        {"downFromFarAboveUpper", 10'000, {1, 9'999}, down, 1, 9'998},
        // ...but up never lowers a value and down never raises one.
        {"upFromAboveUpperStays", 25, {1, 10}, up, 1, 25},
        {"upFromFarAboveUpperStays", 10'000, {1, 9'999}, up, 1, 10'000},
        {"downFromBelowLowerStays", -7, {1, 10}, down, 1, -7},
        {"downFromBelowZeroLowerStays", -4, {0, 999}, down, 1, -4},
        // No overflow at the ends of the integer type.
        {"upAtInt64Max", max, {0, max}, up, 1, max},
        {"upBelowInt64Max", max - 1, {0, max}, up, 1, max},
        {"downAtInt64Min", min, {min, 0}, down, 1, min},
        {"downFromInt64Max", max, {1, 10'000}, down, 1, 9'999},
        {"upFromInt64MinAcrossTheWholeType", min, {min, max}, up, max, -1},
        {"wideUpNearInt64Max", max - 2, {min, max}, up, 5, max},
        {"wideDownNearInt64Min", min + 2, {min, max}, down, 5, min},
        // Wider steps land on the bound rather than passing it.
        {"wideUp", 2, {1, 12}, up, 5, 7},
        {"wideUpToUpper", 10, {1, 12}, up, 5, 12},
        {"wideDownToLower", 3, {1, 12}, down, 5, 1},
        {"wideUpFromBelowLower", -100, {1, 12}, up, 5, 6},
        // Degenerate ranges and steps change nothing they need not.
        {"singleValueRange", 7, {7, 7}, up, 1, 7},
        {"belowSingleValueRange", 3, {4, 4}, up, 1, 4},
        {"emptyRange", 3, {9, 1}, up, 1, 3},
        {"zeroStep", 5, {1, 10}, up, 0, 5},
        {"negativeStep", 5, {1, 10}, down, -3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Argument order matters here as well: value and step size share one type, so exchanging
        // them would compile without complaint.
        EXPECT_EQ(formalWorkbenchSteppedValue(c.value, c.range, c.direction, c.stepSize), c.expected);
    }
}

} // namespace
} // namespace LQBatchRename
