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
    assert(store);
    OperationJournalV1 journal = OperationJournalV1::create(journalID, requestID, std::move(planDigest), entrypoint,
                                                            createdAtMilliseconds, std::move(retentionPolicy));
    // Always the whole journal first, also for an incremental store: it has nothing to append to yet.
    store->flush(journal);
    return std::shared_ptr<OperationJournalSession>(new OperationJournalSession(std::move(journal), std::move(store)));
}

OperationJournalSession::OperationJournalSession(OperationJournalV1 journal,
                                                 std::shared_ptr<OperationJournalDurableStore> store)
    : m_journal(std::move(journal)), m_headerDigest(JournalHashChain::headerDigest(m_journal)), m_store(std::move(store)),
      m_incrementalStore(dynamic_cast<OperationJournalIncrementalDurableStore*>(m_store.get())),
      m_projection(m_journal.journalID, m_journal.createdAtMilliseconds) {
    // A verified journal replays, so these cannot throw.
    for (const JournalRecordV1& record : m_journal.records) {
        m_projection.apply(record.event, record.sequence);
        if (record.event.kind == JournalEventKindV1::artifactRegistered)
            m_registrationSequence[record.event.artifact->artifactID] = record.sequence;
    }
    m_cancellationRequested = m_projection.state().cancellationRequested;
}

OperationJournalV1 OperationJournalSession::snapshot() const {
    std::scoped_lock lock(m_mutex);
    return m_journal;
}

void OperationJournalSession::reserveRecords(std::size_t count) {
    std::scoped_lock lock(m_mutex);
    // The journal is not touched while a store call holds it.
    if (!m_isFlushing) m_journal.records.reserve(m_journal.records.size() + count);
}

bool OperationJournalSession::cancellationWasRequested() const {
    std::scoped_lock lock(m_mutex);
    return m_projection.state().cancellationRequested;
}

std::optional<JournalTerminalStateV1> OperationJournalSession::terminalState() const {
    std::scoped_lock lock(m_mutex);
    return m_projection.state().terminalState;
}

std::optional<JournalItemStateV1> OperationJournalSession::itemState(std::string_view itemID) const {
    std::scoped_lock lock(m_mutex);
    const auto& states = m_projection.state().itemStates;
    const auto it = states.find(itemID);
    if (it == states.end()) return std::nullopt;
    return it->second;
}

ProjectedJournalState OperationJournalSession::projectedState() const {
    std::scoped_lock lock(m_mutex);
    return m_projection.state();
}

// The one path by which the journal changes. The in-memory journal and replay state take the
// record first (so that concurrent readers see the record being stored, as the store does); the
// store is called without the lock; a refusal takes the record back out of both.
OperationJournalSession::DurableRecord OperationJournalSession::appendAndPersist(std::unique_lock<std::mutex>& lock,
                                                                                  const JournalEventV1& event) {
    if (m_isFlushing) throw OperationJournalError(Case::journalMutationInProgress);

    // Terminal, shape and time order; changes nothing when it throws.
    const JournalRecordV1& record = m_journal.appendInPlace(event, m_headerDigest, &m_canonicalRecord);
    // The replay rules, before anything is made durable: a journal the store accepts must replay.
    try {
        m_projection.apply(record.event, record.sequence);
    } catch (...) {
        const JournalRecordV1 appended = m_journal.records.back();
        m_journal.rollbackLastAppend(appended);
        throw;
    }
    if (event.kind == JournalEventKindV1::artifactRegistered)
        m_registrationSequence[event.artifact->artifactID] = record.sequence;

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
        lock.lock();
        rollBackLastRecord(event);
        m_isFlushing = false;
        throw;
    }
    lock.lock();
    if (event.kind == JournalEventKindV1::cancellationRequested) m_cancellationRequested = true;
    m_isFlushing = false;
    return {record.sequence, record.recordHash};
}

void OperationJournalSession::rollBackLastRecord(const JournalEventV1& event) {
    if (event.kind == JournalEventKindV1::artifactRegistered) m_registrationSequence.erase(event.artifact->artifactID);
    m_projection.undoLast();
    const JournalRecordV1 appended = m_journal.records.back();
    m_journal.rollbackLastAppend(appended);
}

void OperationJournalSession::prepare(const JournalItemDescriptorV1& item, std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::itemPrepared(item, at);
    std::unique_lock lock(m_mutex);
    if (m_cancellationRequested) throw OperationJournalError(Case::cancellationAlreadyRequested);
    appendAndPersist(lock, event);
}

JournalSideEffectAuthorizationV1 OperationJournalSession::authorizeSideEffect(const std::string& itemID,
                                                                              std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::itemExecuting(itemID, at);
    std::unique_lock lock(m_mutex);
    if (m_cancellationRequested) throw OperationJournalError(Case::cancellationAlreadyRequested);
    DurableRecord durable = appendAndPersist(lock, event);
    return {m_journal.journalID, itemID, durable.sequence, std::move(durable.recordHash)};
}

// Valid when it names this journal's durable "item-executing" record of an item that is still
// executing. An item reaches "executing" only once, so that record is the only one that can match.
void OperationJournalSession::requireValidAuthorization(const JournalSideEffectAuthorizationV1& authorization) const {
    const auto invalid = [] { return OperationJournalError(Case::invalidSideEffectAuthorization); };
    if (authorization.journalID != m_journal.journalID) throw invalid();
    if (authorization.sequence < 0 || authorization.sequence >= static_cast<std::int64_t>(m_journal.records.size()))
        throw invalid();
    const JournalRecordV1& record = m_journal.records[static_cast<std::size_t>(authorization.sequence)];
    if (record.recordHash != authorization.durableRecordHash || record.event.kind != JournalEventKindV1::itemExecuting ||
        record.event.itemID != authorization.itemID)
        throw invalid();
    const auto& states = m_projection.state().itemStates;
    const auto state = states.find(authorization.itemID);
    if (state == states.end() || state->second != JournalItemStateV1::executing) throw invalid();
}

void OperationJournalSession::markEnded(const JournalSideEffectAuthorizationV1& authorization,
                                        const JournalEventV1& event) {
    std::unique_lock lock(m_mutex);
    requireValidAuthorization(authorization);
    appendAndPersist(lock, event);
}

void OperationJournalSession::markCommitted(const JournalSideEffectAuthorizationV1& authorization,
                                            const std::string& finalIdentity, std::int64_t at) {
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
    if (const auto it = states.find(itemID); it != states.end() && it->second == JournalItemStateV1::executing)
        throw OperationJournalError::invalidTransition(itemID, JournalItemStateV1::executing,
                                                       JournalItemStateV1::cancelled);
    appendAndPersist(lock, event);
}

void OperationJournalSession::requestCancellation(std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::cancellationRequested(at);
    std::unique_lock lock(m_mutex);
    if (m_cancellationRequested) throw OperationJournalError(Case::cancellationAlreadyRequested);
    appendAndPersist(lock, event);
}

void OperationJournalSession::finish(JournalTerminalStateV1 terminalState, std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::journalFinished(terminalState, at);
    std::unique_lock lock(m_mutex);
    appendAndPersist(lock, event);
}

void OperationJournalSession::registerOwnedArtifact(const JournalOwnedArtifactV1& artifact, std::int64_t at) {
    const JournalEventV1 event = JournalEventV1::artifactRegistered(artifact, at);
    std::unique_lock lock(m_mutex);
    if (artifact.ownerJournalID != m_journal.journalID)
        throw OperationJournalError::withIdentifier(Case::artifactOwnerMismatch, artifact.artifactID);
    appendAndPersist(lock, event);
}

const JournalRecordV1* OperationJournalSession::registrationRecord(std::string_view artifactID) const {
    const auto it = m_registrationSequence.find(artifactID);
    if (it == m_registrationSequence.end()) return nullptr;
    return &m_journal.records[static_cast<std::size_t>(it->second)];
}

JournalCleanupAuthorizationV1 OperationJournalSession::authorizeCleanup(const std::string& artifactID,
                                                                        const JournalArtifactEvidenceV1& evidence) const {
    const auto refuse = [&](Case kind) { return OperationJournalError::withIdentifier(kind, artifactID); };
    std::scoped_lock lock(m_mutex);
    const auto& active = m_projection.state().activeArtifacts;
    const auto found = active.find(artifactID);
    if (found == active.end()) throw refuse(Case::artifactNotJournalOwned);
    const JournalOwnedArtifactV1& artifact = found->second;
    const JournalRecordV1* registration = registrationRecord(artifactID);
    if (!registration) throw refuse(Case::artifactNotJournalOwned);
    if (artifact.ownerJournalID != m_journal.journalID) throw refuse(Case::artifactOwnerMismatch);
    if (!evidence.currentIdentity || *evidence.currentIdentity != artifact.capturedIdentity)
        throw refuse(Case::artifactIdentityChanged);
    if (evidence.currentContentDigest != artifact.expectedContentDigest) throw refuse(Case::artifactContentChanged);
    if (artifact.kind == JournalArtifactKindV1::outputDirectory && evidence.isDirectoryEmpty != true)
        throw refuse(Case::directoryNotEmpty);
    return {artifact.ownerJournalID,   artifact.artifactID,           artifact.relativePath,
            artifact.kind,             artifact.capturedIdentity,     artifact.expectedContentDigest,
            registration->recordHash};
}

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
    const JournalRecordV1* registration = registrationRecord(authorization.artifactID);
    if (!registration || registration->recordHash != authorization.registrationRecordHash) throw notOwned();
    const JournalOwnedArtifactV1& artifact = found->second;
    if (artifact.relativePath != authorization.relativePath ||
        artifact.capturedIdentity != authorization.capturedIdentity ||
        artifact.expectedContentDigest != authorization.expectedContentDigest)
        throw notOwned();
    appendAndPersist(lock, event);
}

} // namespace BatchRenameCore
