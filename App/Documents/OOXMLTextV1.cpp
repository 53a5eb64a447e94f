/*
 * Filters strings so that they can stand inside an XML part, and escapes them for the place they
 * go to. The public functions are thin wrappers: each hands its text to appendFiltered with an
 * Escaping mode, and appendFiltered makes one pass, handling ASCII bytes itself and sending the
 * others through decodeScalar and allowedInXML. Filtering and escaping share that pass, so no mode
 * can skip the filter. No state is kept between calls.
 */
#include "App/Documents/OOXMLTextV1.h"

#include <cstdint>

namespace LQBatchRename::XMLTextV1 {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `at` and its scalar, or 0 when the bytes
// there are not one.
std::size_t decodeScalar(std::string_view text, std::size_t at, char32_t& scalar) {
    // char may be signed; the cast keeps bytes above 0x7F from comparing as negative.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so none of
    // them counts as a lead. E4 B8 AD gives 4, then 0x138, then 0x4E2D.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, scalar = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, scalar = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, scalar = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) return 0;
        scalar = (scalar << 6) | (next & 0x3F);
    }
    // The bit pattern alone is not enough: E0 80 AF decodes to 0x2F, below the 0x800 minimum of
    // three bytes, and ED A0 80 to the surrogate 0xD800; both are refused.
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return 0;
    return length;
}

bool allowedInXML(char32_t scalar) {
    return scalar == 0x09 || scalar == 0x0A || scalar == 0x0D || (scalar >= 0x20 && scalar <= 0xD7FF) ||
           (scalar >= 0xE000 && scalar <= 0xFFFD) || (scalar >= 0x10000 && scalar <= 0x10FFFF);
}

enum class Escaping { none, text, attribute, cellText, documentText };

bool xmlTextIsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_xHHHH_" starts at `at`: the shape a workbook reader takes for an escape.
bool xmlTextStartsEscapeShape(std::string_view text, std::size_t at) {
    if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!xmlTextIsHexDigit(text[i])) return false;
    }
    return true;
}

// Copies kept bytes in runs: text[runStart, at) is what has been accepted but not yet appended.
// For "a&b" in text mode, the "&" flushes "a", adds "&amp;" and moves runStart to 2, and the last
// flush adds "b". text must not point into out, whose buffer may move while appending.
void appendFiltered(std::string& out, std::string_view text, Escaping escaping) {
    std::size_t runStart = 0;
    std::size_t at = 0;
    const auto flush = [&] {
        out.append(text.data() + runStart, at - runStart);
    };
    while (at < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        if (lead < 0x80) {
            const char c = static_cast<char>(lead);
            std::string_view replacement;
            bool drop = lead < 0x20 && lead != 0x09 && lead != 0x0A && lead != 0x0D;
            if (!drop && escaping != Escaping::none) {
                switch (c) {
                case '&': replacement = "&amp;"; break;
                case '<': replacement = "&lt;"; break;
                case '>': replacement = "&gt;"; break;
                case '"': if (escaping == Escaping::attribute) replacement = "&quot;"; break;
                case '\'': if (escaping == Escaping::attribute) replacement = "&apos;"; break;
                // A carriage return written as itself reads back as a line feed (XML normalizes
                // line ends): a workbook's cell text writes the escape of its own, a document
                // a character reference.
                case '\r':
                    if (escaping == Escaping::cellText) replacement = "_x000D_";
                    if (escaping == Escaping::documentText) replacement = "&#13;";
                    break;
                // Text that looks like an escape has its underscore escaped, so it reads back as written.
                case '_':
                    // The shape is looked for in the source text, so overlapping ones are each
                    // caught: "_x0041_x0042_" becomes "_x005F_x0041_x005F_x0042_".
                    if (escaping == Escaping::cellText && xmlTextStartsEscapeShape(text, at)) replacement = "_x005F_";
                    break;
                default: break;
                }
            }
            if (drop || !replacement.empty()) {
                flush();
                out.append(replacement);
                runStart = ++at;
            } else {
                ++at;
            }
            continue;
        }
        char32_t scalar = 0;
        const std::size_t length = decodeScalar(text, at, scalar);
        if (length == 0) {
            // Only one byte is passed over, so a valid character right after a bad byte survives;
            // ED A0 80 gives three U+FFFD.
            flush();
            out.append(kReplacementCharacter);
            runStart = ++at;
        } else if (!allowedInXML(scalar)) {
            // Of the scalars that decode, only U+FFFE and U+FFFF end here; surrogates already
            // failed in decodeScalar.
            flush();
            at += length;
            runStart = at;
        } else {
            at += length;
        }
    }
    flush();
}

} // namespace

std::string sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFiltered(out, text, Escaping::none);
    return out;
}

void appendEscapedText(std::string& out, std::string_view text) { appendFiltered(out, text, Escaping::text); }

std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFiltered(out, text, Escaping::text);
    return out;
}

void appendEscapedCellText(std::string& out, std::string_view text) { appendFiltered(out, text, Escaping::cellText); }

void appendEscapedDocumentText(std::string& out, std::string_view text) {
    appendFiltered(out, text, Escaping::documentText);
}

std::string escapedAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFiltered(out, text, Escaping::attribute);
    return out;
}

} // namespace LQBatchRename::XMLTextV1
