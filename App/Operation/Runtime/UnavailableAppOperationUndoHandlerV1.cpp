/*
 * Refuses an undo by throwing undoUnavailable with the original request's ID. The plan and the
 * result stay unnamed parameters, since nothing in them can change the answer.
 */
#include "App/Operation/Runtime/UnavailableAppOperationUndoHandlerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

namespace LQBatchRename {

BatchRenameCore::ResultEnvelopeV1 UnavailableAppOperationUndoHandlerV1::undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                                                            const BatchRenameCore::BatchPlanV1&,
                                                                            const BatchRenameCore::ResultEnvelopeV1&) {
    throw AppOperationRuntimeErrorV1::undoUnavailable(originalRequest.requestID());
}

} // namespace LQBatchRename
