/*
 * Converts attribute plans and their parts to and from JSON, and finds items and capability
 * decisions by linear search. Encoding and decoding descend from the plan to its items and from
 * each item to its mutations and capabilities, with arrayOf and readArray calling the element
 * types' own toJSON and fromJSON. Decoding hands each nested value its path, so that an error can
 * tell where in the document it arose. The plan digest is carried as a stored value and is not
 * recomputed here.
 */
#include "Features/Attributes/Domain/AttributePlan.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;
using Infrastructure::StableFileIdentity;
using Infrastructure::VolumeCapabilities;

namespace {

// Keeps the vector's order, which carries meaning: items follow the request, and capabilities
// match mutations by position. An empty vector becomes an empty array, not a missing member.
template <class T>
JSONValue arrayOf(const std::vector<T>& values) {
    JSONArray out;
    out.reserve(values.size());
    for (const T& v : values) out.push_back(v.toJSON());
    return out;
}

template <class T>
std::vector<T> readArray(const JSONObjectReader& reader, std::string_view key) {
    const JSONArray& array = reader.requiredArray(key);
    const std::string path = reader.memberPath(key);
    std::vector<T> out;
    out.reserve(array.size());
    // The index goes into the path, so an error in the third element is reported under index 2.
    // One failing element abandons the whole array; no partial vector is returned.
    for (std::size_t i = 0; i < array.size(); ++i) out.push_back(T::fromJSON(array[i], BatchRenameCore::elementPath(path, i)));
    return out;
}

std::string str(std::string_view v) { return std::string(v); }

} // namespace

JSONValue AttributeFieldCapability::toJSON() const {
    return JSONObject{{"decision", JSONValue(str(BatchRenameCore::rawValue(decision)))},
                      {"kind", JSONValue(str(BatchRenameCore::rawValue(kind)))}};
}

AttributeFieldCapability AttributeFieldCapability::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    // The initialisers are positional and follow the field order in the struct, kind before
    // decision, not the key order used by toJSON.
    return AttributeFieldCapability{reader.requiredEnum<AttributeTimestampKind>("kind"),
                                    reader.requiredEnum<AttributeCapabilityDecision>("decision")};
}

JSONValue AttributePlanningItem::toJSON() const {
    return JSONObject{{"expectedIdentity", expectedIdentity.toJSON()},
                      {"expectedMetadata", expectedMetadata.toJSON()},
                      {"grantID", JSONValue(grantID.uuidString())},
                      {"itemID", JSONValue(itemID)},
                      {"volumeCapabilities", volumeCapabilities.toJSON()}};
}

AttributePlanningItem AttributePlanningItem::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    // A braced list is evaluated from left to right, so when several members are bad the error
    // thrown is that of the first in this order, starting with itemID.
    return AttributePlanningItem{
        reader.requiredString("itemID"), reader.requiredUUID("grantID"),
        StableFileIdentity::fromJSON(reader.required("expectedIdentity"), reader.memberPath("expectedIdentity")),
        AttributeMetadataSnapshot::fromJSON(reader.required("expectedMetadata"), reader.memberPath("expectedMetadata")),
        VolumeCapabilities::fromJSON(reader.required("volumeCapabilities"), reader.memberPath("volumeCapabilities"))};
}

// If a kind is listed twice, the first entry wins. An empty result means that no entry names the
// kind, which differs from an entry whose decision is unknown.
std::optional<AttributeCapabilityDecision> AttributePlanItem::capability(AttributeTimestampKind kind) const {
    for (const AttributeFieldCapability& entry : capabilities) {
        if (entry.kind == kind) return entry.decision;
    }
    return std::nullopt;
}

// The volume member is called "expectedVolumeCapabilities" here but "volumeCapabilities" in
// AttributePlanningItem, so the JSON of one type cannot be decoded as the other.
JSONValue AttributePlanItem::toJSON() const {
    return JSONObject{{"capabilities", arrayOf(capabilities)},
                      {"expectedIdentity", expectedIdentity.toJSON()},
                      {"expectedMetadata", expectedMetadata.toJSON()},
                      {"expectedVolumeCapabilities", expectedVolumeCapabilities.toJSON()},
                      {"grantID", JSONValue(grantID.uuidString())},
                      {"itemID", JSONValue(itemID)},
                      {"mutations", arrayOf(mutations)}};
}

AttributePlanItem AttributePlanItem::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    return AttributePlanItem{
        reader.requiredString("itemID"),
        reader.requiredUUID("grantID"),
        StableFileIdentity::fromJSON(reader.required("expectedIdentity"), reader.memberPath("expectedIdentity")),
        AttributeMetadataSnapshot::fromJSON(reader.required("expectedMetadata"), reader.memberPath("expectedMetadata")),
        VolumeCapabilities::fromJSON(reader.required("expectedVolumeCapabilities"),
                                     reader.memberPath("expectedVolumeCapabilities")),
        readArray<AttributeTimestampMutation>(reader, "mutations"),
        readArray<AttributeFieldCapability>(reader, "capabilities")};
}

// The pointer refers into items, so it is valid only while this plan lives and the vector is not
// changed. Callers must handle null for an unknown identifier.
const AttributePlanItem* AttributePlan::item(std::string_view itemID) const {
    for (const AttributePlanItem& entry : items) {
        if (entry.itemID == itemID) return &entry;
    }
    return nullptr;
}

JSONValue AttributePlan::toJSON() const {
    return JSONObject{{"items", arrayOf(items)},
                      {"planDigest", planDigest.toJSON()},
                      {"precision", precision.toJSON()},
                      {"requestID", JSONValue(requestID.uuidString())},
                      {"schemaVersion", JSONValue(schemaVersion)}};
}

AttributePlan AttributePlan::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    AttributePlan plan;
    // Stored as read, without comparison to currentSchemaVersion: a document with version 2
    // decodes if its members have the expected shape.
    plan.schemaVersion = reader.requiredInt64("schemaVersion");
    plan.requestID = reader.requiredUUID("requestID");
    plan.precision = AttributePrecisionPolicy::fromJSON(reader.required("precision"), reader.memberPath("precision"));
    // Filled into a local plan, so an exception from a nested item leaves the caller with no
    // half-decoded plan.
    plan.items = readArray<AttributePlanItem>(reader, "items");
    plan.planDigest = reader.requiredDigest("planDigest");
    return plan;
}

} // namespace LQBatchRename
