/*
 * Reads colour text digit by digit into one number and splits that into three channels; each
 * rejected text leaves as the same opaque black.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchHexColor.h"

#include <cstdint>

namespace LQBatchRename {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

DesignColor workbenchHexColor(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    const DesignColor black{0, 0, 0, 255};
    // Six characters are at most 24 bits, so the sum below cannot overflow.
    if (text.size() != 6) return black;
    // An unsigned number may carry a plus sign; the remaining five characters are then its digits.
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0) return black;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // "#FF8000" has become 0xFF8000 here: the shifts give red 255, green 128 and blue 0.
    return DesignColor{static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
                       static_cast<std::uint8_t>(value & 0xFF), 255};
}

} // namespace LQBatchRename
