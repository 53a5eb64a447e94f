#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// What the runtime keeps of a plan once it has run, for as long as the request can be undone:
// the plan as undo, redo and retry read it, which is its identity, digests, conflict policy and
// items, each with its identifier, eligibility and the two references naming where the item's
// object was and where the batch put it ("source_reference", "final_target_reference"). What
// else planning gave an item (names, identities, transfer choices) is in the batch's journal on
// disk and is not read from memory again.
//
// Kept dense: the identifiers and references of all items are one text, and each item is a few
// lengths, so a kept batch is two allocations whatever its size. `plan()` makes the plan again.
class ExecutedBatchPlanV1 {
public:
    explicit ExecutedBatchPlanV1(const BatchRenameCore::BatchPlanV1& plan);

    const BatchRenameCore::DigestV1& planDigest() const { return m_planDigest; }
    std::size_t itemCount() const { return m_items.size(); }

    // The plan with only the kept fields of each item, in the plan's item order.
    BatchRenameCore::BatchPlanV1 plan() const;

private:
    struct Item {
        std::uint32_t idLength = 0;
        std::array<std::uint32_t, 2> fieldLengths{};
        std::uint8_t presentFields = 0; // a bit per kept field
        BatchRenameCore::PlanItemEligibilityV1 eligibility = BatchRenameCore::PlanItemEligibilityV1::eligible;
    };

    BatchRenameCore::UUID m_requestID;
    BatchRenameCore::DigestV1 m_requestDigest;
    BatchRenameCore::DigestV1 m_planDigest;
    BatchRenameCore::ConflictPolicyV1 m_conflictPolicy;
    std::vector<Item> m_items;
    std::string m_text; // per item: its identifier, then each present field's text
    // A plan whose kept fields are not all texts is kept as the reduced plan itself.
    std::optional<BatchRenameCore::BatchPlanV1> m_general;
};

} // namespace LQBatchRename
