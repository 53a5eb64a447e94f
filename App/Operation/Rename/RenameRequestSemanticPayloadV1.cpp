/*
 * Converts the meaning of a rename request to and from JSON and hashes it into the payload digest.
 * The digest of a payload is streamed rather than built from its JSON value, yet has to cover the
 * same canonical bytes, so the member names and the optional spec are handled alike in both.
 */
#include "App/Operation/Rename/RenameRequestSemanticPayloadV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/CanonicalJSONObject.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/PartsInOrder.h"
#include "Packages/Support/SHA256.h"

#include <utility>

namespace LQBatchRename {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

JSONValue RenameRequestSemanticItemV1::toJSON() const {
    return JSONObject{{"itemID", itemID}, {"sourceIdentity", sourceIdentity}, {"finalName", finalName}};
}

RenameRequestSemanticItemV1 RenameRequestSemanticItemV1::fromJSON(const JSONValue& json, const std::string& path) {
    BatchRenameCore::JSONObjectReader reader(json, path);
    return {reader.requiredString("itemID"), reader.requiredString("sourceIdentity"), reader.requiredString("finalName")};
}

JSONValue RenameRequestSemanticPayloadV1::toJSON() const {
    JSONArray encodedItems;
    encodedItems.reserve(items.size());
    for (const RenameRequestSemanticItemV1& item : items) encodedItems.push_back(item.toJSON());
    JSONObject object{{"operation", operation}, {"ruleCompatibility", ruleCompatibility}, {"items", std::move(encodedItems)}};
    // An absent spec leaves the member out instead of writing null; the streamed digest does the
    // same.
    if (operationSpec) object.emplace("operationSpec", *operationSpec);
    return object;
}

RenameRequestSemanticPayloadV1 RenameRequestSemanticPayloadV1::fromJSON(const JSONValue& json) {
    BatchRenameCore::JSONObjectReader reader(json);
    RenameRequestSemanticPayloadV1 payload;
    payload.operation = reader.requiredString("operation");
    payload.ruleCompatibility = reader.requiredString("ruleCompatibility");
    const JSONArray& items = reader.requiredArray("items");
    const std::string itemsPath = reader.memberPath("items");
    payload.items.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The element's path goes along so that a reading error can name the item, not just the
        // list.
        payload.items.push_back(RenameRequestSemanticItemV1::fromJSON(items[i], BatchRenameCore::elementPath(itemsPath, i)));
    }
    if (const JSONObject* spec = reader.optionalObject("operationSpec")) payload.operationSpec = *spec;
    return payload;
}

// Hashes the canonical encoding, so two values that differ only in member order get the same
// digest.
BatchRenameCore::DigestV1 RenameRequestPayloadDigestV1::digest(const JSONValue& value) {
    return BatchRenameCore::DigestV1::sha256(BatchRenameCore::encodeCanonicalJSON(value));
}

BatchRenameCore::DigestV1 RenameRequestPayloadDigestV1::digest(const RenameRequestSemanticPayloadV1& payload) {
    // The members in canonical (sorted) order: "items", "operation", "operationSpec",
    // "ruleCompatibility"; each item's members likewise. A long list's items are written on
    // several threads at once and hashed in order.
    constexpr std::size_t itemsPerBlock = 1024;
    // One item gives {"items":[{"finalName":"b","itemID":"1","sourceIdentity":"s"}],"operation":
    // and so on; no items give an empty list. A member added to toJSON must be written here too,
    // at its sorted place, or the two forms drift apart.
    BatchRenameCore::SHA256Hasher hasher;
    const JSONObject noMembers;
    hasher.update(std::string_view("{\"items\":["));
    BatchRenameCore::writePartsInOrder(
        payload.items.size(), itemsPerBlock,
        [&](std::size_t first, std::size_t last, std::string& block) {
            for (std::size_t i = first; i < last; ++i) {
                const RenameRequestSemanticItemV1& item = payload.items[i];
                // The index counts over the whole list, not the block: the block starting at 1024
                // opens with a comma, so blocks join without further work.
                if (i > 0) block += ',';
                BatchRenameCore::appendCanonicalJSONObject(
                    block, noMembers,
                    {{"finalName", item.finalName}, {"itemID", item.itemID}, {"sourceIdentity", item.sourceIdentity}});
            }
        },
        [&hasher](std::string_view text) { hasher.update(text); });
    // Appended only after the items have been hashed, because the hasher takes bytes strictly in
    // order.
    std::string out;
    out += "],\"operation\":";
    BatchRenameCore::appendCanonicalJSON(out, JSONValue(payload.operation));
    if (payload.operationSpec) {
        out += ",\"operationSpec\":";
        BatchRenameCore::appendCanonicalJSON(out, JSONValue(*payload.operationSpec));
    }
    out += ",\"ruleCompatibility\":";
    BatchRenameCore::appendCanonicalJSON(out, JSONValue(payload.ruleCompatibility));
    out += '}';
    hasher.update(out);
    return BatchRenameCore::DigestV1(BatchRenameCore::lowercaseHex(hasher.finish()));
}

} // namespace LQBatchRename
