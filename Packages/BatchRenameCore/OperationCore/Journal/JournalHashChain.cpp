#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"

#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"

namespace BatchRenameCore::JournalHashChain {

std::string canonicalData(const JSONValue& value) { return encodeCanonicalJSON(value); }

DigestV1 digest(const JSONValue& value) { return DigestV1::sha256(canonicalData(value)); }

DigestV1 headerDigest(const OperationJournalV1& journal) {
    // Exactly the six header members; the schema version, the record count and the records stay
    // outside, so a change of any of the six changes every record hash.
    return digest(JSONValue(JSONObject{
        {"journal_id", JSONValue(journal.journalID.uuidString())},
        {"request_id", JSONValue(journal.requestID.uuidString())},
        {"plan_digest", journal.planDigest.toJSON()},
        {"entrypoint", JSONValue(std::string(rawValue(journal.entrypoint)))},
        {"created_at_milliseconds", JSONValue(journal.createdAtMilliseconds)},
        {"retention_policy", journal.retentionPolicy.toJSON()},
    }));
}

DigestV1 recordHash(const DigestV1& headerDigest, std::int64_t sequence, const std::optional<DigestV1>& previousHash,
                    const JournalEventV1& event) {
    // The event is moved in, never copied (as an initializer list would).
    JSONObject material;
    material.emplace("header_digest", headerDigest.toJSON());
    material.emplace("sequence", JSONValue(sequence));
    material.emplace("event", event.toJSON());
    // The start of the chain is the absence of the member, never a null or a fixed value.
    if (previousHash) material.emplace("previous_hash", previousHash->toJSON());
    return digest(JSONValue(std::move(material)));
}

} // namespace BatchRenameCore::JournalHashChain
