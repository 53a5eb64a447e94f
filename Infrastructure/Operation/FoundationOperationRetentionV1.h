#pragma once

#include "Packages/Support/UUID.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LQBatchRename::Infrastructure {

class FoundationOperationJournalStoreV1;
class FoundationOperationRecoveryEvidenceStoreV1;

// What one retention pass removed.
struct FoundationOperationRetentionOutcomeV1 {
    std::vector<BatchRenameCore::UUID> removedJournals;
    std::size_t removedEvidenceFiles = 0;

    friend bool operator==(const FoundationOperationRetentionOutcomeV1&, const FoundationOperationRetentionOutcomeV1&) = default;
};

// Applies the journals' own retention at `nowMilliseconds` (see
// FoundationOperationJournalStoreV1::removeExpiredJournals): each removed journal takes the
// recovery evidence of its items with it (both references of every prepared item, where the file
// still holds that item's record), removed before the journal so that a stop between the two
// leaves the journal to be removed again. `evidence` may be null. Never throws: a folder that
// cannot be listed removes nothing.
FoundationOperationRetentionOutcomeV1 applyOperationRetention(FoundationOperationJournalStoreV1& journals,
                                                              FoundationOperationRecoveryEvidenceStoreV1* evidence,
                                                              std::int64_t nowMilliseconds) noexcept;

} // namespace LQBatchRename::Infrastructure
