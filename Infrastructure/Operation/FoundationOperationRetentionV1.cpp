#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"

#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"

#include <exception>

namespace LQBatchRename::Infrastructure {

FoundationOperationRetentionOutcomeV1 applyOperationRetention(FoundationOperationJournalStoreV1& journals,
                                                              FoundationOperationRecoveryEvidenceStoreV1* evidence,
                                                              std::int64_t nowMilliseconds) noexcept {
    FoundationOperationRetentionOutcomeV1 outcome;
    const auto removeEvidence = [&](const BatchRenameCore::OperationJournalV1& journal) {
        if (evidence == nullptr) return;
        for (const BatchRenameCore::JournalRecordV1& record : journal.records) {
            if (record.event.kind != BatchRenameCore::JournalEventKindV1::itemPrepared || !record.event.item) continue;
            const BatchRenameCore::JournalItemDescriptorV1& item = *record.event.item;
            for (const std::string* reference : {&item.sourceReference, &item.finalTargetReference})
                if (evidence->removeRecord(*reference, item.itemID, item.finalTargetReference))
                    ++outcome.removedEvidenceFiles;
        }
    };
    try {
        outcome.removedJournals = journals.removeExpiredJournals(nowMilliseconds, removeEvidence);
    } catch (...) {
        // Nothing could be listed (or memory ran out): the next pass tries again.
    }
    return outcome;
}

} // namespace LQBatchRename::Infrastructure
