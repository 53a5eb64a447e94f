#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/Runtime/AppOperationPlannerRouterV1.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionReportV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>
#include <string>
#include <deque>
#include <unordered_map>

namespace BatchRenameCore {
class BatchExecutionEngineV1;
class ColdByteStore;
class ColdBytes;
class BatchExecutionKeptEnvelopeV1;
class BatchExecutionItemAdaptingV1;
class CoordinatorJournalItemDescribing;
class OperationJournalIncrementalDurableStore;
} // namespace BatchRenameCore

namespace LQBatchRename {

class AppOperationProgressCenterV1;
struct AppOperationRuntimeErrorV1;
class ExecutedBatchPlanV1;
class ExecutedOperationRequestV1;

// The application's one operation runtime: previews commands of every family through the planner
// router, validates every projection before it remembers it, executes remembered previews through
// its own execution engine (journaled in the given store), cancels, retries failed items, undoes
// and redoes. What it knows of each request (preview request, plan, last report, last undo) lives
// in memory (or, for older executed requests, in the cold store), keyed by request ID. An executed
// request stays known while it is within its feature's undo depth (or is the feature's last undone
// request, kept for its redo); beyond it, it is released. The workbench binds one preview per feature, so a preview that was never executed is
// forgotten as soon as a newer preview (a preview, retry or redo) of the same feature is
// remembered, and what the planners prepared for it is released then (and, after an execution,
// what neither undo nor redo reads, of the plan too): memory does not grow with the previews made. The runtime
// tells features apart by family, and the time attributes of folders (every source a folder) from
// those of files; a retry or redo preview belongs to the feature of the request it repeats.
//
// Of the executed requests of a feature within the undo depth, only the newest keeps what undo,
// redo, retry and a replay read of it (its kept plan and request, and the engine's report of its
// execution) in memory: once a newer one is executed, an older one's are written to the cold store
// given (the plan and request in one ColdBytes, the report in another, which the engine holds) and
// read back, never kept again, whenever it is undone, redone, retried or replayed. What is asked of
// a record often (its request ID, operation, plan digest and feature) stays in memory. Without a
// store, or when the store cannot keep them, they stay in memory as they were. Either way the prepared stores are told, once, that the request may be set aside.
// An execution of at least `setAsideFromItems` items is set aside the same way as soon as it has
// run, though it is the newest: a long batch's undo data is read once, if ever, and would otherwise
// stay in memory as long as the batch can be undone. Bytes
// that cannot be read back refuse that undo, redo, retry or replay as for a request the runtime
// no longer keeps, before anything is undone or planned.
//
// Every operation reports itself as diagnostic events: a started stage, then one completed or
// failed stage; a failure is emitted before the error is thrown to the caller unchanged.
//
// Thread-safe and blocking: every operation returns when its work is done. One mutex guards the two
// maps and is never held while a planner, handler, the engine, the progress centre or the
// diagnostics are called, so a cancel or another preview runs while an execution waits for its
// report; requests, plans and reports are shared immutable values, so nothing is deep-copied under
// the mutex. Progress reaches the caller's callback on the main executor (see
// AppOperationProgressCenterV1), never on the engine's thread.
class OperationCoreAppRuntimeV1 final : public AppOperationRuntimeV1 {
public:
    using WallClockMilliseconds = std::function<std::int64_t()>;

    // No collaborator may be null. The adapter, store, descriptor provider, retention policy,
    // initial timestamp and wall clock go to the engine; the runtime keeps none of them itself.
    // `preparedState` null: nothing is prepared outside the planners' projections.
    OperationCoreAppRuntimeV1(AppOperationPlannerRouterV1 planner, std::shared_ptr<AppOperationRetryPlanningV1> retryPlanner,
                              std::shared_ptr<AppOperationUndoHandlingV1> undoHandler,
                              std::shared_ptr<AppOperationRedoPlanningV1> redoPlanner,
                              std::shared_ptr<BatchRenameCore::BatchExecutionItemAdaptingV1> itemAdapter,
                              std::shared_ptr<BatchRenameCore::OperationJournalIncrementalDurableStore> journalStore,
                              std::shared_ptr<const BatchRenameCore::CoordinatorJournalItemDescribing> descriptorProvider,
                              BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                              BatchRenameCore::JournalRetentionPolicyV1 retentionPolicy,
                              std::int64_t initialTimestampMilliseconds, std::shared_ptr<MainExecutor> mainExecutor,
                              WallClockMilliseconds wallClockMilliseconds = {},
                              std::shared_ptr<AppOperationPreparedStateReleasingV1> preparedState = nullptr,
                              std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore = nullptr,
                              std::size_t setAsideFromItems = kUndoKeptOnDiskFromItems);
    // Waits for every run of the engine to end.
    ~OperationCoreAppRuntimeV1() override;

    OperationCoreAppRuntimeV1(const OperationCoreAppRuntimeV1&) = delete;
    OperationCoreAppRuntimeV1& operator=(const OperationCoreAppRuntimeV1&) = delete;

    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) override;
    BatchRenameCore::ResultEnvelopeV1 execute(const BatchRenameCore::UUID& requestID,
                                              const BatchRenameCore::DigestV1& planDigest,
                                              ProgressCallback onProgress) override;
    bool cancel(const BatchRenameCore::UUID& requestID) override;
    bool hold(const BatchRenameCore::UUID& requestID) override;
    void release(const BatchRenameCore::UUID& requestID) override;
    bool interrupt(const BatchRenameCore::UUID& requestID) override;
    AppOperationPreviewProjectionV1 retryFailed(const BatchRenameCore::UUID& requestID) override;
    BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::UUID& requestID) override;
    AppOperationPreviewProjectionV1 redo(const BatchRenameCore::UUID& requestID) override;

    // The diagnostic operation of a request's operation text and spec: "rename-file",
    // "rename-folder", "attributes" map to their families; "create" gives create-folders when the
    // spec's "kind" is exactly the JSON string "directory", else create-files; anything else unknown.
    static BatchRenameCore::RenameDiagnosticOperationV1 diagnosticOperation(
        const std::string& operation, const std::optional<BatchRenameCore::JSONObject>& operationSpec);
    // The stable code of an error: an AppOperationRuntimeErrorV1's own code, "runtime-failure" for
    // anything else.
    static BatchRenameCore::RenameDiagnosticErrorCodeV1 diagnosticErrorCode(const std::exception_ptr& error);

private:
    // An older executed request's kept plan and request, kept out of memory, with what is asked of
    // its record often.
    struct SetAside {
        std::shared_ptr<const BatchRenameCore::ColdBytes> bytes; // the plan's, then the request's
        BatchRenameCore::UUID requestID;
        BatchRenameCore::DigestV1 planDigest;
        BatchRenameCore::RenameDiagnosticOperationV1 operation;
    };
    // What undo, redo, retry and a replay read of a record.
    struct Readable {
        std::shared_ptr<const BatchRenameCore::OperationRequestV1> request;
        std::shared_ptr<const BatchRenameCore::BatchPlanV1> plan;
    };

    // Shared, never changed once made: copying a record copies six pointers.
    struct Record {
        std::shared_ptr<const BatchRenameCore::OperationRequestV1> previewRequest; // until executed
        std::shared_ptr<const ExecutedOperationRequestV1> executedRequest; // once executed, in place of `previewRequest`
        std::shared_ptr<const BatchRenameCore::BatchPlanV1> plan; // until executed
        std::shared_ptr<const ExecutedBatchPlanV1> executedPlan;  // once executed, in place of `plan`
        // Of the last execution, in the dense form the engine keeps it in; its envelope() is made
        // when undo, redo, retry or a replay reads it.
        std::shared_ptr<const BatchRenameCore::BatchExecutionKeptEnvelopeV1> result;
        // Once a newer request of the feature was executed, and the store kept them: in place of
        // `executedPlan` and `executedRequest`.
        std::shared_ptr<const SetAside> setAside;
        bool superseded = false; // a newer request of the feature was executed (set aside when it could be)
        bool submitted = false; // an execution claimed it; no newer preview replaces it any more
        std::string feature;    // which workbench feature previewed it (see previewFeature)
        // Once set aside, the engine keeps `result` out of memory, and the record lets go of it.
        bool resultSetAside = false;
        // Its execution has handed it to the engine, which cancels it from then on.
        bool reachedEngine = false;
        // A cancel came before that: the engine is told as soon as it has the request.
        bool cancelledBeforeEngine = false;

        // Whether it was executed: its result is in memory or set aside in the engine.
        bool hasResult() const { return result || resultSetAside; }

        const BatchRenameCore::DigestV1& planDigest() const;
        // The plan as previewed, or once executed as undo, redo, retry and a replay read it. A
        // set-aside record reads its bytes back (and throws ColdBytesUnreadable when it cannot);
        // nothing read back is kept.
        std::shared_ptr<const BatchRenameCore::BatchPlanV1> readablePlan() const;
        const BatchRenameCore::UUID& requestID() const;
        // The diagnostic operation of the request (see diagnosticOperation).
        BatchRenameCore::RenameDiagnosticOperationV1 operationKind() const;
        // The preview request, made again once executed (read back as readablePlan() is).
        std::shared_ptr<const BatchRenameCore::OperationRequestV1> readableRequest() const;
        // Both, read back at once.
        Readable readable() const;
    };

    // What undo, redo, retry or a replay reads of `record`; bytes that cannot be read back throw
    // `refusal` of its request, the error for a request the runtime no longer keeps.
    static Readable readableOr(const Record& record,
                               AppOperationRuntimeErrorV1 (*refusal)(const BatchRenameCore::UUID&));

    // The envelope of the record's last execution, read back from the engine when set aside;
    // throws `refusal` of its request when it has none or it cannot be read back.
    BatchRenameCore::ResultEnvelopeV1 executedEnvelopeOr(const Record& record,
                                                         AppOperationRuntimeErrorV1 (*refusal)(const BatchRenameCore::UUID&)) const;

    static void validateSourceCandidates(const std::vector<AppOperationSourceCandidateV1>& sources);
    static void validatePreview(const AppOperationPreviewProjectionV1& projection, const BatchRenameCore::UUID& issuedRequestID,
                                std::optional<std::vector<std::string_view>> expectedItemIDs);

    std::optional<Record> record(const BatchRenameCore::UUID& requestID) const;
    BatchRenameCore::RenameDiagnosticOperationV1 recordOperation(const BatchRenameCore::UUID& requestID) const;
    // The workbench feature a command comes from: the family's raw value, with ":folders" for time
    // attributes of folders only.
    static std::string previewFeature(const AppOperationPreviewCommandV1& command);
    // Remembers a validated projection as the newest preview of its feature, forgetting (and
    // releasing) the earlier one when it was never executed.
    void storeRecord(const AppOperationPreviewProjectionV1& projection, const std::string& feature);
    // Releases what the planner prepared for a projection that was refused; never throws.
    void releaseRefusedProjection(const BatchRenameCore::UUID& requestID) noexcept;
    // The record of a request to execute, claimed for execution (so no newer preview forgets it).
    // Throws missingPreview for a request the runtime does not know, planDigestChanged for another
    // plan digest.
    Record claimForExecution(const BatchRenameCore::UUID& requestID, const BatchRenameCore::DigestV1& planDigest);

    BatchRenameCore::ResultEnvelopeV1 performExecute(const BatchRenameCore::UUID& requestID,
                                                     const BatchRenameCore::DigestV1& planDigest,
                                                     ProgressCallback& onProgress);
    AppOperationPreviewProjectionV1 performRetry(const BatchRenameCore::UUID& requestID);
    // `read`: what a redo already read of the record, else null.
    BatchRenameCore::ResultEnvelopeV1 performUndo(const BatchRenameCore::UUID& requestID,
                                                  BatchRenameCore::RenameDiagnosticOperationV1 operation,
                                                  const Readable* read = nullptr);
    AppOperationPreviewProjectionV1 performRedo(const BatchRenameCore::UUID& requestID);

    const AppOperationPlannerRouterV1 m_planner;
    const std::shared_ptr<AppOperationRetryPlanningV1> m_retryPlanner;
    const std::shared_ptr<AppOperationUndoHandlingV1> m_undoHandler;
    const std::shared_ptr<AppOperationRedoPlanningV1> m_redoPlanner;
    const std::shared_ptr<AppOperationProgressCenterV1> m_progressCenter;
    const BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    const std::shared_ptr<AppOperationPreparedStateReleasingV1> m_preparedState;
    const std::shared_ptr<BatchRenameCore::ColdByteStore> m_coldStore; // null: everything stays in memory
    const std::size_t m_setAsideFromItems; // an execution this long is set aside once it has run
    // The largest journal the store writes (none: unbounded) and how each item is described in
    // it: a batch whose journal could pass that size is refused before it starts.
    const std::optional<std::size_t> m_journalByteLimit;
    const std::shared_ptr<const BatchRenameCore::CoordinatorJournalItemDescribing> m_descriptorProvider;
    const std::unique_ptr<BatchRenameCore::BatchExecutionEngineV1> m_engine;

    mutable std::mutex m_mutex;
    std::unordered_map<BatchRenameCore::UUID, Record> m_records;
    std::unordered_map<std::string, BatchRenameCore::UUID> m_newestPreviews; // by feature
    std::unordered_map<BatchRenameCore::UUID, std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1>> m_undoReports;
    // Executed requests by feature, oldest first, at most the undo depth of each: an older one's
    // record and undo report are released (its undo, redo and retry are refused from then on).
    std::unordered_map<std::string, std::deque<BatchRenameCore::UUID>> m_executedByFeature;
    // The newest request of each feature that was undone: kept for its redo until another is undone.
    std::unordered_map<std::string, BatchRenameCore::UUID> m_undoneByFeature;

    // Remembers `requestID` as executed and releases what lies beyond the undo depth (under the lock;
    // the released records go into `released`, to be freed after it). The earlier executed requests
    // of the feature not yet superseded are marked so and go into `superseded`, to be set aside
    // after it.
    void rememberExecutedLocked(const BatchRenameCore::UUID& requestID, const std::string& feature,
                                std::vector<Record>& released, std::vector<Record>& superseded);
    // Writes what undo reads of each superseded record to the cold store and lets the record hold
    // that instead (when it still holds what was written), then tells the prepared stores and has
    // the engine set the record's report aside; without the lock, never throws.
    void setAsideRecords(std::vector<Record>& superseded) noexcept;
    // Takes an undone request out of the undo depth and keeps it for its redo, releasing the
    // request undone before it.
    void rememberUndoneLocked(const BatchRenameCore::UUID& requestID, std::vector<Record>& released);
    void releaseLocked(const BatchRenameCore::UUID& requestID, std::vector<Record>& released);
    // Lets go of released records (without the lock) and of everything the planners prepared and
    // the engine kept for them.
    void releaseRecords(std::vector<Record>& released) noexcept;
};

} // namespace LQBatchRename
