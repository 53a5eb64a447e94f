/*
 * Creates, encodes, checks, extends and queries a journal whose records form a hash chain tied to
 * its header. Each record hash takes in the header digest, the record's sequence, the previous
 * hash and the event, so a header member covered by that digest cannot change once records exist.
 * create() seeds the chain, appendInPlace() extends it from the last held record, and verify()
 * runs the records through JournalChainCheck before replaying them with projectState(). Decoding
 * with fromJSON() and joining persisted records both end in verify(), while appending in place and
 * finishedEndsFromJSON() do without the replay.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <cassert>
#include <new>
#include <utility>

namespace BatchRenameCore {

using Case = OperationJournalError::Case;

namespace {
// The members of a schema version 1 document, read without verify().
OperationJournalV1 journalFromJSONUnverified(const JSONValue& json);
} // namespace

OperationJournalV1::OperationJournalV1(UUID journalID, UUID requestID, DigestV1 planDigest,
                                       OperationEntrypointV1 entrypoint, std::int64_t createdAtMilliseconds,
                                       JournalRetentionPolicyV1 retentionPolicy)
    : journalID(journalID), requestID(requestID), planDigest(std::move(planDigest)), entrypoint(entrypoint),
      createdAtMilliseconds(createdAtMilliseconds), retentionPolicy(retentionPolicy) {}

OperationJournalV1 OperationJournalV1::create(UUID journalID, UUID requestID, DigestV1 planDigest,
                                              OperationEntrypointV1 entrypoint, std::int64_t createdAtMilliseconds,
                                              JournalRetentionPolicyV1 retentionPolicy) {
    if (!retentionPolicy.hasValidTimes()) throw OperationJournalError(Case::invalidRetentionPolicy);
    if (createdAtMilliseconds < 0) throw OperationJournalError::invalidEvent("negative creation timestamp");

    OperationJournalV1 journal(journalID, requestID, std::move(planDigest), entrypoint, createdAtMilliseconds,
                               retentionPolicy);
    JournalRecordV1 first;
    first.sequence = 0;
    first.event = JournalEventV1::journalCreated(createdAtMilliseconds);
    // These are the inputs JournalChainCheck::accept() expects at position 0: sequence 0 and no
    // previous hash. The event time equals the creation time, which is the lowest time that check
    // allows.
    first.recordHash = JournalHashChain::recordHash(JournalHashChain::headerDigest(journal), 0, std::nullopt, first.event);
    journal.records.push_back(std::move(first));
    journal.recordCount = 1;
    journal.verify();
    return journal;
}

// MARK: JSON

JSONValue OperationJournalV1::toJSON() const {
    JSONArray recordValues;
    recordValues.reserve(records.size());
    for (const JournalRecordV1& record : records) recordValues.push_back(record.toJSON());
    // A journal holding only its last record of five is written with record_count 5 beside a
    // single entry in "records", the form finishedEndsFromJSON() reads.
    JSONObject o{
        {"schema_version", JSONValue(schemaVersion)},
        {"journal_id", JSONValue(journalID.uuidString())},
        {"request_id", JSONValue(requestID.uuidString())},
        {"plan_digest", planDigest.toJSON()},
        {"entrypoint", JSONValue(std::string(rawValue(entrypoint)))},
        {"created_at_milliseconds", JSONValue(createdAtMilliseconds)},
        {"retention_policy", retentionPolicy.toJSON()},
        {"record_count", JSONValue(recordCount)}, // as stored, not recounted
    };
    // Moved in: an initializer list would copy every record.
    o.emplace("records", JSONValue(std::move(recordValues)));
    return JSONValue(std::move(o));
}

OperationJournalV1 OperationJournalV1::fromJSON(const JSONValue& json) {
    OperationJournalV1 journal = journalFromJSONUnverified(json);
    journal.verify();
    return journal;
}

namespace {
OperationJournalV1 journalFromJSONUnverified(const JSONValue& json) {
    const JSONObjectReader r(json);
    r.rejectUnknownKeys({"schema_version", "journal_id", "request_id", "plan_digest", "entrypoint",
                         "created_at_milliseconds", "retention_policy", "record_count", "records"});
    // Members are read in declaration order; the version is judged by verify(), like every other
    // header rule.
    const std::int64_t version = r.requiredInt64("schema_version");
    const UUID journalID = r.requiredUUID("journal_id");
    const UUID requestID = r.requiredUUID("request_id");
    DigestV1 planDigest = r.requiredDigest("plan_digest");
    const auto entrypoint = r.requiredEnum<OperationEntrypointV1>("entrypoint");
    const std::int64_t createdAt = r.requiredInt64("created_at_milliseconds");
    const auto policy = JournalRetentionPolicyV1::fromJSON(r.required("retention_policy"), r.memberPath("retention_policy"));
    const std::int64_t count = r.requiredInt64("record_count");
    const JSONArray& recordValues = r.requiredArray("records");

    OperationJournalV1 journal(journalID, requestID, std::move(planDigest), entrypoint, createdAt, policy);
    // The constructor leaves the version at the supported one and the count at 0. Both are
    // overwritten with the document's values, since verify() could not otherwise notice an
    // unsupported version or a wrong count.
    journal.schemaVersion = version;
    journal.recordCount = count;
    journal.records.reserve(recordValues.size());
    const std::string recordsPath = r.memberPath("records");
    for (std::size_t i = 0; i < recordValues.size(); ++i)
        journal.records.push_back(JournalRecordV1::fromJSON(recordValues[i], elementPath(recordsPath, i)));
    return journal;
}
} // namespace

std::optional<OperationJournalV1> OperationJournalV1::finishedEndsFromJSON(const JSONValue& json) {
    try {
        std::optional<OperationJournalV1> journal;
        journal.emplace(journalFromJSONUnverified(json));
        // A finished journal has at least a creating and a finishing record, so a count below 2 is
        // turned down even when the one record given is a finishing one.
        if (journal->schemaVersion != supportedSchemaVersion || !journal->retentionPolicy.hasValidTimes() ||
            journal->records.size() != 1 || journal->recordCount < 2)
            return std::nullopt;
        const JournalRecordV1& last = journal->records.front();
        // With a record_count of 5 the lone record must have sequence 4. The count is at least 2
        // here, so the sequence is at least 1 and a previous hash is required.
        if (last.sequence != journal->recordCount - 1 || !last.previousHash ||
            last.event.kind != JournalEventKindV1::journalFinished || !last.event.terminalState)
            return std::nullopt;
        // The predecessor is not held, so the record's own previousHash goes into the
        // recomputation. A match ties the event and that link to this header, but tells nothing
        // about the earlier records.
        if (!(JournalHashChain::recordHash(JournalHashChain::headerDigest(*journal), last.sequence, last.previousHash,
                                           last.event) == last.recordHash))
            return std::nullopt;
        return journal;
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the document, so it must not be reported as
        // "not a finished journal". This handler has to stay ahead of the std::exception one,
        // which would also catch bad_alloc.
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// MARK: verification

void OperationJournalV1::verify() const {
    if (schemaVersion != supportedSchemaVersion) throw OperationJournalError::unsupportedSchemaVersion(schemaVersion);
    if (!retentionPolicy.hasValidTimes()) throw OperationJournalError(Case::invalidRetentionPolicy);
    // The sign is tested before the cast because -1 would turn into a huge unsigned number. A
    // header without records fails here, as does a journal holding only the tail of its chain.
    if (records.empty() || recordCount < 0 || static_cast<std::uint64_t>(recordCount) != records.size())
        throw OperationJournalError(Case::corruptJournal);

    // The header digest is a function of the six header members alone: computed once per call.
    JournalChainCheck chain(*this);
    // The whole chain is checked before the replay starts, so the projection sees only events
    // whose shape, order and hash have passed.
    for (const JournalRecordV1& record : records) chain.accept(record);
    (void)projectState();
}

// Only the digest and the creation time are taken from the header, so it need not outlive the
// check.
JournalChainCheck::JournalChainCheck(const OperationJournalV1& header)
    : m_headerDigest(JournalHashChain::headerDigest(header)), m_lowerTimeBound(header.createdAtMilliseconds) {}

void JournalChainCheck::accept(const JournalRecordV1& record) {
    const std::int64_t i = m_count;
    if (record.sequence != i) throw OperationJournalError::hashChainCorrupted(i);
    if (record.previousHash != m_previous) throw OperationJournalError::hashChainCorrupted(i);
    // Equal times are allowed: after a record at 100, the next may be at 100 but not at 99.
    if (record.event.timestampMilliseconds < m_lowerTimeBound) throw OperationJournalError::hashChainCorrupted(i);
    record.event.validateShape();
    if (JournalHashChain::recordHash(m_headerDigest, i, m_previous, record.event) != record.recordHash)
        throw OperationJournalError::hashChainCorrupted(i);
    // The state moves on only after the last check has passed, which is what leaves it unchanged
    // for a rejected record.
    m_previous = record.recordHash;
    m_lowerTimeBound = record.event.timestampMilliseconds;
    ++m_count;
}

// MARK: appending

const JournalRecordV1& OperationJournalV1::appendInPlace(const JournalEventV1& event) {
    return appendInPlace(event, JournalHashChain::headerDigest(*this));
}

const JournalRecordV1& OperationJournalV1::appendInPlace(const JournalEventV1& event, const DigestV1& headerDigest,
                                                         std::string* canonicalRecord) {
    // With assertions on, the digest is recomputed for each append, so the saving appears only
    // with NDEBUG. There a digest of another header goes unnoticed here and gives a record hash
    // that verify() rejects.
    assert(headerDigest == JournalHashChain::headerDigest(*this));
    // Looking at the last record is enough, because this test keeps anything from being appended
    // after a finishing one.
    if (!records.empty() && records.back().event.kind == JournalEventKindV1::journalFinished)
        throw OperationJournalError(Case::journalAlreadyTerminal);
    event.validateShape();
    // A journal without records is refused here too: the calls to back() below need a head to link
    // to, and the first record comes from create() or from decoding.
    if (records.empty() || event.timestampMilliseconds < records.back().event.timestampMilliseconds)
        throw OperationJournalError::invalidEvent("timestamps must be monotonic");

    // Everything that can throw happens before the journal changes.
    JournalRecordV1 record;
    // After the chain's head, not after the records held: a journal session may hold only the
    // chain's latest records.
    record.sequence = records.back().sequence + 1;
    record.previousHash = records.back().recordHash;
    record.event = event;
    const std::string encodedEvent = JournalHashChain::canonicalEvent(event);
    record.recordHash = JournalHashChain::recordHash(headerDigest, record.sequence, record.previousHash, encodedEvent);
    // The text is made before the record is moved into the vector, because the move may empty it.
    // If push_back() then throws, the string already describes a record that was not added, so the
    // caller must discard it.
    if (canonicalRecord) {
        canonicalRecord->clear();
        JournalHashChain::appendCanonicalRecord(*canonicalRecord, record, encodedEvent);
    }
    records.push_back(std::move(record)); // strong guarantee: unchanged if it throws
    // The count follows the chain and not the vector. Holding only record 7 and appending gives
    // sequence 8 and a count of 9, with two records held.
    recordCount = records.back().sequence + 1;
    // The reference points into the vector, so a later append may invalidate it.
    return records.back();
}

OperationJournalV1 OperationJournalV1::appending(const JournalEventV1& event) const {
    OperationJournalV1 copy = *this;
    copy.appendInPlace(event);
    // appendInPlace() does not replay, so an event that is well formed but breaks a projection
    // rule is caught only here. The price is rehashing and replaying the whole journal for each
    // event.
    copy.verify();
    return copy;
}

void OperationJournalV1::rollbackLastAppend(const JournalRecordV1& record) noexcept {
    // The first record is never removed.
    if (records.size() < 2 || !(records.back() == record)) return;
    // The argument may be the reference appendInPlace() returned, as it is not read after this
    // point. At least one record remains, so back() below is valid.
    records.pop_back();
    recordCount = records.back().sequence + 1;
}

OperationJournalV1 OperationJournalV1::appendingPersistedRecords(const std::vector<JournalRecordV1>& persisted) const {
    // Even with nothing to join, the caller is promised a verified result, so the snapshot itself
    // is still checked.
    if (persisted.empty()) {
        verify();
        return *this;
    }
    std::optional<DigestV1> expectedPrevious;
    std::int64_t lowerTimeBound = createdAtMilliseconds;
    // For a header without records the defaults stand: the first persisted record must then have
    // no previous hash and a time not before the creation.
    if (!records.empty()) {
        expectedPrevious = records.back().recordHash;
        lowerTimeBound = records.back().event.timestampMilliseconds;
    }
    OperationJournalV1 joined = *this;
    joined.records.reserve(records.size() + persisted.size());
    for (const JournalRecordV1& record : persisted) {
        // The expected sequence is the number of records joined so far, so this journal must hold
        // its chain from record 0. With three held, the first persisted record must have sequence
        // 3; a repeated record 2 is refused, and so is a gap.
        if (record.sequence != static_cast<std::int64_t>(joined.records.size()))
            throw OperationJournalError(Case::corruptJournal);
        if (record.previousHash != expectedPrevious) throw OperationJournalError(Case::corruptJournal);
        if (record.event.timestampMilliseconds < lowerTimeBound) throw OperationJournalError(Case::corruptJournal);
        // The stored hash is taken over; verify() below recomputes every one of them.
        joined.records.push_back(record);
        expectedPrevious = record.recordHash;
        lowerTimeBound = record.event.timestampMilliseconds;
    }
    joined.recordCount = static_cast<std::int64_t>(joined.records.size());
    joined.verify();
    return joined;
}

// MARK: replay and queries

ProjectedJournalState OperationJournalV1::projectState() const {
    JournalProjection projection(journalID, createdAtMilliseconds);
    // The position in the vector is passed, not the stored sequence. The two are equal in a
    // journal that passes verify().
    for (std::size_t i = 0; i < records.size(); ++i) projection.apply(records[i].event, static_cast<std::int64_t>(i));
    return projection.state();
}

// An absent result means either an unknown item or a journal that fails its replay. Each call
// replays the whole journal, so a caller with many items does better to call projectState() once.
std::optional<JournalItemStateV1> OperationJournalV1::itemState(std::string_view itemID) const {
    try {
        const ProjectedJournalState state = projectState();
        const auto it = state.itemStates.find(itemID);
        if (it == state.itemStates.end()) return std::nullopt;
        return it->second;
    } catch (const OperationJournalError&) {
        return std::nullopt;
    }
}

std::vector<JournalOwnedArtifactV1> OperationJournalV1::activeOwnedArtifacts() const {
    try {
        ProjectedJournalState state = projectState();
        // The map is keyed by identifier, so its order is already the ascending string order.
        std::vector<JournalOwnedArtifactV1> artifacts;
        artifacts.reserve(state.activeArtifacts.size());
        // The state is a local result of the replay, so its artifacts can be moved out instead of
        // copied.
        for (auto& [id, artifact] : state.activeArtifacts) artifacts.push_back(std::move(artifact));
        return artifacts;
    } catch (const OperationJournalError&) {
        return {};
    }
}

// Reads only the finishing record and the policy, without verifying, which is why a journal from
// finishedEndsFromJSON() is enough. A journal that is unfinished or lacks a terminal state is
// retained.
JournalRetentionDispositionV1 OperationJournalV1::retentionDisposition(std::int64_t nowMilliseconds) const {
    const JournalEventV1* finished = nullptr;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->event.kind == JournalEventKindV1::journalFinished) {
            finished = &it->event;
            break;
        }
    }
    if (finished == nullptr || !finished->terminalState) return JournalRetentionDispositionV1::retain;
    const std::int64_t finishedAt = finished->timestampMilliseconds;
    // A clock behind the finishing time keeps the journal, and the early return also stops the
    // subtraction below from wrapping around.
    if (nowMilliseconds < finishedAt) return JournalRetentionDispositionV1::retain;

    std::int64_t retention = 0;
    // A terminal state added later needs a case here: without one the retention stays 0 and the
    // journal is eligible at once.
    switch (*finished->terminalState) {
    case JournalTerminalStateV1::succeeded:
    case JournalTerminalStateV1::cancelled: retention = retentionPolicy.terminalRetentionMilliseconds; break;
    case JournalTerminalStateV1::partial:
    case JournalTerminalStateV1::failed:
    case JournalTerminalStateV1::recoveryRequired: retention = retentionPolicy.recoveryRetentionMilliseconds; break;
    }
    // now >= finishedAt, so the difference is exact in unsigned arithmetic even for an unverified
    // journal whose times are out of range.
    const std::uint64_t elapsed = static_cast<std::uint64_t>(nowMilliseconds) - static_cast<std::uint64_t>(finishedAt);
    // With a finish at 1000 and a retention of 500, time 1499 retains and 1500 is eligible. The
    // sign is tested first because a negative retention cast to unsigned would be huge and keep
    // the journal.
    const bool eligible = retention <= 0 || elapsed >= static_cast<std::uint64_t>(retention);
    return eligible ? JournalRetentionDispositionV1::eligibleForRemoval : JournalRetentionDispositionV1::retain;
}

// Searches from the newest record, so the latest registration wins if an identifier was registered
// more than once. The record is returned as a copy, independent of later appends.
std::optional<JournalRecordV1> OperationJournalV1::artifactRegistrationRecord(std::string_view artifactID) const {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->event.kind == JournalEventKindV1::artifactRegistered && it->event.artifact &&
            it->event.artifact->artifactID == artifactID)
            return *it;
    }
    return std::nullopt;
}

// Tells that a request was recorded at some point, not that the operation ended as cancelled;
// terminalState() gives the outcome.
bool OperationJournalV1::cancellationWasRequested() const {
    for (const JournalRecordV1& record : records)
        if (record.event.kind == JournalEventKindV1::cancellationRequested) return true;
    return false;
}

std::optional<JournalTerminalStateV1> OperationJournalV1::terminalState() const {
    // An absent result can mean that there is no finishing record or that the finishing record
    // carries no state.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->event.kind == JournalEventKindV1::journalFinished) return it->event.terminalState;
    return std::nullopt;
}

} // namespace BatchRenameCore
