/*
 * Turns the report of a run into a JSON object and back, leaving the format of each part to that
 * part's own type. Items are written and read in list order, so their match with the envelope's
 * items survives the round trip.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionReportV1.h"

#include "Packages/Support/JSONObjectReader.h"

namespace BatchRenameCore {

JSONValue BatchExecutionReportV1::toJSON() const {
    JSONArray itemArray;
    itemArray.reserve(items.size());
    for (const BatchExecutionItemResultV1& item : items) itemArray.push_back(item.toJSON());
    return JSONObject{
        {"envelope", envelope.toJSON()},
        {"items", std::move(itemArray)},
        {"progress", progress.toJSON()},
    };
}

BatchExecutionReportV1 BatchExecutionReportV1::fromJSON(const JSONValue& json) {
    const JSONObjectReader reader(json);
    ResultEnvelopeV1 envelope = ResultEnvelopeV1::fromJSON(reader.required("envelope"));

    const std::string itemsPath = reader.memberPath("items");
    const JSONArray& itemArray = reader.requiredArray("items");
    std::vector<BatchExecutionItemResultV1> items;
    items.reserve(itemArray.size());
    for (std::size_t i = 0; i < itemArray.size(); ++i) {
        // The index goes along in the path, since an element's value alone does not say where in
        // the array it stood.
        items.push_back(BatchExecutionItemResultV1::fromJSON(itemArray[i], elementPath(itemsPath, i)));
    }

    BatchExecutionProgressV1 progress =
        BatchExecutionProgressV1::fromJSON(reader.required("progress"), reader.memberPath("progress"));
    return BatchExecutionReportV1{std::move(envelope), std::move(items), progress};
}

} // namespace BatchRenameCore
