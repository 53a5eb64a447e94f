/*
 * Turns a finished request, its plan and its result into a new execute request for the failed
 * items that may be retried. The result says which items to take, and the plan supplies the
 * selection grant of each one. The inputs are only read, and the first check that fails throws, so
 * a caller gets either a complete retry request or none.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/FailedOnlyRetryV1.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace BatchRenameCore::FailedOnlyRetryV1 {

namespace {

constexpr std::string_view kSelectionGrantKey = "selection_grant_id";
constexpr std::string_view kRetryItemIDsKey = "retry_item_ids";

} // namespace

OperationRequestV1 makeRequest(const OperationRequestV1& request, const BatchPlanV1& plan,
                               const ResultEnvelopeV1& result, const UUID& newRequestID,
                               const DigestV1& newPayloadDigest)
{
    if (result.requestID() != request.requestID()) {
        throw OperationCoordinatorError::requestPlanMismatch(request.requestID());
    }
    BatchPlanDigestV1::verify(plan, request);

    // These pointers borrow from `result` and keep its order. With a committed, b and d failed and
    // eligible, and c failed but not eligible, the list is b, d.
    std::vector<const ResultItemV1*> retryItems;
    for (const ResultItemV1& item : result.items()) {
        if (item.state() == ResultItemStateV1::failed && item.retryEligible()) {
            retryItems.push_back(&item);
        }
    }
    if (retryItems.empty()) {
        throw OperationCoordinatorError::noRetryEligibleItems();
    }

    // The plan verified, so its identifiers are unique under canonical equivalence.
    std::unordered_map<std::string_view, const BatchPlanItemV1*, UnicodeText::CanonicalHash, UnicodeText::CanonicalEqual>
        planItems;
    planItems.reserve(plan.items().size());
    for (const BatchPlanItemV1& item : plan.items()) {
        // The map borrows the plan's items instead of copying them, so it must not outlive `plan`.
        planItems.emplace(item.itemID(), &item);
    }

    std::vector<std::string> grants;
    JSONArray retryItemIDs;
    grants.reserve(retryItems.size());
    retryItemIDs.reserve(retryItems.size());
    for (const ResultItemV1* item : retryItems) {
        // The lookup uses canonical equivalence, so an identifier spelled with a precomposed
        // accent finds the plan item spelled with a combining one.
        const auto found = planItems.find(item->itemID());
        if (found == planItems.end()) {
            throw OperationCoordinatorError::retryItemMissingFromPlan(item->itemID());
        }
        const std::optional<std::string_view> grantText = found->second->stringField(kSelectionGrantKey);
        if (!grantText || grantText->empty()) {
            throw OperationCoordinatorError::retrySelectionGrantMissing(item->itemID());
        }
        // Both lists grow in the same pass, so the grant and the identifier at one index belong to
        // the same item.
        grants.emplace_back(*grantText);
        retryItemIDs.emplace_back(item->itemID());
    }

    // This works on a copy, or on an empty object when the request has no spec. Assigning replaces
    // an earlier "retry_item_ids", so a retry of a retry lists only its own items.
    JSONObject operationSpec = request.operationSpec().value_or(JSONObject{});
    operationSpec.insert_or_assign(std::string(kRetryItemIDsKey), JSONValue(std::move(retryItemIDs)));

    return OperationRequestV1(newRequestID, request.entrypoint(), request.operation(), std::move(grants),
                              OperationModeV1::execute, request.rulePipeline(), std::move(operationSpec),
                              request.requestID(), std::nullopt, std::nullopt, newPayloadDigest);
}

} // namespace BatchRenameCore::FailedOnlyRetryV1
