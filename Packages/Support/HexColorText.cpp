/*
 * Reads a colour text in two independent passes over the same view, once the outer "#"s are gone.
 * One pass scans a 64-bit number, the other counts characters, and only the count decides whether
 * the low byte is alpha or blue. "11223344" therefore gives red 0x11 and alpha 0x44, while
 * "112233" gives red 0x11 and alpha 255.
 */
#include "Packages/Support/HexColorText.h"

#include "Packages/Support/TextTrimming.h"

#include <cstddef>
#include <limits>
#include <optional>

namespace LQBatchRename::Infrastructure {
namespace {

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// Reads the number as a text scanner's hexadecimal scan does.
std::uint64_t scanHex(std::string_view text) {
    const std::string_view trimmed = trimmedWhiteSpaceAndLineBreaks(text);
    // Only the leading white space is cut: the view runs from the first kept character to the end
    // of `text`, and the digit loop stops at whatever trails.
    std::string_view rest = trimmed.empty() ? std::string_view{} : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && rest.size() > 2 && hexDigit(rest[2])) {
        rest.remove_prefix(2);
    }
    std::uint64_t value = 0;
    bool overflowed = false;
    for (const char c : rest) {
        const auto digit = hexDigit(c);
        if (!digit) break;
        // Checked before the shift, which would push the top four bits out. Sixteen "F"s still
        // fit; a seventeenth digit after them sets the flag.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflowed = true;
        value = (value << 4) | *digit;
    }
    return overflowed ? std::numeric_limits<std::uint64_t>::max() : value;
}

// The number of characters (Unicode scalars) of UTF-8 text; a byte that is not well-formed counts
// as one character.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text counts its lead byte alone, which also keeps
        // the loop below within bounds.
        if (i + length > text.size()) length = 1;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        i += length;
        ++count;
    }
    return count;
}

std::uint8_t byteAt(std::uint64_t value, int shift) { return static_cast<std::uint8_t>((value >> shift) & 0xFF); }

} // namespace

HexColorBytes readHexColorText(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    const std::uint64_t value = scanHex(text);
    // The count covers white space and a "0x" prefix too, so "0x112233" has 8 characters and 0x33
    // becomes its alpha.
    if (characterCount(text) == 8) return {byteAt(value, 24), byteAt(value, 16), byteAt(value, 8), byteAt(value, 0)};
    return {byteAt(value, 16), byteAt(value, 8), byteAt(value, 0), 255};
}

} // namespace LQBatchRename::Infrastructure
