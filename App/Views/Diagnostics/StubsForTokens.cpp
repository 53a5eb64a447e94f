// Stand-ins for the design tokens' functions until they are merged.
#include "DesignSystem/Views/DesignQt.h"


#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace LQBatchRename {
namespace {

// Gives 0 to 15, or no value for another character: 'c' is 'c' - 'a' + 10 = 12. A digit of 0 still
// counts as present, since callers test the optional and not the number.
std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

bool isSkippedWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The hexadecimal number at the start of `text`, 0 when there is none, saturated at the largest
// 64-bit value.
std::uint64_t scanHex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSkippedWhiteSpace(text[i])) ++i;
    // The prefix is skipped only when a hex digit follows it. "0x1F" is read from the 1 and gives
    // 31, while "0xg" is read from the 0, stops at the x and gives 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hexDigit(text[i + 2])) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        std::optional<unsigned> digit = hexDigit(text[i]);
        if (!digit) break;
        // Checked before the shift: a value above this limit has one of its top four bits set, and
        // the shift would push it out. Sixteen digits fit; a seventeenth after a leading 1
        // saturates.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) saturated = true;
        value = (value << 4) | *digit;
    }
    return saturated ? std::numeric_limits<std::uint64_t>::max() : value;
}

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx, so a two-byte character
// such as "é" counts once.
std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::uint8_t byteAt(std::uint64_t value, int shift) { return static_cast<std::uint8_t>((value >> shift) & 0xFF); }

} // namespace

DesignColor designHex(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    // The '#' signs are gone by now, so they neither stop the scan nor count towards the eight
    // characters tested next.
    const std::uint64_t value = scanHex(text);
    if (codePointCount(text) == 8) {
        return DesignColor{byteAt(value, 24), byteAt(value, 16), byteAt(value, 8), byteAt(value, 0)};
    }
    // Any length other than eight uses the low 24 bits and sets the last component to 255:
    // "#637CFF" gives 99, 124, 255, 255. Text without hex digits scans as 0.
    return DesignColor{byteAt(value, 16), byteAt(value, 8), byteAt(value, 0), 255};
}

} // namespace LQBatchRename

namespace LQBatchRename {

QColor designQColor(DesignColor color) { return QColor(color.red, color.green, color.blue, color.alpha); }

QColor designQColor(std::string_view hexText) { return designQColor(designHex(hexText)); }

const QStringList& designFontFamilies() {
    // Qt tries the families in this order and uses the generic last entry when the named fonts are
    // not installed.
    static const QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                                      QStringLiteral("sans-serif")};
    return families;
}

QFont designFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(designFontFamilies());
    // Adding 0.5 before the truncating cast rounds a positive size to the nearest pixel: 12.4
    // gives 12 and 12.5 gives 13.
    font.setPixelSize(static_cast<int>(pixelSize + 0.5));
    font.setWeight(weight);
    return font;
}

QFont designBodyFont() { return designFont(13); }
QFont designControlFont() { return designFont(13); }
QFont designTitleFont() { return designFont(15, QFont::DemiBold); }

} // namespace LQBatchRename
