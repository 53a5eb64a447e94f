#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"

#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"

#include <exception>
#include <set>
#include <string>

namespace LQBatchRename::Infrastructure {

namespace {

std::size_t removeItemEvidence(FoundationOperationRecoveryEvidenceStoreV1& evidence,
                               const BatchRenameCore::OperationJournalV1& journal) {
    std::size_t removed = 0;
    for (const BatchRenameCore::JournalRecordV1& record : journal.records) {
        if (record.event.kind != BatchRenameCore::JournalEventKindV1::itemPrepared || !record.event.item) continue;
        const BatchRenameCore::JournalItemDescriptorV1& item = *record.event.item;
        for (const std::string* reference : {&item.sourceReference, &item.finalTargetReference}) {
            if (reference == &item.finalTargetReference && item.finalTargetReference == item.sourceReference) continue;
            if (evidence.removeRecord(*reference, item.itemID, item.finalTargetReference)) ++removed;
        }
    }
    return removed;
}

} // namespace

FoundationOperationRetentionOutcomeV1 applyOperationRetention(FoundationOperationJournalStoreV1& journals,
                                                              FoundationOperationRecoveryEvidenceStoreV1* evidence,
                                                              std::int64_t nowMilliseconds,
                                                              OperationBatchRecordStoreV1* records,
                                                              FoundationOperationRetentionLimitsV1 limits) noexcept {
    FoundationOperationRetentionOutcomeV1 outcome;
    std::set<BatchRenameCore::UUID> requests;
    const auto beforeRemoval = [&](const BatchRenameCore::OperationJournalV1& journal) {
        if (evidence != nullptr) outcome.removedEvidenceFiles += removeItemEvidence(*evidence, journal);
        requests.insert(journal.requestID);
    };
    try {
        outcome.removedJournals = journals.removeExpiredJournals(nowMilliseconds, beforeRemoval, limits.maximumJournalBytes);
        // A batch's record goes with the last of its journals (a folder batch writes several).
        if (records != nullptr && !requests.empty()) {
            if (const auto kept = journals.retainedRequestIDs()) {
                for (const BatchRenameCore::UUID& request : requests)
                    if (!kept->contains(request)) records->removeBatch(request);
            }
        }
    } catch (...) {
        // Nothing could be listed (or memory ran out): the next pass tries again.
    }
    return outcome;
}

std::size_t releaseFinishedJournalEvidence(FoundationOperationRecoveryEvidenceStoreV1& evidence,
                                           const BatchRenameCore::OperationJournalV1& journal) noexcept {
    try {
        if (!journal.terminalState()) return 0;
        return removeItemEvidence(evidence, journal);
    } catch (...) {
        // Out of memory: the next start's sweep removes what is left.
        return 0;
    }
}

std::vector<std::string> referencesRecoveryMayRead(const BatchRenameCore::OperationJournalV1& journal) {
    std::vector<std::string> references;
    if (journal.terminalState()) return references;
    std::optional<BatchRenameCore::ProjectedJournalState> projected;
    try {
        projected = journal.projectState();
    } catch (const std::exception&) {
    }
    for (const BatchRenameCore::JournalRecordV1& record : journal.records) {
        if (record.event.kind != BatchRenameCore::JournalEventKindV1::itemPrepared || !record.event.item) continue;
        const BatchRenameCore::JournalItemDescriptorV1& item = *record.event.item;
        if (projected) {
            const auto state = projected->itemStates.find(item.itemID);
            if (state == projected->itemStates.end() || (state->second != BatchRenameCore::JournalItemStateV1::prepared &&
                                                          state->second != BatchRenameCore::JournalItemStateV1::executing))
                continue;
        }
        references.push_back(item.sourceReference);
        references.push_back(item.finalTargetReference);
    }
    return references;
}

} // namespace LQBatchRename::Infrastructure
