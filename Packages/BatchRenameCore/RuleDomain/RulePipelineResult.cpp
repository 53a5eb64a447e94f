/*
 * Builds the outcome of a run and compares outcomes. Names count as equal when they are
 * canonically equivalent, so a composed "é" equals "e" with a combining accent, while stages and
 * version must match exactly.
 */
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineResult.h"

#include "Packages/Support/UnicodeText.h"

namespace BatchRenameCore {

bool operator==(const RuleStageSnapshot& a, const RuleStageSnapshot& b) {
    return a.stage == b.stage && UnicodeText::canonicallyEqual(a.baseName, b.baseName) &&
           UnicodeText::canonicallyEqual(a.extensionName, b.extensionName) &&
           UnicodeText::canonicallyEqual(a.composedName, b.composedName);
}

// The version is filled in from the constant, so a caller cannot pass another one.
RulePipelineResult::RulePipelineResult(std::string baseName, std::string extensionName, std::string finalName,
                                       std::vector<RuleStageSnapshot> stages,
                                       std::vector<RulePipelineStage> timedOutStages)
    : m_baseName(std::move(baseName)), m_extensionName(std::move(extensionName)), m_finalName(std::move(finalName)),
      m_stages(std::move(stages)), m_compatibilityVersion(RuleDomainCompatibility::version),
      m_timedOutStages(std::move(timedOutStages)) {}

// Both lists compare in order: the same stages in a different order make the results unequal.
bool operator==(const RulePipelineResult& a, const RulePipelineResult& b) {
    return UnicodeText::canonicallyEqual(a.m_baseName, b.m_baseName) &&
           UnicodeText::canonicallyEqual(a.m_extensionName, b.m_extensionName) &&
           UnicodeText::canonicallyEqual(a.m_finalName, b.m_finalName) && a.m_stages == b.m_stages &&
           a.m_compatibilityVersion == b.m_compatibilityVersion && a.m_timedOutStages == b.m_timedOutStages;
}

} // namespace BatchRenameCore
