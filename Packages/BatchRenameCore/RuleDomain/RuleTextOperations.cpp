/*
 * Holds the text operations the rename rules are made of: literal search, regular expressions,
 * insertion, deletion, swapping, padding and case. Texts come in and go out as UTF-8, while
 * positions and lengths in rules count UTF-16 units, so byteOffset() translates between the two
 * without splitting a character. Replacing and swapping both rest on literalMatches(), which finds
 * canonically equal text and reports ranges in the original bytes. Regular expressions first
 * collect all their ranges and only then build the new text, so a run cut short returns its input
 * whole.
 */
#include "Packages/BatchRenameCore/RuleDomain/RuleTextOperations.h"

#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <memory>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace BatchRenameCore::RuleText {

namespace {

// Ill-formed bytes become U+FFFD here, so an operation that changes nothing has to return the
// original bytes, not a converted copy.
icu::UnicodeString ruleTextOperationsToUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Patterns that are constants of the pipeline, compiled once per process.
const CompiledRegex* trailingSpacesPattern() {
    // A run of white space that ends in at least one space at the very end of the text. "a\t "
    // loses both the tab and the space, while "a \t" does not match because its last character is
    // a tab.
    static const auto pattern = CompiledRegex::compile("\\s* +\\z");
    return pattern.get();
}

const CompiledRegex* wordInitialPattern() {
    // The first word character after each word boundary: in "my file-name" these are m, f and n.
    // An apostrophe is no word character, so in "don't" both d and t match.
    static const auto pattern = CompiledRegex::compile("\\b\\w");
    return pattern.get();
}

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the scalar that starts at `i`: the lead byte and the continuation bytes after it (at
// most three). Invalid UTF-8 is walked the same way, so offsets stay inside the text.
std::size_t scalarBytes(std::string_view text, std::size_t i) {
    std::size_t n = 1;
    while (n < 4 && i + n < text.size() && isContinuation(static_cast<unsigned char>(text[i + n]))) ++n;
    return n;
}

// UTF-16 units of the scalar that starts with `lead`, counted as UnicodeText::utf16Length counts.
std::int64_t unitsOf(unsigned char lead) {
    // A stray continuation byte counts as nothing, so walking over it moves the byte offset but
    // not the unit count.
    if (isContinuation(lead)) return 0;
    // Lead bytes from 0xF0 start four-byte sequences, which lie beyond U+FFFF and take a surrogate
    // pair.
    return lead >= 0xF0 ? 2 : 1;
}

std::int64_t clampIndex(std::int64_t index, std::int64_t length) { return std::min(length, std::max<std::int64_t>(index, 0)); }

// Turns a rule position into a UTF-16 index from 0 to `length`. Whatever is neither an offset nor
// the beginning means the end.
std::int64_t positionIndex(const RulePosition& position, std::int64_t length) {
    if (const auto* offset = std::get_if<RulePosition::Offset>(&position.value)) return clampIndex(offset->index, length);
    if (std::holds_alternative<RulePosition::Beginning>(position.value)) return 0;
    return length;
}

// Splits at every match and keeps empty pieces, so n matches give n + 1 parts, and a text without
// a match comes back as one part. The views point into `text` and are valid only as long as it is.
std::vector<std::string_view> components(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (const auto& [start, end] : literalMatches(text, separator)) {
        parts.push_back(text.substr(from, start - from));
        from = end;
    }
    parts.push_back(text.substr(from));
    return parts;
}

// Moves the first component to the end, behind one separator, and puts `joiner` between the
// others. "A-B-C" with separator "-" gives "B-C-A" when the joiner is "-" and "BC-A" when it is
// empty.
std::string swap(std::string_view text, const std::optional<std::string>& separator, std::string_view joiner) {
    if (!separator || separator->empty()) return std::string(text);
    const auto parts = components(text, *separator);
    // One part means that the separator does not occur, so there is nothing to swap.
    if (parts.size() < 2) return std::string(text);
    std::string out;
    out.reserve(text.size() + separator->size());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (i > 1) out += joiner;
        out += parts[i];
    }
    out += *separator;
    out += parts[0];
    return out;
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

struct CompiledRegex::Pattern {
    std::unique_ptr<const icu::RegexPattern> icu;
};

CompiledRegex::CompiledRegex(std::unique_ptr<Pattern> pattern) : m_pattern(std::move(pattern)) {}

CompiledRegex::~CompiledRegex() = default;

// Returns null for a pattern ICU rejects; callers have to test for that before using it.
std::shared_ptr<const CompiledRegex> CompiledRegex::compile(std::string_view pattern) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(ruleTextOperationsToUnicode(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled) return nullptr;
    return std::shared_ptr<const CompiledRegex>(
        new CompiledRegex(std::make_unique<Pattern>(Pattern{std::move(compiled)})));
}

namespace {

// The UTF-16 ranges of every match, found one after the other with the status checked at each
// step: RegexMatcher::replaceAll would end at a time-out as if there were no further match and
// report success, silently returning a half-edited text.
std::optional<std::vector<std::pair<int32_t, int32_t>>> findAll(const icu::RegexPattern& pattern,
                                                                const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    // The limit has to be set before the first find(), since it applies to the match operations
    // that follow.
    matcher->setTimeLimit(kRegexTimeLimitSteps, status);
    std::vector<std::pair<int32_t, int32_t>> ranges;
    while (U_SUCCESS(status) && matcher->find(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        ranges.emplace_back(start, end);
    }
    // Ranges found before the failure are dropped, so the caller never edits only part of the
    // matches.
    if (U_FAILURE(status)) return std::nullopt; // U_REGEX_TIME_OUT, U_REGEX_STACK_OVERFLOW, no memory
    return ranges;
}

// `input` with every range replaced by `replace(range)`; the original bytes when nothing changed.
template <class Replace>
RegexOutcome rebuild(std::string_view text, const icu::UnicodeString& input,
                     const std::vector<std::pair<int32_t, int32_t>>& ranges, Replace replace) {
    // Skipping the round trip through UTF-16 keeps ill-formed bytes as they were.
    if (ranges.empty()) return {std::string(text), false};
    icu::UnicodeString out;
    int32_t from = 0;
    for (const auto& [start, end] : ranges) {
        out.append(input, from, start - from);
        out.append(replace(icu::UnicodeString(input, start, end - start)));
        from = end;
    }
    out.append(input, from, input.length() - from);
    // Matches can be replaced by themselves, as when a word initial is already upper case; that
    // counts as unchanged too.
    if (out == input) return {std::string(text), false};
    return {toUTF8(out), false};
}

} // namespace

RegexOutcome CompiledRegex::removingMatches(std::string_view text) const {
    const icu::UnicodeString input = ruleTextOperationsToUnicode(text);
    const auto ranges = findAll(*m_pattern->icu, input);
    // A failed search returns the text untouched with `abandoned` set, which tells it apart from a
    // search without matches.
    if (!ranges) return {std::string(text), true};
    return rebuild(text, input, *ranges, [](const icu::UnicodeString&) { return icu::UnicodeString(); });
}

RegexOutcome CompiledRegex::casingMatches(std::string_view text, bool uppercase) const {
    const icu::UnicodeString input = ruleTextOperationsToUnicode(text);
    const auto ranges = findAll(*m_pattern->icu, input);
    if (!ranges) return {std::string(text), true};
    // Mapping one match never moves another, so building left to right equals replacing from
    // the last match to the first.
    const icu::Locale& root = icu::Locale::getRoot();
    // The root locale makes the mapping independent of the system language. The result may be
    // longer than the match: "ß" becomes "SS".
    return rebuild(text, input, *ranges, [&](icu::UnicodeString match) {
        return uppercase ? match.toUpper(root) : match.toLower(root);
    });
}

// Walks the text character by character until `index` UTF-16 units are passed. An index of 0 or
// less gives 0, one beyond the end gives text.size(). In "a😀b", index 2 falls inside the pair:
// rounding up gives byte 5, after the emoji, and rounding down gives byte 1, before it.
std::size_t byteOffset(std::string_view text, std::int64_t index, bool roundUp) {
    std::int64_t units = 0;
    std::size_t i = 0;
    while (i < text.size() && units < index) {
        const std::size_t bytes = scalarBytes(text, i);
        const std::int64_t scalarUnits = unitsOf(static_cast<unsigned char>(text[i]));
        if (units + scalarUnits > index) return roundUp ? i + bytes : i; // inside a surrogate pair
        units += scalarUnits;
        i += bytes;
    }
    return i;
}

std::string insert(std::string_view part, std::string_view text, const RulePosition& position) {
    const auto length = static_cast<std::int64_t>(UnicodeText::utf16Length(part));
    // Rounding up puts the new text after a character whose surrogate pair the position would
    // split.
    const std::size_t at = byteOffset(part, positionIndex(position, length), true);
    std::string out;
    out.reserve(part.size() + text.size());
    out.append(part.substr(0, at)).append(text).append(part.substr(at));
    return out;
}

// Deletes `length` units starting `offset` units from the chosen end. For "abcdef" with offset 1
// and length 2, counting from the start removes "bc"; counting from the end gives from = 6 - 1 - 2
// = 3 and removes "de".
std::string deleteRange(std::string_view part, std::int64_t offset, std::int64_t length, bool fromEnd) {
    const auto total = static_cast<std::int64_t>(UnicodeText::utf16Length(part));
    const std::int64_t start = clampIndex(offset, total);
    // Limited to what lies beyond the offset, so an overlong length deletes up to the edge and a
    // negative one deletes nothing.
    const std::int64_t count = std::min(total - start, std::max<std::int64_t>(length, 0));
    // Has to come before the widening below: an empty range inside a surrogate pair would
    // otherwise grow to the whole character and delete it.
    if (count == 0) return std::string(part);
    const std::int64_t from = fromEnd ? total - start - count : start;
    const std::int64_t to = from + count;
    // A range edge inside a surrogate pair widens to take the whole character.
    const std::size_t first = byteOffset(part, from, false);
    const std::size_t last = byteOffset(part, to, true);
    std::string out(part.substr(0, first));
    out.append(part.substr(last));
    return out;
}

// Finds matches from left to right without overlap and returns them as byte ranges [start, end) in
// `text`. Both sides are compared in composed form, so a composed "é" in the pattern finds "e"
// plus accent in the text.
std::vector<std::pair<std::size_t, std::size_t>> literalMatches(std::string_view text, std::string_view pattern) {
    std::vector<std::pair<std::size_t, std::size_t>> matches;
    // An empty pattern has no matches; searching for it would never move forward.
    if (pattern.empty() || text.empty()) return matches;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Composition leaves ASCII as it is, so a plain byte search gives the same answer. It is also
    // what remains when ICU has no normaliser to offer.
    if (U_FAILURE(status) || (UnicodeText::isASCII(text) && UnicodeText::isASCII(pattern))) {
        for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at)) {
            matches.emplace_back(at, at + pattern.size());
            // Going on behind the match keeps matches apart: "aa" occurs once in "aaa".
            at += pattern.size();
        }
        return matches;
    }

    // Compose the text segment by segment (a segment starts at a character with a normalisation
    // boundary before it), remembering where each segment starts in both texts.
    struct Boundary {
        std::size_t composed;
        std::size_t source;
    };
    // Both offsets rise from entry to entry, which the binary search in sourceAt() relies on.
    std::vector<Boundary> boundaries;
    std::string composed;
    composed.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto size = static_cast<int32_t>(text.size());
    std::size_t segmentStart = 0;
    const auto flush = [&](std::size_t segmentEnd) {
        if (segmentEnd == segmentStart) return;
        boundaries.push_back({composed.size(), segmentStart});
        const std::string_view segment = text.substr(segmentStart, segmentEnd - segmentStart);
        UErrorCode segmentStatus = U_ZERO_ERROR;
        const icu::StringPiece piece(segment.data(), static_cast<int32_t>(segment.size()));
        // Segments that are ill-formed or already composed are copied byte for byte.
        if (UnicodeText::isASCII(segment) || !UnicodeText::isValidUTF8(segment) ||
            nfc->isNormalizedUTF8(piece, segmentStatus)) {
            composed += segment;
        } else {
            segmentStatus = U_ZERO_ERROR;
            std::string normalized;
            icu::StringByteSink<std::string> sink(&normalized);
            nfc->normalizeUTF8(0, piece, sink, nullptr, segmentStatus);
            composed += U_SUCCESS(segmentStatus) ? std::string_view(normalized) : segment;
        }
        segmentStart = segmentEnd;
    };
    bool boundaryAfterPrevious = false;
    for (int32_t i = 0; i < size;) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        const bool invalid = c < 0;
        // Nothing precedes offset 0, so there is no segment to close there. An invalid byte closes
        // the segment before it and, through the flag, its own before the next character.
        if (at > 0 && (invalid || boundaryAfterPrevious || nfc->hasBoundaryBefore(c))) flush(static_cast<std::size_t>(at));
        boundaryAfterPrevious = invalid; // ill-formed bytes stand alone
    }
    flush(text.size());
    // This end marker lets a match that reaches the end of the text find its source offset.
    boundaries.push_back({composed.size(), text.size()});

    const std::string needle = UnicodeText::toNFC(pattern);
    // Maps an offset in the composed text back to the source, but only where a segment starts or
    // the text ends. An offset inside a segment has no counterpart and gives no value.
    const auto sourceAt = [&](std::size_t composedOffset) -> std::optional<std::size_t> {
        const auto it = std::lower_bound(boundaries.begin(), boundaries.end(), composedOffset,
                                         [](const Boundary& b, std::size_t v) { return b.composed < v; });
        if (it == boundaries.end() || it->composed != composedOffset) return std::nullopt;
        return it->source;
    };
    for (std::size_t at = composed.find(needle); at != std::string::npos; at = composed.find(needle, at)) {
        const auto start = sourceAt(at);
        const auto end = sourceAt(at + needle.size());
        // Both ends must fall on boundaries, so a match cannot tear a base letter from its accent:
        // "q" is not found in "q" plus a combining dot. For "e" plus accent, the composed range 0
        // to 2 maps back to source bytes 0 to 3.
        if (start && end) {
            matches.emplace_back(*start, *end);
            at += needle.size();
        } else {
            // A rejected candidate is passed by one byte only, since a valid match may begin
            // inside it.
            at += 1;
        }
    }
    return matches;
}

// The matches are fixed before anything is replaced, so inserted text is not searched again.
std::string replaceLiteral(std::string_view text, std::string_view pattern, std::string_view replacement) {
    const auto matches = literalMatches(text, pattern);
    if (matches.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (const auto& [start, end] : matches) {
        out.append(text.substr(from, start - from)).append(replacement);
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

std::string swapBaseName(std::string_view text, const std::optional<std::string>& separator) {
    // Without a separator swap() returns before it uses the joiner, so the empty view is only a
    // placeholder.
    return swap(text, separator, separator ? std::string_view(*separator) : std::string_view());
}

std::string swapExtension(std::string_view text, const std::optional<std::string>& separator) {
    return swap(text, separator, std::string_view());
}

// Fills up with zeros between the sign and the digits. The sign does not count towards the width:
// "-5" at width 3 becomes "-005".
std::string pad(std::string_view text, std::int64_t numericValue, std::int64_t minimumWidth) {
    const std::int64_t width = std::clamp<std::int64_t>(minimumWidth, 0, kMaximumSequenceWidth);
    std::string_view rest = text;
    std::string out;
    if (numericValue < 0) {
        // The text may already carry its minus sign; it is taken off so that it is not written
        // twice.
        if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
        out = "-";
    }
    const auto count = static_cast<std::int64_t>(UnicodeText::graphemeCount(rest));
    if (width > count) out.append(static_cast<std::size_t>(width - count), '0');
    out.append(rest);
    return out;
}

// Counts a to z, then aa, ab and so on, with no letter for zero. For 27, c is 26, which gives "a"
// and leaves 1; that gives another "a", so the result is "aa". For 26, c is 25, which gives "z"
// and ends the loop. Values below 1 are written as decimal numbers.
std::string alphabet(std::int64_t value) {
    if (value < 1) return std::to_string(value);
    std::string reversed;
    std::int64_t c = 0;
    do {
        c = value - 1;
        reversed.push_back(static_cast<char>('a' + c % 26));
        value = c / 26;
    } while (c > 25);
    // The letters were produced from the last to the first.
    return std::string(reversed.rbegin(), reversed.rend());
}

// Inserts the text into the part, or replaces the part entirely for any placement other than
// Insert.
std::string place(std::string_view text, std::string_view part, const SequencePlacement& placement) {
    if (const auto* at = std::get_if<SequencePlacement::Insert>(&placement.value)) return insert(part, text, at->position);
    return std::string(text);
}

RegexOutcome trimTrailingSpaces(std::string_view text) {
    // Only a text that ends in U+0020 can match; every other text is left alone without ICU.
    const CompiledRegex* pattern = trailingSpacesPattern();
    if (text.empty() || text.back() != ' ' || pattern == nullptr) return {std::string(text), false};
    return pattern->removingMatches(text);
}

RegexOutcome changingWordInitials(std::string_view text, bool uppercase) {
    const CompiledRegex* pattern = wordInitialPattern();
    if (text.empty() || pattern == nullptr) return {std::string(text), false};
    return pattern->casingMatches(text, uppercase);
}

std::string uppercased(std::string_view text) {
    // ASCII text needs no ICU and keeps its length.
    if (UnicodeText::isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    icu::UnicodeString mapped = ruleTextOperationsToUnicode(text);
    mapped.toUpper(icu::Locale::getRoot());
    return toUTF8(mapped);
}

std::string lowercased(std::string_view text) {
    if (UnicodeText::isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString mapped = ruleTextOperationsToUnicode(text);
    mapped.toLower(icu::Locale::getRoot());
    return toUTF8(mapped);
}

RegexOutcome applyWordCase(WordCaseRule rule, std::string_view text) {
    switch (rule) {
    case WordCaseRule::none: break;
    case WordCaseRule::uppercaseFirst:
    case WordCaseRule::lowercaseFirst: {
        // Only an ASCII letter at the very start ("^[a-zA-Z]") changes.
        if (text.empty() || !isASCIILetter(text.front())) break;
        std::string out(text);
        // The slice is a single ASCII letter, so its mapping is one byte and can overwrite the
        // first one in place.
        out.front() = rule == WordCaseRule::uppercaseFirst ? uppercased(text.substr(0, 1)).front()
                                                           : lowercased(text.substr(0, 1)).front();
        return {out, false};
    }
    case WordCaseRule::uppercaseWordInitials: return changingWordInitials(text, true);
    case WordCaseRule::lowercaseWordInitials: return changingWordInitials(text, false);
    // Mapping the whole text uses no regular expression, so it cannot be abandoned.
    case WordCaseRule::lowercase: return {lowercased(text), false};
    case WordCaseRule::uppercase: return {uppercased(text), false};
    }
    return {std::string(text), false};
}

} // namespace BatchRenameCore::RuleText
