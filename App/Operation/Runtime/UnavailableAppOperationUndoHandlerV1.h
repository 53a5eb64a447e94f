#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"

namespace LQBatchRename {

// The undo slot of a family that has no undo yet: refuses every call with
// undoUnavailable(request). Reads nothing else, keeps no state, touches no file.
class UnavailableAppOperationUndoHandlerV1 final : public AppOperationUndoHandlingV1 {
public:
    UnavailableAppOperationUndoHandlerV1() = default;

    BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                           const BatchRenameCore::BatchPlanV1& originalPlan,
                                           const BatchRenameCore::ResultEnvelopeV1& result) override;
};

} // namespace LQBatchRename
