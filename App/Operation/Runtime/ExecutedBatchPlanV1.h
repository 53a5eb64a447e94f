#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// What the runtime keeps of a plan once it has run, for as long as the request can be undone:
// the plan as undo, redo and retry read it, which is its identity, digests, conflict policy and
// items, each with its identifier, eligibility and the two references naming where the item's
// object was and where the batch put it ("source_reference", "final_target_reference"). What
// else planning gave an item (names, identities, transfer choices) is in the batch's journal on
// disk and is not read from memory again.
//
// Kept dense: the items are one text, read in order, in which each item's identifier and kept
// references are held after the text of their kind before them (see DenseText): a reference keeps
// only what differs from the previous item's, and an identifier written as a UUID takes its 16
// bytes. A kept batch is one allocation whatever its size. `plan()` makes the plan again.
//
// `appendTo` writes it as bytes that `readFrom` reads back as exactly what was kept, so that the
// runtime may keep an older batch out of memory (see KeptBytes).
class ExecutedBatchPlanV1 {
public:
    explicit ExecutedBatchPlanV1(const BatchRenameCore::BatchPlanV1& plan);

    void appendTo(std::string& out) const;
    // Throws BatchRenameCore::ColdBytesUnreadable when `bytes` are not exactly what appendTo wrote
    // of a kept plan.
    static ExecutedBatchPlanV1 readFrom(std::string_view bytes);

    const BatchRenameCore::DigestV1& planDigest() const { return m_planDigest; }
    std::size_t itemCount() const { return m_itemCount; }

    // The plan with only the kept fields of each item, in the plan's item order.
    BatchRenameCore::BatchPlanV1 plan() const;

private:
    ExecutedBatchPlanV1(BatchRenameCore::UUID requestID, BatchRenameCore::DigestV1 requestDigest,
                        BatchRenameCore::DigestV1 planDigest, BatchRenameCore::ConflictPolicyV1 conflictPolicy);

    BatchRenameCore::UUID m_requestID;
    BatchRenameCore::DigestV1 m_requestDigest;
    BatchRenameCore::DigestV1 m_planDigest;
    BatchRenameCore::ConflictPolicyV1 m_conflictPolicy;
    std::size_t m_itemCount = 0;
    // Per item: a byte with the present kept fields (bits 0-1) and the eligibility (bits 2-3), a
    // byte with the DenseText::UUIDTail of each text (2 bits each); then for the identifier and
    // each present field its shared and own lengths (DenseText numbers) and what DenseText holds.
    std::string m_text;
    // A plan whose kept fields are not all texts is kept as the reduced plan itself.
    std::optional<BatchRenameCore::BatchPlanV1> m_general;
};

} // namespace LQBatchRename
