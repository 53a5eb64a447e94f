/*
 * Gives the conflict values their equality, hashing and JSON forms. Text fields compare through
 * one canonical-equivalence helper, and the directory key's hash is built from the matching
 * canonical hash, so equal keys reach the same bucket. A decision flattens itself into plan
 * members, which are then wrapped in a batch plan item.
 */
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/UnicodeText.h"

namespace BatchRenameCore {

namespace {

bool same(std::string_view a, std::string_view b) { return UnicodeText::canonicallyEqual(a, b); }

// An absent value differs from a present empty string; text is compared only when both sides hold
// one.
bool sameOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same(*a, *b);
}

} // namespace

JSONValue ConflictDirectoryKey::toJSON() const {
    return JSONObject{{"parentID", parentID}, {"volumeID", volumeID}};
}

ConflictDirectoryKey ConflictDirectoryKey::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    ConflictDirectoryKey key;
    // The volume is read first, so its failure is the one reported when both members are missing.
    key.volumeID = reader.requiredString("volumeID");
    key.parentID = reader.requiredString("parentID");
    return key;
}

bool operator==(const ConflictDirectoryKey& a, const ConflictDirectoryKey& b) {
    return same(a.volumeID, b.volumeID) && same(a.parentID, b.parentID);
}

bool operator==(const ConflictRenameRequest& a, const ConflictRenameRequest& b) {
    return same(a.itemID, b.itemID) && a.directory == b.directory && same(a.sourceName, b.sourceName) &&
           same(a.requestedName, b.requestedName) && a.kind == b.kind &&
           a.maximumNameUTF16Length == b.maximumNameUTF16Length;
}

bool operator==(const ConflictDirectorySnapshot& a, const ConflictDirectorySnapshot& b) {
    // The sizes must match before the loop, because one index runs over both lists.
    if (!(a.directory == b.directory) || a.liveNames.size() != b.liveNames.size()) return false;
    for (std::size_t i = 0; i < a.liveNames.size(); ++i) {
        if (!same(a.liveNames[i], b.liveNames[i])) return false;
    }
    return true;
}

JSONObject ConflictDecision::planAdditionalFields() const {
    JSONObject fields{
        {"conflict_policy", std::string(rawValue(ConflictPolicyV1::noOverwrite))},
        {"source_name", sourceName},
        {"requested_name", requestedName},
        {"final_name", finalName},
        {"conflict_decision", std::string(rawValue(kind))},
    };
    // An absent optional leaves its member out of the object entirely instead of writing a null.
    if (conflictOrdinal) fields.emplace("conflict_ordinal", *conflictOrdinal);
    if (stagingName) fields.emplace("staging_name", *stagingName);
    return fields;
}

BatchPlanItemV1 ConflictDecision::batchPlanItem() const {
    // Even a no-op decision becomes an eligible item; only the conflict_decision member tells it
    // apart.
    return BatchPlanItemV1(itemID, PlanItemEligibilityV1::eligible, planAdditionalFields());
}

bool operator==(const ConflictDecision& a, const ConflictDecision& b) {
    return same(a.itemID, b.itemID) && same(a.sourceName, b.sourceName) && same(a.requestedName, b.requestedName) &&
           same(a.finalName, b.finalName) && a.kind == b.kind && a.conflictOrdinal == b.conflictOrdinal &&
           sameOptional(a.stagingName, b.stagingName);
}

bool operator==(const ConflictMove& a, const ConflictMove& b) {
    return same(a.itemID, b.itemID) && a.phase == b.phase && same(a.fromName, b.fromName) &&
           same(a.toName, b.toName) && a.journalOwnedStaging == b.journalOwnedStaging;
}

} // namespace BatchRenameCore

std::size_t std::hash<BatchRenameCore::ConflictDirectoryKey>::operator()(
    const BatchRenameCore::ConflictDirectoryKey& key) const {
    using BatchRenameCore::UnicodeText::canonicalHash;
    const std::size_t h = canonicalHash(key.volumeID);
    // The shifts and the added constant make the two fields count differently. With a plain XOR, a
    // key whose volumeID equals its parentID would always hash to 0, and swapping the two IDs
    // would give the same hash.
    return h ^ (canonicalHash(key.parentID) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}
