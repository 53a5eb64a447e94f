/*
 * Turns the bytes of a journal into a recovery plan in one pass. The bytes are decoded, the
 * records are replayed into item states, and each prepared item is sorted into findings by its
 * state; an item that was executing is sorted by what the evidence reader reports. The findings
 * and the journal's terminal state then give one classification, which also decides whether
 * resumable items are listed. A doubt about a single item is enough to withhold that list for the
 * whole journal.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryPlannerV1.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalItemStandingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace BatchRenameCore {

namespace {

using Classification = RelaunchRecoveryClassificationV1;

// The plan for a journal that could not be used at all.
RelaunchRecoveryPlanV1 unreadable(Classification classification)
{
    RelaunchRecoveryPlanV1 plan;
    plan.classification = classification;
    plan.requiresUserConfirmation = true;
    return plan;
}

// What walking the prepared items found.
struct ItemFindings {
    std::vector<std::string> preservedCommitted;
    std::vector<std::string> resumable;
    std::vector<std::string> failed;
    std::vector<std::string> cancelled;
    bool stale = false;
    bool undetermined = false;
};

// The replayed item states; none when the replay fails. Memory exhaustion is not a verdict on the
// journal and propagates.
std::optional<ProjectedJournalState> projectedStates(const OperationJournalV1& journal)
{
    // std::bad_alloc derives from std::exception, so its handler has to come first; otherwise
    // running out of memory would look like a journal that cannot be replayed.
    try {
        return journal.projectState();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Asks the application about an item that was executing. A reader that fails cannot tell.
std::optional<RelaunchItemEvidenceV1> askEvidence(RelaunchItemEvidenceReadingV1& reader, const JournalItemDescriptorV1& item)
{
    // Catches everything, std::bad_alloc included, so one failing read leaves only its own item
    // undetermined and the walk goes on.
    try {
        return reader.evidence(item);
    } catch (...) {
        return std::nullopt;
    }
}

// Puts one executing item into a list or raises a flag. A flagged item appears in no list, so its
// ID does not reach the plan.
void judgeExecutingItem(const std::optional<RelaunchItemEvidenceV1>& evidence, const std::string& itemID,
                        ItemFindings& findings)
{
    if (!evidence) {
        findings.undetermined = true;
        return;
    }
    switch (evidence->kind()) {
    case RelaunchItemEvidenceV1::Kind::targetCommitted:
        // A commit reported without an identity is not accepted as proof, so the item counts as
        // undetermined instead of preserved.
        if (evidence->finalIdentity().empty()) {
            findings.undetermined = true;
        } else {
            findings.preservedCommitted.push_back(itemID);
        }
        return;
    case RelaunchItemEvidenceV1::Kind::sourceUnchanged:
        findings.resumable.push_back(itemID);
        return;
    case RelaunchItemEvidenceV1::Kind::stateChanged:
        findings.stale = true;
        return;
    case RelaunchItemEvidenceV1::Kind::unavailable:
        findings.undetermined = true;
        return;
    }
    findings.undetermined = true;
}

struct Verdict {
    Classification classification;
    bool keepsResumable; // whether the plan lists the resumable items
};

// The order of the tests is the rule: stale beats undetermined, both beat the terminal state, and
// the item lists decide only for a journal without one. With one stale item and one undetermined
// item the result is stalePlan.
Verdict classify(const ItemFindings& findings, std::optional<JournalTerminalStateV1> terminalState)
{
    if (findings.stale) {
        return {Classification::stalePlan, false};
    }
    if (findings.undetermined) {
        return {Classification::recoveryAvailable, false};
    }
    // A recorded end decides alone here; the lists are not consulted. A partial end gives
    // partialRecovery even when no item is resumable.
    if (terminalState) {
        switch (*terminalState) {
        case JournalTerminalStateV1::succeeded:
            return {Classification::recovered, true};
        case JournalTerminalStateV1::partial:
            return {Classification::partialRecovery, true};
        case JournalTerminalStateV1::failed:
        case JournalTerminalStateV1::recoveryRequired:
            return {Classification::recoveryAvailable, true};
        case JournalTerminalStateV1::cancelled:
            return {Classification::abandoned, true};
        }
        return {Classification::recoveryAvailable, true};
    }
    // Unfinished journal: resumable items are tested first, and other recorded results only change
    // the label. Two committed and one resumable give partialRecovery, one resumable alone gives
    // recoveryAvailable; both list the resumable item.
    const bool othersRecorded =
        !findings.preservedCommitted.empty() || !findings.failed.empty() || !findings.cancelled.empty();
    if (!findings.resumable.empty()) {
        return {othersRecorded ? Classification::partialRecovery : Classification::recoveryAvailable, true};
    }
    // Failures are tested before commits, so one failed and two committed items without a
    // resumable one give recoveryAvailable, not partialRecovery.
    if (!findings.failed.empty()) {
        return {Classification::recoveryAvailable, false};
    }
    if (!findings.preservedCommitted.empty()) {
        // Every recorded item is committed (or cancelled), but the batch never finished: the journal
        // records an item only once it is prepared, so items that never started leave no trace.
        // Only "journal-finished" proves the batch complete; until then it is a partial recovery that
        // the user confirms.
        return {Classification::partialRecovery, false};
    }
    if (!findings.cancelled.empty()) {
        return {Classification::abandoned, false};
    }
    // No prepared item was found at all, for example in a journal without records.
    return {Classification::recoveryAvailable, false};
}

} // namespace

RelaunchRecoveryPlanV1 RelaunchRecoveryPlannerV1::plan(std::string_view journalBytes, std::int64_t nowMilliseconds) const
{
    return judge(journalBytes, nowMilliseconds).plan;
}

RelaunchRecoveryPlannerV1::Judgement RelaunchRecoveryPlannerV1::judge(std::string_view journalBytes,
                                                                      std::int64_t nowMilliseconds) const
{
    // Declared outside the try block so that the decoded journal outlives it; the handlers below
    // then cover decoding only.
    std::optional<OperationJournalV1> decoded;
    try {
        decoded.emplace(JournalCodecV1::decodeForRecovery(journalBytes, nowMilliseconds));
    } catch (const OperationJournalError& error) {
        // Expiry is the one decoding error that does not mean corruption. These early returns
        // leave nothingToRecover at false, so an unreadable journal never counts as having nothing
        // to recover.
        return {unreadable(error.kind == OperationJournalError::Case::journalExpired ? Classification::abandoned
                                                                                      : Classification::corruptJournal)};
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return {unreadable(Classification::corruptJournal)};
    }
    const OperationJournalV1& journal = *decoded;

    const std::optional<ProjectedJournalState> projected = projectedStates(journal);
    ItemFindings findings;
    for (const JournalRecordV1& record : journal.records) {
        // Only preparation records carry the walk, so each list follows the order in which items
        // were prepared; later events count through the replayed state.
        if (record.event.kind != JournalEventKindV1::itemPrepared || !record.event.item) {
            continue;
        }
        const JournalItemDescriptorV1& item = *record.event.item;
        std::optional<JournalItemStateV1> state;
        if (projected) {
            if (const auto found = projected->itemStates.find(item.itemID); found != projected->itemStates.end()) {
                state = found->second;
            }
        }
        // Either the replay failed or it holds no state for this item. After a failed replay every
        // prepared item ends here, so all four lists stay empty.
        if (!state) {
            findings.undetermined = true;
            continue;
        }
        switch (journalItemStanding(*state)) {
        case JournalItemStandingV1::notStarted:
            findings.resumable.push_back(item.itemID);
            break;
        case JournalItemStandingV1::needsRecovery:
            // The reader is asked only for items in this standing; the other standings are settled
            // by the journal alone.
            judgeExecutingItem(askEvidence(*m_evidenceReader, item), item.itemID, findings);
            break;
        case JournalItemStandingV1::ended:
            if (*state == JournalItemStateV1::committed) findings.preservedCommitted.push_back(item.itemID);
            if (*state == JournalItemStateV1::failed) findings.failed.push_back(item.itemID);
            if (*state == JournalItemStateV1::cancelled) findings.cancelled.push_back(item.itemID);
            break;
        }
    }

    // The verdict and nothingToRecover must both be computed before the lists are moved into the
    // plan below, because they test those lists for being empty.
    const Verdict verdict = classify(findings, journal.terminalState());
    // The replay is tested separately because a failed one sets undetermined only through a
    // prepared item; a journal without any would otherwise pass. Failed items do not prevent a
    // true result.
    const bool nothingToRecover = journal.terminalState() == JournalTerminalStateV1::failed && projected &&
                                  !findings.stale && !findings.undetermined && findings.preservedCommitted.empty() &&
                                  findings.resumable.empty() && findings.cancelled.empty() &&
                                  journal.activeOwnedArtifacts().empty();
    RelaunchRecoveryPlanV1 plan;
    plan.classification = verdict.classification;
    plan.journalID = journal.journalID;
    // Calling back() on an empty vector is undefined, so a journal without records leaves the
    // sequence absent.
    if (!journal.records.empty()) {
        plan.lastDurableSequence = journal.records.back().sequence;
    }
    plan.preservedCommittedItemIDs = std::move(findings.preservedCommitted);
    // For a stale or undetermined journal the resumable IDs are dropped, while committed, failed
    // and cancelled ones are still reported.
    if (verdict.keepsResumable) {
        plan.resumableItemIDs = std::move(findings.resumable);
    }
    plan.failedItemIDs = std::move(findings.failed);
    plan.cancelledItemIDs = std::move(findings.cancelled);
    // Only recovered skips the confirmation, and classify gives that only for a recorded success
    // with no stale or undetermined item.
    plan.requiresUserConfirmation = verdict.classification != Classification::recovered;
    return {std::move(plan), nothingToRecover};
}

} // namespace BatchRenameCore
