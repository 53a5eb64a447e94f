/*
 * Converts item and batch results into JSON objects and reads them back. Enum values travel as the
 * strings of their raw-value tables, never as numbers, so reordering enumerators leaves stored
 * results readable. A batch delegates each array element to the item functions, and the array
 * keeps the order of the intents in both directions. The keys are spelled out separately for
 * writing and reading, so a change to one side needs the same change on the other.
 */
#include "Infrastructure/FileSystem/FolderRenameResult.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

namespace {

template <class E>
JSONValue raw(E value) {
    // The raw value is copied into a string of its own for the JSON value; recoveryRequired, for
    // example, becomes "recovery-required".
    return JSONValue(std::string(BatchRenameCore::rawValue(value)));
}

} // namespace

JSONValue FolderRenameItemResult::toJSON() const {
    JSONObject object{{"itemID", JSONValue(itemID)}, {"state", raw(state)}};
    if (finalName) object.emplace("finalName", JSONValue(*finalName));
    if (failureCode) object.emplace("failureCode", raw(*failureCode));
    return JSONValue(std::move(object));
}

FolderRenameItemResult FolderRenameItemResult::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    FolderRenameItemResult item;
    item.itemID = reader.requiredString("itemID");
    item.state = reader.requiredEnum<FolderRenameItemState>("state");
    item.finalName = reader.optionalString("finalName");
    item.failureCode = reader.optionalEnum<FolderRenameFailureCode>("failureCode");
    return item;
}

JSONValue FolderRenameBatchResult::toJSON() const {
    JSONArray array;
    array.reserve(items.size());
    for (const FolderRenameItemResult& item : items) array.push_back(item.toJSON());
    JSONObject object{{"state", raw(state)}, {"items", JSONValue(std::move(array))}};
    if (journalRef) object.emplace("journalRef", JSONValue(*journalRef));
    return JSONValue(std::move(object));
}

FolderRenameBatchResult FolderRenameBatchResult::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    FolderRenameBatchResult batch;
    batch.state = reader.requiredEnum<FolderRenameBatchState>("state");
    const JSONArray& items = reader.requiredArray("items");
    const std::string itemsPath = reader.memberPath("items");
    batch.items.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Each element is read under a path built from the array's path and its index, so the
        // item's reader is told which element it is working on.
        batch.items.push_back(FolderRenameItemResult::fromJSON(items[i], BatchRenameCore::elementPath(itemsPath, i)));
    }
    batch.journalRef = reader.optionalString("journalRef");
    return batch;
}

} // namespace LQBatchRename::Infrastructure
