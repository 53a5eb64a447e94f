/*
 * Builds, checks and converts to and from JSON the values a journal is made of: retention policy,
 * item descriptor, owned artifact, event and record. Reading follows one pattern: refuse unknown
 * keys, read the members by type, then run the value's own check where it has one, so malformed
 * input ends in an exception instead of a half-filled value. Events are built by one factory per
 * kind, which fills in only that kind's members. validateShape compares the members present with
 * those the kind allows, and event parsing ends with it. A record wraps an event with its position
 * and hashes, which are carried here but not compared.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/SafeRelativePath.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalValueRules.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

namespace BatchRenameCore {

namespace {

// Writes an enum as the string its rawValue gives; the requiredEnum and optionalEnum reads below
// are the counterpart.
JSONValue rawJSON(auto e) { return JSONValue(std::string(rawValue(e))); }

} // namespace

// MARK: retention policy

bool JournalRetentionPolicyV1::hasValidTimes() const {
    // Equal times are allowed. With terminal 1000, recovery 1000 or 5000 passes and 999 fails;
    // terminal 0 fails whatever the recovery time is.
    return terminalRetentionMilliseconds >= 1 && recoveryRetentionMilliseconds >= terminalRetentionMilliseconds;
}

JSONValue JournalRetentionPolicyV1::toJSON() const {
    return JSONValue(JSONObject{
        {"schema_version", JSONValue(schemaVersion)},
        {"terminal_retention_milliseconds", JSONValue(terminalRetentionMilliseconds)},
        {"recovery_retention_milliseconds", JSONValue(recoveryRetentionMilliseconds)},
    });
}

JournalRetentionPolicyV1 JournalRetentionPolicyV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader r(json, path);
    r.rejectUnknownKeys({"schema_version", "terminal_retention_milliseconds", "recovery_retention_milliseconds"});
    const std::int64_t version = r.requiredInt64("schema_version");
    // The version is tested before the times are read, so a policy of another version is reported
    // as such and not as one with bad times.
    if (version != supportedSchemaVersion) throw OperationJournalError::unsupportedSchemaVersion(version);
    // This constructor leaves schemaVersion at the supported version, which is the value just
    // checked, so nothing is lost by not passing it on.
    JournalRetentionPolicyV1 policy(r.requiredInt64("terminal_retention_milliseconds"),
                                    r.requiredInt64("recovery_retention_milliseconds"));
    if (!policy.hasValidTimes()) throw OperationJournalError(OperationJournalError::Case::invalidRetentionPolicy);
    return policy;
}

// MARK: item descriptor

void JournalItemDescriptorV1::validate() const {
    // The loop goes over pointers so that the six strings are not copied. Whichever of them fails,
    // the error names the item by itemID, even if itemID is itself the rejected value.
    for (const std::string* field :
         {&itemID, &volumeID, &stableIdentity, &sourceReference, &targetReference, &finalTargetReference}) {
        if (!isOpaqueJournalValue(*field))
            throw OperationJournalError::withIdentifier(OperationJournalError::Case::invalidItemDescriptor, itemID);
    }
}

// Members are emplaced, not listed in braces: an initializer list is copied into the object.
JSONValue JournalItemDescriptorV1::toJSON() const {
    JSONObject o;
    o.emplace("item_id", JSONValue(itemID));
    o.emplace("volume_id", JSONValue(volumeID));
    o.emplace("stable_identity", JSONValue(stableIdentity));
    o.emplace("source_reference", JSONValue(sourceReference));
    o.emplace("target_reference", JSONValue(targetReference));
    o.emplace("final_target_reference", JSONValue(finalTargetReference));
    return JSONValue(std::move(o));
}

JournalItemDescriptorV1 JournalItemDescriptorV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader r(json, path);
    r.rejectUnknownKeys({"item_id", "volume_id", "stable_identity", "source_reference", "target_reference",
                         "final_target_reference"});
    JournalItemDescriptorV1 d;
    d.itemID = r.requiredString("item_id");
    d.volumeID = r.requiredString("volume_id");
    d.stableIdentity = r.requiredString("stable_identity");
    d.sourceReference = r.requiredString("source_reference");
    d.targetReference = r.requiredString("target_reference");
    d.finalTargetReference = r.requiredString("final_target_reference");
    // Having all six strings present is not enough: each must also be an opaque journal value, so
    // the check runs on the filled descriptor.
    d.validate();
    return d;
}

// MARK: owned artifact

JournalOwnedArtifactV1 JournalOwnedArtifactV1::make(UUID ownerJournalID, std::string artifactID, std::string relativePath,
                                                    JournalArtifactKindV1 kind, std::string capturedIdentity,
                                                    std::optional<DigestV1> expectedContentDigest) {
    // The arguments are taken by value and moved in, and the check runs on the finished artifact,
    // so a caller receives either a valid artifact or an exception.
    JournalOwnedArtifactV1 a;
    a.ownerJournalID = ownerJournalID;
    a.artifactID = std::move(artifactID);
    a.relativePath = std::move(relativePath);
    a.kind = kind;
    a.capturedIdentity = std::move(capturedIdentity);
    a.expectedContentDigest = std::move(expectedContentDigest);
    a.validate();
    return a;
}

void JournalOwnedArtifactV1::validate() const {
    if (!isOpaqueJournalValue(artifactID) || !isOpaqueJournalValue(capturedIdentity))
        throw OperationJournalError::invalidEvent("artifact identity is empty");
    if (!isSafeRelativePath(relativePath)) throw OperationJournalError::unsafeRelativePath(relativePath);
    // Only an output directory may come without a content digest. One that is given for a
    // directory is accepted, not refused.
    if (kind != JournalArtifactKindV1::outputDirectory && !expectedContentDigest)
        throw OperationJournalError::invalidEvent("file artifact requires a content digest");
}

JSONValue JournalOwnedArtifactV1::toJSON() const {
    JSONObject o{
        {"owner_journal_id", JSONValue(ownerJournalID.uuidString())},
        {"artifact_id", JSONValue(artifactID)},
        {"relative_path", JSONValue(relativePath)},
        {"kind", rawJSON(kind)},
        {"captured_identity", JSONValue(capturedIdentity)},
    };
    // A missing digest leaves the key out altogether, and fromJSON reads the key as optional to
    // match.
    if (expectedContentDigest) o.emplace("expected_content_digest", expectedContentDigest->toJSON());
    return JSONValue(std::move(o));
}

JournalOwnedArtifactV1 JournalOwnedArtifactV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader r(json, path);
    r.rejectUnknownKeys({"owner_journal_id", "artifact_id", "relative_path", "kind", "captured_identity",
                         "expected_content_digest"});
    JournalOwnedArtifactV1 a;
    a.ownerJournalID = r.requiredUUID("owner_journal_id");
    a.artifactID = r.requiredString("artifact_id");
    a.relativePath = r.requiredString("relative_path");
    a.kind = r.requiredEnum<JournalArtifactKindV1>("kind");
    a.capturedIdentity = r.requiredString("captured_identity");
    a.expectedContentDigest = r.optionalDigest("expected_content_digest");
    // The digest was read as optional because that depends on the kind; this check is what refuses
    // a file artifact without one.
    a.validate();
    return a;
}

// MARK: event

namespace {

// Common start of all the factories below. Every optional member stays empty, so each factory adds
// just the members its kind is allowed to carry.
JournalEventV1 event(JournalEventKindV1 kind, std::int64_t at) {
    JournalEventV1 e;
    e.kind = kind;
    e.timestampMilliseconds = at;
    return e;
}

// One bit for each optional member of an event, so that a set of members can be compared in one
// operation. A new optional member needs a bit here and a line in presentFields; without them
// validateShape would not notice it on a kind that must not carry it.
enum Field : unsigned {
    fItem = 1u << 0,
    fItemID = 1u << 1,
    fFinalIdentity = 1u << 2,
    fReasonCode = 1u << 3,
    fArtifact = 1u << 4,
    fArtifactID = 1u << 5,
    fMigrated = 1u << 6,
    fTerminal = 1u << 7,
};

// Records only whether members are present, not whether their contents are acceptable;
// validateShape tests the contents separately.
unsigned presentFields(const JournalEventV1& e) {
    unsigned m = 0;
    if (e.item) m |= fItem;
    if (e.itemID) m |= fItemID;
    if (e.finalIdentity) m |= fFinalIdentity;
    if (e.reasonCode) m |= fReasonCode;
    if (e.artifact) m |= fArtifact;
    if (e.artifactID) m |= fArtifactID;
    if (e.migratedFromVersion) m |= fMigrated;
    if (e.terminalState) m |= fTerminal;
    return m;
}

// An absent string counts as a failure, so callers need no separate presence test.
bool opaque(const std::optional<std::string>& text) { return text && isOpaqueJournalValue(*text); }

} // namespace

JournalEventV1 JournalEventV1::journalCreated(std::int64_t at) { return event(JournalEventKindV1::journalCreated, at); }

// The factories do not check their arguments. A version other than 0 is stored here as given and
// refused only when validateShape runs.
JournalEventV1 JournalEventV1::migrated(std::int64_t fromVersion, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::migrated, at);
    e.migratedFromVersion = fromVersion;
    return e;
}

// Sets the descriptor and leaves itemID empty, since the identifier is already inside the
// descriptor and validateShape refuses a prepared event that carries both.
JournalEventV1 JournalEventV1::itemPrepared(JournalItemDescriptorV1 item, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::itemPrepared, at);
    e.item = std::move(item);
    return e;
}

JournalEventV1 JournalEventV1::itemExecuting(std::string itemID, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::itemExecuting, at);
    e.itemID = std::move(itemID);
    return e;
}

JournalEventV1 JournalEventV1::itemCommitted(std::string itemID, std::string finalIdentity, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::itemCommitted, at);
    e.itemID = std::move(itemID);
    e.finalIdentity = std::move(finalIdentity);
    return e;
}

JournalEventV1 JournalEventV1::itemFailed(std::string itemID, std::string reasonCode, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::itemFailed, at);
    e.itemID = std::move(itemID);
    e.reasonCode = std::move(reasonCode);
    return e;
}

JournalEventV1 JournalEventV1::itemCancelled(std::string itemID, std::string reasonCode, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::itemCancelled, at);
    e.itemID = std::move(itemID);
    e.reasonCode = std::move(reasonCode);
    return e;
}

JournalEventV1 JournalEventV1::cancellationRequested(std::int64_t at) {
    return event(JournalEventKindV1::cancellationRequested, at);
}

JournalEventV1 JournalEventV1::artifactRegistered(JournalOwnedArtifactV1 artifact, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::artifactRegistered, at);
    e.artifact = std::move(artifact);
    return e;
}

JournalEventV1 JournalEventV1::artifactReclaimed(std::string artifactID, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::artifactReclaimed, at);
    e.artifactID = std::move(artifactID);
    return e;
}

JournalEventV1 JournalEventV1::journalFinished(JournalTerminalStateV1 state, std::int64_t at) {
    JournalEventV1 e = event(JournalEventKindV1::journalFinished, at);
    e.terminalState = state;
    return e;
}

// The pointer refers to a string inside this event, so it is valid only while the event lives and
// that member is not replaced. It is null when the member is absent, which the projection uses to
// refuse an incomplete item event.
const std::string* JournalEventV1::concernedItemID() const {
    if (kind == JournalEventKindV1::itemPrepared) return item ? &item->itemID : nullptr;
    return itemID ? &*itemID : nullptr;
}

// Each case sets two things: whether the members the kind needs are there and acceptable, and
// which members it may carry at all. A single test after the switch then applies both.
void JournalEventV1::validateShape() const {
    if (timestampMilliseconds < 0) throw OperationJournalError::invalidEvent("negative timestamp");
    // These starting values are the whole rule for the two kinds that break out at once: nothing
    // is needed and no optional member is allowed.
    bool required = true;
    unsigned allowed = 0;
    switch (kind) {
    case JournalEventKindV1::journalCreated:
    case JournalEventKindV1::cancellationRequested: break;
    case JournalEventKindV1::migrated:
        // Version 0 is the only one a migration may start from; a missing version fails as well.
        required = migratedFromVersion && *migratedFromVersion == 0;
        allowed = fMigrated;
        break;
    case JournalEventKindV1::itemPrepared:
        required = item.has_value();
        allowed = fItem;
        break;
    case JournalEventKindV1::itemExecuting:
        required = opaque(itemID);
        allowed = fItemID;
        break;
    case JournalEventKindV1::itemCommitted:
        required = opaque(itemID) && opaque(finalIdentity);
        allowed = fItemID | fFinalIdentity;
        break;
    case JournalEventKindV1::itemFailed:
    case JournalEventKindV1::itemCancelled:
        // A cancelled item needs a reason code just as a failed one does.
        required = opaque(itemID) && opaque(reasonCode);
        allowed = fItemID | fReasonCode;
        break;
    case JournalEventKindV1::artifactRegistered:
        required = artifact.has_value();
        allowed = fArtifact;
        break;
    case JournalEventKindV1::artifactReclaimed:
        required = opaque(artifactID);
        allowed = fArtifactID;
        break;
    case JournalEventKindV1::journalFinished:
        required = terminalState.has_value();
        allowed = fTerminal;
        break;
    }
    // Any bit outside the allowed mask refuses the event. A committed event with item ID, final
    // identity and a stray reason code has bits 2 + 4 + 8 = 14; the mask is 2 + 4 = 6, which
    // leaves 8, so it is refused.
    if (!required || (presentFields(*this) & ~allowed) != 0)
        throw OperationJournalError::invalidEvent(std::string(rawValue(kind)));
    // Runs after the test above, which has made sure that the descriptor is present. A bad
    // descriptor therefore gives its own error and not the general one for the event.
    if (kind == JournalEventKindV1::itemPrepared) item->validate();
}

JSONValue JournalEventV1::toJSON() const {
    JSONObject o{
        {"kind", rawJSON(kind)},
        {"timestamp_milliseconds", JSONValue(timestampMilliseconds)},
    };
    // Empty members get no key, so the object holds only what the event carries. All of them are
    // handled alike whatever the kind, which means that a wrongly shaped event is written as it
    // stands.
    if (item) o.emplace("item", item->toJSON());
    if (itemID) o.emplace("item_id", JSONValue(*itemID));
    if (finalIdentity) o.emplace("final_identity", JSONValue(*finalIdentity));
    if (reasonCode) o.emplace("reason_code", JSONValue(*reasonCode));
    if (artifact) o.emplace("artifact", artifact->toJSON());
    if (artifactID) o.emplace("artifact_id", JSONValue(*artifactID));
    if (migratedFromVersion) o.emplace("migrated_from_version", JSONValue(*migratedFromVersion));
    if (terminalState) o.emplace("terminal_state", rawJSON(*terminalState));
    return JSONValue(std::move(o));
}

JournalEventV1 JournalEventV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader r(json, path);
    r.rejectUnknownKeys({"kind", "timestamp_milliseconds", "item", "item_id", "final_identity", "reason_code",
                         "artifact", "artifact_id", "migrated_from_version", "terminal_state"});
    JournalEventV1 e;
    e.kind = r.requiredEnum<JournalEventKindV1>("kind");
    e.timestampMilliseconds = r.requiredInt64("timestamp_milliseconds");
    // Nested values go through their own fromJSON, so a descriptor or artifact is checked before
    // the event as a whole.
    if (const JSONValue* v = r.optional("item")) e.item = JournalItemDescriptorV1::fromJSON(*v, r.memberPath("item"));
    e.itemID = r.optionalString("item_id");
    e.finalIdentity = r.optionalString("final_identity");
    e.reasonCode = r.optionalString("reason_code");
    if (const JSONValue* v = r.optional("artifact"))
        e.artifact = JournalOwnedArtifactV1::fromJSON(*v, r.memberPath("artifact"));
    e.artifactID = r.optionalString("artifact_id");
    e.migratedFromVersion = r.optionalInt64("migrated_from_version");
    e.terminalState = r.optionalEnum<JournalTerminalStateV1>("terminal_state");
    // This has to come last, since the rule depends on the kind and on all the optional members
    // together. Up to here a key that is known but wrong for the kind has been accepted.
    e.validateShape();
    return e;
}

// MARK: record

JSONValue JournalRecordV1::toJSON() const {
    // The event is moved in, never copied (as an initializer list would).
    JSONObject o;
    o.emplace("sequence", JSONValue(sequence));
    o.emplace("event", event.toJSON());
    o.emplace("record_hash", recordHash.toJSON());
    // The first record has no predecessor and therefore no previous_hash key.
    if (previousHash) o.emplace("previous_hash", previousHash->toJSON());
    return JSONValue(std::move(o));
}

JournalRecordV1 JournalRecordV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader r(json, path);
    r.rejectUnknownKeys({"sequence", "previous_hash", "event", "record_hash"});
    JournalRecordV1 record;
    record.sequence = r.requiredInt64("sequence");
    // Optional because the record at position 0 has none. Whether its absence fits the sequence
    // number is not tested here.
    record.previousHash = r.optionalDigest("previous_hash");
    record.event = JournalEventV1::fromJSON(r.required("event"), r.memberPath("event"));
    // The hash is taken as read and not recomputed from the event, so a record returned from here
    // is well formed but not yet shown to belong to its chain.
    record.recordHash = r.requiredDigest("record_hash");
    return record;
}

} // namespace BatchRenameCore
