#pragma once

// Plan items for benchmarks that drive the execution engine with fakes: each names its own
// volume, identity and references, as a real planner's items do.

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"

#include <cstddef>
#include <string>
#include <vector>

namespace LQBench {

// Commits every item without touching anything, so only the engine's own work is measured.
class CommittingAdapter final : public BatchRenameCore::BatchExecutionItemAdaptingV1 {
public:
    BatchRenameCore::CoordinatorItemExecutionV1 execute(const BatchRenameCore::OperationRequestV1&,
                                                        const BatchRenameCore::BatchPlanItemV1& item,
                                                        const BatchRenameCore::JournalSideEffectAuthorizationV1&) override {
        return BatchRenameCore::CoordinatorItemExecutionV1::committed(item.itemID(), std::nullopt);
    }
};

inline std::vector<BatchRenameCore::BatchPlanItemV1> enginePlanItems(std::size_t count) {
    using BatchRenameCore::JSONObject;
    using BatchRenameCore::JSONValue;
    std::vector<BatchRenameCore::BatchPlanItemV1> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        items.emplace_back("item-" + n, BatchRenameCore::PlanItemEligibilityV1::eligible,
                           JSONObject{{"volume_id", JSONValue("vol-1")},
                                      {"stable_identity", JSONValue("ino-" + n)},
                                      {"source_reference", JSONValue("src-" + n)},
                                      {"target_reference", JSONValue("tgt-" + n)},
                                      {"final_target_reference", JSONValue("final-" + n)}});
    }
    return items;
}

} // namespace LQBench
