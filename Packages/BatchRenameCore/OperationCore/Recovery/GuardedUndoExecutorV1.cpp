/*
 * Walks the undo records from the highest sequence down and turns each into one report entry. The
 * guard reads the object through the inspector, compares it with the recorded post-state and calls
 * the applier only when its checks have passed. Exceptions from either port become states, so one
 * failed record does not keep the older ones from being tried.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/GuardedUndoExecutorV1.h"

#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace BatchRenameCore {

GuardedUndoReportV1 GuardedUndoExecutorV1::undo(const UUID& journalID, const std::vector<UndoRecordV1>& records) const {
    // The whole list is checked before the first record is applied, so a bad list leaves no
    // half-done undo. With sequences 4, 7, 4 the third insert fails and the error carries 4.
    std::unordered_set<std::int64_t> sequences;
    sequences.reserve(records.size());
    for (const UndoRecordV1& record : records) {
        if (!sequences.insert(record.sequence()).second)
            throw RecoveryLifecycleErrorV1::duplicateUndoSequence(record.sequence());
    }

    // Newest first. Sequences are unique by now, so the order is fully determined.
    std::vector<const UndoRecordV1*> order;
    order.reserve(records.size());
    for (const UndoRecordV1& record : records) order.push_back(&record);
    // Later changes may build on earlier ones. If sequence 1 renamed a to b and sequence 2 renamed
    // b to c, c must go back to b before b can go back to a.
    std::stable_sort(order.begin(), order.end(),
                     [](const UndoRecordV1* a, const UndoRecordV1* b) { return a->sequence() > b->sequence(); });

    GuardedUndoReportV1 report{journalID, {}};
    report.items.reserve(order.size());
    for (const UndoRecordV1* record : order) {
        const GuardedUndoItemStateV1 state = applyIfStillEquivalent(journalID, *record);
        report.items.push_back(GuardedUndoItemResultV1{record->itemID(), record->sequence(), state});
    }
    return report;
}

GuardedUndoItemStateV1 GuardedUndoExecutorV1::applyIfStillEquivalent(const UUID& journalID,
                                                                      const UndoRecordV1& record) const {
    // Tested before any port call, so a record of another journal is neither inspected nor
    // changed.
    if (record.ownerJournalID() != journalID) return GuardedUndoItemStateV1::ownerMismatch;

    const RecoveryObjectSnapshotV1& expected = record.expectedPostState();
    std::optional<RecoveryObjectSnapshotV1> current;
    try {
        current = m_inspector->snapshot(expected.reference());
    } catch (...) {
        // The record cannot be judged; it stays as it is and the walk goes on.
        return GuardedUndoItemStateV1::inspectionFailed;
    }
    if (!current) return GuardedUndoItemStateV1::objectMissing;

    // Identity is judged before content, so a different object with different content at the same
    // place is reported as identityChanged, not contentChanged.
    const bool sameIdentity = UnicodeText::canonicallyEqual(current->reference(), expected.reference()) &&
                              UnicodeText::canonicallyEqual(current->volumeID(), expected.volumeID()) &&
                              UnicodeText::canonicallyEqual(current->stableIdentity(), expected.stableIdentity()) &&
                              current->isDirectory() == expected.isDirectory();
    if (!sameIdentity) return GuardedUndoItemStateV1::identityChanged;
    if (current->contentDigest() != expected.contentDigest()) return GuardedUndoItemStateV1::contentChanged;

    // Removing an output directory needs a definite true. Both false and an absent value end in
    // directoryNotEmpty, because unknown emptiness must not lead to a removal.
    const auto* removal = record.mutation().ifRemoveOwnedOutput();
    if (removal != nullptr && removal->kind == JournalArtifactKindV1::outputDirectory &&
        current->isDirectoryEmpty() != std::optional<bool>(true))
        return GuardedUndoItemStateV1::directoryNotEmpty;

    // The applier gets the snapshot just taken, not the recorded one. The two may differ in
    // isDirectoryEmpty, which the checks above do not compare.
    const UndoAuthorizationV1 authorization{record.ownerJournalID(), record.sequence(), record.itemID(), *current,
                                            record.mutation()};
    try {
        m_applier->apply(authorization);
    } catch (const UndoApplicationRefusalV1& refusal) {
        // A refusal means the mutation was not done, so one that carries applied is turned into
        // adapterFailed instead of being counted as a success.
        return refusal.state == GuardedUndoItemStateV1::applied ? GuardedUndoItemStateV1::adapterFailed : refusal.state;
    } catch (...) {
        return GuardedUndoItemStateV1::adapterFailed;
    }
    return GuardedUndoItemStateV1::applied;
}

} // namespace BatchRenameCore
