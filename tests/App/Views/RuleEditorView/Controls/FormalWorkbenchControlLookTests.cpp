#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace LQBatchRename {
namespace {

using Source = WorkbenchLookColor::Source;
const WorkbenchLookColor kClear = WorkbenchLookColor::clear();
const WorkbenchLookColor kWhite = WorkbenchLookColor::white();
const WorkbenchLookColor kAccent = WorkbenchLookColor::of(Source::accent);
const WorkbenchLookColor kInk = WorkbenchLookColor::of(Source::ink);
const WorkbenchLookColor kBorder = WorkbenchLookColor::of(Source::border);
WorkbenchLookColor hex(std::string_view text, double opacity = 1.0) { return WorkbenchLookColor::fixed(text, opacity); }

TEST(FormalWorkbenchControlLook, TabShowsTheHoverFillOnlyWhenNotSelected) {
    struct Case {
        bool selected, hovered;
        FormalWorkbenchTabLook expected;
    };
    const Case cases[] = {
        {false, false, {false, kInk, kClear, false}},
        {false, true, {false, kInk, hex("#ECEDEF"), false}},
        {true, false, {true, kAccent, kClear, true}},
        {true, true, {true, kAccent, kClear, true}},
    };
    for (const Case& c : cases) {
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
    const Case cases[] = {
        {"rest", false, false, true, {kWhite, hex("#DCDFE6"), false, kClear}},
        {"hovered", false, true, true, {kWhite, kAccent, false, hex("#ECEDEF")}},
        {"hoveredDisabled", false, true, false, {kWhite, hex("#DCDFE6"), false, kClear}},
        {"selected", true, false, true, {kAccent, kAccent, true, kClear}},
        {"selectedHovered", true, true, true, {kAccent, kAccent, true, hex("#ECEDEF")}},
        {"selectedDisabled", true, true, false, {kAccent, kAccent, true, kClear}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formalWorkbenchRadioLook(c.selected, c.hovered, c.enabled), c.expected);
    }
}

TEST(FormalWorkbenchControlLook, ButtonFillsByHoverAndEnabled) {
    struct Case {
        const char* name;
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
        EXPECT_EQ(c.fill(false, true), c.rest);
        EXPECT_EQ(c.fill(true, true), c.hovered);
        EXPECT_EQ(c.fill(true, false), c.rest);
        EXPECT_EQ(c.fill(false, false), c.rest);
    }
    EXPECT_EQ(formalWorkbenchPathTitle(true), hex("#ABACAD"));
    EXPECT_EQ(formalWorkbenchPathTitle(false), WorkbenchLookColor::of(Source::titleInk));
}

TEST(FormalWorkbenchControlLook, CheckboxBoxFollowsThePointerAloneAndTheRowFollowsEnabled) {
    struct Case {
        const char* name;
        bool on, hovered, enabled;
        FormalWorkbenchCheckboxLook expected;
    };
    const Case cases[] = {
        {"off", false, false, true, {kWhite, kBorder, false, kClear, 1.0}},
        {"offHovered", false, true, true, {hex("#F1F2F4"), kAccent, false, hex("#ECEDEF"), 1.0}},
        {"on", true, false, true, {kAccent, kAccent, true, kClear, 1.0}},
        {"onHovered", true, true, true, {kAccent, kAccent, true, hex("#ECEDEF"), 1.0}},
        {"disabled", false, false, false, {kWhite, kBorder, false, kClear, 0.45}},
        {"disabledHovered", false, true, false, {hex("#F1F2F4"), kAccent, false, kClear, 0.45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formalWorkbenchCheckboxLook(c.on, c.hovered, c.enabled), c.expected);
    }
}

TEST(FormalWorkbenchControlLook, StepperClampsIntoTheRangeBeforeStepping) {
    struct Case {
        const char* name;
        int value, step, lower, upper, expected;
    };
    const Case cases[] = {
        {"up", 5, 1, 1, 10, 6},
        {"down", 5, -1, 1, 10, 4},
        {"upAtUpper", 10, 1, 1, 10, 10},
        {"downAtLower", 1, -1, 1, 10, 1},
        {"upFromAboveUpper", 25, 1, 1, 10, 10},
        {"downFromBelowLower", -7, -1, 1, 10, 1},
        // Below the range, the first up click lands inside it rather than one below where it was.
        {"upFromBelowLower", -7, 1, 1, 10, 2},
        {"downFromAboveUpper", 25, -1, 1, 10, 9},
        {"upAtIntMax", INT_MAX, 1, 0, INT_MAX, INT_MAX},
        {"downAtIntMin", INT_MIN, -1, INT_MIN, 0, INT_MIN},
        {"singleValueRange", 3, 1, 4, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formalWorkbenchSteppedValue(c.value, c.step, c.lower, c.upper), c.expected);
    }
}

} // namespace
} // namespace LQBatchRename
