#include "Infrastructure/FileSystem/FileProcessingResultV1.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

JSONValue FileProcessingItemResultV1::toJSON() const {
    JSONObject object;
    object.emplace("itemID", itemID);
    object.emplace("state", std::string(BatchRenameCore::rawValue(state)));
    if (finalName) object.emplace("finalName", *finalName);
    if (errorCode) object.emplace("errorCode", *errorCode);
    return JSONValue(std::move(object));
}

FileProcessingItemResultV1 FileProcessingItemResultV1::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    FileProcessingItemResultV1 result;
    result.itemID = reader.requiredString("itemID");
    result.state = reader.requiredEnum<FileProcessingItemStateV1>("state");
    result.finalName = reader.optionalString("finalName");
    result.errorCode = reader.optionalString("errorCode");
    return result;
}

JSONValue FileProcessingBatchResultV1::toJSON() const {
    JSONArray array;
    array.reserve(items.size());
    for (const FileProcessingItemResultV1& item : items) array.push_back(item.toJSON());
    JSONObject object;
    object.emplace("batchID", batchID.uuidString());
    object.emplace("state", std::string(BatchRenameCore::rawValue(state)));
    object.emplace("items", std::move(array));
    object.emplace("undoAvailable", undoAvailable);
    return JSONValue(std::move(object));
}

FileProcessingBatchResultV1 FileProcessingBatchResultV1::fromJSON(const JSONValue& json) {
    JSONObjectReader reader(json);
    FileProcessingBatchResultV1 result;
    result.batchID = reader.requiredUUID("batchID");
    result.state = reader.requiredEnum<FileProcessingBatchStateV1>("state");
    const JSONArray& items = reader.requiredArray("items");
    result.items.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        result.items.push_back(
            FileProcessingItemResultV1::fromJSON(items[i], BatchRenameCore::elementPath(reader.memberPath("items"), i)));
    }
    result.undoAvailable = reader.requiredBool("undoAvailable");
    return result;
}

const char* FileProcessingRetryErrorV1::what() const noexcept {
    return kind == Case::previewMustBeRegenerated ? "previewMustBeRegenerated" : "noFailedItems";
}

} // namespace LQBatchRename::Infrastructure
