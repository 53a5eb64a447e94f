#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalProjection.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BatchRenameCore {

// The journal of one executed request: a header and a hash chain of records.
struct OperationJournalV1 {
    static constexpr std::int64_t supportedSchemaVersion = 1;

    std::int64_t schemaVersion = supportedSchemaVersion;
    UUID journalID;
    UUID requestID;
    DigestV1 planDigest;
    OperationEntrypointV1 entrypoint = OperationEntrypointV1::gui;
    std::int64_t createdAtMilliseconds = 0;
    JournalRetentionPolicyV1 retentionPolicy;
    std::int64_t recordCount = 0;
    std::vector<JournalRecordV1> records;

    // A header without records (for decoding and migration; it does not verify until it has
    // records).
    OperationJournalV1(UUID journalID, UUID requestID, DigestV1 planDigest, OperationEntrypointV1 entrypoint,
                       std::int64_t createdAtMilliseconds, JournalRetentionPolicyV1 retentionPolicy);

    // A new journal with its "journal-created" record: checks the retention times, then the
    // creation time, then verifies. Throws OperationJournalError.
    static OperationJournalV1 create(UUID journalID, UUID requestID, DigestV1 planDigest, OperationEntrypointV1 entrypoint,
                                     std::int64_t createdAtMilliseconds, JournalRetentionPolicyV1 retentionPolicy);

    JSONValue toJSON() const;
    // Strict (unknown members first), then verify().
    static OperationJournalV1 fromJSON(const JSONValue& json);
    // The header and the last record of a finished journal, from a document whose "records" holds
    // that record alone and whose "record_count" is the whole journal's: a schema version 1
    // header with valid retention times and one "journal-finished" record with a terminal state,
    // whose sequence is record_count - 1 and whose hash matches the header. Absent for anything
    // else (the caller then reads the journal whole). The result keeps record_count and holds that
    // one record: enough for terminalState() and retentionDisposition(), not for verify().
    static std::optional<OperationJournalV1> finishedEndsFromJSON(const JSONValue& json);

    // Full check: schema, retention, counts, every link, every shape, every hash, then a replay.
    void verify() const;

    // Appends one event without replaying (shape, terminal and time order are checked). Returns
    // the new record. Changes nothing when it throws.
    const JournalRecordV1& appendInPlace(const JournalEventV1& event);
    // The same, for a caller that keeps this journal's header digest (JournalHashChain::headerDigest
    // of this journal, whose header it does not change) instead of having it computed per record.
    // `canonicalRecord`, when given, receives the new record's canonical bytes (those of its
    // toJSON()), made from the same encoding of the event as its hash.
    const JournalRecordV1& appendInPlace(const JournalEventV1& event, const DigestV1& headerDigest,
                                         std::string* canonicalRecord = nullptr);
    // A verified copy with the event appended; this journal is unchanged.
    OperationJournalV1 appending(const JournalEventV1& event) const;
    // Removes the last record if it equals `record` and is not the first one; never throws.
    void rollbackLastAppend(const JournalRecordV1& record) noexcept;
    // Joins records read back from storage after a snapshot, then verifies the result.
    OperationJournalV1 appendingPersistedRecords(const std::vector<JournalRecordV1>& persisted) const;

    // Full replay; throws the first broken rule.
    ProjectedJournalState projectState() const;

    // Queries; those that replay hide a failing replay (none / empty).
    std::optional<JournalItemStateV1> itemState(std::string_view itemID) const;
    std::vector<JournalOwnedArtifactV1> activeOwnedArtifacts() const;
    JournalRetentionDispositionV1 retentionDisposition(std::int64_t nowMilliseconds) const;
    std::optional<JournalRecordV1> artifactRegistrationRecord(std::string_view artifactID) const;
    bool cancellationWasRequested() const;
    std::optional<JournalTerminalStateV1> terminalState() const;

    friend bool operator==(const OperationJournalV1&, const OperationJournalV1&) = default;
};

// The link rules of a journal's hash chain, applied one record at a time in order of position:
// the record's sequence is its position; it has no previous hash at position 0 and otherwise the
// hash of the record before; its time is not before that record's (at position 0, not before the
// journal's creation); its event is well formed; its hash is the one recomputed from the header.
// verify() applies it to every record; a reader that streams a stored journal applies it as it
// reads, so that no journal has to be held whole to be checked.
class JournalChainCheck {
public:
    // For records of the journal with `header`'s six header members.
    explicit JournalChainCheck(const OperationJournalV1& header);

    // The record at the next position. Throws hashChainCorrupted with that position, or the
    // event's shape error; the check is then unchanged.
    void accept(const JournalRecordV1& record);

    // How many records were accepted, and the hash of the last one.
    std::int64_t count() const { return m_count; }
    const std::optional<DigestV1>& lastHash() const { return m_previous; }

private:
    DigestV1 m_headerDigest;
    std::optional<DigestV1> m_previous; // none before record 0
    std::int64_t m_lowerTimeBound;
    std::int64_t m_count = 0;
};

} // namespace BatchRenameCore
