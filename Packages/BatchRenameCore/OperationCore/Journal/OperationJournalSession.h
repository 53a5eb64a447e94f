#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalProjection.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// Makes a whole journal durable. Returns only once the given journal is durable; throws
// otherwise, and a throw means the caller must assume nothing new was stored. A store may verify
// what it is given and refuse it by throwing. The journal is lent for the duration of the call:
// keep no reference to it afterwards.
class OperationJournalDurableStore {
public:
    virtual ~OperationJournalDurableStore() = default;
    virtual void flush(const OperationJournalV1& journal) = 0;
};

// A store that can also make one new record durable after the records stored before it.
// `journal` already ends with `record`.
class OperationJournalIncrementalDurableStore : public OperationJournalDurableStore {
public:
    // Whether the store keeps every record it made durable where it reads them back itself: it
    // finishes a journal ("journal-finished") from the records it holds and gives the whole
    // journal back (storedJournal). A session then keeps only the chain's head in memory, and
    // hands append() a journal whose records are the latest ones only (the record count is still
    // the whole journal's).
    virtual bool holdsEveryRecord() const { return false; }
    // The whole journal as stored, for a store that holdsEveryRecord(); absent when it is not
    // stored.
    virtual std::optional<OperationJournalV1> storedJournal(const UUID& journalID) {
        (void)journalID;
        return std::nullopt;
    }

    // The largest encoded journal the store writes, when it bounds it: a journal that would grow
    // past it is refused record by record, so a batch must fit in it before it starts.
    virtual std::optional<std::size_t> journalByteLimit() const { return std::nullopt; }

    virtual void append(const JournalRecordV1& record, const OperationJournalV1& journal) = 0;
    // append, given the record's canonical bytes (those of record.toJSON()) as the session made
    // them while hashing it, so that a store that writes them need not encode the record again.
    virtual void appendEncoded(const JournalRecordV1& record, const OperationJournalV1& journal,
                               std::string_view canonicalRecord) {
        (void)canonicalRecord;
        append(record, journal);
    }
};

// Proof that an item's "item-executing" record is durable; an item adapter may start the item's
// side effect only with it. Made only by the session.
struct JournalSideEffectAuthorizationV1 {
    UUID journalID;
    std::string itemID;
    std::int64_t sequence;
    DigestV1 durableRecordHash;

    friend bool operator==(const JournalSideEffectAuthorizationV1&, const JournalSideEffectAuthorizationV1&) = default;
};

// What the caller observed on disk about an artifact just before reclaiming it.
struct JournalArtifactEvidenceV1 {
    std::optional<std::string> currentIdentity;
    std::optional<DigestV1> currentContentDigest;
    std::optional<bool> isDirectoryEmpty;

    friend bool operator==(const JournalArtifactEvidenceV1&, const JournalArtifactEvidenceV1&) = default;
};

// Permission to reclaim one journal-owned artifact. Made only by the session.
struct JournalCleanupAuthorizationV1 {
    UUID journalID;
    std::string artifactID;
    std::string relativePath;
    JournalArtifactKindV1 kind;
    std::string capturedIdentity;
    std::optional<DigestV1> expectedContentDigest;
    DigestV1 registrationRecordHash;

    friend bool operator==(const JournalCleanupAuthorizationV1&, const JournalCleanupAuthorizationV1&) = default;
};

// Owns the journal of one executing request. Every step is made durable before the caller acts on
// it: each mutation appends one record, checks it against the replay rules, hands it to the store
// and takes it back if the store refuses it, so the session's journal always replays and holds
// exactly the records the store accepted (plus, while a store call is in flight, the one being
// stored).
//
// Thread-safe. Mutations run one at a time: one that arrives while a store call is in flight fails
// at once with journalMutationInProgress (after its own checks) instead of waiting. The lock is
// never held across a store call. Read-only queries answer from an incrementally kept replay state,
// so no per-item operation replays, copies or re-verifies the journal.
//
// Errors are OperationJournalError unless they come from the store, whose errors pass unchanged.
class OperationJournalSession {
public:
    // Creates the journal (retention, then creation time, then a full check), makes it durable with
    // a full flush (also for an incremental store) and returns the session. Nothing is returned when
    // the store refuses. `store` must not be null.
    static std::shared_ptr<OperationJournalSession> begin(UUID journalID, UUID requestID, DigestV1 planDigest,
                                                          OperationEntrypointV1 entrypoint,
                                                          std::int64_t createdAtMilliseconds,
                                                          JournalRetentionPolicyV1 retentionPolicy,
                                                          std::shared_ptr<OperationJournalDurableStore> store);

    OperationJournalSession(const OperationJournalSession&) = delete;
    OperationJournalSession& operator=(const OperationJournalSession&) = delete;

    // A copy of the journal. Costs O(n): for reports and read-back, not for the per-item path. With
    // a store that holds every record, it is read back from the store (a record whose store call
    // is in flight shows only once the store has it).
    OperationJournalV1 snapshot() const;

    // Makes room for `count` more records, so that a batch that knows its size appends them without
    // moving the records already there. Changes nothing else; nothing with a store that holds
    // every record, where the session keeps only the chain's head.
    void reserveRecords(std::size_t count);

    // "item-prepared". Refused after cancellation.
    void prepare(const JournalItemDescriptorV1& item, std::int64_t at);
    // "item-executing", made durable before it returns; the result names that record. Refused after
    // cancellation.
    JournalSideEffectAuthorizationV1 authorizeSideEffect(const std::string& itemID, std::int64_t at);
    // End the executing item the authorization names: "item-committed", "item-failed" or
    // "item-cancelled". An authorization ends its item only once.
    void markCommitted(const JournalSideEffectAuthorizationV1& authorization, const std::string& finalIdentity,
                       std::int64_t at);
    void markFailed(const JournalSideEffectAuthorizationV1& authorization, const std::string& reasonCode, std::int64_t at);
    void markCancelled(const JournalSideEffectAuthorizationV1& authorization, const std::string& reasonCode,
                       std::int64_t at);
    // "item-cancelled" for an item that was prepared but never authorised, once cancellation is
    // durable. An executing item is ended only by the holder of its authorization.
    void cancelPreparedItem(const std::string& itemID, const std::string& reasonCode, std::int64_t at);
    // "cancellation-requested", at most once.
    void requestCancellation(std::int64_t at);
    // "journal-finished"; nothing may follow it.
    void finish(JournalTerminalStateV1 terminalState, std::int64_t at);
    // "artifact-registered" for an artifact this journal owns.
    void registerOwnedArtifact(const JournalOwnedArtifactV1& artifact, std::int64_t at);
    // Read-only: whether the observed artifact may be reclaimed. A refusal means it must not be
    // touched.
    JournalCleanupAuthorizationV1 authorizeCleanup(const std::string& artifactID,
                                                   const JournalArtifactEvidenceV1& evidence) const;
    // "artifact-reclaimed", when the authorization still describes an active artifact.
    void recordArtifactReclaimed(const JournalCleanupAuthorizationV1& authorization, std::int64_t at);

    // The journal's replay state, including a record whose store call is in flight.
    bool cancellationWasRequested() const;
    std::optional<JournalTerminalStateV1> terminalState() const;
    std::optional<JournalItemStateV1> itemState(std::string_view itemID) const;
    // A copy of the whole replay state; O(n), for checks and reports.
    ProjectedJournalState projectedState() const;

private:
    struct DurableRecord {
        std::int64_t sequence;
        DigestV1 recordHash;
    };
    // A record the session still checks against after it was stored: an executing item's
    // "item-executing" record, an artifact's "artifact-registered" record.
    using RecordsByName = std::map<std::string, DurableRecord, std::less<>>;

    OperationJournalSession(OperationJournalV1 journal, std::shared_ptr<OperationJournalDurableStore> store);

    // Appends, checks against the replay rules, stores outside the lock, rolls back on refusal.
    // Called with `lock` held after the operation's own checks; returns with it held.
    DurableRecord appendAndPersist(std::unique_lock<std::mutex>& lock, const JournalEventV1& event);
    void rollBackLastRecord(const JournalEventV1& event);
    void requireValidAuthorization(const JournalSideEffectAuthorizationV1& authorization) const;
    void markEnded(const JournalSideEffectAuthorizationV1& authorization, const JournalEventV1& event);
    // Keeps only the chain's head, when the store holds every record.
    void dropStoredRecords();

    mutable std::mutex m_mutex;
    OperationJournalV1 m_journal;
    DigestV1 m_headerDigest;       // of m_journal, whose header never changes
    std::string m_canonicalRecord; // of the record being stored; kept, like the journal, by m_isFlushing
    std::shared_ptr<OperationJournalDurableStore> m_store;
    OperationJournalIncrementalDurableStore* m_incrementalStore = nullptr; // m_store, when incremental
    bool m_isFlushing = false;
    bool m_cancellationRequested = false; // a "cancellation-requested" record is durable
    JournalProjection m_projection;
    bool m_keepsHeadOnly = false;        // the store holds every record; m_journal holds the latest
    RecordsByName m_executingRecords;    // executing item -> its "item-executing" record
    RecordsByName m_registrationRecords; // artifact -> its "artifact-registered" record
};

} // namespace BatchRenameCore
