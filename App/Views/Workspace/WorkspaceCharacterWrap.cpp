/*
 * Wraps UTF-8 text to a pixel width by adding up character widths that are measured once and then
 * kept per font. `wrapped` looks in the text cache and on a miss lets `breakLines` cut the source;
 * `lineCount` tries the single pass of `countSimpleLines` and falls back to `breakLines` when that
 * gives up. Simple text is split at code points, other text by an ICU break iterator reused from
 * call to call. Caches, iterator and UText are one shared mutable state, so calls must not
 * overlap, and a font's measuring function must not call back into the wrapper.
 */
#include "App/Views/Workspace/WorkspaceCharacterWrap.h"

#include "App/Views/Workspace/WorkspaceBoundedCache.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace LQBatchRename {

namespace {

// Above 0x10FFFF, so no decoded character equals it, and it fails range tests such as `codePoint <
// 0x10000` without a check of its own.
constexpr char32_t invalidCodePoint = 0xFFFFFFFF;

// The code point starting at `text[at]` and its length in bytes; an ill-formed sequence reads as
// one invalid byte.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    // char may be signed; without the cast a byte from 0x80 up could turn negative and pass the
    // ASCII test below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return {invalidCodePoint, 1};
    }
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    if (at + length > text.size()) return {invalidCodePoint, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {invalidCodePoint, 1};
        // Each continuation byte adds six bits. E4 B8 AD: the lead gives 4, then (4 << 6) | 0x38 =
        // 0x138, then (0x138 << 6) | 0x2D = 0x4E2D.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by sequence length: the smallest value that needs that many bytes. C0 80 decodes to
    // 0, which is below 0x80, so the overlong form is refused.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {invalidCodePoint, 1};
    return {value, length};
}

// Compares whole characters, so CR LF, which arrives as one two-byte character, matches none of
// these and does not end a line.
bool isLineBreak(std::string_view character) {
    return character == "\n" || character == "\r" || character == WorkspaceCharacterWrap::lineSeparator;
}

// Everything a wrapped text depends on. `width` is already quantised, and `limit` is 0 for no
// limit, which is free to mean that because `wrapped` raises real limits to at least 1. The source
// is an owned copy, since the entry outlives the caller's view.
struct WrapKey {
    WorkspaceFontKey font;
    long width = 0;
    int limit = 0;
    std::string source;
    friend bool operator==(const WrapKey&, const WrapKey&) = default;
};

// Mixes the same fields that operator== compares. A field dropped from the comparison must be
// dropped here too, or equal keys could hash differently and miss each other.
struct WrapKeyHash {
    std::size_t operator()(const WrapKey& key) const {
        std::size_t seed = std::hash<std::string>{}(key.source);
        workspaceHashCombine(seed, std::hash<std::string>{}(key.font.family));
        workspaceHashCombine(seed, std::hash<int>{}(key.font.pixelSize));
        workspaceHashCombine(seed, std::hash<std::uint64_t>{}(key.font.generation));
        workspaceHashCombine(seed, std::hash<long>{}(key.width));
        workspaceHashCombine(seed, std::hash<int>{}(key.limit));
        return seed;
    }
};

// What a cached text costs: both strings twice over (key and value) and the entry's overhead.
std::size_t wrapCost(const WrapKey& key, const std::string& text) {
    // A 20-byte source, a 10-byte family and a 23-byte result cost 2 * 53 + 64 = 170.
    return 2 * (key.source.size() + key.font.family.size() + text.size()) + 64;
}

// The widths of the characters measured in one font: a table for single BMP code points (NaN
// until measured), a map for the rest.
struct FontWidths {
    WorkspaceFontKey key;
    // NaN marks "not measured" because 0 is a width that can be cached. The vector is never
    // resized, so pointers and references into it hold as long as the FontWidths does.
    std::vector<float> bmp = std::vector<float>(0x10000, std::numeric_limits<float>::quiet_NaN());
    std::unordered_map<std::string, double> others;
};

// Each font's table takes 65,536 floats, or 256 KiB, so this keeps the tables to 1 MiB in all.
constexpr std::size_t fontWidthsLimit = 4;

} // namespace

struct WorkspaceCharacterWrap::Impl {
    WorkspaceBoundedCache<WrapKey, std::string, WrapKeyHash> wraps{countLimit, costLimit};
    // Held by pointer so that a FontWidths& handed out stays valid while the vector rotates or
    // grows; it dies only when its font is evicted.
    std::vector<std::unique_ptr<FontWidths>> fonts; // the most recently used first
    // Both stay null until a text first needs ICU, and are then kept for later texts and closed by
    // the destructor.
    UBreakIterator* breaker = nullptr;
    UText* utext = nullptr;

    ~Impl() {
        if (breaker) ubrk_close(breaker);
        if (utext) utext_close(utext);
    }

    // Finds or creates the widths for a font and moves them to the front, so the back is always
    // the least recently used. The first test spares the search when the same font is asked for
    // again.
    FontWidths& widthsFor(const WorkspaceFontKey& key) {
        if (!fonts.empty() && fonts.front()->key == key) return *fonts.front();
        auto found = std::find_if(fonts.begin(), fonts.end(), [&](const auto& f) { return f->key == key; });
        if (found != fonts.end()) {
            // With fonts A B C D and C found, the order becomes C A B D.
            std::rotate(fonts.begin(), found, std::next(found));
        } else {
            // Evicts before inserting, so the list never exceeds the limit.
            if (fonts.size() >= fontWidthsLimit) fonts.pop_back();
            fonts.insert(fonts.begin(), std::make_unique<FontWidths>());
            fonts.front()->key = key;
        }
        return *fonts.front();
    }

    // `character` must not be empty, as its first byte is decoded at once. Only a single valid BMP
    // code point uses the table; clusters of several code points, CR LF, ill-formed bytes and code
    // points from 0x10000 up are looked up by their bytes in `others`. A font without a measuring
    // function gives 0.
    static double characterWidth(FontWidths& widths, std::string_view character, const WorkspaceMeasuringFont& font) {
        const auto [codePoint, length] = decode(character, 0);
        if (length == character.size() && codePoint < 0x10000) {
            float& slot = widths.bmp[codePoint];
            if (std::isnan(slot)) slot = static_cast<float>(font.characterWidth ? font.characterWidth(character) : 0.0);
            return slot;
        }
        auto found = widths.others.find(std::string(character));
        if (found != widths.others.end()) return found->second;
        const double width = font.characterWidth ? font.characterWidth(character) : 0.0;
        // Bounds the map by emptying it whole; the characters dropped are simply measured again
        // when they next appear.
        if (widths.others.size() >= countLimit) widths.others.clear();
        widths.others.emplace(std::string(character), width);
        return width;
    }

    // Whether every code point of `text` is simple (or a line separator): its characters are then
    // its code points, CR LF aside.
    static bool isSimpleText(std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            const auto byte = static_cast<unsigned char>(text[at]);
            if (byte < 0x80) {
                ++at;
                continue;
            }
            const auto [codePoint, length] = decode(text, at);
            // U+2028 lies in the gap between two ranges of isSimpleCodePoint, so it has to be let
            // through by name.
            if (codePoint == invalidCodePoint || !(isSimpleCodePoint(codePoint) || codePoint == 0x2028)) return false;
            at += length;
        }
        return true;
    }

    // Calls `visit(character)` for each user-perceived character until it answers false.
    template <typename Visit>
    void forEachCharacter(std::string_view text, Visit&& visit) {
        if (!isSimpleText(text)) {
            forEachCharacterWithICU(text, std::forward<Visit>(visit));
            return;
        }
        for (std::size_t at = 0; at < text.size();) {
            std::size_t length = decode(text, at).second;
            // Joins CR LF by hand, because this path splits by code point while a grapheme
            // splitter keeps the pair together.
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') length = 2;
            if (!visit(text.substr(at, length))) return;
            at += length;
        }
    }

    template <typename Visit>
    void forEachCharacterWithICU(std::string_view text, Visit&& visit) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU calls do nothing once `status` holds a failure, so one check after the setup covers
        // all three. The existing UText is reused, or allocated when null. Over UTF-8 the break
        // positions are byte offsets, which is what lets them index `text` directly below.
        utext = utext_openUTF8(utext, text.data(), static_cast<int64_t>(text.size()), &status);
        if (!breaker && U_SUCCESS(status)) breaker = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        // The iterator still refers to the previous text after a walk ends, so it must be given
        // the new one before it moves.
        if (breaker && U_SUCCESS(status)) ubrk_setUText(breaker, utext, &status);
        if (U_FAILURE(status) || !breaker) {
            // Without a break iterator each code point stands alone.
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t length = decode(text, at).second;
                if (!visit(text.substr(at, length))) return;
                at += length;
            }
            return;
        }
        int32_t start = ubrk_first(breaker);
        for (int32_t end = ubrk_next(breaker); end != UBRK_DONE; start = end, end = ubrk_next(breaker)) {
            if (!visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))) return;
        }
    }

    // The lines `breakLines` gives for `source`, counted no further than `cap`, in one pass that
    // decodes each code point once; nullopt as soon as a code point is not simple (or ill-formed),
    // for the caller to count through the grapheme splitter. The same sums in the same order as
    // `breakLines`, so the same count.
    std::optional<int> countSimpleLines(std::string_view source, long width, const WorkspaceMeasuringFont& font,
                                        int cap) {
        FontWidths& widths = widthsFor(font.key);
        float* const table = widths.bmp.data();
        const double limit = static_cast<double>(width);
        const auto* const bytes = reinterpret_cast<const unsigned char*>(source.data());
        const std::size_t size = source.size();
        int lines = 0;
        double sum = 0;
        bool hasText = false; // the line under way holds a character
        bool emitted = false;
        for (std::size_t at = 0; at < size;) {
            // The common run: ASCII characters and simple three-byte ones (CJK, kana, punctuation)
            // measured before, none a line break. Nothing in it calls out, so the running sum
            // stays in a register; anything else is left to the general step below.
            while (at < size) {
                const unsigned char lead = bytes[at];
                char32_t codePoint = lead;
                std::size_t length = 1;
                if (lead >= 0x80) {
                    // Two-byte and four-byte leads leave the loop here too. The length is tested
                    // as `size - at`, which cannot wrap because `at` is below `size`.
                    if ((lead & 0xF0) != 0xE0 || size - at < 3) break;
                    const unsigned char second = bytes[at + 1];
                    const unsigned char third = bytes[at + 2];
                    if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) break;
                    codePoint = (static_cast<char32_t>(lead & 0x0F) << 12) |
                                (static_cast<char32_t>(second & 0x3F) << 6) | static_cast<char32_t>(third & 0x3F);
                    // Overlong forms, surrogates and the line separator are none of these.
                    if (codePoint < 0x800 || !isSimpleCodePoint(codePoint)) break;
                    length = 3;
                } else if (lead == '\n' || lead == '\r') {
                    break;
                }
                // In range for the table: three bytes decode to at most 0xFFFF.
                const float cached = table[codePoint];
                if (std::isnan(cached)) break;
                const double advance = static_cast<double>(cached);
                // With a limit of 100 and characters 40 wide, the sum reaches 80; the third would
                // make 120, so a line is counted and that character starts the next at 40. Testing
                // hasText lets a character wider than the limit take an empty line instead of
                // counting a blank one before it.
                if (hasText && limit < sum + advance) {
                    emitted = true;
                    // The answer cannot exceed the cap, so the rest of the text need not be read.
                    if (++lines >= cap) return lines;
                    sum = 0;
                }
                hasText = true;
                sum += advance;
                at += length;
            }
            if (at >= size) break;
            char32_t codePoint = bytes[at];
            std::size_t length = 1;
            if (codePoint >= 0x80) {
                std::tie(codePoint, length) = decode(source, at);
                if (codePoint == invalidCodePoint || !(isSimpleCodePoint(codePoint) || codePoint == 0x2028)) {
                    // Gives up the count so far; widths measured on the way stay cached for the
                    // fallback.
                    return std::nullopt;
                }
            }
            double advance = 0;
            // Tested before the single breaks, since CR LF counts as a character with a width and
            // not as a line end.
            if (codePoint == '\r' && at + 1 < size && bytes[at + 1] == '\n') {
                length = 2;
                advance = characterWidth(widths, source.substr(at, 2), font);
            } else if (codePoint == '\n' || codePoint == '\r' || codePoint == 0x2028) {
                // A break ends a line even when the line is empty: "a\n\nb" counts one at each
                // break and one for the final "b", 3 in all.
                emitted = true;
                if (++lines >= cap) return lines;
                hasText = false;
                sum = 0;
                at += length;
                continue;
            } else {
                float& cached = table[codePoint];
                if (std::isnan(cached)) {
                    // Once stored, the next occurrence of this character is handled by the inner
                    // loop.
                    cached = static_cast<float>(font.characterWidth ? font.characterWidth(source.substr(at, length)) : 0.0);
                }
                advance = static_cast<double>(cached);
            }
            if (hasText && limit < sum + advance) {
                emitted = true;
                if (++lines >= cap) return lines;
                sum = 0;
            }
            hasText = true;
            sum += advance;
            at += length;
        }
        // A break at the very end opens no further line, so "a\n" counts 1. A text with no
        // characters at all still counts as one line.
        if (hasText || !emitted) ++lines;
        return std::max(lines, 1);
    }

    // Calls `line(text)` for each wrapped line until it answers false. The lines are pieces of
    // the source: the break characters lie between them.
    template <typename Line>
    void breakLines(std::string_view source, long width, const WorkspaceMeasuringFont& font, Line&& line) {
        FontWidths& widths = widthsFor(font.key);
        const double limit = static_cast<double>(width);
        // The line under way is source[lineStart, lineEnd). It is empty when the two are equal,
        // which plays the part of hasText in `countSimpleLines`; a change to the breaking rule
        // here must be made there as well, or counts and wrapped texts drift apart.
        std::size_t lineStart = 0;
        std::size_t lineEnd = 0;
        double sum = 0;
        bool emitted = false;
        bool stopped = false;
        // One character at `at`, `length` bytes long: a line break, or a character `advance` wide.
        const auto step = [&](std::size_t at, std::size_t length, bool isBreak, double advance) {
            if (isBreak) {
                emitted = true;
                // The assignment yields true, so this records the stop and answers false, which
                // ends the walk.
                if (!line(source.substr(lineStart, lineEnd - lineStart))) return !(stopped = true);
                // Both ends move past the break character, which keeps it out of every line.
                lineStart = lineEnd = at + length;
                sum = 0;
                return true;
            }
            if (lineEnd > lineStart && limit < sum + advance) {
                emitted = true;
                if (!line(source.substr(lineStart, lineEnd - lineStart))) return !(stopped = true);
                // The character that did not fit becomes the first of the new line; its width is
                // added below, after the sum is cleared.
                lineStart = at;
                sum = 0;
            }
            lineEnd = at + length;
            sum += advance;
            return true;
        };
        if (isSimpleText(source)) {
            // Each code point is a character (CR LF aside) and lies in the BMP: no ICU, one decode.
            for (std::size_t at = 0; at < source.size();) {
                const auto [codePoint, length] = decode(source, at);
                if (codePoint == '\r' && at + 1 < source.size() && source[at + 1] == '\n') {
                    if (!step(at, 2, false, characterWidth(widths, source.substr(at, 2), font))) return;
                    at += 2;
                    continue;
                }
                const bool isBreak = codePoint == '\n' || codePoint == '\r' || codePoint == 0x2028;
                float& cached = widths.bmp[codePoint];
                // Break characters are never measured, so their table slots stay NaN and
                // `countSimpleLines` leaves its inner loop on U+2028 as on any unmeasured
                // character.
                if (!isBreak && std::isnan(cached)) {
                    cached = static_cast<float>(font.characterWidth ? font.characterWidth(source.substr(at, length)) : 0.0);
                }
                if (!step(at, length, isBreak, isBreak ? 0.0 : static_cast<double>(cached))) return;
                at += length;
            }
        } else {
            const char* base = source.data();
            forEachCharacterWithICU(source, [&](std::string_view character) {
                // Each character is a view into `source`, so the pointer difference is its byte
                // offset.
                const auto at = static_cast<std::size_t>(character.data() - base);
                const bool isBreak = isLineBreak(character);
                return step(at, character.size(), isBreak, isBreak ? 0.0 : characterWidth(widths, character, font));
            });
        }
        // After a refusal the line under way must not be delivered, or a limited wrap would gain a
        // line.
        if (stopped) return;
        if (lineEnd > lineStart || !emitted) line(source.substr(lineStart, lineEnd - lineStart));
    }
};

WorkspaceCharacterWrap::WorkspaceCharacterWrap() : m_impl(std::make_unique<Impl>()) {}
WorkspaceCharacterWrap::~WorkspaceCharacterWrap() = default;

WorkspaceCharacterWrap& WorkspaceCharacterWrap::shared() {
    static WorkspaceCharacterWrap instance;
    return instance;
}

// A width such as 0.4 is greater than 0 yet rounds to 0; characters with a positive width then
// each get a line of their own.
long WorkspaceCharacterWrap::quantisedWidth(double width) { return std::lround(width); }

std::string WorkspaceCharacterWrap::wrapped(std::string_view source, double width, const WorkspaceMeasuringFont& font,
                                            std::optional<int> limit) {
    // Written as a negation so that NaN is caught too; `width <= 0` would let it through.
    if (!(width > 0) || source.empty()) return std::string(source);
    // Infinity has no rounded integer value, so it is replaced before it reaches std::lround.
    if (!std::isfinite(width)) width = static_cast<double>(std::numeric_limits<int>::max());
    // Limits of 1 and below share one cache entry, since both become 1.
    WrapKey key{font.key, quantisedWidth(width), limit ? std::max(*limit, 1) : 0, std::string(source)};
    // The pointer leads into the cache and may not survive a later insert, so the text is copied
    // out here.
    if (const std::string* cached = m_impl->wraps.find(key)) return *cached;

    std::string text;
    // The extra 8 bytes hold two separators of three bytes each before the string has to grow.
    text.reserve(source.size() + 8);
    int lines = 0;
    m_impl->breakLines(source, key.width, font, [&](std::string_view line) {
        if (lines > 0) text.append(lineSeparator);
        text.append(line);
        ++lines;
        // `lines` already includes this one, so a limit of 2 stops the walk right after the second
        // line.
        return key.limit == 0 || lines < key.limit;
    });
    // Worked out in its own statement because the next one moves `text` away.
    const std::size_t cost = wrapCost(key, text);
    return m_impl->wraps.insert(key, std::move(text), cost);
}

int WorkspaceCharacterWrap::lineCount(std::string_view source, double width, const WorkspaceMeasuringFont& font,
                                      int cap) {
    cap = std::max(cap, 1);
    // In these cases `wrapped` answers the source as it is, so the lines are the pieces between
    // separators already in it: two separators make 3, and an empty source makes 1.
    if (!(width > 0) || source.empty()) {
        int pieces = 1;
        for (std::size_t at = source.find(lineSeparator); at != std::string_view::npos && pieces < cap;
             at = source.find(lineSeparator, at + lineSeparator.size())) {
            ++pieces;
        }
        return pieces;
    }
    if (!std::isfinite(width)) width = static_cast<double>(std::numeric_limits<int>::max());
    if (const std::optional<int> simple = m_impl->countSimpleLines(source, quantisedWidth(width), font, cap)) {
        return *simple;
    }
    int lines = 0;
    // Starts again from the first character, now with grapheme clusters, and stops as soon as the
    // cap is reached.
    m_impl->breakLines(source, quantisedWidth(width), font, [&](std::string_view) { return ++lines < cap; });
    return std::max(lines, 1);
}

std::string WorkspaceCharacterWrap::brokenAtSpacesWhenLong(std::string_view source, double width,
                                                           const WorkspaceMeasuringFont& font) {
    std::string text(source);
    // A cap of 2 is enough to tell whether the text needs more than one line.
    if (text.find(' ') == std::string::npos || lineCount(text, width, font, 2) < 2) return text;
    std::replace(text.begin(), text.end(), ' ', '\n');
    return text;
}

// With a last stable width of 200 the threshold is 400, as 1.5 * 200 is only 300: 390 is accepted
// and 450 answers 200. With 300 it is 450.
double WorkspaceCharacterWrap::stableLayoutWidth(double proposed, double lastStable) {
    // The isfinite test is needed for NaN, which would fail both comparisons and pass as usable.
    if (!std::isfinite(proposed) || proposed <= 1 || proposed > 1200) return lastStable > 1 ? lastStable : 160;
    // A last width this small is no measure for a jump, so a usable proposal is taken as it is.
    if (lastStable <= 32) return proposed;
    const double threshold = 1.5 * lastStable > 400 ? 1.5 * lastStable : 400;
    return proposed > threshold ? lastStable : proposed;
}

// The views point into the caller's buffer and are valid only as long as it is.
std::vector<std::string_view> WorkspaceCharacterWrap::characters(std::string_view text) {
    std::vector<std::string_view> result;
    m_impl->forEachCharacter(text, [&](std::string_view character) {
        result.push_back(character);
        return true;
    });
    return result;
}

// Answering false is the cautious choice: it only sends the text through ICU. A new range must
// stay below 0x10000, because `breakLines` and `countSimpleLines` index the width table with these
// code points unchecked.
bool WorkspaceCharacterWrap::isSimpleCodePoint(char32_t c) {
    // Below the combining diacritical marks every code point stands alone (CR LF aside); the
    // other ranges hold no marks, joiners, Hangul jamo or regional indicators.
    return c < 0x300 || (c >= 0x0400 && c <= 0x0482) || (c >= 0x2010 && c <= 0x2027) ||
           (c >= 0x2030 && c <= 0x205E) || (c >= 0x3000 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3096) ||
           (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xFF01 && c <= 0xFF5E);
}

std::size_t WorkspaceCharacterWrap::cachedTextCount() const { return m_impl->wraps.size(); }

} // namespace LQBatchRename
