/*
 * Replans an undone batch through the ordinary planner and hands on only the plan, dropping the
 * rest of the projection.
 */
#include "App/Operation/FileRename/FileRenameRedoCommandBuilderV1.h"

#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"

namespace LQBatchRename {

BatchRenameCore::BatchPlanV1 FileRenameRedoCommandBuilderV1::makePreview(const BatchRenameCore::OperationRequestV1& request) {
    const AppOperationPreviewCommandV1 command{AppOperationFamilyV1::fileRename, sources, pipeline, request.operationSpec(), {}};
    AppOperationPreviewProjectionV1 planned = planner.makePreview(command, request.requestID());
    // Compared before the plan is released, so one sealed for another payload ends in the
    // exception.
    if (planned.request.payloadDigest() != request.payloadDigest()) {
        throw BatchRenameCore::RecoveryLifecycleErrorV1::previewRequestMismatch();
    }
    return std::move(planned.plan);
}

} // namespace LQBatchRename
