#pragma once

// What the workbench's small controls draw in each state, as plain values: the fills, rings and
// outlines of the tab button, radio option, stepper, icon and path buttons and the check box, and
// the value a stepper writes. Qt-free, so the state tables are tested without a display.

#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace LQBatchRename {

// The outline of an unselected radio option and of an unticked check box: a grey that stands out
// of the white box and the panel as a control (3:1).
inline constexpr std::string_view kWorkbenchControlOutlineHex = "#878A93";

// A colour the look names: a caller's colour (accent, ink, title ink, border), white, clear, or a
// fixed hexadecimal colour at an opacity.
struct WorkbenchLookColor {
    enum class Source { clear, white, accent, ink, titleInk, border, hex };
    Source source = Source::clear;
    std::string_view hex; // "#RRGGBB" when source is hex
    double opacity = 1.0;

    static WorkbenchLookColor clear() { return {}; }
    static WorkbenchLookColor white() { return {Source::white, {}, 1.0}; }
    static WorkbenchLookColor of(Source source) { return {source, {}, 1.0}; }
    static WorkbenchLookColor fixed(std::string_view hex, double opacity = 1.0) { return {Source::hex, hex, opacity}; }

    friend bool operator==(const WorkbenchLookColor&, const WorkbenchLookColor&) = default;
};

// Tab button: a text tab that is underlined while selected.
struct FormalWorkbenchTabLook {
    bool boldTitle = false;
    WorkbenchLookColor title;
    WorkbenchLookColor background;
    bool underline = false; // a 14 × 2 accent capsule, 2 above the bottom edge

    friend bool operator==(const FormalWorkbenchTabLook&, const FormalWorkbenchTabLook&) = default;
};
// The tab's hover fill follows the pointer alone; a selected tab never shows it.
FormalWorkbenchTabLook formalWorkbenchTabLook(bool selected, bool hovered);

// Radio option: a 14 × 14 indicator with a 1-wide ring, a 6 × 6 white dot while selected.
struct FormalWorkbenchRadioLook {
    WorkbenchLookColor circle;
    WorkbenchLookColor ring;
    bool dot = false;
    WorkbenchLookColor background;

    friend bool operator==(const FormalWorkbenchRadioLook&, const FormalWorkbenchRadioLook&) = default;
};
FormalWorkbenchRadioLook formalWorkbenchRadioLook(bool selected, bool hovered, bool enabled);

// Stepper, icon and path buttons: the fill behind the symbol or title.
WorkbenchLookColor formalWorkbenchStepperFill(bool hovered, bool enabled);
WorkbenchLookColor formalWorkbenchIconFill(bool hovered, bool enabled);
WorkbenchLookColor formalWorkbenchPathFill(bool hovered, bool enabled);
// The path button's title: grey while it shows a placeholder, the caller's title ink otherwise.
WorkbenchLookColor formalWorkbenchPathTitle(bool isPlaceholder);

// Check box: a 16 × 16 box (corner 2) with its outline and, while on, a white check mark; the row
// behind it; the whole row's opacity. The box follows the pointer alone, the row fill follows
// hovered and enabled.
struct FormalWorkbenchCheckboxLook {
    WorkbenchLookColor box;
    WorkbenchLookColor outline;
    bool checkmark = false;
    WorkbenchLookColor background;
    double opacity = 1.0;

    friend bool operator==(const FormalWorkbenchCheckboxLook&, const FormalWorkbenchCheckboxLook&) = default;
};
FormalWorkbenchCheckboxLook formalWorkbenchCheckboxLook(bool on, bool hovered, bool enabled);

// The value a stepper writes, for every stepper of the workbench and the forms. `value` is first
// clamped into `range`, then moved by `stepSize` and kept inside the range (a wide step lands on
// the bound rather than passing it; nothing overflows at the ends of the integer type). "Up" never
// lowers a value: one at or above the upper bound stays as it is; "down" never raises one: one at
// or below the lower bound stays. An empty range (lower above upper) or a step size below 1
// changes nothing. A stepper can step in a direction exactly when this answers a different value.
enum class WorkbenchStepDirection : std::uint8_t { up, down };
std::int64_t formalWorkbenchSteppedValue(std::int64_t value, WorkbenchIntegerRange range,
                                         WorkbenchStepDirection direction, std::int64_t stepSize = 1);

} // namespace LQBatchRename
