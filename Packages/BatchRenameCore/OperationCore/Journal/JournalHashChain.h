#pragma once

#include "Packages/BatchRenameCore/OperationContracts/DigestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace BatchRenameCore {

struct OperationJournalV1;
struct JournalEventV1;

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

} // namespace JournalHashChain
} // namespace BatchRenameCore
