/*
 * Puts text into one comparable lower-case form and tests its edges for white space, with ICU
 * wherever ASCII rules are not enough. Pure ASCII is lower-cased byte by byte, while other text
 * goes through a UTF-16 ICU string and back to UTF-8. Both routes must agree on ASCII characters,
 * since a single non-ASCII character sends the whole text down the second.
 */
#include "Infrastructure/Web/WebTextRules.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace LQBatchRename::WebTextRules {
namespace {

// The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and count
// as below 0x80.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

icu::UnicodeString unicodeLowercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    return unicode;
}

bool isWhitespaceOrNewline(UChar32 c) {
    // These controls have general category Cc, so the Z mask below would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

} // namespace

std::string lowercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    std::string out;
    unicodeLowercased(text).toUTF8String(out);
    return out;
}

bool hasSurroundingWhitespace(std::string_view text) {
    if (text.empty()) return false;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (unicode.isEmpty()) return false;
    // char32At gives the whole code point even when the index falls on its trail surrogate, so
    // length() - 1 reaches the last scalar.
    return isWhitespaceOrNewline(unicode.char32At(0)) || isWhitespaceOrNewline(unicode.char32At(unicode.length() - 1));
}

std::string fieldNormalForm(std::string_view name) {
    std::string out;
    if (isASCII(name)) {
        // "User-ID" and "user_id" both become "userid"; a name made of punctuation alone becomes
        // empty.
        for (char c : name) {
            const char lower = asciiLower(c);
            if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) out.push_back(lower);
        }
        return out;
    }
    const icu::UnicodeString lower = unicodeLowercased(name);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < lower.length(); i = lower.moveIndex32(i, 1)) {
        const UChar32 c = lower.char32At(i);
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) kept.append(c);
    }
    kept.toUTF8String(out);
    return out;
}

} // namespace LQBatchRename::WebTextRules
