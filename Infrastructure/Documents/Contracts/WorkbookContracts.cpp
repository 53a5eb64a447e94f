/*
 * Converts the workbook import contracts to JSON and back and defines when two of them are equal.
 * Plain records map each member to a key, while the sheet selection and the cell value, which have
 * cases, go through caseObject when written and through decodeCase and casePayload when read.
 * Nested records pass their own path down, so a decoding error can point at the exact place.
 * Equality compares text by Unicode canonical equivalence instead of by bytes, and the records
 * that contain others build on the operators of their parts.
 */
#include "Infrastructure/Documents/Contracts/WorkbookContracts.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <initializer_list>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::elementPath;
using BatchRenameCore::rawValue;
namespace UnicodeText = BatchRenameCore::UnicodeText;

namespace {

// Two spellings of the same character count as equal, for example "é" as U+00E9 and as "e"
// followed by U+0301. A byte comparison would tell them apart.
bool sameText(const std::string& a, const std::string& b) {
    return UnicodeText::canonicallyEqual(a, b);
}

// The form of std::equal with both end iterators returns false for lists of different length, so
// neither list is read past its end. Order matters: {"A", "B"} does not equal {"B", "A"}.
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameText);
}

// At the top level the path is empty and the key stands alone, without a leading dot. Below it,
// "sheetSelection" and "named" give "sheetSelection.named".
std::string memberPath(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

JSONValue workbookContractsStringArray(const std::vector<std::string>& texts) {
    JSONArray array;
    array.reserve(texts.size());
    for (const std::string& text : texts) array.emplace_back(text);
    return array;
}

// Takes the array and its path instead of a reader and a key, so that it serves both an ordinary
// member such as selectedSheets and the "_0" payload of a named sheet selection.
std::vector<std::string> workbookContractsReadStringArray(const JSONArray& array, const std::string& path) {
    std::vector<std::string> texts;
    texts.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) texts.push_back(BatchRenameCore::requireString(array[i], elementPath(path, i)));
    return texts;
}

template <class T>
JSONValue recordArray(const std::vector<T>& records) {
    JSONArray array;
    array.reserve(records.size());
    for (const T& record : records) array.push_back(record.toJSON());
    return array;
}

// T needs a static fromJSON taking a value and a path. An element that throws ends the whole read,
// so a partly filled list is never returned.
template <class T>
std::vector<T> readRecordArray(const JSONArray& array, const std::string& path) {
    std::vector<T> records;
    records.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) records.push_back(T::fromJSON(array[i], elementPath(path, i)));
    return records;
}

// The one-key form of a case: {"name": {}} or {"name": {"_0": payload}}.
JSONValue caseObject(std::string_view name) {
    // The empty object is needed for reading back: decodeCase requires an object under the case
    // key even when the case has no payload.
    return JSONObject{{std::string(name), JSONObject{}}};
}

JSONValue caseObject(std::string_view name, JSONValue payload) {
    return JSONObject{{std::string(name), JSONObject{{"_0", std::move(payload)}}}};
}

// content points into the JSON value being decoded and owns nothing, so that value has to outlive
// this struct.
struct DecodedCase {
    std::size_t index;            // position of the case name in the list given
    const JSONObject* content;    // the object under the case key
    std::string contentPath;
};

// Keys that name no case are ignored before the keys are counted.
DecodedCase decodeCase(const JSONValue& value, const std::string& path, std::initializer_list<std::string_view> cases) {
    const JSONObject& object = BatchRenameCore::requireObject(value, path);
    std::optional<DecodedCase> found;
    std::size_t count = 0;
    std::size_t index = 0;
    for (std::string_view name : cases) {
        const auto it = object.find(name);
        if (it != object.end()) {
            ++count;
            // With several case keys present, a later match replaces an earlier one. That does not
            // matter, because the count is then above 1 and the throw below is reached.
            found = DecodedCase{index, nullptr, memberPath(path, name)};
            // This runs before the keys are counted, so a case key holding something other than an
            // object fails here, even if a second case key is present too.
            found->content = &BatchRenameCore::requireObject(it->second, found->contentPath);
        }
        ++index;
    }
    // Both {} and {"named": {"_0": ["A"]}, "all": {}} end here, with counts of 0 and 2. The error
    // is dataCorrupted, whereas DocumentWriteRequest::fromJSON reports the same message as
    // typeMismatch.
    if (count != 1) {
        throw DecodingError(DecodingError::Case::dataCorrupted, path, "Invalid number of keys found, expected one.");
    }
    return *found;
}

// A missing "_0" and an explicit null are reported as different errors. The type of the payload is
// left for the caller to check, and the returned reference points into the decoded JSON value.
const JSONValue& casePayload(const DecodedCase& decoded) {
    const auto it = decoded.content->find("_0");
    const std::string path = memberPath(decoded.contentPath, "_0");
    if (it == decoded.content->end()) throw DecodingError(DecodingError::Case::keyNotFound, path);
    if (it->second.isNull()) throw DecodingError(DecodingError::Case::valueNotFound, path);
    return it->second;
}

} // namespace

// --- WorkbookSheetSelection ---------------------------------------------------------------

JSONValue WorkbookSheetSelection::toJSON() const {
    switch (m_kind) {
    case Case::firstNonEmpty: return caseObject("firstNonEmpty");
    case Case::named: return caseObject("named", workbookContractsStringArray(m_names));
    case Case::all: return caseObject("all");
    }
    // Reached only if m_kind holds a value outside the enumeration; the cases above have no
    // default label.
    return caseObject("all");
}

WorkbookSheetSelection WorkbookSheetSelection::fromJSON(const JSONValue& value, const std::string& path) {
    // The position in this list is what the switch below tests, so the names and the case labels
    // must be reordered together. A new name also needs its own label, or it would be read as
    // "all".
    const DecodedCase decoded = decodeCase(value, path, {"firstNonEmpty", "named", "all"});
    switch (decoded.index) {
    case 0: return firstNonEmpty();
    case 1: {
        const JSONValue& payload = casePayload(decoded);
        // For a selection read at "sheetSelection" this gives "sheetSelection.named._0", to which
        // the index of a faulty sheet name is then added.
        const std::string payloadPath = memberPath(decoded.contentPath, "_0");
        return named(workbookContractsReadStringArray(BatchRenameCore::requireArray(payload, payloadPath), payloadPath));
    }
    default: return all();
    }
}

// The name lists are compared whatever the kind is, so two selections of the same kind are equal
// only if their names match as well, in the same order.
bool operator==(const WorkbookSheetSelection& a, const WorkbookSheetSelection& b) {
    return a.m_kind == b.m_kind && sameTexts(a.m_names, b.m_names);
}

// --- WorkbookCellValue ----------------------------------------------------------------------

JSONValue WorkbookCellValue::toJSON() const {
    switch (m_kind) {
    case Case::blank: return caseObject("blank");
    case Case::text: return caseObject("text", m_string);
    // Numbers, like dates, are written as the text held in m_string and not as a JSON number, so
    // their spelling, such as "1.50", survives a round trip.
    case Case::number: return caseObject("number", m_string);
    case Case::boolean: return caseObject("boolean", m_boolean);
    case Case::date: return caseObject("date", m_string);
    }
    return caseObject("blank");
}

WorkbookCellValue WorkbookCellValue::fromJSON(const JSONValue& value, const std::string& path) {
    const DecodedCase decoded = decodeCase(value, path, {"blank", "text", "number", "boolean", "date"});
    // Blank has to return before casePayload is called: it is written as {"blank": {}}, and the
    // missing "_0" would otherwise raise keyNotFound.
    if (decoded.index == 0) return blank();
    const JSONValue& payload = casePayload(decoded);
    const std::string payloadPath = memberPath(decoded.contentPath, "_0");
    switch (decoded.index) {
    case 1: return text(BatchRenameCore::requireString(payload, payloadPath));
    case 2: return number(BatchRenameCore::requireString(payload, payloadPath));
    case 3: return boolean(BatchRenameCore::requireBool(payload, payloadPath));
    // Index 4, "date", is the only one left at this point. A name added to the list above would be
    // read as a date unless it gets its own label.
    default: return date(BatchRenameCore::requireString(payload, payloadPath));
    }
}

// Only the member that belongs to the kind is compared. Numbers and dates are compared as text, so
// the numbers "1" and "1.0" are different, and so are a text "1" and a number "1".
bool operator==(const WorkbookCellValue& a, const WorkbookCellValue& b) {
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
    case WorkbookCellValue::Case::blank: return true;
    case WorkbookCellValue::Case::boolean: return a.m_boolean == b.m_boolean;
    default: return sameText(a.m_string, b.m_string);
    }
}

// --- Records --------------------------------------------------------------------------------

JSONValue WorkbookHeaderMapping::toJSON() const {
    return JSONObject{{"sourceHeader", sourceHeader}, {"targetField", targetField}};
}

WorkbookHeaderMapping WorkbookHeaderMapping::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    // The braces fill the members by position. Both are strings, so swapping the two reads would
    // still compile but exchange header and field.
    return WorkbookHeaderMapping{r.requiredString("sourceHeader"), r.requiredString("targetField")};
}

bool operator==(const WorkbookHeaderMapping& a, const WorkbookHeaderMapping& b) {
    return sameText(a.sourceHeader, b.sourceHeader) && sameText(a.targetField, b.targetField);
}

JSONValue WorkbookNormalizationPolicy::toJSON() const {
    return JSONObject{{"trimsTextWhitespace", trimsTextWhitespace}, {"emptyTextIsBlank", emptyTextIsBlank}};
}

WorkbookNormalizationPolicy WorkbookNormalizationPolicy::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    // Two booleans filled by position: exchanging them would compile and silently swap the two
    // settings.
    return WorkbookNormalizationPolicy{r.requiredBool("trimsTextWhitespace"), r.requiredBool("emptyTextIsBlank")};
}

JSONValue WorkbookImportSpec::toJSON() const {
    JSONObject object;
    object.emplace("schemaVersion", schemaVersion);
    object.emplace("format", std::string(rawValue(format)));
    object.emplace("sheetSelection", sheetSelection.toJSON());
    object.emplace("headerMappings", recordArray(headerMappings));
    object.emplace("rowLimit", rowLimit);
    object.emplace("normalization", normalization.toJSON());
    return object;
}

WorkbookImportSpec WorkbookImportSpec::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    // Initializers in braces are evaluated from left to right, so with several bad members the
    // first in this order decides which error is thrown.
    return WorkbookImportSpec{
        r.requiredInt64("schemaVersion"),
        r.requiredEnum<WorkbookFormat>("format"),
        WorkbookSheetSelection::fromJSON(r.required("sheetSelection"), r.memberPath("sheetSelection")),
        readRecordArray<WorkbookHeaderMapping>(r.requiredArray("headerMappings"), r.memberPath("headerMappings")),
        r.requiredInt64("rowLimit"),
        WorkbookNormalizationPolicy::fromJSON(r.required("normalization"), r.memberPath("normalization")),
    };
}

// The header mappings are compared in order, and both they and the sheet names use canonical text
// equality through their own operators.
bool operator==(const WorkbookImportSpec& a, const WorkbookImportSpec& b) {
    return a.schemaVersion == b.schemaVersion && a.format == b.format && a.sheetSelection == b.sheetSelection &&
           a.headerMappings == b.headerMappings && a.rowLimit == b.rowLimit && a.normalization == b.normalization;
}

JSONValue WorkbookCoordinate::toJSON() const {
    return JSONObject{{"sheet", sheet}, {"row", row}, {"column", column}};
}

WorkbookCoordinate WorkbookCoordinate::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    return WorkbookCoordinate{r.requiredString("sheet"), r.requiredInt64("row"), r.requiredInt64("column")};
}

// The integers are compared first, so the costlier text comparison runs only for cells at the same
// row and column.
bool operator==(const WorkbookCoordinate& a, const WorkbookCoordinate& b) {
    return a.row == b.row && a.column == b.column && sameText(a.sheet, b.sheet);
}

JSONValue WorkbookCell::toJSON() const {
    return JSONObject{{"coordinate", coordinate.toJSON()}, {"field", field}, {"value", value.toJSON()}};
}

// The parameter is called json because value would hide the member of that name; the coordinate
// and the value get their own paths for errors deeper down.
WorkbookCell WorkbookCell::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader r(json, path);
    return WorkbookCell{
        WorkbookCoordinate::fromJSON(r.required("coordinate"), r.memberPath("coordinate")),
        r.requiredString("field"),
        WorkbookCellValue::fromJSON(r.required("value"), r.memberPath("value")),
    };
}

bool operator==(const WorkbookCell& a, const WorkbookCell& b) {
    return a.coordinate == b.coordinate && a.value == b.value && sameText(a.field, b.field);
}

JSONValue WorkbookRow::toJSON() const {
    return JSONObject{{"sheet", sheet}, {"sourceRow", sourceRow}, {"cells", recordArray(cells)}};
}

WorkbookRow WorkbookRow::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    return WorkbookRow{
        r.requiredString("sheet"),
        r.requiredInt64("sourceRow"),
        readRecordArray<WorkbookCell>(r.requiredArray("cells"), r.memberPath("cells")),
    };
}

bool operator==(const WorkbookRow& a, const WorkbookRow& b) {
    return a.sourceRow == b.sourceRow && a.cells == b.cells && sameText(a.sheet, b.sheet);
}

JSONValue WorkbookIssue::toJSON() const {
    JSONObject object;
    object.emplace("code", std::string(rawValue(code)));
    object.emplace("severity", std::string(rawValue(severity)));
    // The key is written only for an issue that has a coordinate; fromJSON leaves the optional
    // empty when it finds none.
    if (coordinate) object.emplace("coordinate", coordinate->toJSON());
    object.emplace("isRecoverable", isRecoverable);
    object.emplace("redactedMessage", redactedMessage);
    return object;
}

WorkbookIssue WorkbookIssue::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    std::optional<WorkbookCoordinate> coordinate;
    // A coordinate that is present must decode completely: an error inside it fails the whole
    // issue instead of dropping the coordinate.
    if (const JSONValue* c = r.optional("coordinate")) coordinate = WorkbookCoordinate::fromJSON(*c, r.memberPath("coordinate"));
    return WorkbookIssue{
        r.requiredEnum<Code>("code"),
        r.requiredEnum<Severity>("severity"),
        std::move(coordinate),
        r.requiredBool("isRecoverable"),
        r.requiredString("redactedMessage"),
    };
}

bool operator==(const WorkbookIssue& a, const WorkbookIssue& b) {
    return a.code == b.code && a.severity == b.severity && a.coordinate == b.coordinate &&
           a.isRecoverable == b.isRecoverable && sameText(a.redactedMessage, b.redactedMessage);
}

JSONValue WorkbookImportResult::toJSON() const {
    JSONObject object;
    object.emplace("schemaVersion", schemaVersion);
    object.emplace("status", std::string(rawValue(status)));
    object.emplace("selectedSheets", workbookContractsStringArray(selectedSheets));
    object.emplace("rows", recordArray(rows));
    object.emplace("issues", recordArray(issues));
    return object;
}

WorkbookImportResult WorkbookImportResult::fromJSON(const JSONValue& value, const std::string& path) {
    const JSONObjectReader r(value, path);
    return WorkbookImportResult{
        r.requiredInt64("schemaVersion"),
        r.requiredEnum<Status>("status"),
        workbookContractsReadStringArray(r.requiredArray("selectedSheets"), r.memberPath("selectedSheets")),
        readRecordArray<WorkbookRow>(r.requiredArray("rows"), r.memberPath("rows")),
        readRecordArray<WorkbookIssue>(r.requiredArray("issues"), r.memberPath("issues")),
    };
}

// Sheets, rows and issues are compared in order, so the same issues listed in another sequence
// make two results unequal.
bool operator==(const WorkbookImportResult& a, const WorkbookImportResult& b) {
    return a.schemaVersion == b.schemaVersion && a.status == b.status && sameTexts(a.selectedSheets, b.selectedSheets) &&
           a.rows == b.rows && a.issues == b.issues;
}

} // namespace LQBatchRename::Infrastructure
