/*
 * Turns document write requests into JSON and back. A request becomes an object with a single key
 * naming its case, and the spec sits inside it under "_0". The specs and the rows convert
 * themselves, so the request code only adds and removes that wrapping. Reading hands a path down
 * through each level, so that a decoding error can name the member or element it concerns.
 */
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;
using BatchRenameCore::elementPath;
using BatchRenameCore::rawValue;

namespace {

JSONValue stringArray(const std::vector<std::string>& texts) {
    JSONArray array;
    array.reserve(texts.size());
    for (const std::string& text : texts) array.emplace_back(text);
    return array;
}

// The path of the array is taken once and extended with the index for each element, so that an
// entry that is not a string can be reported by its position and not just by the key. Order and
// duplicates are kept.
std::vector<std::string> readStringArray(const JSONObjectReader& r, std::string_view key) {
    const JSONArray& array = r.requiredArray(key);
    const std::string path = r.memberPath(key);
    std::vector<std::string> texts;
    texts.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) texts.push_back(BatchRenameCore::requireString(array[i], elementPath(path, i)));
    return texts;
}

} // namespace

JSONValue ExtractionSpec::toJSON() const {
    return JSONObject{
        {"schemaVersion", schemaVersion},
        {"fields", stringArray(fields)},
        {"ordering", stringArray(ordering)},
        {"outputName", outputName},
        {"format", std::string(rawValue(format))},
        {"targetGrantID", targetGrantID},
    };
}

ExtractionSpec ExtractionSpec::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    ExtractionSpec spec;
    spec.schemaVersion = r.requiredInt64("schemaVersion");
    spec.fields = readStringArray(r, "fields");
    spec.ordering = readStringArray(r, "ordering");
    spec.outputName = r.requiredString("outputName");
    spec.format = r.requiredEnum<ExtractionOutputFormat>("format");
    spec.targetGrantID = r.requiredString("targetGrantID");
    return spec;
}

JSONValue CreationSpec::toJSON() const {
    JSONObject object{
        {"schemaVersion", schemaVersion},
        {"outputKind", std::string(rawValue(outputKind))},
        {"count", count},
        {"namingPattern", namingPattern},
        {"targetGrantID", targetGrantID},
    };
    // An absent reference leaves the key out instead of writing null. fromJSON reads this member
    // with optionalString, the only one there that may be missing.
    if (templateReference) object.emplace("templateReference", *templateReference);
    return object;
}

CreationSpec CreationSpec::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    CreationSpec spec;
    spec.schemaVersion = r.requiredInt64("schemaVersion");
    spec.outputKind = r.requiredEnum<CreationOutputKind>("outputKind");
    spec.templateReference = r.optionalString("templateReference");
    spec.count = r.requiredInt64("count");
    spec.namingPattern = r.requiredString("namingPattern");
    spec.targetGrantID = r.requiredString("targetGrantID");
    return spec;
}

// Rows are stored as handed in; keeping their cells in step with spec.fields is up to the caller.
DocumentWriteRequest DocumentWriteRequest::extraction(ExtractionSpec spec, std::vector<WorkbookRow> rows) {
    return DocumentWriteRequest(Extraction{std::move(spec), std::move(rows)});
}

DocumentWriteRequest DocumentWriteRequest::creation(CreationSpec spec) {
    return DocumentWriteRequest(Creation{std::move(spec)});
}

JSONValue DocumentWriteRequest::toJSON() const {
    if (const Extraction* e = asExtraction()) {
        JSONArray rows;
        rows.reserve(e->rows.size());
        for (const WorkbookRow& row : e->rows) rows.push_back(row.toJSON());
        return JSONObject{{"extraction", JSONObject{{"_0", e->spec.toJSON()}, {"rows", std::move(rows)}}}};
    }
    // The payload has two alternatives, so a request that is not an extraction holds a creation
    // and the pointer is not null here. A third alternative would need its own branch before this
    // line.
    return JSONObject{{"creation", JSONObject{{"_0", asCreation()->spec.toJSON()}}}};
}

DocumentWriteRequest DocumentWriteRequest::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    const JSONValue* extractionValue = r.find("extraction");
    const JSONValue* creationValue = r.find("creation");
    // The two tests agree exactly when neither key or both keys were found, so {} and an object
    // with both fail here. Past this check, a null extractionValue means that creationValue can be
    // dereferenced.
    if ((extractionValue == nullptr) == (creationValue == nullptr)) {
        throw DecodingError(DecodingError::Case::typeMismatch, path, "Invalid number of keys found, expected one.");
    }
    if (extractionValue != nullptr) {
        const JSONObjectReader payload(*extractionValue, r.memberPath("extraction"));
        ExtractionSpec spec = ExtractionSpec::fromJSON(payload.required("_0"), payload.memberPath("_0"));
        const JSONArray& rowValues = payload.requiredArray("rows");
        const std::string rowsPath = payload.memberPath("rows");
        std::vector<WorkbookRow> rows;
        rows.reserve(rowValues.size());
        for (std::size_t i = 0; i < rowValues.size(); ++i) rows.push_back(WorkbookRow::fromJSON(rowValues[i], elementPath(rowsPath, i)));
        return extraction(std::move(spec), std::move(rows));
    }
    const JSONObjectReader payload(*creationValue, r.memberPath("creation"));
    return creation(CreationSpec::fromJSON(payload.required("_0"), payload.memberPath("_0")));
}

} // namespace LQBatchRename::Infrastructure
