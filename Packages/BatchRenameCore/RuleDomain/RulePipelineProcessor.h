#pragma once

#include "Packages/BatchRenameCore/RuleDomain/ChineseConverting.h"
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
// Copies share the converter and one cache of compiled patterns and date formatters, so the rows
// of a preview or a plan compile each pattern once. Safe to call from several threads at once.
class RulePipelineProcessor {
public:
    // With the pinned converter that every processor of the application uses.
    RulePipelineProcessor();
    // A null converter falls back to the pinned one.
    explicit RulePipelineProcessor(std::shared_ptr<const ChineseConverting> chineseConverter);

    const ChineseConverting& chineseConverter() const { return *m_chineseConverter; }

    RulePipelineResult process(const RuleInput& input, const RenameRulePipeline& pipeline, RuleDate currentDate,
                               const RuleTimeZone& timeZone) const;

private:
    std::shared_ptr<const ChineseConverting> m_chineseConverter;
    std::shared_ptr<RulePipelineCache> m_cache;
};

} // namespace BatchRenameCore
