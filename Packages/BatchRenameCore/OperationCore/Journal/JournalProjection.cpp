/*
 * Replays journal events against an in-memory state, refusing any event that breaks the replay
 * rules. Each apply first checks that the journal is still open and that the event carries the
 * members its kind needs, then checks the kind's own rule, changes the state and stores one undo
 * step. Items move from prepared to executing and then to an ending, with one active item at a
 * time. undoLast uses the stored step to put back exactly what the last accepted event changed.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalProjection.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

namespace BatchRenameCore {

using Case = OperationJournalError::Case;

JournalProjection::JournalProjection(const UUID& journalID, std::int64_t createdAtMilliseconds)
    : m_journalID(journalID), m_createdAtMilliseconds(createdAtMilliseconds) {}

void JournalProjection::apply(const JournalEventV1& event, std::int64_t index) {
    // A finished journal accepts no further event of any kind, not even the reclaiming of an
    // artifact that is still active.
    if (m_state.terminalState) throw OperationJournalError(Case::journalAlreadyTerminal);
    // The shape check guarantees these members; an event that skipped it is refused, not trusted.
    const bool itemKind = event.kind == JournalEventKindV1::itemPrepared || event.kind == JournalEventKindV1::itemExecuting ||
                          event.kind == JournalEventKindV1::itemCommitted || event.kind == JournalEventKindV1::itemFailed ||
                          event.kind == JournalEventKindV1::itemCancelled;
    // The cases below dereference these optionals directly, so this test has to stay ahead of the
    // switch. For a prepared item concernedItemID() looks at the descriptor, for the other item
    // kinds at itemID.
    if ((itemKind && event.concernedItemID() == nullptr) ||
        (event.kind == JournalEventKindV1::artifactRegistered && !event.artifact) ||
        (event.kind == JournalEventKindV1::artifactReclaimed && !event.artifactID) ||
        (event.kind == JournalEventKindV1::journalFinished && !event.terminalState))
        throw OperationJournalError::invalidEvent(std::string(rawValue(event.kind)));

    // The active item is captured here, before any case changes it. The step stays local until the
    // end, so a refused event leaves the previously stored step in place.
    Undo undo{event.kind, {}, std::nullopt, m_state.activeItemID, std::nullopt};
    auto itemStateOf = [&](const std::string& id) -> std::optional<JournalItemStateV1> {
        const auto it = m_state.itemStates.find(id);
        if (it == m_state.itemStates.end()) return std::nullopt;
        return it->second;
    };
    // Checks shared by the three endings of an executing item and by "item-executing".
    auto requireState = [&](const std::string& id, JournalItemStateV1 from, JournalItemStateV1 to) {
        const auto current = itemStateOf(id);
        if (!current) throw OperationJournalError::withIdentifier(Case::unknownItemID, id);
        if (*current != from) throw OperationJournalError::invalidTransition(id, current, to);
        return *current;
    };

    switch (event.kind) {
    case JournalEventKindV1::journalCreated:
        // The event is valid only as the first record, and its timestamp must equal the creation
        // time given to the constructor.
        if (index != 0 || event.timestampMilliseconds != m_createdAtMilliseconds)
            throw OperationJournalError::invalidEvent("journal-created");
        break;
    case JournalEventKindV1::migrated:
        if (index != 1) throw OperationJournalError::invalidEvent("migrated");
        break;
    case JournalEventKindV1::itemPrepared: {
        const std::string& id = event.item->itemID;
        // Once cancellation is requested no new item may start, though an item already prepared
        // can still go on to execute and commit.
        if (m_state.cancellationRequested) throw OperationJournalError(Case::cancellationAlreadyRequested);
        if (m_state.activeItemID)
            throw OperationJournalError::withIdentifier(Case::activeItemMustReachSafePoint, *m_state.activeItemID);
        // Ended items stay in the map, so an identifier cannot be prepared a second time within
        // the journal, even after its item failed or was cancelled.
        if (m_state.itemStates.contains(id)) throw OperationJournalError::withIdentifier(Case::duplicateItemID, id);
        m_state.itemStates.emplace(id, JournalItemStateV1::prepared);
        m_state.activeItemID = id;
        undo.key = id;
        break;
    }
    case JournalEventKindV1::itemExecuting: {
        const std::string& id = *event.itemID;
        undo.previousItemState = requireState(id, JournalItemStateV1::prepared, JournalItemStateV1::executing);
        m_state.itemStates[id] = JournalItemStateV1::executing;
        m_state.activeItemID = id;
        undo.key = id;
        break;
    }
    case JournalEventKindV1::itemCommitted:
    case JournalEventKindV1::itemFailed: {
        const std::string& id = *event.itemID;
        const JournalItemStateV1 to =
            event.kind == JournalEventKindV1::itemCommitted ? JournalItemStateV1::committed : JournalItemStateV1::failed;
        undo.previousItemState = requireState(id, JournalItemStateV1::executing, to);
        m_state.itemStates[id] = to;
        m_state.activeItemID.reset();
        undo.key = id;
        break;
    }
    case JournalEventKindV1::itemCancelled: {
        const std::string& id = *event.itemID;
        // An item can be cancelled only after the journal has recorded the request, so
        // cancellationRequested must be applied first.
        if (!m_state.cancellationRequested) throw OperationJournalError(Case::cancellationNotRequested);
        const auto current = itemStateOf(id);
        if (!current) throw OperationJournalError::withIdentifier(Case::unknownItemID, id);
        // Unlike commit and failure, which need an executing item, cancellation is also open to
        // one that is only prepared. An ended item is refused.
        if (*current != JournalItemStateV1::prepared && *current != JournalItemStateV1::executing)
            throw OperationJournalError::invalidTransition(id, current, JournalItemStateV1::cancelled);
        undo.previousItemState = current;
        m_state.itemStates[id] = JournalItemStateV1::cancelled;
        m_state.activeItemID.reset();
        undo.key = id;
        break;
    }
    case JournalEventKindV1::cancellationRequested:
        if (m_state.cancellationRequested) throw OperationJournalError(Case::cancellationAlreadyRequested);
        m_state.cancellationRequested = true;
        break;
    case JournalEventKindV1::artifactRegistered: {
        const JournalOwnedArtifactV1& artifact = *event.artifact;
        if (artifact.ownerJournalID != m_journalID)
            throw OperationJournalError::withIdentifier(Case::artifactOwnerMismatch, artifact.artifactID);
        // The set of all identifiers keeps those already reclaimed, so a reclaimed identifier
        // cannot be registered again.
        if (m_state.allArtifactIDs.contains(artifact.artifactID))
            throw OperationJournalError::withIdentifier(Case::duplicateArtifactID, artifact.artifactID);
        m_state.allArtifactIDs.insert(artifact.artifactID);
        m_state.activeArtifacts.emplace(artifact.artifactID, artifact);
        undo.key = artifact.artifactID;
        break;
    }
    case JournalEventKindV1::artifactReclaimed: {
        const std::string& id = *event.artifactID;
        // The two containers tell the errors apart: an identifier missing from the full set was
        // not registered in this journal, while one missing only from the active map has been
        // reclaimed already.
        if (!m_state.allArtifactIDs.contains(id)) throw OperationJournalError::withIdentifier(Case::artifactNotJournalOwned, id);
        const auto it = m_state.activeArtifacts.find(id);
        if (it == m_state.activeArtifacts.end())
            throw OperationJournalError::withIdentifier(Case::artifactAlreadyReclaimed, id);
        // The artifact is moved into the undo step before the erase, because undoLast needs the
        // whole value to put it back.
        undo.reclaimedArtifact = std::move(it->second);
        m_state.activeArtifacts.erase(it);
        undo.key = id;
        break;
    }
    case JournalEventKindV1::journalFinished:
        // An item still prepared or executing blocks the finish; it must first be committed,
        // failed or cancelled.
        if (m_state.activeItemID)
            throw OperationJournalError::withIdentifier(Case::activeItemMustReachSafePoint, *m_state.activeItemID);
        m_state.terminalState = event.terminalState;
        m_state.activeItemID.reset();
        break;
    }
    m_undo = std::move(undo);
}

void JournalProjection::undoLast() {
    if (!m_undo) return;
    // Taking the step out and clearing the member first is what makes a second call return without
    // effect.
    Undo undo = std::move(*m_undo);
    m_undo.reset();
    switch (undo.kind) {
    case JournalEventKindV1::journalCreated:
    case JournalEventKindV1::migrated: break;
    case JournalEventKindV1::itemPrepared:
        m_state.itemStates.erase(undo.key);
        break;
    case JournalEventKindV1::itemExecuting:
    case JournalEventKindV1::itemCommitted:
    case JournalEventKindV1::itemFailed:
    case JournalEventKindV1::itemCancelled:
        // The four cases that lead here have all set previousItemState, so the dereference holds.
        m_state.itemStates[undo.key] = *undo.previousItemState;
        break;
    case JournalEventKindV1::cancellationRequested:
        m_state.cancellationRequested = false;
        break;
    case JournalEventKindV1::artifactRegistered:
        m_state.allArtifactIDs.erase(undo.key);
        m_state.activeArtifacts.erase(undo.key);
        break;
    case JournalEventKindV1::artifactReclaimed:
        m_state.activeArtifacts.emplace(undo.key, std::move(*undo.reclaimedArtifact));
        break;
    case JournalEventKindV1::journalFinished:
        m_state.terminalState.reset();
        break;
    }
    // Restored for every kind from the value captured before the event. Undoing the commit of item
    // "a", for instance, sets "a" back to executing above and makes it the active item again here.
    m_state.activeItemID = std::move(undo.previousActiveItemID);
}

} // namespace BatchRenameCore
