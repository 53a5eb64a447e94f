/*
 * Number and caret arithmetic behind the editable fields, free of any widget so that it works on
 * plain values. A typed text is trimmed, stripped of its sign and parsed with overflow checks,
 * then clamped into the range and compared with the bound value. The caret rule is separate and
 * needs just three lengths.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace LQBatchRename {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Digits only (no sign), as a signed 64-bit integer; nothing on overflow.
std::optional<std::int64_t> parseDigits(std::string_view digits, bool negative) {
    // A lone "-" arrives here empty, and all_of is true for an empty range, so emptiness needs its
    // own test.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit)) return std::nullopt;
    // Accumulate towards the sign so the most negative value parses too.
    std::int64_t value = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        if (negative) {
            // Tested before multiplying, since signed overflow is undefined. At
            // -922337203685477580 the digit 8 still fits and gives the minimum; 9 is refused.
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace

std::string workbenchDecimalText(std::int64_t value) {
    // The longest value takes 20 characters, a minus and 19 digits, so to_chars cannot run out of
    // room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<std::int64_t> workbenchParseInteger(std::string_view text) {
    text = trimmedSpacesAndTabs(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    return parseDigits(text, negative);
}

WorkbenchNumberFieldChange workbenchNumberFieldTextChanged(std::string_view text, std::int64_t boundValue,
                                                           WorkbenchIntegerRange range) {
    const auto parsed = workbenchParseInteger(text);
    if (!parsed) return {};
    // With 1 … 99 and a bound 99, "150" shows "99" and writes nothing.
    const std::int64_t clamped = std::min(range.upperBound, std::max(range.lowerBound, *parsed));
    WorkbenchNumberFieldChange change;
    if (clamped != *parsed) change.shownText = workbenchDecimalText(clamped);
    if (clamped != boundValue) change.boundValue = clamped;
    return change;
}

int workbenchCaretAfterCorrection(int caret, int typedLength, int storedLength) {
    // Typed 10, stored 7 and caret 5 give 2; a negative difference moves the caret right.
    const int removed = typedLength - storedLength;
    return std::min(storedLength, std::max(0, caret - removed));
}

} // namespace LQBatchRename
