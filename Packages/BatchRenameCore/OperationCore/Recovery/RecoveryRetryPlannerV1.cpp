/*
 * Lets a retry of failed items go ahead only when the result names the given plan, then leaves
 * building the request to FailedOnlyRetryV1.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryRetryPlannerV1.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/FailedOnlyRetryV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"

namespace BatchRenameCore::RecoveryRetryPlannerV1 {

OperationRequestV1 makeFailedOnlyRetry(const OperationRequestV1& request, const BatchPlanV1& plan,
                                       const ResultEnvelopeV1& result, const UUID& newRequestID,
                                       const DigestV1& newPayloadDigest)
{
    // The presence test must come first, because the digest is dereferenced right after it. A
    // result without a plan digest is refused just like one from another plan, since neither can
    // be matched to this plan's items.
    if (!result.planDigest() || *result.planDigest() != plan.planDigest()) {
        throw RecoveryLifecycleErrorV1::resultPlanMismatch();
    }
    return FailedOnlyRetryV1::makeRequest(request, plan, result, newRequestID, newPayloadDigest);
}

} // namespace BatchRenameCore::RecoveryRetryPlannerV1
