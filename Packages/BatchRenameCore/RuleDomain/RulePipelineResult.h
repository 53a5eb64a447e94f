#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BatchRenameCore {

// The tag of the rule semantics; it travels in the digested payload of every rename request.
namespace RuleDomainCompatibility {
inline constexpr std::string_view version = "lqbr-windows-rule-pipeline-2023-v1";
} // namespace RuleDomainCompatibility

// The fourteen stages, in the order the pipeline applies them.
enum class RulePipelineStage {
    baseEdit,
    baseSwap,
    basePinyin,
    baseSequence,
    extensionEdit,
    extensionSwap,
    extensionPinyin,
    extensionSequence,
    emptyNameProtection,
    baseChineseConversion,
    extensionChineseConversion,
    baseWordCase,
    extensionWordCase,
    finalComposition,
};

inline constexpr std::array kRulePipelineStageRaw{
    std::pair{RulePipelineStage::baseEdit, std::string_view{"baseEdit"}},
    std::pair{RulePipelineStage::baseSwap, std::string_view{"baseSwap"}},
    std::pair{RulePipelineStage::basePinyin, std::string_view{"basePinyin"}},
    std::pair{RulePipelineStage::baseSequence, std::string_view{"baseSequence"}},
    std::pair{RulePipelineStage::extensionEdit, std::string_view{"extensionEdit"}},
    std::pair{RulePipelineStage::extensionSwap, std::string_view{"extensionSwap"}},
    std::pair{RulePipelineStage::extensionPinyin, std::string_view{"extensionPinyin"}},
    std::pair{RulePipelineStage::extensionSequence, std::string_view{"extensionSequence"}},
    std::pair{RulePipelineStage::emptyNameProtection, std::string_view{"emptyNameProtection"}},
    std::pair{RulePipelineStage::baseChineseConversion, std::string_view{"baseChineseConversion"}},
    std::pair{RulePipelineStage::extensionChineseConversion, std::string_view{"extensionChineseConversion"}},
    std::pair{RulePipelineStage::baseWordCase, std::string_view{"baseWordCase"}},
    std::pair{RulePipelineStage::extensionWordCase, std::string_view{"extensionWordCase"}},
    std::pair{RulePipelineStage::finalComposition, std::string_view{"finalComposition"}},
};
template <>
struct RawValueTable<RulePipelineStage> {
    static constexpr const auto& entries = kRulePipelineStageRaw;
};

// The name after one stage. Names compare canonically.
struct RuleStageSnapshot {
    RulePipelineStage stage = RulePipelineStage::baseEdit;
    std::string baseName;
    std::string extensionName;
    std::string composedName; // base, dot and extension as the final composition would join them now

    friend bool operator==(const RuleStageSnapshot& a, const RuleStageSnapshot& b);
};

// What one pipeline run returns. Always carries RuleDomainCompatibility::version.
class RulePipelineResult {
public:
    // `timedOutStages`: the stages whose regular expression was abandoned at the matcher's time or
    // memory limit, or, in a batch, was not run because it had been abandoned on an earlier row;
    // each left its part unchanged (empty on every ordinary run). A caller must not present such
    // a result as the name the rules give.
    RulePipelineResult(std::string baseName, std::string extensionName, std::string finalName,
                       std::vector<RuleStageSnapshot> stages, std::vector<RulePipelineStage> timedOutStages = {});

    const std::string& baseName() const { return m_baseName; }
    const std::string& extensionName() const { return m_extensionName; }
    const std::string& finalName() const { return m_finalName; }
    const std::vector<RuleStageSnapshot>& stages() const { return m_stages; }
    const std::string& compatibilityVersion() const { return m_compatibilityVersion; }
    const std::vector<RulePipelineStage>& timedOutStages() const { return m_timedOutStages; }

    friend bool operator==(const RulePipelineResult& a, const RulePipelineResult& b);

private:
    std::string m_baseName;
    std::string m_extensionName;
    std::string m_finalName;
    std::vector<RuleStageSnapshot> m_stages;
    std::string m_compatibilityVersion;
    std::vector<RulePipelineStage> m_timedOutStages;
};

} // namespace BatchRenameCore
