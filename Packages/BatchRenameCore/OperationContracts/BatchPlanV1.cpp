#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "Packages/Support/UnicodeText.h"

#include <utility>

namespace BatchRenameCore {

namespace {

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

BatchPlanItemV1::BatchPlanItemV1(std::string itemID, PlanItemEligibilityV1 eligibility, JSONObject additionalFields)
    : m_itemID(std::move(itemID)), m_eligibility(eligibility), m_additionalFields(std::move(additionalFields)) {
    if (m_itemID.empty()) throw ProtocolContractError::invalidValue(std::string(kItemID));
    if (m_additionalFields.contains(kItemID) || m_additionalFields.contains(kEligibility))
        throw ProtocolContractError::invalidValue("additional_fields");
}

JSONValue BatchPlanItemV1::toJSON() const {
    // Copying the map keeps its shape (no rebalancing); the reserved members are then added.
    JSONObject object(m_additionalFields);
    object.emplace(kItemID, m_itemID);
    object.emplace(kEligibility, std::string(rawValue(m_eligibility)));
    return JSONValue(std::move(object));
}

BatchPlanItemV1 BatchPlanItemV1::fromJSON(const JSONValue& json, std::string path) {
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
    eraseMember(additionalFields, kItemID);
    eraseMember(additionalFields, kEligibility);
    return BatchPlanItemV1(std::move(itemID), eligibility, std::move(additionalFields));
}

bool operator==(const BatchPlanItemV1& a, const BatchPlanItemV1& b) {
    return a.m_eligibility == b.m_eligibility && UnicodeText::canonicallyEqual(a.m_itemID, b.m_itemID) &&
           a.m_additionalFields == b.m_additionalFields;
}

// MARK: - BatchPlanV1

BatchPlanV1::BatchPlanV1(UUID requestID, DigestV1 requestDigest, DigestV1 planDigest,
                         std::vector<BatchPlanItemV1> items, ConflictPolicyV1 conflictPolicy)
    : m_requestID(requestID), m_requestDigest(std::move(requestDigest)), m_planDigest(std::move(planDigest)),
      m_items(std::make_shared<const std::vector<BatchPlanItemV1>>(std::move(items))), m_conflictPolicy(conflictPolicy) {}

bool operator==(const BatchPlanV1& a, const BatchPlanV1& b) {
    return a.m_schemaVersion == b.m_schemaVersion && a.m_requestID == b.m_requestID &&
           a.m_requestDigest == b.m_requestDigest && a.m_planDigest == b.m_planDigest &&
           a.m_conflictPolicy == b.m_conflictPolicy && (a.m_items == b.m_items || *a.m_items == *b.m_items);
}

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

BatchPlanV1 BatchPlanV1::fromJSON(JSONValue&& json) {
    const JSONObjectReader reader(json);
    reader.rejectUnknownKeys({kSchemaVersion, kRequestID, kRequestDigest, kPlanDigest, kItems, kConflictPolicy});

    const std::int64_t schemaVersion = reader.requiredInt64(kSchemaVersion);
    if (schemaVersion != ProtocolJSONCodecV1::supportedSchemaVersion)
        throw ProtocolContractError::unsupportedSchemaVersion(schemaVersion);

    const UUID requestID = reader.requiredUUID(kRequestID);
    DigestV1 requestDigest = reader.requiredDigest(kRequestDigest);
    DigestV1 planDigest = reader.requiredDigest(kPlanDigest);

    reader.requiredArray(kItems);
    JSONArray& elements = json.asObject().find(kItems)->second.asArray();
    const std::string itemsPath = reader.memberPath(kItems);
    std::vector<BatchPlanItemV1> items;
    items.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        items.push_back(BatchPlanItemV1::fromJSON(std::move(elements[i]), elementPath(itemsPath, i)));

    const auto conflictPolicy = reader.requiredEnum<ConflictPolicyV1>(kConflictPolicy);

    return BatchPlanV1(requestID, std::move(requestDigest), std::move(planDigest), std::move(items), conflictPolicy);
}

} // namespace BatchRenameCore
