#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace BatchRenameCore {

struct OperationJournalV1;
struct JournalEventV1;
struct JournalRecordV1;

namespace JournalHashChain {

// The canonical bytes of a journal value (the same canonical JSON as the protocol codec).
std::string canonicalData(const JSONValue& value);
// SHA-256 of the canonical bytes.
DigestV1 digest(const JSONValue& value);

// Digest of the six header members (journal, request, plan digest, entrypoint, creation time,
// retention policy); schema version, record count and records are not covered.
DigestV1 headerDigest(const OperationJournalV1& journal);

// Hash of one record: header digest, sequence, previous hash (left out entirely at position 0)
// and the event.
DigestV1 recordHash(const DigestV1& headerDigest, std::int64_t sequence, const std::optional<DigestV1>& previousHash,
                    const JournalEventV1& event);

// The canonical bytes of an event, which a record's hash material and the record itself both
// hold: encoded once, they give both.
std::string canonicalEvent(const JournalEventV1& event);
// recordHash, from the event's canonical bytes.
DigestV1 recordHash(const DigestV1& headerDigest, std::int64_t sequence, const std::optional<DigestV1>& previousHash,
                    std::string_view canonicalEvent);
// Appends the canonical bytes of `record` (those of record.toJSON()), given its event's canonical
// bytes.
void appendCanonicalRecord(std::string& out, const JournalRecordV1& record, std::string_view canonicalEvent);

} // namespace JournalHashChain
} // namespace BatchRenameCore
