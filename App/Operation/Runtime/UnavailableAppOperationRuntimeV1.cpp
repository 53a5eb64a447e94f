/*
 * Refuses in place of running: the five operations that would have to return a projection or an
 * envelope throw runtimeNotConfigured, so a caller can't take an empty result for a real one.
 */
#include "App/Operation/Runtime/UnavailableAppOperationRuntimeV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

namespace LQBatchRename {

AppOperationPreviewProjectionV1 UnavailableAppOperationRuntimeV1::preview(const AppOperationPreviewCommandV1&) {
    throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
}

BatchRenameCore::ResultEnvelopeV1 UnavailableAppOperationRuntimeV1::execute(const BatchRenameCore::UUID&,
                                                                            const BatchRenameCore::DigestV1&,
                                                                            ProgressCallback) {
    throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
}

// Answers where its neighbours throw: execute refuses before a batch can start, so there is
// nothing to cancel and false holds for whatever ID is asked about.
bool UnavailableAppOperationRuntimeV1::cancel(const BatchRenameCore::UUID&) { return false; }

AppOperationPreviewProjectionV1 UnavailableAppOperationRuntimeV1::retryFailed(const BatchRenameCore::UUID&) {
    throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
}

BatchRenameCore::ResultEnvelopeV1 UnavailableAppOperationRuntimeV1::undo(const BatchRenameCore::UUID&) {
    throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
}

AppOperationPreviewProjectionV1 UnavailableAppOperationRuntimeV1::redo(const BatchRenameCore::UUID&) {
    throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
}

} // namespace LQBatchRename
