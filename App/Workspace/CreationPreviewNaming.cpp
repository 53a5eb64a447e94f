/*
 * Builds the names listed for items about to be created. patternPlacingSequence turns a typed name
 * into a pattern with at most one placeholder, and nameFromPattern puts a token, such as one from
 * makeRandomToken or letterToken, in its place. Apart from the formatter cache in formatDate and
 * the random source passed in, nothing is kept between calls.
 */
#include "App/Workspace/CreationPreviewNaming.h"

#include "App/Workspace/WorkspaceText.h"
#include "Features/Creation/CreationDraftAdapterV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineCache.h"

#include <algorithm>
#include <string_view>

namespace LQBatchRename::CreationPreviewNaming {

std::string makeRandomToken(std::int64_t width, WorkspaceRandomRule rule, WorkspaceRandomSource& random) {
    static constexpr std::string_view kDigits = "0123456789";
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kDigitsAndLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string_view alphabet = rule == WorkspaceRandomRule::digits    ? kDigits
                                      : rule == WorkspaceRandomRule::letters ? kLetters
                                                                             : kDigitsAndLetters;
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(width, 1, 12));
    std::string token;
    token.reserve(count);
    for (std::size_t i = 0; i < count; ++i) token.push_back(alphabet[uniformRandomBelow(random, alphabet.size())]);
    return token;
}

std::string formatDate(BatchRenameCore::RuleDate date, BatchRenameCore::WindowsDateFormat format,
                       const BatchRenameCore::RuleTimeZone& timeZone) {
    // One bounded cache of formatters for the whole process; it is safe to share between threads.
    static BatchRenameCore::RulePipelineCache cache;
    // A date the cache cannot format gives an empty string, so callers see no error.
    return cache.formatDate(date, format, timeZone).value_or(std::string());
}

namespace {

constexpr std::string_view kPlaceholder = CreationDraftAdapterV1::sequencePlaceholder;

// The byte offset of "." + `extension` ending `name` (ASCII letters in any case), if it does.
std::optional<std::size_t> extensionStart(std::string_view name, std::string_view extension) {
    // The name needs room for the dot as well, which also keeps the subtraction below from
    // wrapping around. ".txt" with "txt" just fits and gives offset 0.
    if (extension.empty() || name.size() < extension.size() + 1) return std::nullopt;
    // "Report.TXT" has 10 bytes, so with "txt" the dot is looked for at 10 - 3 - 1 = 6.
    const std::size_t dot = name.size() - extension.size() - 1;
    if (name[dot] != '.') return std::nullopt;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = name[dot + 1 + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Only the name's letter is lowered, so `extension` has to come in lower case to match.
        if (c != extension[i]) return std::nullopt;
    }
    return dot;
}

} // namespace

std::string patternPlacingSequence(std::string_view typed, bool keepsToken, WorkspaceSequencePosition position,
                                   std::int64_t customOffset, std::optional<std::string_view> extension) {
    std::string base = CreationDraftAdapterV1::withoutSequencePlaceholders(typed);
    if (!keepsToken) return base;
    std::size_t at = 0;
    switch (position) {
    case WorkspaceSequencePosition::beginning: at = 0; break;
    case WorkspaceSequencePosition::end: {
        const auto dot = extension ? extensionStart(base, *extension) : std::nullopt;
        // Without a matching extension the placeholder goes behind the last byte.
        at = dot.value_or(base.size());
        break;
    }
    case WorkspaceSequencePosition::custom: at = WorkspaceText::characterByteOffset(base, customOffset); break;
    }
    base.insert(at, kPlaceholder);
    return base;
}

std::string nameFromPattern(std::string_view pattern, std::string_view token) {
    const std::size_t first = pattern.find(kPlaceholder);
    if (first == std::string_view::npos) return std::string(pattern);
    // The two sides are stripped separately and the token is put between them afterwards, so the
    // token's own text is never searched for placeholders.
    std::string name = CreationDraftAdapterV1::withoutSequencePlaceholders(pattern.substr(0, first));
    name.append(token);
    name.append(CreationDraftAdapterV1::withoutSequencePlaceholders(pattern.substr(first + kPlaceholder.size())));
    return name;
}

std::string letterToken(std::int64_t value) {
    std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int64_t>(value, 1));
    std::string reversed;
    for (;;) {
        // Taking one off first makes the digits run from a to z with no zero. For 28, d is 27: 27
        // % 26 = 1 gives "b", then n = 27 / 26 = 1 gives "a", and the reversed result is "ab".
        const std::uint64_t d = n - 1;
        reversed.push_back(static_cast<char>('a' + d % 26));
        if (d <= 25) break;
        n = d / 26;
    }
    return {reversed.rbegin(), reversed.rend()};
}

} // namespace LQBatchRename::CreationPreviewNaming
