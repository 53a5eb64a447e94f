#include "Packages/BatchRenameCore/RuleDomain/PinnedWindowsChineseConverter.h"

#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/RuleDomain/PinnedPinyinTable.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace BatchRenameCore {
namespace {

bool isPrepend(UChar32 c) {
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

// Whether c joins the character before it into one user-perceived character.
bool extendsPrevious(UChar32 c) {
    if (c < 0) {
        return false;
    }
    const auto gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

// The table holds canonically composed characters only; a compatibility ideograph such as
// U+F900 is looked up as the unified ideograph it stands for.
std::optional<std::string_view> syllableOf(UChar32 c) {
    if (auto found = PinnedPinyinTable::syllable(static_cast<char32_t>(c))) {
        return found;
    }
    if (c < 0x80 || u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) != UNORM_NO) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const icu::UnicodeString composed = nfc->normalize(icu::UnicodeString(c), status);
    if (U_FAILURE(status) || composed.countChar32() != 1) {
        return std::nullopt;
    }
    return PinnedPinyinTable::syllable(static_cast<char32_t>(composed.char32At(0)));
}

enum class ScriptDirection { toTraditional, toSimplified };

// ICU transliterators keep state while they run, so threads never share one: each thread clones
// its own from a prototype that is created once. Null when ICU lacks the transform.
icu::Transliterator* transliterator(ScriptDirection direction) {
    static std::mutex prototypeMutex;
    static const std::array<std::unique_ptr<icu::Transliterator>, 2> prototypes = [] {
        std::array<std::unique_ptr<icu::Transliterator>, 2> made;
        const char* ids[] = {"Hans-Hant", "Hant-Hans"};
        for (std::size_t i = 0; i < made.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Transliterator> t(
                icu::Transliterator::createInstance(icu::UnicodeString(ids[i], -1, US_INV), UTRANS_FORWARD, status));
            if (U_SUCCESS(status)) {
                made[i] = std::move(t);
            }
        }
        return made;
    }();
    thread_local std::array<std::unique_ptr<icu::Transliterator>, 2> perThread;

    const auto i = static_cast<std::size_t>(direction);
    if (!perThread[i] && prototypes[i]) {
        std::scoped_lock lock(prototypeMutex);
        perThread[i].reset(prototypes[i]->clone());
    }
    return perThread[i].get();
}

std::string transform(std::string_view text, ScriptDirection direction) {
    // Text without Chinese has nothing to convert; text that is not valid UTF-8 is left alone
    // rather than having its bad bytes replaced.
    if (UnicodeText::isASCII(text) || !UnicodeText::isValidUTF8(text)) {
        return std::string(text);
    }
    icu::Transliterator* t = transliterator(direction);
    if (t == nullptr) {
        return std::string(text);
    }
    icu::UnicodeString converted =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    t->transliterate(converted);
    std::string result;
    converted.toUTF8String(result);
    return result;
}

} // namespace

std::string PinnedWindowsChineseConverter::pinyin(std::string_view text) const {
    if (UnicodeText::isASCII(text)) {
        return std::string(text); // no table character is ASCII
    }
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    UChar32 previous = -1;
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        std::optional<std::string_view> found;
        if (c >= 0x80) {
            found = syllableOf(c);
            // Table characters convert only as a whole user-perceived character: not after a
            // prepended mark, not when a combining mark or joiner follows.
            if (found && isPrepend(previous)) {
                found.reset();
            }
            if (found && i < length) {
                std::int32_t next = i;
                UChar32 following;
                U8_NEXT(bytes, next, length, following);
                if (extendsPrevious(following)) {
                    found.reset();
                }
            }
        }
        if (found) {
            result.append(*found);
        } else {
            result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
        previous = c;
    }
    return result;
}

std::string PinnedWindowsChineseConverter::traditional(std::string_view text) const {
    return transform(text, ScriptDirection::toTraditional);
}

std::string PinnedWindowsChineseConverter::simplified(std::string_view text) const {
    return transform(text, ScriptDirection::toSimplified);
}

} // namespace BatchRenameCore
