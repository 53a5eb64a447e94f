#pragma once

#include "App/Workspace/WorkspaceRuleDraft.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// The names a valid rename rule draft gives the rows of a list, computed apart from the view
// model so that the rows can be shared out between threads: a value made from a snapshot of the
// rows, the draft, the rule processor and one current date, with one result slot per row. Each
// range of rows is computed by one thread and every row depends only on its own input and index,
// so any split of the rows gives the same names as one pass over all of them (a pattern that
// reaches the matcher's limit aside: it is not run again within the range it timed out in).
//
// This is the workbench's one rule for the names the rules give rows, whether after a rule edit
// or after an import: dates in names are written in the user's local zone, as the rename planners
// write them (one zone read when the computation is made, for every range of rows), and a row
// whose name the rules cannot make (past the imported names, a sequence number past the 64-bit
// range, a pattern stage that timed out) gets no name here and keeps its own, as the plan would
// leave it.
class WorkspaceLocalPreviewComputation {
public:
    // The row's name from the rules, or none where the rules give the row no name of their own:
    // on the imported-names tab past the last imported name, and where the row's sequence
    // number leaves the 64-bit range. `isRefused`: the name is not a valid file name.
    struct GeneratedName {
        std::optional<std::string> name;
        bool isRefused = false;
        friend bool operator==(const GeneratedName&, const GeneratedName&) = default;
    };

    using Inputs = std::vector<BatchRenameCore::RuleInput>;

    // `inputs` holds one rule input per row in list order (WorkspaceFileRow::ruleInput(); the
    // imported base names are added here), the first being the row at `firstIndex` of the list
    // (a part of a list numbers and takes imported names by its rows' places in the whole list).
    // They are only read, so computations of several edits may share them. `resultSlots` may hand
    // in the slots of an earlier computation (releaseResultSlots()) to be used again: a slot is
    // written before it is read, and slots the same length of list needs are neither made nor
    // touched here. The slots are made by the first range computed, on the thread computing it.
    WorkspaceLocalPreviewComputation(WorkspaceRuleDraft draft, BatchRenameCore::RulePipelineProcessor processor,
                                     BatchRenameCore::RuleDate currentDate, std::shared_ptr<const Inputs> inputs,
                                     std::size_t firstIndex = 0, std::vector<GeneratedName> resultSlots = {});
    WorkspaceLocalPreviewComputation(WorkspaceRuleDraft draft, BatchRenameCore::RulePipelineProcessor processor,
                                     BatchRenameCore::RuleDate currentDate, Inputs inputs, std::size_t firstIndex = 0)
        : WorkspaceLocalPreviewComputation(std::move(draft), std::move(processor), currentDate,
                                           std::make_shared<const Inputs>(std::move(inputs)), firstIndex) {}

    std::size_t count() const { return m_inputs->size(); }
    const WorkspaceRuleDraft& draft() const { return m_draft; }

    // Computes rows [first, last). Ranges given to concurrent calls must not overlap.
    void compute(std::size_t first, std::size_t last);
    // Computes every row on the calling thread.
    void computeAll() { compute(0, count()); }

    const GeneratedName& result(std::size_t index) const { return m_results[index]; }
    // Moves the name out of the result (the row takes it).
    std::optional<std::string> takeName(std::size_t index) { return std::move(m_results[index].name); }

    // Hands the result slots over for a later computation (this one has none left).
    std::vector<GeneratedName> releaseResultSlots() { return std::move(m_results); }

    // Preview names are computed in the host's current zone, the one the rename planners use.
    static BatchRenameCore::RuleTimeZone timeZone();

private:
    WorkspaceRuleDraft m_draft;
    BatchRenameCore::RulePipelineProcessor m_processor;
    BatchRenameCore::RuleDate m_currentDate;
    BatchRenameCore::RenameRulePipeline m_pipeline; // the draft's pipeline; rows differ only by sequence
    bool m_appliesSequence = false;
    std::shared_ptr<const Inputs> m_inputs;
    std::size_t m_firstIndex = 0;
    BatchRenameCore::RuleTimeZone m_timeZone;
    std::once_flag m_resultsSized;
    std::vector<GeneratedName> m_results;
};

} // namespace LQBatchRename
