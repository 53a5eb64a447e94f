#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"

#include <functional>

// The interfaces of the application's operation side. Every call blocks until its work is done
// and may be made from any thread. Failures are thrown: AppOperationRuntimeErrorV1 cases, or
// errors of the operation core passed through unchanged.

namespace LQBatchRename {

// What the user interface asks of the operation side.
class AppOperationRuntimeV1 {
public:
    // Receives progress snapshots while a request executes; may be called from any thread.
    using ProgressCallback = std::function<void(const BatchRenameCore::BatchExecutionProgressV1&)>;

    virtual ~AppOperationRuntimeV1() = default;

    virtual AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) = 0;
    virtual BatchRenameCore::ResultEnvelopeV1 execute(const BatchRenameCore::UUID& requestID,
                                                      const BatchRenameCore::DigestV1& planDigest,
                                                      ProgressCallback onProgress) = 0;
    // Whether the cancellation was accepted. Must not throw.
    virtual bool cancel(const BatchRenameCore::UUID& requestID) = 0;
    // Holds a running request at its next safe point, before an item, until it is released,
    // interrupted or cancelled. Whether the hold was accepted. Must not throw.
    virtual bool hold(const BatchRenameCore::UUID& requestID) { return (void)requestID, false; }
    virtual void release(const BatchRenameCore::UUID& requestID) { (void)requestID; }
    // Ends a running request at its next safe point, before an item, its journal left open as a
    // crash there would leave it, so the next start offers what is left. Whether it was accepted
    // (a refused one may be cancelled instead). Must not throw.
    virtual bool interrupt(const BatchRenameCore::UUID& requestID) { return (void)requestID, false; }
    // A preview of a new request that tries again only the failed items of an executed request.
    virtual AppOperationPreviewProjectionV1 retryFailed(const BatchRenameCore::UUID& requestID) = 0;
    // Undoes an executed request; the undo's envelope.
    virtual BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::UUID& requestID) = 0;
    // A fresh preview, under a new request ID, of what an undo took back.
    virtual AppOperationPreviewProjectionV1 redo(const BatchRenameCore::UUID& requestID) = 0;
};

// The planner of one family (or of both creation families). Answers a command of a family it
// does not serve with operationFamilyUnavailable before anything else.
class AppOperationFamilyPlanningV1 {
public:
    virtual ~AppOperationFamilyPlanningV1() = default;

    // The projection of a preview request that carries `requestID`.
    virtual AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command,
                                                        const BatchRenameCore::UUID& requestID) = 0;
};

// What the family planners leave behind for a previewed request (its prepared items), told by the
// runtime when part of it can no longer be read. Neither call throws.
class AppOperationPreparedStateReleasingV1 {
public:
    virtual ~AppOperationPreparedStateReleasingV1() = default;

    // The runtime forgot a request it never executed (a newer preview of the same operation
    // replaced it, or its projection was refused): everything prepared for it may go.
    virtual void releasePreview(const BatchRenameCore::UUID& requestID) = 0;
    // An execution of the request ended: what neither its undo nor its redo reads may go.
    virtual void releaseExecuted(const BatchRenameCore::UUID& requestID) = 0;
    // A newer request of the same feature was executed: what undo and redo read of this one is
    // read only if the user undoes that far, so it may be kept out of memory until then.
    virtual void setAside(const BatchRenameCore::UUID& requestID) { (void)requestID; }
};

// Undo of an executed request.
class AppOperationUndoHandlingV1 {
public:
    virtual ~AppOperationUndoHandlingV1() = default;

    virtual BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                                   const BatchRenameCore::BatchPlanV1& originalPlan,
                                                   const BatchRenameCore::ResultEnvelopeV1& result) = 0;
};

// A fresh preview that does again what an undo took back.
class AppOperationRedoPlanningV1 {
public:
    virtual ~AppOperationRedoPlanningV1() = default;

    virtual AppOperationPreviewProjectionV1 makeFreshRedoPreview(const BatchRenameCore::OperationRequestV1& originalRequest,
                                                                 const BatchRenameCore::BatchPlanV1& originalPlan,
                                                                 const BatchRenameCore::ResultEnvelopeV1& undoResult,
                                                                 const BatchRenameCore::UUID& newRequestID) = 0;
};

// A preview that tries again only the failed items of an executed request.
class AppOperationRetryPlanningV1 {
public:
    virtual ~AppOperationRetryPlanningV1() = default;

    virtual AppOperationPreviewProjectionV1 makeFailedOnlyRetryPreview(
        const BatchRenameCore::OperationRequestV1& originalRequest, const BatchRenameCore::BatchPlanV1& originalPlan,
        const BatchRenameCore::ResultEnvelopeV1& result, const BatchRenameCore::UUID& newRequestID) = 0;
};

} // namespace LQBatchRename
