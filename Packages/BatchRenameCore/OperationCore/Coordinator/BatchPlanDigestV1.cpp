#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include <unordered_set>
#include <utility>

namespace BatchRenameCore::BatchPlanDigestV1 {

namespace {

// The material's schema version, whatever the plan's own field says.
constexpr std::int64_t kMaterialSchemaVersion = 1;

} // namespace

std::string material(const UUID& requestID, const DigestV1& requestDigest, const std::vector<BatchPlanItemV1>& items,
                     ConflictPolicyV1 conflictPolicy) {
    // Written member by member, in the canonical (sorted) order of the five top-level names, so
    // that a large plan is encoded item by item rather than copied into one document first.
    std::string out;
    out += "{\"conflict_policy\":";
    appendCanonicalJSON(out, JSONValue(std::string(rawValue(conflictPolicy))));
    out += ",\"items\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        appendCanonicalJSON(out, items[i].toJSON());
    }
    out += "],\"request_digest\":";
    appendCanonicalJSON(out, requestDigest.toJSON());
    out += ",\"request_id\":";
    appendCanonicalJSON(out, JSONValue(requestID.uuidString()));
    out += ",\"schema_version\":";
    appendCanonicalJSON(out, JSONValue(kMaterialSchemaVersion));
    out += '}';
    return out;
}

DigestV1 compute(const UUID& requestID, const DigestV1& requestDigest, const std::vector<BatchPlanItemV1>& items,
                 ConflictPolicyV1 conflictPolicy) {
    return DigestV1::sha256(material(requestID, requestDigest, items, conflictPolicy));
}

BatchPlanV1 makePlan(const OperationRequestV1& request, std::vector<BatchPlanItemV1> items,
                     ConflictPolicyV1 conflictPolicy) {
    DigestV1 planDigest = compute(request.requestID(), request.payloadDigest(), items, conflictPolicy);
    return BatchPlanV1(request.requestID(), request.payloadDigest(), std::move(planDigest), std::move(items),
                       conflictPolicy);
}

void verify(const BatchPlanV1& plan, const OperationRequestV1& request) {
    if (plan.requestID() != request.requestID() || plan.requestDigest() != request.payloadDigest())
        throw OperationCoordinatorError::requestPlanMismatch(request.requestID());

    std::unordered_set<std::string_view, UnicodeText::CanonicalHash, UnicodeText::CanonicalEqual> seen;
    seen.reserve(plan.items().size());
    for (const BatchPlanItemV1& item : plan.items()) {
        if (!seen.insert(item.itemID()).second) throw OperationCoordinatorError::duplicatePlanItemID(item.itemID());
    }

    DigestV1 recomputed = compute(plan.requestID(), plan.requestDigest(), plan.items(), plan.conflictPolicy());
    if (recomputed != plan.planDigest())
        throw OperationCoordinatorError::planDigestMismatch(std::move(recomputed), plan.planDigest());
}

} // namespace BatchRenameCore::BatchPlanDigestV1
