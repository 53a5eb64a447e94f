#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"

#include <cassert>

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

namespace {

// Writes a canonical object whose members come in ascending order of their names, each value
// either already canonical bytes or a value to encode. Names are plain ASCII, written as they are.
class CanonicalObjectWriter {
public:
    explicit CanonicalObjectWriter(std::string& out) : m_out(out) { m_out.push_back('{'); }
    CanonicalObjectWriter(const CanonicalObjectWriter&) = delete;
    CanonicalObjectWriter& operator=(const CanonicalObjectWriter&) = delete;

    void encoded(std::string_view name, std::string_view canonicalValue) {
        start(name);
        m_out.append(canonicalValue);
    }
    void value(std::string_view name, const JSONValue& value) {
        start(name);
        appendCanonicalJSON(m_out, value);
    }
    void close() { m_out.push_back('}'); }

private:
    void start(std::string_view name) {
        assert(m_previousName < name);
        assert(name.find_first_of("\"\\") == std::string_view::npos);
        if (!m_previousName.empty()) m_out.push_back(',');
        m_out.push_back('"');
        m_out.append(name);
        m_out.append("\":");
        m_previousName = name;
    }

    std::string& m_out;
    std::string_view m_previousName;
};

} // namespace

DigestV1 recordHash(const DigestV1& headerDigest, std::int64_t sequence, const std::optional<DigestV1>& previousHash,
                    const JournalEventV1& event) {
    return recordHash(headerDigest, sequence, previousHash, canonicalEvent(event));
}

std::string canonicalEvent(const JournalEventV1& event) { return encodeCanonicalJSON(event.toJSON()); }

// The canonical bytes of {"event", "header_digest", "previous_hash", "sequence"}, members in
// their canonical order.
DigestV1 recordHash(const DigestV1& headerDigest, std::int64_t sequence, const std::optional<DigestV1>& previousHash,
                    std::string_view canonicalEvent) {
    std::string material;
    material.reserve(canonicalEvent.size() + 192);
    CanonicalObjectWriter object(material);
    object.encoded("event", canonicalEvent);
    object.value("header_digest", headerDigest.toJSON());
    // The start of the chain is the absence of the member, never a null or a fixed value.
    if (previousHash) object.value("previous_hash", previousHash->toJSON());
    object.value("sequence", JSONValue(sequence));
    object.close();
    return DigestV1::sha256(material);
}

// The canonical bytes of {"event", "previous_hash", "record_hash", "sequence"}, members in their
// canonical order: JournalRecordV1::toJSON encoded.
void appendCanonicalRecord(std::string& out, const JournalRecordV1& record, std::string_view canonicalEvent) {
    CanonicalObjectWriter object(out);
    object.encoded("event", canonicalEvent);
    if (record.previousHash) object.value("previous_hash", record.previousHash->toJSON());
    object.value("record_hash", record.recordHash.toJSON());
    object.value("sequence", JSONValue(record.sequence));
    object.close();
}

} // namespace BatchRenameCore::JournalHashChain
