// Retry, undo and redo of the operation runtime: the operations that start from an executed
// request.

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/OperationCoreAppRuntimeEvents.h"
#include "App/Operation/Runtime/OperationCoreAppRuntimeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionKeptEnvelopeV1.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

using namespace BatchRenameCore;

namespace {

// Views of the plan's identifiers, which live as long as the plan.
std::vector<std::string_view> planItemIDs(const BatchPlanV1& plan) {
    // Reserving for the item count lets the loop fill the vector without regrowing. A caller must
    // hold the plan for as long as it uses the result.
    std::vector<std::string_view> ids;
    ids.reserve(plan.items().size());
    for (const auto& item : plan.items()) ids.push_back(item.itemID());
    return ids;
}

// False for an envelope without items. Undo and redo both ask this of the execution's own envelope
// before they read the request and plan back.
bool hasUndoEligibleItem(const ResultEnvelopeV1& envelope) {
    return std::ranges::any_of(envelope.items(), [](const ResultItemV1& item) { return item.undoEligible(); });
}

// The stages one kind of replan reports, so that retry and redo share the tracing below.
struct ReplanStages {
    RenameDiagnosticStageV1 started;
    RenameDiagnosticStageV1 completed;
    RenameDiagnosticStageV1 failed;
};

// A retry or a redo, traced: started under the old request, then planned under the new one (with
// the old as its related request), or failed with the error's code, which is rethrown.
template <class Replan>
AppOperationPreviewProjectionV1 tracedReplan(const RenameDiagnosticsV1& diagnostics, ReplanStages stages,
                                             const UUID& requestID, RenameDiagnosticOperationV1 operation,
                                             std::optional<RenameDiagnosticFlagsV1> flags, Replan&& replan) {
    diagnostics.emit(RenameDiagnosticEventV1({.stage = stages.started,
                                              .requestID = requestID,
                                              .operation = operation,
                                              .outcome = RenameDiagnosticOutcomeV1::started,
                                              .flags = flags}));
    try {
        // Inside the try, so a refusal thrown by the replan is traced as failed before it reaches
        // the caller.
        auto projection = replan();
        diagnostics.emit(RenameDiagnosticEventV1({.stage = stages.completed,
                                                  .requestID = projection.request.requestID(),
                                                  .relatedRequestID = requestID,
                                                  .operation = operation,
                                                  .outcome = RenameDiagnosticOutcomeV1::planned,
                                                  .flags = flags}));
        return projection;
    } catch (...) {
        // Reported under the old request, since no new one came of it. An error other than
        // AppOperationRuntimeErrorV1 gets the code "runtime-failure".
        diagnostics.emit(RenameDiagnosticEventV1({.stage = stages.failed,
                                                  .requestID = requestID,
                                                  .operation = operation,
                                                  .outcome = RenameDiagnosticOutcomeV1::failed,
                                                  .errorCode = OperationCoreAppRuntimeV1::diagnosticErrorCode(
                                                      std::current_exception()),
                                                  .flags = flags}));
        throw;
    }
}

} // namespace

// MARK: - Retry

AppOperationPreviewProjectionV1 OperationCoreAppRuntimeV1::retryFailed(const UUID& requestID) {
    // For a request without a record the operation is traced as unknown; performRetry then refuses
    // it.
    return tracedReplan(m_diagnostics,
                        {RenameDiagnosticStageV1::runtimeRetryStarted, RenameDiagnosticStageV1::runtimeRetryCompleted,
                         RenameDiagnosticStageV1::runtimeRetryFailed},
                        requestID, recordOperation(requestID), RenameDiagnosticFlagsV1{.retryEligible = true},
                        [&] { return performRetry(requestID); });
}

// Plans a new preview from an executed request and remembers it; nothing is run here. The checks
// go from the record to its envelope and then to the full request and plan, which may have to be
// read back from the cold store.
AppOperationPreviewProjectionV1 OperationCoreAppRuntimeV1::performRetry(const UUID& requestID) {
    // A copy taken under the lock. Its shared pointers keep the request, plan and result alive
    // even if the record is released from the map meanwhile.
    const auto executed = record(requestID);
    if (!executed || !executed->hasResult()) throw AppOperationRuntimeErrorV1::retryUnavailable(requestID);
    const ResultEnvelopeV1 envelope = executedEnvelopeOr(*executed, &AppOperationRuntimeErrorV1::retryUnavailable);
    // Both conditions must hold for the same item: a batch whose only failed item is not retry
    // eligible is refused, and one eligible failure among many items is enough.
    const bool anyRetryable = std::ranges::any_of(envelope.items(), [](const ResultItemV1& item) {
        return item.state() == ResultItemStateV1::failed && item.retryEligible();
    });
    if (!anyRetryable) throw AppOperationRuntimeErrorV1::retryUnavailable(requestID);

    const Readable read = readableOr(*executed, &AppOperationRuntimeErrorV1::retryUnavailable);
    const UUID newRequestID = UUID::random();
    const auto& plan = read.plan;
    auto projection = m_retryPlanner->makeFailedOnlyRetryPreview(*read.request, *plan, envelope, newRequestID);
    try {
        // Thrown inside the try so that this refusal, too, releases what was prepared under the
        // new identifier.
        if (projection.request.retryOf() != requestID) throw AppOperationRuntimeErrorV1::invalidRetryRelationship(requestID);
        // The new plan must name every item of the old plan, not just the failed ones. If 2 of 5
        // items failed, a retry plan with those 2 alone is refused as an item set mismatch.
        validatePreview(projection, newRequestID, planItemIDs(*plan));
    } catch (...) {
        // Does not throw, so the rethrow below still carries the original error.
        releaseRefusedProjection(newRequestID);
        throw;
    }
    // Stored only once validated, under the old request's feature: it takes the place of that
    // feature's newest preview if that one was not submitted.
    storeRecord(projection, executed->feature);
    return projection;
}

// MARK: - Undo

ResultEnvelopeV1 OperationCoreAppRuntimeV1::undo(const UUID& requestID) {
    return performUndo(requestID, recordOperation(requestID));
}

// `read` is the request and plan the caller has already read back, as redo does; when null they
// are read here. Every path ends in a completed or a failed event, refusals included.
ResultEnvelopeV1 OperationCoreAppRuntimeV1::performUndo(const UUID& requestID, RenameDiagnosticOperationV1 operation,
                                                       const Readable* read) {
    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeUndoStarted,
                                                .requestID = requestID,
                                                .operation = operation,
                                                .outcome = RenameDiagnosticOutcomeV1::started}));
    const auto completed = [&](const ResultEnvelopeV1& envelope) {
        m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeUndoCompleted,
                                                    .requestID = requestID,
                                                    .operation = operation,
                                                    .outcome = RuntimeEvents::outcome(envelope.state()),
                                                    .counts = RenameDiagnosticCountsV1(envelope)}));
    };
    try {
        const auto executed = record(requestID);
        if (!executed || !executed->hasResult()) throw AppOperationRuntimeErrorV1::undoUnavailable(requestID);

        // Sharing the report keeps it valid after the lock is gone, even if the map entry is
        // erased.
        std::shared_ptr<const ResultEnvelopeV1> earlier;
        {
            std::scoped_lock lock(m_mutex);
            if (const auto it = m_undoReports.find(requestID); it != m_undoReports.end()) earlier = it->second;
        }
        // A succeeded undo is answered from its report, and the handler is not called twice. After
        // a partial or failed one the undo goes on and runs again.
        if (earlier && earlier->state() == ResultEnvelopeStateV1::succeeded) {
            completed(*earlier);
            return *earlier;
        }

        const ResultEnvelopeV1 envelope = executedEnvelopeOr(*executed, &AppOperationRuntimeErrorV1::undoUnavailable);
        if (!hasUndoEligibleItem(envelope)) throw AppOperationRuntimeErrorV1::undoUnavailable(requestID);

        // Read back before anything is undone: bytes that cannot be read refuse the undo.
        const Readable readable = read ? *read : readableOr(*executed, &AppOperationRuntimeErrorV1::undoUnavailable);
        auto undone = m_undoHandler->undo(*readable.request, *readable.plan, envelope);
        // Allocated before the lock is taken, to keep the locked section short.
        auto shared = std::make_shared<const ResultEnvelopeV1>(undone);
        std::vector<Record> released; // freed after the lock is released
        {
            std::scoped_lock lock(m_mutex);
            // Replaces the report of an earlier undo that did not succeed.
            m_undoReports.insert_or_assign(requestID, shared);
            // Only a succeeded undo moves the request out of its feature's executed list and into
            // the single undone place. If A was undone and then B of the same feature is, A's
            // record and report are released. After a partial undo the request stays in the list.
            if (undone.state() == ResultEnvelopeStateV1::succeeded) rememberUndoneLocked(requestID, released);
        }
        // Called without the lock, because it calls into the prepared state and the engine.
        releaseRecords(released);
        // A request whose undo data lives on disk lets go of the prepared items the undo read back:
        // a later retry, undo or redo reads them again, as for an older batch.
        if (executed->setAside) {
            // Has its own handler because the undo has already happened: an error escaping here
            // would reach the outer catch and report it as failed.
            try {
                m_preparedState->setAside(requestID);
            } catch (...) {
                // A store that cannot drop them keeps them in memory.
            }
        }
        completed(undone);
        return undone;
    } catch (...) {
        m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeUndoFailed,
                                                    .requestID = requestID,
                                                    .operation = operation,
                                                    .outcome = RenameDiagnosticOutcomeV1::failed,
                                                    .errorCode = diagnosticErrorCode(std::current_exception())}));
        throw;
    }
}

// MARK: - Redo

AppOperationPreviewProjectionV1 OperationCoreAppRuntimeV1::redo(const UUID& requestID) {
    return tracedReplan(m_diagnostics,
                        {RenameDiagnosticStageV1::runtimeRedoStarted, RenameDiagnosticStageV1::runtimeRedoCompleted,
                         RenameDiagnosticStageV1::runtimeRedoFailed},
                        requestID, recordOperation(requestID), std::nullopt, [&] { return performRedo(requestID); });
}

// Undoes the request if that is not done yet, then plans a fresh preview of it. The caller still
// has to execute that preview under its new identifier.
AppOperationPreviewProjectionV1 OperationCoreAppRuntimeV1::performRedo(const UUID& requestID) {
    const auto executed = record(requestID);
    if (!executed || !executed->hasResult()) throw AppOperationRuntimeErrorV1::redoUnavailable(requestID);
    if (!hasUndoEligibleItem(executedEnvelopeOr(*executed, &AppOperationRuntimeErrorV1::redoUnavailable)))
        throw AppOperationRuntimeErrorV1::redoUnavailable(requestID);

    // Read back once, before the undo: bytes that cannot be read refuse the redo before anything
    // is undone.
    const Readable read = readableOr(*executed, &AppOperationRuntimeErrorV1::redoUnavailable);
    // Traced with its own undo events, between the redo's. If the request was already undone, this
    // returns the earlier report and changes nothing.
    const auto undone = performUndo(requestID, executed->operationKind(), &read);
    // A partial undo ends the redo here; what it did undo stays undone, and its report is kept.
    if (undone.state() != ResultEnvelopeStateV1::succeeded) throw AppOperationRuntimeErrorV1::redoUnavailable(requestID);

    const UUID newRequestID = UUID::random();
    const auto& plan = read.plan;
    // Gets the undo's envelope, where a retry gets the execution's.
    auto projection = m_redoPlanner->makeFreshRedoPreview(*read.request, *plan, undone, newRequestID);
    try {
        if (projection.request.redoOf() != requestID) throw AppOperationRuntimeErrorV1::redoUnavailable(requestID);
        // As for a retry, the new plan must hold exactly the old plan's items.
        validatePreview(projection, newRequestID, planItemIDs(*plan));
    } catch (...) {
        releaseRefusedProjection(newRequestID);
        throw;
    }
    // The feature comes from the copy taken at the start, so it does not depend on what the undo
    // did to the stored records.
    storeRecord(projection, executed->feature);
    return projection;
}

} // namespace LQBatchRename
