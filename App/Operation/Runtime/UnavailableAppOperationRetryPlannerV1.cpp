/*
 * Refuses a failed-only retry by throwing before a preview can exist. The original request is the
 * one parameter with a name, because its ID goes into the error.
 */
#include "App/Operation/Runtime/UnavailableAppOperationRetryPlannerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

namespace LQBatchRename {

AppOperationPreviewProjectionV1 UnavailableAppOperationRetryPlannerV1::makeFailedOnlyRetryPreview(
    const BatchRenameCore::OperationRequestV1& originalRequest, const BatchRenameCore::BatchPlanV1&,
    const BatchRenameCore::ResultEnvelopeV1&, const BatchRenameCore::UUID&) {
    throw AppOperationRuntimeErrorV1::retryUnavailable(originalRequest.requestID());
}

} // namespace LQBatchRename
