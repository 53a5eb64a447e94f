/*
 * Decides how the workbench's small controls look and how a stepper moves, without drawing
 * anything or keeping any state. The look functions turn selected, hovered and enabled flags into
 * colours, named either by a fixed hex value or by a source such as the accent, which the painting
 * code resolves later. The stepping function is plain integer arithmetic that stays within a range
 * and cannot overflow.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"

#include <algorithm>
#include <cstdint>

namespace LQBatchRename {

namespace {

using Source = WorkbenchLookColor::Source;

// Shared by tabs, radio options, path buttons and check box rows, so changing it alters all four.
constexpr std::string_view kHoverFill = "#ECEDEF";
constexpr std::string_view kStepperHover = "#E5E6EA";
constexpr std::string_view kFormalWorkbenchControlLookSymbolGrey = "#626266";
constexpr std::string_view kIconHover = "#DADBE0";
constexpr std::string_view kPathRest = "#F6F6F7";
constexpr std::string_view kCheckboxHoverBox = "#F1F2F4";

constexpr double kIconRestOpacity = 0.1;
constexpr double kDisabledCheckboxOpacity = 0.45;

} // namespace

FormalWorkbenchTabLook formalWorkbenchTabLook(bool selected, bool hovered) {
    FormalWorkbenchTabLook look;
    look.boldTitle = selected;
    look.title = WorkbenchLookColor::of(selected ? Source::accent : Source::ink);
    // Selection wins over hover: a selected tab under the pointer keeps a clear background.
    look.background = hovered && !selected ? WorkbenchLookColor::fixed(kHoverFill) : WorkbenchLookColor::clear();
    look.underline = selected;
    return look;
}

FormalWorkbenchRadioLook formalWorkbenchRadioLook(bool selected, bool hovered, bool enabled) {
    // Being disabled only cancels hover; a selected option keeps its accent circle, ring and dot.
    const bool active = hovered && enabled;
    FormalWorkbenchRadioLook look;
    look.circle = selected ? WorkbenchLookColor::of(Source::accent) : WorkbenchLookColor::white();
    look.ring = selected || active ? WorkbenchLookColor::of(Source::accent) : WorkbenchLookColor::fixed(kWorkbenchControlOutlineHex);
    look.dot = selected;
    look.background = active ? WorkbenchLookColor::fixed(kHoverFill) : WorkbenchLookColor::clear();
    return look;
}

WorkbenchLookColor formalWorkbenchStepperFill(bool hovered, bool enabled) {
    return hovered && enabled ? WorkbenchLookColor::fixed(kStepperHover) : WorkbenchLookColor::clear();
}

WorkbenchLookColor formalWorkbenchIconFill(bool hovered, bool enabled) {
    // Never clear: at rest a faint tint of the symbol's grey still marks out the button.
    return hovered && enabled ? WorkbenchLookColor::fixed(kIconHover) : WorkbenchLookColor::fixed(kFormalWorkbenchControlLookSymbolGrey, kIconRestOpacity);
}

WorkbenchLookColor formalWorkbenchPathFill(bool hovered, bool enabled) {
    return WorkbenchLookColor::fixed(hovered && enabled ? kHoverFill : kPathRest);
}

WorkbenchLookColor formalWorkbenchPathTitle(bool isPlaceholder) {
    return isPlaceholder ? WorkbenchLookColor::fixed(kWorkbenchFieldPlaceholderHex) : WorkbenchLookColor::of(Source::titleInk);
}

FormalWorkbenchCheckboxLook formalWorkbenchCheckboxLook(bool on, bool hovered, bool enabled) {
    FormalWorkbenchCheckboxLook look;
    // The box follows the pointer whether or not the row is enabled; the row fill does not.
    if (on) look.box = WorkbenchLookColor::of(Source::accent);
    else look.box = hovered ? WorkbenchLookColor::fixed(kCheckboxHoverBox) : WorkbenchLookColor::white();
    // The outline ignores enabled as the box does: off, hovered and disabled gives an accent
    // outline on a clear row at opacity 0.45.
    look.outline = WorkbenchLookColor::of(on || hovered ? Source::accent : Source::border);
    look.checkmark = on;
    look.background = hovered && enabled ? WorkbenchLookColor::fixed(kHoverFill) : WorkbenchLookColor::clear();
    look.opacity = enabled ? 1.0 : kDisabledCheckboxOpacity;
    return look;
}

// Brings the value into the range first, then moves one step and stops at the bound. In 1 to 10
// with step 4, up from 3 gives 7, up from 8 gives 10, and down from 25 starts at 10 and gives 6.
std::int64_t formalWorkbenchSteppedValue(std::int64_t value, WorkbenchIntegerRange range,
                                         WorkbenchStepDirection direction, std::int64_t stepSize) {
    const std::int64_t lower = range.lowerBound;
    const std::int64_t upper = range.upperBound;
    // An inverted range or a step below 1 hands the value back as it is, not clamped. A negative
    // step would turn into a huge number in the unsigned cast below.
    if (lower > upper || stepSize < 1) return value;
    // The distance between two ordered values, in unsigned arithmetic: it fits even from one end
    // of the integer type to the other, so no comparison below overflows.
    const auto distance = [](std::int64_t from, std::int64_t to) {
        // Requires from <= to, which the early returns and the clamping of start guarantee.
        return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    };
    const auto step = static_cast<std::uint64_t>(stepSize);
    if (direction == WorkbenchStepDirection::up) {
        if (value >= upper) return value;
        const std::int64_t start = std::max(value, lower);
        // The sum is formed only when more than one step remains, so it stays below upper.
        return distance(start, upper) <= step ? upper : start + stepSize;
    }
    if (value <= lower) return value;
    const std::int64_t start = std::min(value, upper);
    // Mirrors the upward case: the subtraction runs only when the result stays above lower.
    return distance(lower, start) <= step ? lower : start - stepSize;
}

} // namespace LQBatchRename
