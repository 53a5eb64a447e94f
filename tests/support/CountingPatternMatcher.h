#pragma once

// The rule pipeline's pattern matcher for tests: the real one (ICU, under the real step limit),
// counting for each pattern how often it was run and how often it was abandoned at the limit.

#include "Packages/BatchRenameCore/RuleDomain/RulePatternMatching.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineCache.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace BatchRenameCore::Fakes {

class CountingPatternMatcher final : public RulePatternMatching {
public:
    std::optional<RuleText::RegexOutcome> removeMatches(std::string_view pattern, std::string_view text) override {
        std::optional<RuleText::RegexOutcome> outcome = m_real.removeMatches(pattern, text);
        std::scoped_lock lock(m_mutex);
        Counts& counts = m_counts[std::string(pattern)];
        ++counts.runs;
        if (outcome && outcome->abandoned) ++counts.timeOuts;
        return outcome;
    }

    std::size_t runs(const std::string& pattern) const { return counts(pattern).runs; }
    std::size_t timeOuts(const std::string& pattern) const { return counts(pattern).timeOuts; }

private:
    struct Counts {
        std::size_t runs = 0;
        std::size_t timeOuts = 0;
    };
    Counts counts(const std::string& pattern) const {
        std::scoped_lock lock(m_mutex);
        const auto found = m_counts.find(pattern);
        return found == m_counts.end() ? Counts{} : found->second;
    }

    RulePipelineCache m_real;
    mutable std::mutex m_mutex;
    std::map<std::string, Counts> m_counts;
};

} // namespace BatchRenameCore::Fakes
