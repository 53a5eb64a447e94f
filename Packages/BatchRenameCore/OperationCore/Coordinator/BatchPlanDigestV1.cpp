#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/CanonicalJSONObject.h"
#include "Packages/Support/PartsInOrder.h"
#include "Packages/Support/SHA256.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace BatchRenameCore::BatchPlanDigestV1 {

namespace {

// The material's schema version, whatever the plan's own field says.
constexpr std::int64_t kMaterialSchemaVersion = 1;

// The canonical text of the item's JSON (its additional fields with "item_id" and "eligibility"),
// written without making the document.
void planDigestAppendItem(std::string& out, const BatchPlanItemV1& item) {
    item.appendCanonicalFields(out, {{"item_id", item.itemID()}, {"eligibility", rawValue(item.eligibility())}});
}

// Items a block of the material holds: a few hundred kilobytes of text.
constexpr std::size_t kPlanDigestItemsPerBlock = 256;

// The material's bytes in order, handed to `take` a block at a time and then forgotten. Written
// member by member, in the canonical (sorted) order of the five top-level names, so that a large
// plan is encoded item by item rather than copied into one document first; a long plan's items
// are encoded on several threads at once.
void planDigestWriteMaterial(const UUID& requestID, const DigestV1& requestDigest, const std::vector<BatchPlanItemV1>& items,
                             ConflictPolicyV1 conflictPolicy, const std::function<void(std::string_view)>& take) {
    std::string out = "{\"conflict_policy\":";
    appendCanonicalJSON(out, JSONValue(std::string(rawValue(conflictPolicy))));
    out += ",\"items\":[";
    take(out);
    writePartsInOrder(
        items.size(), kPlanDigestItemsPerBlock,
        [&items](std::size_t first, std::size_t last, std::string& block) {
            for (std::size_t i = first; i < last; ++i) {
                if (i > 0) block += ',';
                planDigestAppendItem(block, items[i]);
            }
        },
        take);
    out = "],\"request_digest\":";
    appendCanonicalJSON(out, requestDigest.toJSON());
    out += ",\"request_id\":";
    appendCanonicalJSON(out, JSONValue(requestID.uuidString()));
    out += ",\"schema_version\":";
    appendCanonicalJSON(out, JSONValue(kMaterialSchemaVersion));
    out += '}';
    take(out);
}

} // namespace

std::string material(const UUID& requestID, const DigestV1& requestDigest, const std::vector<BatchPlanItemV1>& items,
                     ConflictPolicyV1 conflictPolicy) {
    std::string whole;
    planDigestWriteMaterial(requestID, requestDigest, items, conflictPolicy,
                            [&whole](std::string_view piece) { whole += piece; });
    return whole;
}

DigestV1 compute(const UUID& requestID, const DigestV1& requestDigest, const std::vector<BatchPlanItemV1>& items,
                 ConflictPolicyV1 conflictPolicy) {
    // Hashed as it is written: a large plan's material is never held whole.
    SHA256Hasher hasher;
    planDigestWriteMaterial(requestID, requestDigest, items, conflictPolicy,
                            [&hasher](std::string_view piece) { hasher.update(piece); });
    return DigestV1(lowercaseHex(hasher.finish()));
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
