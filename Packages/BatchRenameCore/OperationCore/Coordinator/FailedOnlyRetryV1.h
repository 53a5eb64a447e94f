#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"

namespace BatchRenameCore {

class BatchPlanV1;
class OperationRequestV1;
class ResultEnvelopeV1;

// Builds the request that executes again only the items of a finished request that failed and
// may be retried.
namespace FailedOnlyRetryV1 {

// Checks, first failure wins: the result answers `request` (else
// OperationCoordinatorError::requestPlanMismatch with the request's identifier); the plan verifies
// against the request (BatchPlanDigestV1::verify, whose error propagates); at least one result item
// is failed and retry-eligible (else noRetryEligibleItems); each such item is in the plan
// (else retryItemMissingFromPlan) and its plan item holds a non-empty "selection_grant_id" string
// (else retrySelectionGrantMissing).
// The retry request keeps the request's entrypoint, operation and rule pipeline, selects those
// grants in result order, executes, sets "retry_item_ids" in the operation spec, names
// the request in retryOf and carries `newRequestID` and `newPayloadDigest`.
OperationRequestV1 makeRequest(const OperationRequestV1& request, const BatchPlanV1& plan,
                               const ResultEnvelopeV1& result, const UUID& newRequestID,
                               const DigestV1& newPayloadDigest);

} // namespace FailedOnlyRetryV1

} // namespace BatchRenameCore
