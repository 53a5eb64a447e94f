#include "App/Operation/Rename/RenameRequestSemanticPayloadV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONObjectReader.h"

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
        payload.items.push_back(RenameRequestSemanticItemV1::fromJSON(items[i], BatchRenameCore::elementPath(itemsPath, i)));
    }
    if (const JSONObject* spec = reader.optionalObject("operationSpec")) payload.operationSpec = *spec;
    return payload;
}

BatchRenameCore::DigestV1 RenameRequestPayloadDigestV1::digest(const JSONValue& value) {
    return BatchRenameCore::DigestV1::sha256(BatchRenameCore::encodeCanonicalJSON(value));
}

} // namespace LQBatchRename
