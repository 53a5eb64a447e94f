#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapterText.h"

namespace LQBatchRename::Infrastructure::WorkbookText {

bool isWhitespaceOrNewline(char32_t c) {
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return true;
    if (c < 0x85) return false;
    switch (c) {
    case 0x85:   // next line
    case 0xA0:   // no-break space
    case 0x1680: // ogham space mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0x202F: // narrow no-break space
    case 0x205F: // medium mathematical space
    case 0x3000: // ideographic space
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A; // en quad ... hair space
    }
}

std::optional<char32_t> decodeScalar(std::string_view text, std::size_t& offset) {
    if (offset >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    std::size_t length = 0;
    char32_t scalar = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++offset;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2; scalar = lead & 0x1F; minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3; scalar = lead & 0x0F; minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4; scalar = lead & 0x07; minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - offset < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        scalar = (scalar << 6) | (next & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return std::nullopt;
    offset += length;
    return scalar;
}

namespace {

// Start of the last scalar that ends at `end`, or nothing when the bytes before do not decode.
std::optional<std::size_t> lastScalarStart(std::string_view text, std::size_t end, char32_t& scalar) {
    std::size_t start = end;
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    std::size_t offset = start;
    const std::optional<char32_t> decoded = decodeScalar(text, offset);
    if (!decoded || offset != end) return std::nullopt;
    scalar = *decoded;
    return start;
}

} // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const std::optional<char32_t> scalar = decodeScalar(text, next);
        if (!scalar || !isWhitespaceOrNewline(*scalar)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        char32_t scalar = 0;
        const std::optional<std::size_t> start = lastScalarStart(text, end, scalar);
        if (!start || *start < begin || !isWhitespaceOrNewline(scalar)) break;
        end = *start;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> plainValueText(const XLSXDecodedValue& value) {
    switch (value.kind()) {
    case XLSXDecodedValue::Kind::text: return value.string();
    case XLSXDecodedValue::Kind::number: return value.number().plainText();
    case XLSXDecodedValue::Kind::boolean: return std::string(value.boolean() ? "true" : "false");
    case XLSXDecodedValue::Kind::date: {
        std::string iso = value.date().iso8601InternetDateTime();
        if (iso.empty()) return std::nullopt;
        return iso;
    }
    case XLSXDecodedValue::Kind::formula:
    case XLSXDecodedValue::Kind::invalid:
    case XLSXDecodedValue::Kind::blank: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace LQBatchRename::Infrastructure::WorkbookText
