#pragma once

#include "Packages/BatchRenameCore/RuleDomain/RuleTextOperations.h"

#include <optional>
#include <string_view>

namespace BatchRenameCore {

// Runs the regular expressions a user writes into a rule (ICU syntax, no options) for the rule
// pipeline, each under the matcher's time limit. The pipeline's own fixed expressions (trailing
// spaces, word initials) do not come through here. Calls may come from several threads at once.
class RulePatternMatching {
public:
    virtual ~RulePatternMatching() = default;

    // Every match of `pattern` removed from `text`; `abandoned`, with `text` unchanged, when the
    // matcher stopped at its time or memory limit. No value when the pattern does not compile.
    virtual std::optional<RuleText::RegexOutcome> removeMatches(std::string_view pattern, std::string_view text) = 0;
};

} // namespace BatchRenameCore
