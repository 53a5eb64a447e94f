/*
 * Holds a batch plan with its items and converts both to and from JSON. An item keeps its two
 * reserved members apart from the additional fields; text fields are packed into one string of
 * length-prefixed names and values, and the others stay in a shared JSON object. The item
 * constructor packs in name order, and lookup and equality depend on that order, so packing and
 * reading must change together. Plan parsing checks the version, the request ID and the digests
 * first, then consumes the JSON items one by one.
 */
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"

#include "Packages/Support/CanonicalJSONObject.h"
#include "Packages/Support/DenseText.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "Packages/Support/UnicodeText.h"

#include <utility>

namespace BatchRenameCore {

namespace {

// Reserved names: the item constructor refuses them among the additional fields, and toJSON adds
// them itself.
constexpr std::string_view kItemID = "item_id";
constexpr std::string_view kEligibility = "eligibility";

constexpr std::string_view kSchemaVersion = "schema_version";
constexpr std::string_view kRequestID = "request_id";
constexpr std::string_view kRequestDigest = "request_digest";
constexpr std::string_view kPlanDigest = "plan_digest";
constexpr std::string_view kItems = "items";
constexpr std::string_view kConflictPolicy = "conflict_policy";

void eraseMember(JSONObject& object, std::string_view key) {
    if (const auto it = object.find(key); it != object.end()) object.erase(it);
}

} // namespace

// MARK: - BatchPlanItemV1

template <class Take>
void BatchPlanItemV1::forEachStringField(Take take) const {
    // A record is name length, name, text length, text: the field "ab" with the text "xyz" is
    // stored as 2, "ab", 3, "xyz". readNumber moves `at` past the number it reads. The views given
    // to `take` point into m_stringFields and must not outlive it.
    const std::string_view packed(m_stringFields);
    std::size_t at = 0;
    while (at < packed.size()) {
        const std::size_t nameLength = DenseText::readNumber(packed, at);
        const std::string_view name = packed.substr(at, nameLength);
        at += nameLength;
        const std::size_t textLength = DenseText::readNumber(packed, at);
        const std::string_view text = packed.substr(at, textLength);
        at += textLength;
        // A false result ends the walk early, which stringField uses to stop at its match.
        if (!take(name, text)) return;
    }
}

BatchPlanItemV1::BatchPlanItemV1(std::string itemID, PlanItemEligibilityV1 eligibility, JSONObject additionalFields)
    : m_itemID(std::move(itemID)), m_eligibility(eligibility) {
    if (m_itemID.empty()) throw ProtocolContractError::invalidValue(std::string(kItemID));
    // Either name would collide with the member that toJSON adds.
    if (additionalFields.contains(kItemID) || additionalFields.contains(kEligibility))
        throw ProtocolContractError::invalidValue("additional_fields");
    std::size_t packedSize = 0;
    // A text field is packed unless a length would not fit the packed form; such a field stays
    // among the others.
    const auto packs = [](const std::string& name, const JSONValue& value) {
        const std::string* text = value.ifString();
        return text && name.size() <= UINT32_MAX && text->size() <= UINT32_MAX ? text : nullptr;
    };
    // The first pass only adds up the packed size, so that one reserve can cover the appends of
    // the second.
    for (const auto& [name, value] : additionalFields) {
        if (const std::string* text = packs(name, value))
            packedSize += DenseText::numberSize(static_cast<std::uint32_t>(name.size())) + name.size() +
                          DenseText::numberSize(static_cast<std::uint32_t>(text->size())) + text->size();
    }
    m_stringFields.reserve(packedSize);
    JSONObject others;
    // Fields are taken from the front, so the records keep the object's name order. Extracting
    // lets a field that is not packed move over without a copy of its value. `text` points into
    // `field`, so it has to be appended before this turn of the loop ends.
    while (!additionalFields.empty()) {
        auto field = additionalFields.extract(additionalFields.begin());
        if (const std::string* text = packs(field.key(), field.mapped())) {
            DenseText::appendNumber(m_stringFields, static_cast<std::uint32_t>(field.key().size()));
            m_stringFields.append(field.key());
            DenseText::appendNumber(m_stringFields, static_cast<std::uint32_t>(text->size()));
            m_stringFields.append(*text);
        } else {
            others.insert(std::move(field));
        }
    }
    // Stays null when every field was packed. appendCanonicalFields takes its shorter route on a
    // null pointer, and operator== can treat null against an object as a difference because an
    // empty object is never stored.
    if (!others.empty()) m_otherFields = std::make_shared<const JSONObject>(std::move(others));
}

JSONObject BatchPlanItemV1::additionalFields() const {
    JSONObject fields = m_otherFields ? *m_otherFields : JSONObject{};
    forEachStringField([&](std::string_view name, std::string_view text) {
        // No name can clash here, since the constructor put each field in just one of the two
        // stores.
        fields.emplace(std::string(name), JSONValue(std::string(text)));
        return true;
    });
    return fields;
}

// The view points into the item's own storage, so it must not be kept longer than the item.
std::optional<std::string_view> BatchPlanItemV1::stringField(std::string_view name) const {
    std::optional<std::string_view> found;
    forEachStringField([&](std::string_view fieldName, std::string_view text) {
        if (fieldName == name) found = text;
        // Goes on only while the names sort before the wanted one: with "a" and "c" packed, a
        // search for "b" stops at "c". The key order of JSONObject must therefore agree with "<"
        // on string_view, or a packed field could be missed.
        return !found && fieldName < name;
    });
    // A text too long to pack is found here; a field whose value is not a string leaves the result
    // empty.
    if (!found && m_otherFields) {
        if (const auto other = m_otherFields->find(name); other != m_otherFields->end()) {
            if (const std::string* text = other->second.ifString()) found = *text;
        }
    }
    return found;
}

bool BatchPlanItemV1::hasField(std::string_view name) const {
    // The second test finds fields whose value is not text. The reserved names give false, because
    // the constructor keeps them out of both stores.
    return stringField(name).has_value() || (m_otherFields && m_otherFields->contains(name));
}

void BatchPlanItemV1::appendCanonicalFields(std::string& out,
                                            std::initializer_list<std::pair<std::string_view, std::string_view>> addedStrings) const {
    // With other fields present, the whole object is rebuilt so that both kinds of field go
    // through one writer.
    if (m_otherFields) {
        appendCanonicalJSONObject(out, additionalFields(), addedStrings);
        return;
    }
    // Read into a list kept by the thread, so that a long plan is written without an allocation per item.
    thread_local std::vector<std::pair<std::string_view, std::string_view>> members;
    // Drops the views of the previous call, whose item may be gone by now, while the vector keeps
    // its capacity.
    members.clear();
    forEachStringField([&](std::string_view name, std::string_view text) {
        members.emplace_back(name, text);
        return true;
    });
    appendCanonicalJSONStringObject(out, members, addedStrings);
}

JSONValue BatchPlanItemV1::toJSON() const {
    JSONObject object = additionalFields();
    object.emplace(kItemID, m_itemID);
    object.emplace(kEligibility, std::string(rawValue(m_eligibility)));
    return JSONValue(std::move(object));
}

BatchPlanItemV1 BatchPlanItemV1::fromJSON(const JSONValue& json, std::string path) {
    // The explicit copy selects the overload below, which consumes its argument; passing `json`
    // itself would call this function again.
    return fromJSON(JSONValue(json), std::move(path));
}

BatchPlanItemV1 BatchPlanItemV1::fromJSON(JSONValue&& json, std::string path) {
    const JSONObjectReader reader(json, std::move(path));
    // Every member already is a JSONValue, so the additional fields cannot fail; the reserved
    // members are read next, in order.
    std::string itemID = reader.requiredString(kItemID);
    const auto eligibility = reader.requiredEnum<PlanItemEligibilityV1>(kEligibility);

    // What remains of the object, once the reserved members are gone, is the additional fields.
    JSONObject additionalFields = std::move(json.asObject());
    // Both have to go, since the constructor throws on a reserved name. Their values were read
    // above, before the move emptied the object.
    eraseMember(additionalFields, kItemID);
    eraseMember(additionalFields, kEligibility);
    return BatchPlanItemV1(std::move(itemID), eligibility, std::move(additionalFields));
}

// Item IDs compare by canonical equivalence, so "é" as one code point equals "e" with a combining
// accent, while packed fields compare byte for byte. The length prefixes keep the field "ab" = "c"
// apart from "a" = "bc". The pointer test settles a shared object, or none on either side, without
// a deep comparison.
bool operator==(const BatchPlanItemV1& a, const BatchPlanItemV1& b) {
    // The packed texts are in name order, so equal fields pack to equal bytes.
    const bool sameOthers = a.m_otherFields == b.m_otherFields ||
                            (a.m_otherFields && b.m_otherFields && *a.m_otherFields == *b.m_otherFields);
    return a.m_eligibility == b.m_eligibility && UnicodeText::canonicallyEqual(a.m_itemID, b.m_itemID) &&
           a.m_stringFields == b.m_stringFields && sameOthers;
}

// MARK: - BatchPlanV1

BatchPlanV1::BatchPlanV1(UUID requestID, DigestV1 requestDigest, DigestV1 planDigest,
                         std::vector<BatchPlanItemV1> items, ConflictPolicyV1 conflictPolicy)
    : m_requestID(requestID), m_requestDigest(std::move(requestDigest)), m_planDigest(std::move(planDigest)),
      m_items(std::make_shared<const std::vector<BatchPlanItemV1>>(std::move(items))), m_conflictPolicy(conflictPolicy) {}

// Plans that share one item vector are settled by the pointer test; only separate vectors are
// compared item by item.
bool operator==(const BatchPlanV1& a, const BatchPlanV1& b) {
    return a.m_schemaVersion == b.m_schemaVersion && a.m_requestID == b.m_requestID &&
           a.m_requestDigest == b.m_requestDigest && a.m_planDigest == b.m_planDigest &&
           a.m_conflictPolicy == b.m_conflictPolicy && (a.m_items == b.m_items || *a.m_items == *b.m_items);
}

// Both must agree: the same request ID with a different payload digest is no match. The items and
// the plan digest play no part.
bool BatchPlanV1::matches(const OperationRequestV1& request) const {
    return m_requestID == request.requestID() && m_requestDigest == request.payloadDigest();
}

JSONValue BatchPlanV1::toJSON() const {
    JSONArray items;
    items.reserve(m_items->size());
    for (const BatchPlanItemV1& item : *m_items) items.push_back(item.toJSON());

    JSONObject object;
    object.emplace(kSchemaVersion, m_schemaVersion);
    object.emplace(kRequestID, m_requestID.uuidString());
    object.emplace(kRequestDigest, m_requestDigest.toJSON());
    object.emplace(kPlanDigest, m_planDigest.toJSON());
    object.emplace(kItems, std::move(items));
    object.emplace(kConflictPolicy, std::string(rawValue(m_conflictPolicy)));
    return JSONValue(std::move(object));
}

BatchPlanV1 BatchPlanV1::fromJSON(const JSONValue& json) { return fromJSON(JSONValue(json)); }

// The order of the checks decides which error is raised first: unknown keys, then the version, the
// request ID, the digests, the items and last the conflict policy.
BatchPlanV1 BatchPlanV1::fromJSON(JSONValue&& json) {
    const JSONObjectReader reader(json);
    reader.rejectUnknownKeys({kSchemaVersion, kRequestID, kRequestDigest, kPlanDigest, kItems, kConflictPolicy});

    const std::int64_t schemaVersion = reader.requiredInt64(kSchemaVersion);
    // Just one version is accepted, which is why the constructor below is not given the number.
    if (schemaVersion != ProtocolJSONCodecV1::supportedSchemaVersion)
        throw ProtocolContractError::unsupportedSchemaVersion(schemaVersion);

    const UUID requestID = reader.requiredUUID(kRequestID);
    DigestV1 requestDigest = reader.requiredDigest(kRequestDigest);
    DigestV1 planDigest = reader.requiredDigest(kPlanDigest);

    // Called for its check alone: the next line uses the result of find without testing it.
    reader.requiredArray(kItems);
    // A mutable reference, so that the loop can move each element out instead of copying it; the
    // array must not be read again afterwards.
    JSONArray& elements = json.asObject().find(kItems)->second.asArray();
    const std::string itemsPath = reader.memberPath(kItems);
    std::vector<BatchPlanItemV1> items;
    items.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        items.push_back(BatchPlanItemV1::fromJSON(std::move(elements[i]), elementPath(itemsPath, i)));

    // Still readable at this point, since the loop consumed only the elements of the items array.
    const auto conflictPolicy = reader.requiredEnum<ConflictPolicyV1>(kConflictPolicy);

    return BatchPlanV1(requestID, std::move(requestDigest), std::move(planDigest), std::move(items), conflictPolicy);
}

} // namespace BatchRenameCore
