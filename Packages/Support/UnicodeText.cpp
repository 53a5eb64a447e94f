/*
 * Normalizes, compares, hashes, orders and measures UTF-8 text, calling ICU only when plain bytes
 * cannot settle the answer. Equality, hashing and ordering share the composed form from toNFC, so
 * two spellings of the same text compare equal and hash alike, and ordering separates them just by
 * a final byte comparison. Text that cannot be normalized keeps its own bytes instead of raising
 * an error.
 */
#include "Packages/Support/UnicodeText.h"

#include <functional>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace BatchRenameCore::UnicodeText {

namespace {

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// The validity check must come before fromUTF8, which puts U+FFFD in place of ill-formed bytes and
// would make different broken texts equal. It also refuses text beyond INT32_MAX bytes, so the
// cast below cannot truncate.
std::string normalize(std::string_view text, const icu::Normalizer2* normalizer) {
    if (isASCII(text) || normalizer == nullptr || !isValidUTF8(text)) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls return at once when the status they receive already holds a failure, so a failed
    // check must not leak into the normalize call.
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

} // namespace

bool isASCII(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

bool isValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false; // ill-formed, overlong, surrogate or beyond U+10FFFF
    }
    return true;
}

std::string toNFC(std::string_view text) { return normalize(text, nfc()); }

std::string toNFD(std::string_view text) { return normalize(text, nfd()); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII is already in composed form, so different bytes mean different text. When just one
    // side is ASCII the full comparison is needed, because the Kelvin sign U+212A composes to a
    // plain K.
    if (isASCII(a) && isASCII(b)) return false;
    return toNFC(a) == toNFC(b);
}

std::size_t canonicalHash(std::string_view text) {
    if (isASCII(text)) return std::hash<std::string_view>{}(text);
    // A string and a string_view with the same characters hash alike by the standard, so U+212A,
    // composed to K, gets the same hash as ASCII "K" does above.
    return std::hash<std::string>{}(toNFC(text));
}

bool canonicalLess(std::string_view a, std::string_view b) {
    // UTF-8 byte order equals code point order.
    if (isASCII(a) && isASCII(b)) return a < b;
    const std::string na = toNFC(a);
    const std::string nb = toNFC(b);
    if (na != nb) return na < nb;
    return a < b; // canonically equal but different bytes: keep the order total
}

std::size_t graphemeCount(std::string_view text) {
    if (isASCII(text)) {
        // In ASCII only CR LF joins into one cluster.
        std::size_t count = text.size();
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        }
        return count;
    }
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(source.countChar32());
    it->setText(source);
    std::size_t count = 0;
    // The iterator starts at offset 0 and next() returns the end of a cluster, so "e" plus a
    // combining acute counts once.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

// For U+1F600, bytes F0 9F 98 80, the lead byte adds 2 and the three continuation bytes add 0.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) units += 1; // a lead byte starts a scalar
        if (c >= 0xF0) units += 1;          // four-byte scalars need a surrogate pair
    }
    return units;
}

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

} // namespace BatchRenameCore::UnicodeText
