#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// ---- Editing rules of the workbench's text, line and number fields (no Qt) ----

// Colours of the three fields as "#RRGGBB".
inline constexpr std::string_view kWorkbenchFieldTextHex = "#25262C";
inline constexpr std::string_view kWorkbenchFieldInsertionPointHex = "#637DFF";
// The placeholder grey reads as text (4.5:1) on the field fills, also under the pointer; the
// dropdown's chevron stands out of its field as a control (3:1).
inline constexpr std::string_view kWorkbenchFieldPlaceholderHex = "#6A6B6D";
inline constexpr std::string_view kWorkbenchDropdownChevronHex = "#858688";

// The closed range a number field accepts (both bounds included).
struct WorkbenchIntegerRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;
    friend bool operator==(const WorkbenchIntegerRange&, const WorkbenchIntegerRange&) = default;
};

// Plain base-10 text: a leading "-" for negative values, no grouping separators.
std::string workbenchDecimalText(std::int64_t value);

// Spaces and tabs trimmed from both ends, then an optional "+" or "-" and ASCII digits only, as a
// signed 64-bit integer; nothing for an empty text, any other character or a value out of range.
std::optional<std::int64_t> workbenchParseInteger(std::string_view text);

// What a changed number-field text does: the text to show in its place (only when the parsed
// value had to be clamped into the range) and the value to write to the binding (only when it
// differs from the bound one). Empty or unparsable text changes nothing: the field keeps its text
// and the binding its value until editing ends.
struct WorkbenchNumberFieldChange {
    std::optional<std::string> shownText;
    std::optional<std::int64_t> boundValue;
    friend bool operator==(const WorkbenchNumberFieldChange&, const WorkbenchNumberFieldChange&) = default;
};
WorkbenchNumberFieldChange workbenchNumberFieldTextChanged(std::string_view text, std::int64_t boundValue,
                                                           WorkbenchIntegerRange range);

// Where the caret goes after the model stored a different text than the one typed: moved left by
// the UTF-16 units the model dropped (right by those it added), kept within 0 … storedLength.
int workbenchCaretAfterCorrection(int caret, int typedLength, int storedLength);

} // namespace LQBatchRename
