#include "App/Workspace/MainWorkspaceViewModel/WorkspaceLocalPreviewComputation.h"

#include "Packages/BatchRenameCore/RuleDomain/RulePatternTimeOuts.h"

#include <utility>

namespace LQBatchRename {

WorkspaceLocalPreviewComputation::WorkspaceLocalPreviewComputation(WorkspaceRuleDraft draft,
                                                                   BatchRenameCore::RulePipelineProcessor processor,
                                                                   BatchRenameCore::RuleDate currentDate,
                                                                   std::shared_ptr<const Inputs> inputs,
                                                                   std::size_t firstIndex,
                                                                   std::vector<GeneratedName> resultSlots)
    : m_draft(std::move(draft)),
      m_processor(std::move(processor)),
      m_currentDate(currentDate),
      m_pipeline(m_draft.makePipeline()),
      m_appliesSequence(m_draft.appliesSequence()),
      m_inputs(std::move(inputs)),
      m_firstIndex(firstIndex),
      m_timeZone(timeZone()),
      m_results(std::move(resultSlots)) {}

BatchRenameCore::RuleTimeZone WorkspaceLocalPreviewComputation::timeZone() { return BatchRenameCore::RuleTimeZone::current(); }

void WorkspaceLocalPreviewComputation::compute(std::size_t first, std::size_t last) {
    // A long list's slots are made (and their pages touched) on a worker, not by whoever made the
    // computation.
    std::call_once(m_resultsSized, [this] { m_results.resize(m_inputs->size()); });
    const bool importsNames = m_draft.selectedTab == WorkspaceRuleTab::importRule;
    const auto& zone = m_timeZone;
    // One copy of the pipeline per range; a row changes only its sequence rule.
    BatchRenameCore::RenameRulePipeline pipeline = m_pipeline;
    // A pattern that reached the matcher's limit is not run again for the rest of the range, so a
    // hostile pattern costs one time-out per range, not one per row.
    BatchRenameCore::RulePatternTimeOuts timeOuts;
    for (std::size_t i = first; i < last; ++i) {
        GeneratedName& result = m_results[i];
        result = GeneratedName{};
        const std::size_t place = m_firstIndex + i; // the row's place in the whole list
        const BatchRenameCore::RuleInput* input = &(*m_inputs)[i];
        BatchRenameCore::RuleInput withImportedName;
        if (importsNames) {
            // Past the imported names, or where the import refused the row's name: the row keeps its name.
            const WorkspaceImportedRuleName* imported = m_draft.importedNameAt(place);
            if (imported == nullptr) continue;
            withImportedName = *input;
            withImportedName.importedBaseName = imported->value;
            input = &withImportedName;
        }
        if (m_appliesSequence) {
            auto sequence = m_draft.sequenceRule(static_cast<std::int64_t>(place));
            if (!sequence) continue; // a number past the 64-bit range names nothing
            pipeline.baseName.sequence = std::move(*sequence);
        }
        auto processed = m_processor.process(*input, pipeline, m_currentDate, zone, timeOuts);
        // A stage abandoned at the matcher's limit left its part unchanged: that is not the
        // rules' name.
        if (!processed.timedOutStages().empty()) continue;
        result.isRefused = WorkspaceRuleDraft::filenameValidationMessage(processed.finalName()).has_value();
        result.name = processed.finalName();
    }
}

} // namespace LQBatchRename
