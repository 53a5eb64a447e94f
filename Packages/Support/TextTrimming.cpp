#include "Packages/Support/TextTrimming.h"

#include <cstdint>

namespace LQBatchRename::Infrastructure {

namespace {

// The scalar value and byte length of the well-formed UTF-8 sequence at the start of `text`; a
// length of 1 and no scalar (-1) for a byte that does not start one.
struct Decoded {
    std::int32_t scalar;
    std::size_t length;
};

Decoded decodeFirst(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    std::int32_t scalar = 0;
    std::int32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) length = 2, scalar = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, scalar = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, scalar = lead & 0x07, minimum = 0x10000;
    else return {-1, 1};
    if (text.size() < length) return {-1, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {-1, 1};
        scalar = (scalar << 6) | (byte(i) & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return {-1, 1};
    return {scalar, length};
}

bool isHorizontalSpace(std::int32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isWhiteSpaceOrLineBreak(std::int32_t c) {
    return isHorizontalSpace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Reads only the white space at both ends and the first scalar inside each, so trimming costs
// nothing in the length of the text. From the end, the last scalar is the sequence that starts at
// the nearest lead byte and ends exactly at the end; any other byte there is text.
std::string_view trimmed(std::string_view text, bool (*isSpace)(std::int32_t)) {
    std::size_t start = 0;
    while (start < text.size()) {
        const Decoded d = decodeFirst(text.substr(start));
        if (d.scalar < 0 || !isSpace(d.scalar)) break;
        start += d.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t lead = end - 1;
        while (lead > start && end - lead < 4 && (static_cast<std::uint8_t>(text[lead]) & 0xC0) == 0x80) --lead;
        const Decoded d = decodeFirst(text.substr(lead, end - lead));
        if (d.scalar < 0 || d.length != end - lead || !isSpace(d.scalar)) break;
        end = lead;
    }
    return text.substr(start, end - start);
}

} // namespace

std::string_view trimmedWhiteSpaceAndLineBreaks(std::string_view text) { return trimmed(text, isWhiteSpaceOrLineBreak); }

std::string_view trimmedHorizontalWhiteSpace(std::string_view text) { return trimmed(text, isHorizontalSpace); }

std::size_t lineBreakLength(std::string_view text) {
    if (text.empty()) return 0;
    if (text.substr(0, 2) == "\r\n") return 2;
    const char c = text.front();
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    const Decoded d = decodeFirst(text);
    if (d.scalar == 0x85 || d.scalar == 0x2028 || d.scalar == 0x2029) return d.length;
    return 0;
}

} // namespace LQBatchRename::Infrastructure
