#pragma once

#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryContractsV1.h"

#include "Packages/Support/UUID.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

// The launch-time question (did an earlier run leave a batch unfinished?): its answer and the
// inspector's interface. They sit below the application model so that the journal-side inspector
// can implement the interface without depending on the application layer.

namespace LQBatchRename {

// What a relaunch inspection found. Equal when the same case and, for recoveryPlan, equal plans and
// equal lists of the other journals.
class AppOperationRelaunchRecoveryStateV1 {
public:
    enum class Case {
        recoveryPlan,     // an unfinished journal was found; the plan classifies it
        noPendingJournal, // no journal needs recovery
        unavailable,      // no inspection could be made (no inspector, or the journals could not be listed)
    };

    // `otherJournalsNeedingRecovery`: newest first, every other journal that needs recovery
    // besides the planned one, so that none of them goes unreported.
    static AppOperationRelaunchRecoveryStateV1 recoveryPlan(BatchRenameCore::RelaunchRecoveryPlanV1 plan,
                                                            std::vector<BatchRenameCore::UUID> otherJournalsNeedingRecovery = {}) {
        return {Case::recoveryPlan, std::move(plan), std::move(otherJournalsNeedingRecovery)};
    }
    static AppOperationRelaunchRecoveryStateV1 noPendingJournal() { return {Case::noPendingJournal, std::nullopt, {}}; }
    static AppOperationRelaunchRecoveryStateV1 unavailable() { return {Case::unavailable, std::nullopt, {}}; }

    Case kind() const { return m_kind; }
    // The plan of recoveryPlan; nullptr for the other cases.
    const BatchRenameCore::RelaunchRecoveryPlanV1* plan() const { return m_plan ? &*m_plan : nullptr; }
    // recoveryPlan: the other journals that need recovery; empty for the other cases.
    const std::vector<BatchRenameCore::UUID>& otherJournalsNeedingRecovery() const { return m_otherJournals; }
    // How many journals need recovery: the planned one and the others.
    std::size_t journalsNeedingRecovery() const { return m_plan ? 1 + m_otherJournals.size() : 0; }

    friend bool operator==(const AppOperationRelaunchRecoveryStateV1&, const AppOperationRelaunchRecoveryStateV1&) = default;

private:
    AppOperationRelaunchRecoveryStateV1(Case kind, std::optional<BatchRenameCore::RelaunchRecoveryPlanV1> plan,
                                        std::vector<BatchRenameCore::UUID> otherJournals)
        : m_kind(kind), m_plan(std::move(plan)), m_otherJournals(std::move(otherJournals)) {}

    Case m_kind;
    std::optional<BatchRenameCore::RelaunchRecoveryPlanV1> m_plan;
    std::vector<BatchRenameCore::UUID> m_otherJournals;
};

// Inspection at launch. Never throws: every problem becomes one of the states.
class AppOperationRelaunchRecoveryInspectingV1 {
public:
    virtual ~AppOperationRelaunchRecoveryInspectingV1() = default;

    virtual AppOperationRelaunchRecoveryStateV1 inspectAtLaunch() = 0;
};

} // namespace LQBatchRename
