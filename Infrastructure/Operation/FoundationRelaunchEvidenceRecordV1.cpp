/*
 * Turns one relaunch evidence record into the bytes of its file and back. Writing goes from make()
 * through toJSON() to encoded(); reading goes from decode() through the bounded JSON parser to
 * fromJSON(). Both make() and fromJSON() fill the fields first, validate them, and only then
 * standardize the two locations. Locations are plain paths in memory and file URLs only in the
 * JSON.
 */
#include "Infrastructure/Operation/FoundationRelaunchEvidenceRecordV1.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceErrorV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileURL.h"
#include "Packages/Support/JSONObjectReader.h"

#include <utility>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

namespace {

// An evidence file is a few hundred bytes; anything far larger is not one.
constexpr BatchRenameCore::JSONReadLimits kEvidenceReadLimits{1024u * 1024u, 16};

// A std::string can hold a NUL, but a system call stops reading there: "/a\0b" would pass the
// other two tests and then be used as "/a".
bool isAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

// A text that is no file URL gives the same invalidRecord as a broken validity rule; whether the
// path is absolute is left to validate().
std::string requiredLocation(const BatchRenameCore::JSONObjectReader& reader, std::string_view key) {
    std::optional<std::string> path = EvidenceFileURL::toPath(reader.requiredString(key));
    if (!path) throw FoundationOperationRecoveryEvidenceErrorV1::invalidRecord();
    return *path;
}

} // namespace

FoundationRelaunchEvidenceRecordV1 FoundationRelaunchEvidenceRecordV1::make(
    std::string itemID, std::string sourceReference, std::string finalTargetReference, std::string sourceURL,
    std::string targetURL, StableFileIdentity expectedIdentity, BatchRenameCore::DigestV1 expectedContentDigest,
    bool requiresContentDigest, bool sourcePreserved, std::int64_t schemaVersion) {
    FoundationRelaunchEvidenceRecordV1 record;
    record.schemaVersion = schemaVersion;
    record.itemID = std::move(itemID);
    record.sourceReference = std::move(sourceReference);
    record.finalTargetReference = std::move(finalTargetReference);
    record.sourceURL = std::move(sourceURL);
    record.targetURL = std::move(targetURL);
    record.expectedIdentity = std::move(expectedIdentity);
    record.expectedContentDigest = std::move(expectedContentDigest);
    record.requiresContentDigest = requiresContentDigest;
    record.sourcePreserved = sourcePreserved;
    // Checked on the paths as the caller gave them, so an empty or relative one is refused before
    // standardized() has to deal with it.
    record.validate();
    // Equality compares the location texts, so each needs a single spelling: "/a/./b/" and "/a/b"
    // are both kept as "/a/b".
    record.sourceURL = ProcessingPaths::standardized(record.sourceURL);
    record.targetURL = ProcessingPaths::standardized(record.targetURL);
    return record;
}

void FoundationRelaunchEvidenceRecordV1::validate() const {
    // The version must match exactly, so raising currentSchemaVersion makes files already on disk
    // unreadable unless this test changes too. The volume is required besides the file's own token
    // because such a token tells files apart only within one volume.
    const bool valid = schemaVersion == currentSchemaVersion && !itemID.empty() && !sourceReference.empty() &&
                       !finalTargetReference.empty() && isAbsolutePath(sourceURL) && isAbsolutePath(targetURL) &&
                       expectedIdentity.volume.has_value() && expectedIdentity.hasStableResourceEvidence();
    if (!valid) throw FoundationOperationRecoveryEvidenceErrorV1::invalidRecord();
}

JSONValue FoundationRelaunchEvidenceRecordV1::toJSON() const {
    // The keys must stay the same as those in fromJSON(): a required key renamed on one side makes
    // reading throw, while a renamed flag would silently read as its default. Nothing is validated
    // here, so a field changed after make() is written as it stands.
    JSONObject object;
    object.emplace("expected_content_digest", expectedContentDigest.toJSON());
    object.emplace("expected_identity", expectedIdentity.toJSON());
    object.emplace("final_target_reference", JSONValue(finalTargetReference));
    object.emplace("item_id", JSONValue(itemID));
    object.emplace("requires_content_digest", JSONValue(requiresContentDigest));
    object.emplace("schema_version", JSONValue(schemaVersion));
    object.emplace("source_preserved", JSONValue(sourcePreserved));
    object.emplace("source_reference", JSONValue(sourceReference));
    object.emplace("source_url", JSONValue(EvidenceFileURL::fromPath(sourceURL)));
    object.emplace("target_url", JSONValue(EvidenceFileURL::fromPath(targetURL)));
    return JSONValue(std::move(object));
}

FoundationRelaunchEvidenceRecordV1 FoundationRelaunchEvidenceRecordV1::fromJSON(const JSONValue& json) {
    BatchRenameCore::JSONObjectReader reader(json);
    FoundationRelaunchEvidenceRecordV1 record;
    record.schemaVersion = reader.requiredInt64("schema_version");
    record.itemID = reader.requiredString("item_id");
    record.sourceReference = reader.requiredString("source_reference");
    record.finalTargetReference = reader.requiredString("final_target_reference");
    record.sourceURL = requiredLocation(reader, "source_url");
    record.targetURL = requiredLocation(reader, "target_url");
    record.expectedIdentity = StableFileIdentity::fromJSON(reader.required("expected_identity"),
                                                           reader.memberPath("expected_identity"));
    record.expectedContentDigest = reader.requiredDigest("expected_content_digest");
    // The defaults for both absent flags equal the struct's member initializers; for this one that
    // means the digest comparison stays on unless the file turns it off.
    record.requiresContentDigest = reader.optionalBool("requires_content_digest").value_or(true);
    record.sourcePreserved = reader.optionalBool("source_preserved").value_or(false);
    // The bytes come from disk and need not have passed through make(), so the same check and the
    // same order apply here.
    record.validate();
    record.sourceURL = ProcessingPaths::standardized(record.sourceURL);
    record.targetURL = ProcessingPaths::standardized(record.targetURL);
    return record;
}

std::string FoundationRelaunchEvidenceRecordV1::encoded() const {
    return BatchRenameCore::encodeCanonicalJSON(toJSON());
}

// The limits act inside the parser, so oversized input fails there, before a field is looked at.
FoundationRelaunchEvidenceRecordV1 FoundationRelaunchEvidenceRecordV1::decode(std::string_view bytes) {
    return fromJSON(BatchRenameCore::parseJSON(bytes, kEvidenceReadLimits));
}

} // namespace LQBatchRename::Infrastructure
