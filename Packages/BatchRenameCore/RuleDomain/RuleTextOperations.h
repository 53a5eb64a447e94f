#pragma once

#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The text operations behind the rule pipeline's stages. All take and return UTF-8; positions and
// lengths are UTF-16 code units, as the rules count them. Pure functions, safe on any thread.
namespace BatchRenameCore::RuleText {

// The budget of one regular expression over one name part, in steps of ICU's match engine (one
// step is ten thousand engine operations; the count is deterministic, not wall time). 20 steps
// cover a quadratic pattern over a 255-character name several times over and stop a runaway one
// within a few milliseconds.
inline constexpr std::int32_t kRegexTimeLimitSteps = 20;

// A text that a regular expression produced, or the input when the matcher gave up at its time or
// memory limit (`abandoned`).
struct RegexOutcome {
    std::string text;
    bool abandoned = false;
};

// A compiled regular expression (ICU syntax, no options: case-sensitive, "." stops at line breaks,
// ^ and $ hold at the ends of the text, not at inner line breaks). Immutable, so one compiled pattern serves every thread;
// each use runs its own matcher under kRegexTimeLimitSteps.
class CompiledRegex {
public:
    // Null when `pattern` does not compile.
    static std::shared_ptr<const CompiledRegex> compile(std::string_view pattern);
    ~CompiledRegex();
    CompiledRegex(const CompiledRegex&) = delete;
    CompiledRegex& operator=(const CompiledRegex&) = delete;

    // Every match removed from `text`. A matcher stopped at its limit leaves `text` as it was.
    RegexOutcome removingMatches(std::string_view text) const;
    // Every match replaced by itself upper-cased (or lower-cased) with full Unicode case mapping.
    RegexOutcome casingMatches(std::string_view text, bool uppercase) const;

private:
    struct Pattern;
    explicit CompiledRegex(std::unique_ptr<Pattern> pattern);
    std::unique_ptr<Pattern> m_pattern;
};

// The byte offset in `text` of the UTF-16 index `index` (clamped to 0…length). An index that falls
// between the two halves of a surrogate pair moves after the pair with `roundUp`, before it
// otherwise, so no edit ever splits a character into invalid text.
std::size_t byteOffset(std::string_view text, std::int64_t index, bool roundUp);

// `text` inserted into `part` at `position` (beginning 0, end the length, an offset clamped).
std::string insert(std::string_view part, std::string_view text, const RulePosition& position);

// `length` code units removed from `offset` on (counted from the end with `fromEnd`); clamped.
std::string deleteRange(std::string_view part, std::int64_t offset, std::int64_t length, bool fromEnd);

// The byte ranges of `text` that equal `pattern`, searched left to right without overlap. The
// comparison is literal and case-sensitive but canonical: «é» precomposed matches «e» + U+0301.
// A match starts and ends between normalisation segments, so it never takes a base letter away
// from its combining marks. An empty pattern matches nothing.
std::vector<std::pair<std::size_t, std::size_t>> literalMatches(std::string_view text, std::string_view pattern);

// Every literal match of `pattern` replaced by `replacement`; text outside the matches keeps its bytes.
std::string replaceLiteral(std::string_view text, std::string_view pattern, std::string_view replacement);

// «A-B-C» at «-» -> «B-C-A». Absent or empty separator, or one that does not occur: unchanged.
std::string swapBaseName(std::string_view text, const std::optional<std::string>& separator);
// «a-b-c» at «-» -> «bc-a»: the moved components are joined with nothing between them.
std::string swapExtension(std::string_view text, const std::optional<std::string>& separator);

// Zeros before `text` up to `minimumWidth` grapheme clusters (a minus sign of a negative value
// stays in front and does not count). The width is clamped to 0…kMaximumSequenceWidth.
std::string pad(std::string_view text, std::int64_t numericValue, std::int64_t minimumWidth);
// A width beyond this can only make a name longer than the 255 bytes a file name may have, so it
// is clamped here: the padded text is then still too long, and nothing allocates gigabytes of zeros.
inline constexpr std::int64_t kMaximumSequenceWidth = 256;

// Bijective base 26: 1 -> «a», 26 -> «z», 27 -> «aa»; below 1 the decimal text («0», «-3»).
std::string alphabet(std::int64_t value);

// `text` placed into `part`: replacing it whole or inserted at a position.
std::string place(std::string_view text, std::string_view part, const SequencePlacement& placement);

// A run of white space at the end that ends in at least one U+0020 removed (regular expression
// "\s* +\z"); a text ending in another white-space character is unchanged.
RegexOutcome trimTrailingSpaces(std::string_view text);

// The word-case rule applied to `text`.
RegexOutcome applyWordCase(WordCaseRule rule, std::string_view text);

// The first word character of every word ("\b\w") upper- or lower-cased.
RegexOutcome changingWordInitials(std::string_view text, bool uppercase);

// Full Unicode case mapping in the root locale («ß» upper-cases to «SS»).
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

} // namespace BatchRenameCore::RuleText
