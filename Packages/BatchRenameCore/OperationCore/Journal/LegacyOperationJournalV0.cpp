/*
 * Builds, writes, reads and checks a flat journal whose single checksum covers all its other
 * members. One helper builds the JSON body for both the written document and the digest, so the
 * two cannot drift apart in their member names or encoding. Reading only restores the values. A
 * caller that needs a verified journal therefore calls validateChecksum after fromJSON, before
 * relying on the contents.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/LegacyOperationJournalV0.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

namespace BatchRenameCore {

namespace {

// Members 1 to 9: everything the checksum covers.
JSONObject legacyBody(const LegacyOperationJournalV0& journal, std::int64_t schemaVersion) {
    // The events keep their order in the array, so the checksum covers their order as well as
    // their contents.
    JSONArray events;
    events.reserve(journal.events.size());
    for (const JournalEventV1& event : journal.events) events.push_back(event.toJSON());
    return JSONObject{
        {"schema_version", JSONValue(schemaVersion)},
        {"journal_id", JSONValue(journal.journalID.uuidString())},
        {"request_id", JSONValue(journal.requestID.uuidString())},
        {"plan_digest", journal.planDigest.toJSON()},
        {"entrypoint", JSONValue(std::string(rawValue(journal.entrypoint)))},
        {"created_at_milliseconds", JSONValue(journal.createdAtMilliseconds)},
        {"terminal_retention_milliseconds", JSONValue(journal.terminalRetentionMilliseconds)},
        {"recovery_retention_milliseconds", JSONValue(journal.recoveryRetentionMilliseconds)},
        {"events", JSONValue(std::move(events))},
    };
}

} // namespace

LegacyOperationJournalV0 LegacyOperationJournalV0::make(UUID journalID, UUID requestID, DigestV1 planDigest,
                                                        OperationEntrypointV1 entrypoint, std::int64_t createdAtMilliseconds,
                                                        std::int64_t terminalRetentionMilliseconds,
                                                        std::int64_t recoveryRetentionMilliseconds,
                                                        std::vector<JournalEventV1> events) {
    LegacyOperationJournalV0 journal;
    journal.journalID = journalID;
    journal.requestID = requestID;
    journal.planDigest = std::move(planDigest);
    journal.entrypoint = entrypoint;
    journal.createdAtMilliseconds = createdAtMilliseconds;
    journal.terminalRetentionMilliseconds = terminalRetentionMilliseconds;
    journal.recoveryRetentionMilliseconds = recoveryRetentionMilliseconds;
    journal.events = std::move(events);
    // Comes last because the digest is taken over the fields set above; a field changed after this
    // leaves a checksum that validateChecksum refuses.
    journal.checksum = journal.computeChecksum();
    return journal;
}

JSONValue LegacyOperationJournalV0::toJSON() const {
    // Writes the version the journal carries, not the constant, so a document read with version 3
    // is written back with version 3.
    JSONObject document = legacyBody(*this, schemaVersion);
    document.emplace("checksum", checksum.toJSON());
    return JSONValue(std::move(document));
}

LegacyOperationJournalV0 LegacyOperationJournalV0::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader r(json, path);
    // The list must match the members of legacyBody plus the checksum; a name missing here makes
    // fromJSON refuse what toJSON writes.
    r.rejectUnknownKeys({"schema_version", "journal_id", "request_id", "plan_digest", "entrypoint",
                         "created_at_milliseconds", "terminal_retention_milliseconds",
                         "recovery_retention_milliseconds", "events", "checksum"});
    LegacyOperationJournalV0 journal;
    journal.schemaVersion = r.requiredInt64("schema_version");
    journal.journalID = r.requiredUUID("journal_id");
    journal.requestID = r.requiredUUID("request_id");
    journal.planDigest = r.requiredDigest("plan_digest");
    journal.entrypoint = r.requiredEnum<OperationEntrypointV1>("entrypoint");
    journal.createdAtMilliseconds = r.requiredInt64("created_at_milliseconds");
    journal.terminalRetentionMilliseconds = r.requiredInt64("terminal_retention_milliseconds");
    journal.recoveryRetentionMilliseconds = r.requiredInt64("recovery_retention_milliseconds");
    const JSONArray& events = r.requiredArray("events");
    const std::string eventsPath = r.memberPath("events");
    journal.events.reserve(events.size());
    // Each event gets its own index in its path, so the event reader knows which element it is
    // working on.
    for (std::size_t i = 0; i < events.size(); ++i)
        journal.events.push_back(JournalEventV1::fromJSON(events[i], elementPath(eventsPath, i)));
    journal.checksum = r.requiredDigest("checksum");
    return journal;
}

DigestV1 LegacyOperationJournalV0::computeChecksum() const {
    // The version is the constant 0 here, whatever schemaVersion holds. A document that claims
    // version 3 but is otherwise unchanged gives the same digest as with 0, so the digest alone
    // does not reveal a wrong version.
    return JournalHashChain::digest(JSONValue(legacyBody(*this, legacySchemaVersion)));
}

void LegacyOperationJournalV0::validateChecksum() const {
    // Checked first, since computeChecksum ignores the stored version; a journal of another
    // version is reported as such and not as a checksum mismatch.
    if (schemaVersion != legacySchemaVersion) throw OperationJournalError::unsupportedSchemaVersion(schemaVersion);
    if (computeChecksum() != checksum) throw OperationJournalError(OperationJournalError::Case::legacyChecksumMismatch);
}

} // namespace BatchRenameCore
