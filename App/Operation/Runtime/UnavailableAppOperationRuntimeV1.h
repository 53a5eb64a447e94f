#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"

namespace LQBatchRename {

// The runtime of a composition without an operation core: refuses every request with
// runtimeNotConfigured and accepts no cancellation. It looks at none of its arguments, never calls
// the progress callback, keeps no state, touches no file and reports nothing.
class UnavailableAppOperationRuntimeV1 final : public AppOperationRuntimeV1 {
public:
    UnavailableAppOperationRuntimeV1() = default;

    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) override;
    BatchRenameCore::ResultEnvelopeV1 execute(const BatchRenameCore::UUID& requestID, const BatchRenameCore::DigestV1& planDigest,
                                              ProgressCallback onProgress) override;
    bool cancel(const BatchRenameCore::UUID& requestID) override;
    AppOperationPreviewProjectionV1 retryFailed(const BatchRenameCore::UUID& requestID) override;
    BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::UUID& requestID) override;
    AppOperationPreviewProjectionV1 redo(const BatchRenameCore::UUID& requestID) override;
};

} // namespace LQBatchRename
