/*
 * Runs one request's journal as a write-ahead log: a step is recorded and stored first, and the
 * caller acts on it afterwards. Each mutation builds its event, takes the lock, makes its own
 * checks and passes through appendAndPersist, which updates the journal and the replay state,
 * releases the lock for the store call and then keeps or undoes the record. An item is prepared,
 * authorized and then ended with the authorization it was given; an artifact is registered,
 * cleared for cleanup and then recorded as reclaimed. The lock guards the shared state, and a flag
 * keeps other mutations out while the store works.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <cassert>
#include <utility>

namespace BatchRenameCore {

using Case = OperationJournalError::Case;

std::shared_ptr<OperationJournalSession> OperationJournalSession::begin(
    UUID journalID, UUID requestID, DigestV1 planDigest, OperationEntrypointV1 entrypoint,
    std::int64_t createdAtMilliseconds, JournalRetentionPolicyV1 retentionPolicy,
    std::shared_ptr<OperationJournalDurableStore> store) {
    // A precondition on the caller, checked in debug builds only; the store is dereferenced below
    // without another test.
    assert(store);
    OperationJournalV1 journal = OperationJournalV1::create(journalID, requestID, std::move(planDigest), entrypoint,
                                                            createdAtMilliseconds, std::move(retentionPolicy));
    // Always the whole journal first, also for an incremental store: it has nothing to append to yet.
    store->flush(journal);
    // The constructor is private, so std::make_shared cannot reach it. If flush throws, this line
    // is not reached and no session exists for a journal that was not stored.
    return std::shared_ptr<OperationJournalSession>(new OperationJournalSession(std::move(journal), std::move(store)));
}

// Fields are initialized in the order of their declaration, and the later ones read m_journal and
// m_store, since both parameters have been moved from by then. Moving those fields further down in
// the class would make the digest, the cast or the replay state read an unset member. The cast
// gives null for a store that only knows flush, and the raw pointer does not own the store.
OperationJournalSession::OperationJournalSession(OperationJournalV1 journal,
                                                 std::shared_ptr<OperationJournalDurableStore> store)
    : m_journal(std::move(journal)), m_headerDigest(JournalHashChain::headerDigest(m_journal)), m_store(std::move(store)),
      m_incrementalStore(dynamic_cast<OperationJournalIncrementalDurableStore*>(m_store.get())),
      m_projection(m_journal.journalID, m_journal.createdAtMilliseconds) {
    // A verified journal replays, so these cannot throw.
    for (const JournalRecordV1& record : m_journal.records) {
        // The replay state and the two record maps are filled in the same pass, so they describe
        // the same chain.
        m_projection.apply(record.event, record.sequence);
        const DurableRecord durable{record.sequence, record.recordHash};
        if (record.event.kind == JournalEventKindV1::artifactRegistered)
            m_registrationRecords.insert_or_assign(record.event.artifact->artifactID, durable);
        else if (record.event.kind == JournalEventKindV1::itemExecuting)
            m_executingRecords.insert_or_assign(*record.event.itemID, durable);
    }
    // The loop above notes every item that ever started executing. Items that have ended since are
    // removed here, so after "item-executing" and "item-committed" for one item its entry is gone
    // and no authorization can match it.
    std::erase_if(m_executingRecords, [&](const auto& entry) {
        const auto& states = m_projection.state().itemStates;
        const auto state = states.find(entry.first);
        return state == states.end() || state->second != JournalItemStateV1::executing;
    });
    m_cancellationRequested = m_projection.state().cancellationRequested;
    m_keepsHeadOnly = m_incrementalStore != nullptr && m_incrementalStore->holdsEveryRecord();
    // Must follow the loop, which needs all the records to fill the replay state and the maps.
    if (m_keepsHeadOnly) dropStoredRecords();
}

OperationJournalV1 OperationJournalSession::snapshot() const {
    // Only the copy is made under the lock; the store is asked after it is released, so a slow
    // read does not hold up the session. What follows works on this copy even if the journal moves
    // on meanwhile.
    OperationJournalV1 head = [&] {
        std::scoped_lock lock(m_mutex);
        return m_journal;
    }();
    if (!m_keepsHeadOnly) return head;
    // The session holds only the chain's head: the records before it are read back from the store,
    // as far as the session's own chain goes (a store may hold a record the session took back),
    // and with the record whose store call is in flight, which the store may not show yet.
    std::optional<OperationJournalV1> stored = m_incrementalStore->storedJournal(head.journalID);
    if (!stored) return head;
    // The length of the whole chain, not of head.records, which may hold just one or two records.
    const auto count = static_cast<std::size_t>(head.recordCount);
    // Adds the record in flight. With a count of 5, the head holds the fourth and fifth records
    // and the store may show four; if its fourth equals the head's, the fifth is appended. The
    // comparison makes sure that the record is joined to the same chain.
    if (stored->records.size() + 1 == count && head.records.size() >= 2 &&
        stored->records.back() == head.records[head.records.size() - 2])
        stored->records.push_back(head.records.back());
    // The store shows less than the chain needs even so; the caller then gets the session's own
    // copy, whose records are the latest ones only.
    if (stored->records.size() < count) return head;
    // Cuts off what lies beyond the session's chain: with a count of 5 and six stored records, the
    // sixth goes. The count is then set to match.
    stored->records.erase(stored->records.begin() + static_cast<std::ptrdiff_t>(count), stored->records.end());
    stored->recordCount = head.recordCount;
    return stored->records.back() == head.records.back() ? std::move(*stored) : head;
}

void OperationJournalSession::reserveRecords(std::size_t count) {
    std::scoped_lock lock(m_mutex);
    // The journal is not touched while a store call holds it.
    if (!m_isFlushing && !m_keepsHeadOnly) m_journal.records.reserve(m_journal.records.size() + count);
}

// Erases all but the last record and leaves recordCount alone, so positions still count from the
// start of the chain: of five records one stays and the count is still 5. The size test also keeps
// end() - 1 from being formed on an empty list.
void OperationJournalSession::dropStoredRecords() {
    if (m_journal.records.size() > 1) m_journal.records.erase(m_journal.records.begin(), m_journal.records.end() - 1);
}

// Answers from the replay state and not from m_cancellationRequested. While the request is being
// stored this is already true and the flag still false; if the store refuses, it turns false
// again.
bool OperationJournalSession::cancellationWasRequested() const {
    std::scoped_lock lock(m_mutex);
    return m_projection.state().cancellationRequested;
}

std::optional<JournalTerminalStateV1> OperationJournalSession::terminalState() const {
    std::scoped_lock lock(m_mutex);
    return m_projection.state().terminalState;
}

// Absent means that the replay state has no entry for the item, for example because it was never
// prepared.
std::optional<JournalItemStateV1> OperationJournalSession::itemState(std::string_view itemID) const {
    std::scoped_lock lock(m_mutex);
    const auto& states = m_projection.state().itemStates;
    const auto it = states.find(itemID);
    if (it == states.end()) return std::nullopt;
    return it->second;
}

// Returned by value, because a reference would be read after the lock is gone.
ProjectedJournalState OperationJournalSession::projectedState() const {
    std::scoped_lock lock(m_mutex);
    return m_projection.state();
}

// The one path by which the journal changes. The in-memory journal and replay state take the
// record first (so that concurrent readers see the record being stored, as the store does); the
// store is called without the lock; a refusal takes the record back out of both.
OperationJournalSession::DurableRecord OperationJournalSession::appendAndPersist(std::unique_lock<std::mutex>& lock,
                                                                                  const JournalEventV1& event) {
    // Tested before anything is touched, so a refused call leaves the journal, the replay state
    // and the maps as they were.
    if (m_isFlushing) throw OperationJournalError(Case::journalMutationInProgress);

    // Terminal, shape and time order; changes nothing when it throws.
    const JournalRecordV1& record = m_journal.appendInPlace(event, m_headerDigest, &m_canonicalRecord);
    // The replay rules, before anything is made durable: a journal the store accepts must replay.
    try {
        // If the replay rules refuse the event, the record is already in the journal and has to
        // come out again, or the two would disagree.
        m_projection.apply(record.event, record.sequence);
    } catch (...) {
        // A copy, because the rollback removes the very element that a reference would point to.
        const JournalRecordV1 appended = m_journal.records.back();
        m_journal.rollbackLastAppend(appended);
        throw;
    }
    // Copied now, since dropStoredRecords below shifts the records and `record` must not be used
    // after it.
    const DurableRecord durable{record.sequence, record.recordHash};
    if (event.kind == JournalEventKindV1::artifactRegistered)
        m_registrationRecords.insert_or_assign(event.artifact->artifactID, durable);
    else if (event.kind == JournalEventKindV1::itemExecuting)
        m_executingRecords.insert_or_assign(*event.itemID, durable);

    // While the flag is set no other call changes the journal, so `record` and the journal stay put
    // while the store reads them outside the lock.
    m_isFlushing = true;
    lock.unlock();
    try {
        if (m_incrementalStore)
            m_incrementalStore->appendEncoded(record, m_journal, m_canonicalRecord);
        else
            m_store->flush(m_journal);
    } catch (...) {
        // The lock comes back first, then the undo, and the flag is cleared last, so the next
        // mutation finds the journal without the refused record. The store's own exception goes on
        // to the caller.
        lock.lock();
        rollBackLastRecord(event);
        m_isFlushing = false;
        throw;
    }
    lock.lock();
    // Set only after the store has accepted the record, so the operations that depend on a durable
    // cancellation do not go by one that may still be refused.
    if (event.kind == JournalEventKindV1::cancellationRequested) m_cancellationRequested = true;
    // An ended item's "item-executing" record is no longer checked against.
    if (event.kind == JournalEventKindV1::itemCommitted || event.kind == JournalEventKindV1::itemFailed ||
        event.kind == JournalEventKindV1::itemCancelled)
        m_executingRecords.erase(*event.itemID);
    // Waits until the store has returned, because the store reads m_journal and `record` outside
    // the lock.
    if (m_keepsHeadOnly) dropStoredRecords();
    m_isFlushing = false;
    return durable;
}

// Undoes one append in all three places: the map entry, the replay state and the journal. The lock
// must be held and the event must be that of the last record. The entry of an ended item needs no
// repair, since it is erased only after the store has accepted; after a refused "item-committed"
// the same authorization is still valid and the item can be ended again.
void OperationJournalSession::rollBackLastRecord(const JournalEventV1& event) {
    if (event.kind == JournalEventKindV1::artifactRegistered) m_registrationRecords.erase(event.artifact->artifactID);
    if (event.kind == JournalEventKindV1::itemExecuting) m_executingRecords.erase(*event.itemID);
    m_projection.undoLast();
    const JournalRecordV1 appended = m_journal.records.back();
    m_journal.rollbackLastAppend(appended);
}

void OperationJournalSession::prepare(const JournalItemDescriptorV1& item, std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::itemPrepared(item, at);
    std::unique_lock lock(m_mutex);
    // Comes before the in-flight test in appendAndPersist, so after a durable cancellation the
    // caller learns of that, even while another record is being stored.
    if (m_cancellationRequested) throw OperationJournalError(Case::cancellationAlreadyRequested);
    appendAndPersist(lock, event);
}

JournalSideEffectAuthorizationV1 OperationJournalSession::authorizeSideEffect(const std::string& itemID,
                                                                              std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::itemExecuting(itemID, at);
    std::unique_lock lock(m_mutex);
    if (m_cancellationRequested) throw OperationJournalError(Case::cancellationAlreadyRequested);
    DurableRecord durable = appendAndPersist(lock, event);
    // appendAndPersist returns with the lock held again, and only after the store has accepted, so
    // an authorization never names a record that was refused.
    return {m_journal.journalID, itemID, durable.sequence, std::move(durable.recordHash)};
}

// Valid when it names this journal's durable "item-executing" record of an item that is still
// executing. An item reaches "executing" only once, so that record is the only one that can match:
// the session keeps it (its position and hash) while the item executes.
void OperationJournalSession::requireValidAuthorization(const JournalSideEffectAuthorizationV1& authorization) const {
    const auto invalid = [] { return OperationJournalError(Case::invalidSideEffectAuthorization); };
    if (authorization.journalID != m_journal.journalID) throw invalid();
    // Positions count from 0: with five records, 0 to 4 pass. The count is that of the whole
    // chain, so this also holds when only the head is kept in memory.
    if (authorization.sequence < 0 || authorization.sequence >= m_journal.recordCount) throw invalid();
    const auto executing = m_executingRecords.find(authorization.itemID);
    if (executing == m_executingRecords.end() || executing->second.sequence != authorization.sequence ||
        executing->second.recordHash != authorization.durableRecordHash)
        throw invalid();
    // Needed besides the map: while an "item-committed" record is being stored, the map entry is
    // still there but the replay state has already moved on. A second attempt to end the item is
    // refused here as an invalid authorization.
    const auto& states = m_projection.state().itemStates;
    const auto state = states.find(authorization.itemID);
    if (state == states.end() || state->second != JournalItemStateV1::executing) throw invalid();
}

void OperationJournalSession::markEnded(const JournalSideEffectAuthorizationV1& authorization,
                                        const JournalEventV1& event) {
    // The check and the append share one lock, so no other thread can end the item between them.
    std::unique_lock lock(m_mutex);
    requireValidAuthorization(authorization);
    appendAndPersist(lock, event);
}

void OperationJournalSession::markCommitted(const JournalSideEffectAuthorizationV1& authorization,
                                            const std::string& finalIdentity, std::int64_t at) {
    // The item is taken from the authorization and not passed separately, so the record cannot
    // name an item other than the one that was checked.
    markEnded(authorization, JournalEventV1::itemCommitted(authorization.itemID, finalIdentity, at));
}

void OperationJournalSession::markFailed(const JournalSideEffectAuthorizationV1& authorization,
                                         const std::string& reasonCode, std::int64_t at) {
    markEnded(authorization, JournalEventV1::itemFailed(authorization.itemID, reasonCode, at));
}

void OperationJournalSession::markCancelled(const JournalSideEffectAuthorizationV1& authorization,
                                            const std::string& reasonCode, std::int64_t at) {
    markEnded(authorization, JournalEventV1::itemCancelled(authorization.itemID, reasonCode, at));
}

void OperationJournalSession::cancelPreparedItem(const std::string& itemID, const std::string& reasonCode,
                                                 std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::itemCancelled(itemID, reasonCode, at);
    std::unique_lock lock(m_mutex);
    if (!m_cancellationRequested) throw OperationJournalError(Case::cancellationNotRequested);
    // An executing item's side effect may be under way or done: only the holder of its
    // authorization knows, so only it may end the item.
    const auto& states = m_projection.state().itemStates;
    // An item without an entry passes this test and is left to the replay rules in
    // appendAndPersist.
    if (const auto it = states.find(itemID); it != states.end() && it->second == JournalItemStateV1::executing)
        throw OperationJournalError::invalidTransition(itemID, JournalItemStateV1::executing,
                                                       JournalItemStateV1::cancelled);
    appendAndPersist(lock, event);
}

void OperationJournalSession::requestCancellation(std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::cancellationRequested(at);
    std::unique_lock lock(m_mutex);
    // While the first request is still being stored the flag is false, so a second one fails with
    // journalMutationInProgress instead. If the store refuses the first, cancellation can be
    // requested again.
    if (m_cancellationRequested) throw OperationJournalError(Case::cancellationAlreadyRequested);
    appendAndPersist(lock, event);
}

void OperationJournalSession::finish(JournalTerminalStateV1 terminalState, std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::journalFinished(terminalState, at);
    std::unique_lock lock(m_mutex);
    // No check of its own: whether the journal may end now is decided by the append and the replay
    // rules, and their errors reach the caller.
    appendAndPersist(lock, event);
}

void OperationJournalSession::registerOwnedArtifact(const JournalOwnedArtifactV1& artifact, std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::artifactRegistered(artifact, at);
    std::unique_lock lock(m_mutex);
    // Ownership is settled before the append, so a foreign artifact leaves no trace in the journal
    // or the maps.
    if (artifact.ownerJournalID != m_journal.journalID)
        throw OperationJournalError::withIdentifier(Case::artifactOwnerMismatch, artifact.artifactID);
    appendAndPersist(lock, event);
}

// Compares what the caller saw on disk with what was registered and stops at the first difference,
// so the error names the earliest failed test. Nothing is recorded.
JournalCleanupAuthorizationV1 OperationJournalSession::authorizeCleanup(const std::string& artifactID,
                                                                        const JournalArtifactEvidenceV1& evidence) const {
    const auto refuse = [&](Case kind) { return OperationJournalError::withIdentifier(kind, artifactID); };
    std::scoped_lock lock(m_mutex);
    const auto& active = m_projection.state().activeArtifacts;
    const auto found = active.find(artifactID);
    if (found == active.end()) throw refuse(Case::artifactNotJournalOwned);
    const JournalOwnedArtifactV1& artifact = found->second;
    const auto registration = m_registrationRecords.find(artifactID);
    if (registration == m_registrationRecords.end()) throw refuse(Case::artifactNotJournalOwned);
    if (artifact.ownerJournalID != m_journal.journalID) throw refuse(Case::artifactOwnerMismatch);
    // An identity that could not be observed counts as changed.
    if (!evidence.currentIdentity || *evidence.currentIdentity != artifact.capturedIdentity)
        throw refuse(Case::artifactIdentityChanged);
    // Both sides are optional and are compared as such: two absent digests match, but a digest on
    // one side only is refused. An artifact registered without a digest therefore needs evidence
    // without one.
    if (evidence.currentContentDigest != artifact.expectedContentDigest) throw refuse(Case::artifactContentChanged);
    // An empty optional is unequal to true, so a directory whose contents were not looked at is
    // refused like one that is not empty.
    if (artifact.kind == JournalArtifactKindV1::outputDirectory && evidence.isDirectoryEmpty != true)
        throw refuse(Case::directoryNotEmpty);
    // Filled from the registered artifact and not from the evidence; the record hash ties the
    // permission to this one registration.
    return {artifact.ownerJournalID,   artifact.artifactID,           artifact.relativePath,
            artifact.kind,             artifact.capturedIdentity,     artifact.expectedContentDigest,
            registration->second.recordHash};
}

// Checks the permission again, because the session was unlocked since authorizeCleanup and the
// artifact may have been reclaimed meanwhile. Every mismatch gives the same
// artifactNotJournalOwned error.
void OperationJournalSession::recordArtifactReclaimed(const JournalCleanupAuthorizationV1& authorization,
                                                      std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::artifactReclaimed(authorization.artifactID, at);
    const auto notOwned = [&] {
        return OperationJournalError::withIdentifier(Case::artifactNotJournalOwned, authorization.artifactID);
    };
    std::unique_lock lock(m_mutex);
    if (authorization.journalID != m_journal.journalID) throw notOwned();
    const auto& active = m_projection.state().activeArtifacts;
    const auto found = active.find(authorization.artifactID);
    if (found == active.end()) throw notOwned();
    // The hash must be that of the registration the session knows, so a permission with the right
    // artifact name but another record behind it is refused.
    const auto registration = m_registrationRecords.find(authorization.artifactID);
    if (registration == m_registrationRecords.end() ||
        registration->second.recordHash != authorization.registrationRecordHash)
        throw notOwned();
    const JournalOwnedArtifactV1& artifact = found->second;
    if (artifact.relativePath != authorization.relativePath ||
        artifact.capturedIdentity != authorization.capturedIdentity ||
        artifact.expectedContentDigest != authorization.expectedContentDigest)
        throw notOwned();
    appendAndPersist(lock, event);
}

} // namespace BatchRenameCore
