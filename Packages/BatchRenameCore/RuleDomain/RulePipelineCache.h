#pragma once

#include "Packages/BatchRenameCore/RuleDomain/RulePatternMatching.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTextOperations.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// What a rule pipeline compiles once and reuses for every row it names: the user's regular
// expressions (an invalid one is remembered as invalid) and the date formatters per format and
// time zone. Safe to share between threads. Bounded: a cache that has seen more distinct patterns
// or formatters than it keeps starts afresh, so a user typing pattern after pattern into the
// live preview cannot grow it without end.
class RulePipelineCache final : public RulePatternMatching {
public:
    static constexpr std::size_t kMaximumPatterns = 64;
    static constexpr std::size_t kMaximumFormatters = 32;

    RulePipelineCache();
    ~RulePipelineCache() override;
    RulePipelineCache(const RulePipelineCache&) = delete;
    RulePipelineCache& operator=(const RulePipelineCache&) = delete;

    // Every match of `pattern` (ICU syntax, no options) removed from `text`, under the matcher's
    // time limit. No value when the pattern does not compile.
    std::optional<RuleText::RegexOutcome> removeMatches(std::string_view pattern, std::string_view text) override;

    // `date` in the fixed pattern of `format`: Gregorian calendar, locale "en_US_POSIX", `timeZone`.
    // No value when ICU cannot build the formatter.
    std::optional<std::string> formatDate(RuleDate date, WindowsDateFormat format, const RuleTimeZone& timeZone);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace BatchRenameCore
