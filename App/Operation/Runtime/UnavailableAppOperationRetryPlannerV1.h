#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"

namespace LQBatchRename {

// Failed-only retry is not offered: refuses every call with retryUnavailable(request), whatever
// the result holds. Reads nothing else, keeps no state, logs nothing.
class UnavailableAppOperationRetryPlannerV1 final : public AppOperationRetryPlanningV1 {
public:
    UnavailableAppOperationRetryPlannerV1() = default;

    AppOperationPreviewProjectionV1 makeFailedOnlyRetryPreview(const BatchRenameCore::OperationRequestV1& originalRequest,
                                                               const BatchRenameCore::BatchPlanV1& originalPlan,
                                                               const BatchRenameCore::ResultEnvelopeV1& result,
                                                               const BatchRenameCore::UUID& newRequestID) override;
};

} // namespace LQBatchRename
