/*
 * Turns creation requests into JSON values and back, and holds the per-kind rules on file
 * extensions and templates. Encoding and decoding nest the same way: a batch handles its items,
 * and an item handles its optional template reference. While decoding, each level passes down the
 * path of the member it is reading, so an error raised deep inside can name the exact place. A
 * decoder returns only a fully read value; the first bad member ends the whole decode with an
 * exception.
 */
#include "Features/Creation/CreationDomainV1.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/ProtocolContractError.h"

namespace LQBatchRename {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

std::optional<std::string_view> requiredFileExtension(CreationOutputKindV1 kind) {
    switch (kind) {
    case CreationOutputKindV1::wordDocument: return "docx";
    case CreationOutputKindV1::excelWorkbook: return "xlsx";
    case CreationOutputKindV1::powerPointPresentation: return "pptx";
    case CreationOutputKindV1::pdfDocument: return "pdf";
    case CreationOutputKindV1::textFile: return "txt";
    case CreationOutputKindV1::directory:
    case CreationOutputKindV1::other: return std::nullopt;
    }
    // Reached only when the argument holds a number outside the enumerators. The switch has no
    // default, so a compiler can warn when a new kind is not handled.
    return std::nullopt;
}

bool requiresTemplate(CreationOutputKindV1 kind) {
    return kind == CreationOutputKindV1::pdfDocument || kind == CreationOutputKindV1::other;
}

// Goes through the raw-value table, so a Word document is written as "docx" and not as its
// enumerator name.
JSONValue toJSON(CreationOutputKindV1 kind) { return JSONValue(std::string(BatchRenameCore::rawValue(kind))); }
JSONValue toJSON(CreationWritePolicyV1 policy) { return JSONValue(std::string(BatchRenameCore::rawValue(policy))); }
JSONValue toJSON(CreationFailureCodeV1 code) { return JSONValue(std::string(BatchRenameCore::rawValue(code))); }

template <class E>
E creationEnumFromJSON(const JSONValue& value, const std::string& path) {
    return BatchRenameCore::requireEnum<E>(value, path);
}

// The template body lives in this source file, so other files can link only against the
// instantiations listed here. Another enum needs a line here, a matching extern declaration in the
// header and a raw-value table.
template CreationOutputKindV1 creationEnumFromJSON<CreationOutputKindV1>(const JSONValue&, const std::string&);
template CreationWritePolicyV1 creationEnumFromJSON<CreationWritePolicyV1>(const JSONValue&, const std::string&);
template CreationFailureCodeV1 creationEnumFromJSON<CreationFailureCodeV1>(const JSONValue&, const std::string&);

JSONValue CreationTemplateReferenceV1::toJSON() const {
    JSONObject object;
    object.emplace("referenceID", referenceID);
    object.emplace("expectedContentDigest", expectedContentDigest.rawValue());
    return JSONValue(std::move(object));
}

CreationTemplateReferenceV1 CreationTemplateReferenceV1::fromJSON(const JSONValue& value, const std::string& path) {
    JSONObjectReader reader(value, path);
    std::string referenceID = reader.requiredString("referenceID");
    std::string digestText = reader.requiredString("expectedContentDigest");
    // The digest type reports bad text with its own exception. It is translated here so that
    // callers of the decoder see a DecodingError that carries the path of the offending member.
    try {
        return {std::move(referenceID), BatchRenameCore::DigestV1(std::move(digestText))};
    } catch (const BatchRenameCore::ProtocolContractError&) {
        throw DecodingError(DecodingError::Case::dataCorrupted, reader.memberPath("expectedContentDigest"),
                            "not a SHA-256 digest");
    }
}

JSONValue CreationItemRequestV1::toJSON() const {
    JSONObject object;
    object.emplace("itemID", itemID);
    object.emplace("targetGrantID", targetGrantID);
    object.emplace("requestedName", requestedName);
    // The qualification is needed because the member function toJSON hides the free overloads of
    // the same name inside this class.
    object.emplace("kind", LQBatchRename::toJSON(kind));
    if (templateReference) object.emplace("templateReference", templateReference->toJSON());
    // Tests for presence, not for emptiness, so a present but empty path survives a round trip as
    // distinct from an absent one.
    if (destinationPath) object.emplace("destinationPath", *destinationPath);
    return JSONValue(std::move(object));
}

CreationItemRequestV1 CreationItemRequestV1::fromJSON(const JSONValue& value, const std::string& path) {
    JSONObjectReader reader(value, path);
    CreationItemRequestV1 item;
    item.itemID = reader.requiredString("itemID");
    item.targetGrantID = reader.requiredString("targetGrantID");
    item.requestedName = reader.requiredString("requestedName");
    item.kind = reader.requiredEnum<CreationOutputKindV1>("kind");
    // The nested decoder gets the member's own path, so a bad digest is reported below
    // "templateReference" rather than at the item.
    if (const JSONValue* reference = reader.optional("templateReference")) {
        item.templateReference = CreationTemplateReferenceV1::fromJSON(*reference, reader.memberPath("templateReference"));
    }
    item.destinationPath = reader.optionalString("destinationPath");
    return item;
}

JSONValue CreationBatchRequestV1::toJSON() const {
    JSONArray array;
    array.reserve(items.size());
    // The array keeps the vector's order, which matters because items are planned and created in
    // that order.
    for (const CreationItemRequestV1& item : items) array.push_back(item.toJSON());
    JSONObject object;
    object.emplace("requestID", requestID);
    object.emplace("items", std::move(array));
    return JSONValue(std::move(object));
}

CreationBatchRequestV1 CreationBatchRequestV1::fromJSON(const JSONValue& value, const std::string& path) {
    JSONObjectReader reader(value, path);
    CreationBatchRequestV1 request;
    request.requestID = reader.requiredString("requestID");
    const JSONArray& items = reader.requiredArray("items");
    const std::string itemsPath = reader.memberPath("items");
    request.items.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The zero-based index goes into the path, so a fault in the third item is reported at
        // index 2. One bad item rejects the whole batch.
        request.items.push_back(CreationItemRequestV1::fromJSON(items[i], BatchRenameCore::elementPath(itemsPath, i)));
    }
    return request;
}

} // namespace LQBatchRename
