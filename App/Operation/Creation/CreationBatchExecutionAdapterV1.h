#pragma once

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"

#include <memory>

namespace LQBatchRename {

class CreationEffectingV1;
class CreationPreparedPlanStoreV1;

// The execution engine's item adapter for batch creation (operation key "create"). For each
// journaled item it takes the entry the creation planner prepared for the request and item (one
// lookup in the prepared plan store, never a search of the plan), runs its creation plan item
// through a creation executor built for the call, with the prepared template as the only
// template it will hand out, and turns the executor's result into the engine's:
//   - no prepared entry (a request not previewed in this process): failed "preview-state-missing";
//   - created or replayed: committed, with the artifact's identity and the name actually used;
//   - failed: failed with the creation failure code.
// No result is retry-, undo- or redo-eligible. It touches no files and emits no diagnostic
// events of its own (the executor and the effect do); it writes a begin and an end line to the
// creation log. Throws only when the engine's result check refuses the combination (an empty
// identity reported by an effect).
//
// A value; copies share the store and the effect.
class CreationBatchExecutionAdapterV1 final : public BatchRenameCore::BatchExecutionItemAdaptingV1 {
public:
    CreationBatchExecutionAdapterV1(std::shared_ptr<CreationPreparedPlanStoreV1> itemStore,
                                    std::shared_ptr<CreationEffectingV1> effect,
                                    BatchRenameCore::RenameDiagnosticsV1 diagnostics);

    // Of the request only its identifier is used, of the item only its identifier; the
    // authorization goes to the executor unchanged.
    BatchRenameCore::CoordinatorItemExecutionV1 execute(const BatchRenameCore::OperationRequestV1& request,
                                                        const BatchRenameCore::BatchPlanItemV1& item,
                                                        const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization) override;

    const std::shared_ptr<CreationPreparedPlanStoreV1>& itemStore() const { return m_itemStore; }

private:
    std::shared_ptr<CreationPreparedPlanStoreV1> m_itemStore;
    std::shared_ptr<CreationEffectingV1> m_effect;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
};

} // namespace LQBatchRename
