#pragma once

#include "Packages/BatchRenameCore/RuleDomain/ChineseConverting.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePatternMatching.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePatternTimeOuts.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineResult.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <memory>

namespace BatchRenameCore {

class RulePipelineCache;

// Computes the new name of one item: the fourteen stages of RulePipelineStage in their fixed
// order, a snapshot after each. The same arguments always give the same result: no clock, no
// randomness, no file system. A rule that cannot be applied (an invalid regular expression, a
// missing date) leaves its part unchanged; a regular expression stopped at the matcher's time limit
// does too, and the result lists its stage in timedOutStages().
//
// Copies share the converter, the pattern matcher and one cache of compiled patterns and date
// formatters, so the rows of a preview or a plan compile each pattern once. Safe to call from
// several threads at once (each batch with its own RulePatternTimeOuts).
class RulePipelineProcessor {
public:
    // With the pinned converter that every processor of the application uses.
    RulePipelineProcessor();
    // A null converter falls back to the pinned one.
    explicit RulePipelineProcessor(std::shared_ptr<const ChineseConverting> chineseConverter);
    // With the user's regular expressions run by `patternMatcher`; null: the processor's own cache.
    RulePipelineProcessor(std::shared_ptr<const ChineseConverting> chineseConverter,
                          std::shared_ptr<RulePatternMatching> patternMatcher);

    const ChineseConverting& chineseConverter() const { return *m_chineseConverter; }

    // One row on its own: every pattern is run.
    RulePipelineResult process(const RuleInput& input, const RenameRulePipeline& pipeline, RuleDate currentDate,
                               const RuleTimeZone& timeZone) const;

    // One row of a batch. A user pattern that timed out on an earlier row of the batch is not run:
    // its part stays unchanged and its stage is listed in timedOutStages(), as if it had timed out
    // here. A pattern that times out on this row is added to `timeOuts`.
    RulePipelineResult process(const RuleInput& input, const RenameRulePipeline& pipeline, RuleDate currentDate,
                               const RuleTimeZone& timeZone, RulePatternTimeOuts& timeOuts) const;

private:
    RulePipelineResult run(const RuleInput& input, const RenameRulePipeline& pipeline, RuleDate currentDate,
                           const RuleTimeZone& timeZone, RulePatternTimeOuts* timeOuts) const;

    std::shared_ptr<const ChineseConverting> m_chineseConverter;
    std::shared_ptr<RulePipelineCache> m_cache;
    std::shared_ptr<RulePatternMatching> m_patternMatcher;
};

} // namespace BatchRenameCore
