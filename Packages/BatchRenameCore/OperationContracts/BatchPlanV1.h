#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BatchRenameCore {

class OperationRequestV1;

// The planner's verdict on one plan item.
enum class PlanItemEligibilityV1 { eligible, warning, blocked, capabilityLimited };

inline constexpr std::array kPlanItemEligibilityV1Raw{
    std::pair{PlanItemEligibilityV1::eligible, std::string_view{"eligible"}},
    std::pair{PlanItemEligibilityV1::warning, std::string_view{"warning"}},
    std::pair{PlanItemEligibilityV1::blocked, std::string_view{"blocked"}},
    std::pair{PlanItemEligibilityV1::capabilityLimited, std::string_view{"capability-limited"}},
};
template <>
struct RawValueTable<PlanItemEligibilityV1> {
    static constexpr const auto& entries = kPlanItemEligibilityV1Raw;
};

// How a plan treats an occupied target name. One case, still written and still required.
enum class ConflictPolicyV1 { noOverwrite };

inline constexpr std::array kConflictPolicyV1Raw{
    std::pair{ConflictPolicyV1::noOverwrite, std::string_view{"no-overwrite"}},
};
template <>
struct RawValueTable<ConflictPolicyV1> {
    static constexpr const auto& entries = kConflictPolicyV1Raw;
};

// One item of a plan. In JSON the additional fields stand as flat members beside the reserved
// "item_id" and "eligibility".
//
// A long plan holds many items with a handful of short text fields each, so the item keeps its
// text fields packed in one string (name and text after name and text, in name order) and only
// the rare fields of other kinds as a JSON object; additionalFields() makes the whole object
// afresh, and stringField() reads one text without making anything.
class BatchPlanItemV1 {
public:
    // Throws ProtocolContractError::invalidValue("item_id") for an empty identifier, then
    // invalidValue("additional_fields") when the additional fields use a reserved name.
    BatchPlanItemV1(std::string itemID, PlanItemEligibilityV1 eligibility, JSONObject additionalFields = {});

    const std::string& itemID() const { return m_itemID; }
    PlanItemEligibilityV1 eligibility() const { return m_eligibility; }
    // All additional fields, made on each call.
    JSONObject additionalFields() const;
    // The additional field `name` when it is a JSON string; absent when the item has no such field
    // or it is of another kind. The text lives as long as the item.
    std::optional<std::string_view> stringField(std::string_view name) const;
    bool hasField(std::string_view name) const;
    // Appends the canonical JSON of the object made of the additional fields and the string
    // members `addedStrings` (none of whose names is an additional field's), as
    // appendCanonicalJSONObject writes it.
    void appendCanonicalFields(std::string& out,
                               std::initializer_list<std::pair<std::string_view, std::string_view>> addedStrings) const;

    JSONValue toJSON() const;
    // Not strict: every member other than the two reserved ones becomes an additional field, a
    // null member the null value. `path` locates the item in reader errors.
    static BatchPlanItemV1 fromJSON(const JSONValue& json, std::string path = {});
    static BatchPlanItemV1 fromJSON(JSONValue&& json, std::string path = {});

    // The identifier compares by canonical equivalence.
    friend bool operator==(const BatchPlanItemV1& a, const BatchPlanItemV1& b);

private:
    // Calls `take(name, text)` for each packed text field, in name order.
    template <class Take>
    void forEachStringField(Take take) const;

    std::string m_itemID;
    PlanItemEligibilityV1 m_eligibility;
    // Each text field as its name's length, its name, its text's length and its text (lengths as
    // variable-length numbers), in name order.
    std::string m_stringFields;
    // The fields of any other kind; null when there are none.
    std::shared_ptr<const JSONObject> m_otherFields;
};

// The immutable plan a preview produces for one request, bound to it by the request's identifier
// and payload digest and sealed by a plan digest of its own. The record validates nothing: an
// empty item list or repeated item identifiers are allowed here, and the plan digest is neither
// recomputed nor verified.
//
// Its items are never changed once made, so copies of a plan share them: copying a plan of any
// size copies its identity and digests only, and the items go with the last copy.
class BatchPlanV1 {
public:
    BatchPlanV1(UUID requestID, DigestV1 requestDigest, DigestV1 planDigest, std::vector<BatchPlanItemV1> items,
                ConflictPolicyV1 conflictPolicy = ConflictPolicyV1::noOverwrite);
    // Declared so that no move is: a plan moved from still holds its items.
    BatchPlanV1(const BatchPlanV1&) = default;
    BatchPlanV1& operator=(const BatchPlanV1&) = default;

    std::int64_t schemaVersion() const { return m_schemaVersion; }
    const UUID& requestID() const { return m_requestID; }
    const DigestV1& requestDigest() const { return m_requestDigest; }
    const DigestV1& planDigest() const { return m_planDigest; }
    const std::vector<BatchPlanItemV1>& items() const { return *m_items; }
    ConflictPolicyV1 conflictPolicy() const { return m_conflictPolicy; }

    // True exactly when the plan's request identifier and request digest are the request's
    // identifier and payload digest.
    bool matches(const OperationRequestV1& request) const;

    JSONValue toJSON() const;
    // Strict: undeclared members first (unknownFields), then "schema_version"
    // (unsupportedSchemaVersion), then the members in order. The rvalue overload moves the
    // items' additional fields out of the document.
    static BatchPlanV1 fromJSON(const JSONValue& json);
    static BatchPlanV1 fromJSON(JSONValue&& json);

    // Compares the items themselves, not whether they are shared.
    friend bool operator==(const BatchPlanV1& a, const BatchPlanV1& b);

private:
    std::int64_t m_schemaVersion = 1;
    UUID m_requestID;
    DigestV1 m_requestDigest;
    DigestV1 m_planDigest;
    // Never null, also in a plan moved from (moving copies the pointer, as copying does).
    std::shared_ptr<const std::vector<BatchPlanItemV1>> m_items;
    ConflictPolicyV1 m_conflictPolicy;
};

} // namespace BatchRenameCore
