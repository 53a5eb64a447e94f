/*
 * Derives, names and encodes the results of timestamp changes on three levels: field, item and
 * batch. attributeItemState() condenses field outcomes into an item state, and
 * attributeBatchState() does the same with item states. Each toJSON() nests the encoding of the
 * level below, and each fromJSON() rebuilds it while handing down a path that locates the element.
 * Encoding and decoding carry the stored states along without deriving them again, so whoever
 * changes the fields or items must also set the state.
 */
#include "Features/Attributes/Domain/AttributeExecutionContracts.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;
using Infrastructure::FileObjectKind;

bool attributeScopeMatches(AttributeRequestedScope scope, FileObjectKind kind) {
    switch (scope) {
    case AttributeRequestedScope::file: return kind == FileObjectKind::file;
    case AttributeRequestedScope::folder: return kind == FileObjectKind::directory || kind == FileObjectKind::package;
    }
    // Reached only by a value outside the enumerators, which matches nothing.
    return false;
}

namespace {

constexpr std::array kAttributeMetadataReadErrorCaseNames{
    BatchRenameCore::CaseText{AttributeMetadataReadError::Case::permissionDenied, "permissionDenied"},
    BatchRenameCore::CaseText{AttributeMetadataReadError::Case::staleSource, "staleSource"},
    BatchRenameCore::CaseText{AttributeMetadataReadError::Case::unavailable, "unavailable"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kAttributeMetadataReadErrorCaseNames));

} // namespace

const char* AttributeMetadataReadError::what() const noexcept {
    // what() hands out a bare pointer, so the names must be string literals: these end in a zero
    // byte and live as long as the program.
    return BatchRenameCore::caseText(kAttributeMetadataReadErrorCaseNames, kind, "unavailable").data();
}

namespace {
const char* writeCaseName(AttributeTimestampWriteError::Case kind) {
    using Case = AttributeTimestampWriteError::Case;
    switch (kind) {
    case Case::permissionDenied: return "permissionDenied";
    case Case::unsupported: return "unsupported";
    case Case::staleSource: return "staleSource";
    // `failed` shares the final return with values outside the enumerators, so the result is never
    // null.
    case Case::failed: break;
    }
    return "failed";
}
} // namespace

const char* AttributeTimestampWriteError::what() const noexcept { return writeCaseName(kind); }
// Gives the mapped case only; the system's domain, code and label have to be read from their own
// members.
const char* AttributeClassifiedWriteError::what() const noexcept { return writeCaseName(mapped); }

// The stage is inserted unchecked: an empty one gives two dots in a row, as in
// "attribute..stale-source".
std::string attributeFailureCode(std::string_view stage, AttributeFieldOutcome outcome) {
    std::string code = "attribute.";
    code += stage;
    code += '.';
    code += BatchRenameCore::rawValue(outcome);
    return code;
}

// Only an absent stage is replaced; a present but empty string is passed on as it is. The view
// points into the caller's string and is used only during the call.
std::string attributeFailureCode(const std::optional<std::string>& stage, AttributeFieldOutcome outcome) {
    return attributeFailureCode(stage ? std::string_view(*stage) : AttributeExecutionStage::write, outcome);
}

JSONValue AttributeFieldResult::toJSON() const {
    JSONObject object{{"kind", JSONValue(std::string(BatchRenameCore::rawValue(kind)))},
                      {"outcome", JSONValue(std::string(BatchRenameCore::rawValue(outcome)))}};
    // Each optional is tested by itself, so a result holding only some of them keeps exactly those
    // through encoding and decoding.
    if (systemDomain) object.emplace("systemDomain", JSONValue(*systemDomain));
    if (systemCode) object.emplace("systemCode", JSONValue(*systemCode));
    if (systemLabel) object.emplace("systemLabel", JSONValue(*systemLabel));
    if (stage) object.emplace("stage", JSONValue(*stage));
    return object;
}

AttributeFieldResult AttributeFieldResult::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    // The values are matched to members by position and must follow the order of declaration.
    // Three of them are optional strings, so swapping two of those would still compile.
    return AttributeFieldResult{reader.requiredEnum<AttributeTimestampKind>("kind"),
                                reader.requiredEnum<AttributeFieldOutcome>("outcome"),
                                reader.optionalString("systemDomain"),
                                reader.optionalInt64("systemCode"),
                                reader.optionalString("systemLabel"),
                                reader.optionalString("stage")};
}

AttributeItemResultState attributeItemState(const std::vector<AttributeFieldResult>& fields) {
    std::size_t successes = 0;
    for (const AttributeFieldResult& field : fields) successes += isSuccessful(field.outcome) ? 1 : 0;
    // This test has to come first: with no fields both counts are 0, and the next test would
    // report a failure. With 2 successes in 3 fields neither test holds and the item is partial.
    if (successes == fields.size()) return AttributeItemResultState::succeeded;
    if (successes == 0) return AttributeItemResultState::failed;
    return AttributeItemResultState::partial;
}

// The pointer refers into `fields`, so it is valid only while this result lives and the vector is
// left unchanged.
const AttributeFieldResult* AttributeItemResult::firstFailedField() const {
    for (const AttributeFieldResult& field : fields) {
        if (!isSuccessful(field.outcome)) return &field;
    }
    return nullptr;
}

JSONValue AttributeItemResult::toJSON() const {
    JSONArray encoded;
    for (const AttributeFieldResult& field : fields) encoded.push_back(field.toJSON());
    return JSONObject{{"fields", JSONValue(std::move(encoded))},
                      {"itemID", JSONValue(itemID)},
                      {"state", JSONValue(std::string(BatchRenameCore::rawValue(state)))}};
}

AttributeItemResult AttributeItemResult::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    AttributeItemResult result;
    result.itemID = reader.requiredString("itemID");
    result.state = reader.requiredEnum<AttributeItemResultState>("state");
    const JSONArray& fields = reader.requiredArray("fields");
    // The index goes into the path, so that the reader of a nested field knows which element it is
    // in.
    for (std::size_t i = 0; i < fields.size(); ++i)
        result.fields.push_back(
            AttributeFieldResult::fromJSON(fields[i], BatchRenameCore::elementPath(reader.memberPath("fields"), i)));
    return result;
}

AttributeBatchResultState attributeBatchState(const std::vector<AttributeItemResult>& items) {
    std::size_t succeeded = 0;
    std::size_t failed = 0;
    // Partial items add to neither count, which is why both are kept. One succeeded, one failed
    // and one partial item give 1 and 1 of 3, so the batch is partial; two partial items give 0
    // and 0 of 2, with the same result.
    for (const AttributeItemResult& item : items) {
        if (item.state == AttributeItemResultState::succeeded) ++succeeded;
        if (item.state == AttributeItemResultState::failed) ++failed;
    }
    // Tested before the failures so that a batch without items, where both counts equal 0,
    // succeeds.
    if (succeeded == items.size()) return AttributeBatchResultState::succeeded;
    if (failed == items.size()) return AttributeBatchResultState::failed;
    return AttributeBatchResultState::partial;
}

JSONValue AttributeBatchResult::toJSON() const {
    JSONArray encoded;
    // Keeps the order of `items`; the entries carry their item ID but no position of their own.
    for (const AttributeItemResult& item : items) encoded.push_back(item.toJSON());
    return JSONObject{{"items", JSONValue(std::move(encoded))},
                      {"planDigest", planDigest.toJSON()},
                      {"requestID", JSONValue(requestID.uuidString())},
                      {"schemaVersion", JSONValue(schemaVersion)},
                      {"state", JSONValue(std::string(BatchRenameCore::rawValue(state)))}};
}

// All five keys are read as required, unlike the system details and stage of a single field, which
// may be missing.
AttributeBatchResult AttributeBatchResult::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    AttributeBatchResult result;
    result.schemaVersion = reader.requiredInt64("schemaVersion");
    result.requestID = reader.requiredUUID("requestID");
    result.planDigest = reader.requiredDigest("planDigest");
    result.state = reader.requiredEnum<AttributeBatchResultState>("state");
    const JSONArray& items = reader.requiredArray("items");
    for (std::size_t i = 0; i < items.size(); ++i)
        result.items.push_back(
            AttributeItemResult::fromJSON(items[i], BatchRenameCore::elementPath(reader.memberPath("items"), i)));
    return result;
}

} // namespace LQBatchRename
