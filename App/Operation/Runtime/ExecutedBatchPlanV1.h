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
// Kept dense: each item is a small fixed record, and the identifiers and references of all items
// are one text in which every text is held after the one of its kind before it (see DenseText):
// a reference keeps only what differs from the previous item's, and an identifier written as a
// UUID is held as its 16 bytes. A kept batch is two allocations whatever its size. `plan()` makes
// the plan again, reading the texts in order.
class ExecutedBatchPlanV1 {
public:
    explicit ExecutedBatchPlanV1(const BatchRenameCore::BatchPlanV1& plan);

    const BatchRenameCore::DigestV1& planDigest() const { return m_planDigest; }
    std::size_t itemCount() const { return m_items.size(); }

    // The plan with only the kept fields of each item, in the plan's item order.
    BatchRenameCore::BatchPlanV1 plan() const;

private:
    // Text 0 is the identifier, texts 1 and 2 the kept fields; each is held as a DenseText::Entry
    // split over the three arrays, so an item takes 32 bytes.
    struct Item {
        std::array<std::uint32_t, 3> shared{};
        std::array<std::uint32_t, 3> own{};
        std::array<std::uint8_t, 3> tails{};
        std::uint8_t presentFields = 0; // a bit per kept field
        std::uint8_t eligibility = 0;   // a PlanItemEligibilityV1
    };

    BatchRenameCore::UUID m_requestID;
    BatchRenameCore::DigestV1 m_requestDigest;
    BatchRenameCore::DigestV1 m_planDigest;
    BatchRenameCore::ConflictPolicyV1 m_conflictPolicy;
    std::vector<Item> m_items;
    std::string m_text; // per item: its identifier, then each present field, as each Text holds it
    // A plan whose kept fields are not all texts is kept as the reduced plan itself.
    std::optional<BatchRenameCore::BatchPlanV1> m_general;
};

} // namespace LQBatchRename
