#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/Runtime/AppOperationRelaunchRecoveryV1.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "Features/Extraction/ExtractionOperationTraceV1.h"
#include "Features/Extraction/ExtractionPlannerV1.h"
#include "Infrastructure/Operation/RelaunchRecoveryInspectingV1.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace BatchRenameCore {
class WorkerThreadStarting;
}

namespace Utility {
struct UtilityClientActionLogEvent;
}

namespace LQBatchRename {

class ExtractionDocumentRouterV1;
class ProductDocumentOutputStoreV1;

namespace Infrastructure {
class InMemoryProcessingDestinationGrantStoreV1;
class KeyValueStoring;
} // namespace Infrastructure

// The ports the operation view model runs on. The runtime's calls block, so each one runs on a
// worker thread of its own and its answer comes back on the main executor.
struct AppOperationWorkspaceViewModelEnvironment {
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<BatchRenameCore::WorkerThreadStarting> workerThreads;
    // The user defaults, where the application settings are read afresh for each request.
    std::shared_ptr<Infrastructure::KeyValueStoring> userDefaults;
    std::shared_ptr<const Clock> clock;
    // Gives the heap's free pages back to the system; run on a worker once the runtime's calls have
    // been quiet, and the workbench at rest, for `quietBeforeReturningMemory`. It holds the heap
    // while it runs: every allocation on the main thread waits for it. Empty: nothing is given back.
    std::function<void()> returnFreedMemory;
    std::chrono::milliseconds quietBeforeReturningMemory{1000};
    // Counts an executed batch's failed and not-started items by code for the events that record
    // its end; called once per batch, on the runtime call's worker (a long batch has many items).
    std::function<BatchRenameCore::RenameDiagnosticEventV1::FailureReasons(const BatchRenameCore::ResultEnvelopeV1&)>
        failureSummary = &BatchRenameCore::RenameDiagnosticEventV1::failureSummary;

    // Plain threads and the system clock over `mainExecutor`; the caller sets `userDefaults` to the
    // program's one settings store.
    static AppOperationWorkspaceViewModelEnvironment standard(std::shared_ptr<MainExecutor> mainExecutor);
};

// The published state of the operation view model.
enum class AppOperationPublishedProperty {
    integrationError,
    lastRecoveryResult,
    relaunchRecoveryState,
    relaunchRecoveryAction,
};

// The bridge between the workbench and the operation side: it holds the runtime and the services
// the operation roads need, and fills the workbench's action table, through which every preview,
// execution, cancellation, undo, redo, extraction export and destination grant leaves the
// workbench. Outcomes are written back into the workbench's view model.
//
// Used on the main executor only. The runtime's calls run on worker threads (one per call, joined
// when this object goes) and their answers come back through the main executor; a closure of the
// table, or an answer, that arrives after this object is gone does nothing.
//
// The members are defined by concern, one source file each: construction, the table and the
// runtime calls (AppOperationWorkspaceViewModel.cpp), preview (…Preview.cpp), operation options
// (…OperationOptions.cpp), execution and error reports (…Execution.cpp), source and destination
// messages (…Messages.cpp), undo and redo (…Undo.cpp), the extraction export (…Extraction.cpp),
// the relaunch inspection (…RelaunchRecovery.cpp) and the behaviour log (…BehaviourLog.cpp).
class AppOperationWorkspaceViewModel {
public:
    using UUID = BatchRenameCore::UUID;
    using ClientActionLogSender = std::function<void(const Utility::UtilityClientActionLogEvent&)>;
    using Observer = std::function<void(AppOperationPublishedProperty)>;

    // Stores what it is given and writes its action table into the workspace.
    AppOperationWorkspaceViewModel(
        MainWorkspaceViewModel& workspace, std::shared_ptr<AppOperationRuntimeV1> runtime,
        std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1> relaunchRecoveryInspector,
        BatchRenameCore::RenameDiagnosticsV1 diagnostics, ExtractionOperationDiagnosticsV1 extractionDiagnostics,
        std::optional<ClientActionLogSender> sendClientActionLog,
        std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> processingDestinationGrantStore,
        AppOperationWorkspaceViewModelEnvironment environment);
    AppOperationWorkspaceViewModel(const AppOperationWorkspaceViewModel&) = delete;
    AppOperationWorkspaceViewModel& operator=(const AppOperationWorkspaceViewModel&) = delete;
    // Waits for the runtime calls still under way; their answers are dropped.
    ~AppOperationWorkspaceViewModel();

    // MARK: - State

    MainWorkspaceViewModel& workspace() { return m_workspace; }
    const std::optional<std::string>& integrationError() const { return m_integrationError; }
    const std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1>& lastRecoveryResult() const { return m_lastRecoveryResult; }
    const std::optional<AppOperationRelaunchRecoveryStateV1>& relaunchRecoveryState() const {
        return m_relaunchRecoveryState;
    }
    const AppOperationRelaunchRecoveryActionV1& relaunchRecoveryAction() const { return m_relaunchRecoveryAction; }
    // Observers hear of every change of the published state, after it happened; dropping the
    // token disconnects.
    [[nodiscard]] std::shared_ptr<void> observe(Observer observer);

    // The table of closures the workbench reaches the operation side through. Each closure holds
    // this object weakly.
    WorkspaceActionRouter makeActions();

    // MARK: - Preview (AppOperationWorkspaceViewModelPreview.cpp)

    // Asks the runtime for an immutable plan of the intent's items under the open feature's
    // settings and hands the projection to the workbench; every failure is reported.
    void requestPreview(WorkspacePreviewIntent intent);
    // The same for the workbench's preview number `previewNumber`: nothing is asked, and no
    // answer is handed over, once the workbench no longer wants that preview's answer.
    void requestPreview(WorkspacePreviewIntent intent, std::uint64_t previewNumber);
    // The family of the open feature's requests; none for the two extraction features.
    static std::optional<AppOperationFamilyV1> operationFamily(WorkspaceFeature feature);
    // End of preview.

    // MARK: - Operation options, the request's "operation_spec" (AppOperationWorkspaceViewModelOperationOptions.cpp)

    // The family's settings sent with a preview request (camelCase keys).
    std::optional<BatchRenameCore::JSONObject> operationSpec(AppOperationFamilyV1 family) const;
    // One time mutation of an attribute request's options: {"kind", "seconds", "nanoseconds"}, the seconds
    // truncated toward zero and the nanoseconds carrying the same sign.
    static BatchRenameCore::JSONValue timestampMutation(std::string_view kind,
                                                       std::chrono::system_clock::time_point date);
    // End of operation options.

    // MARK: - Execution and error reports (AppOperationWorkspaceViewModelExecution.cpp)

    // Executes the bound plan named by the intent: every progress snapshot and the final envelope
    // go to the workbench, which decides whether they belong to the batch it shows; a failure is
    // reported.
    void execute(const WorkspaceExecutionIntent& intent);
    // The cancel slot of the table: asks the runtime to stop the request; a refusal is reported.
    void cancelRequest(const UUID& requestID);
    // Ends the batch for a quit, leaving it for the next start; cancels it where it cannot.
    void interruptRequest(const UUID& requestID);
    // One progress snapshot of a running batch, on the main executor.
    void applyProgress(const BatchRenameCore::BatchExecutionProgressV1& progress);
    // The stable code a failure of an operation road is reported under.
    BatchRenameCore::RenameDiagnosticErrorCodeV1 diagnosticErrorCode(const std::exception& error) const;
    BatchRenameCore::RenameDiagnosticErrorCodeV1 diagnosticErrorCode(const std::exception_ptr& error) const;
    // Turns a failure of an operation road into `integrationError` and the workbench's
    // permission-limited status (or its destination issue).
    void report(const std::exception& error);
    void report(const std::exception_ptr& error);
    // End of execution.

    // MARK: - Source and destination messages (AppOperationWorkspaceViewModelMessages.cpp)

    // The kind of object found at the row's source now (the item itself, links not followed).
    static std::string sourceObjectTypeLabel(const WorkspaceFileRow& row);
    // The refusal of an item that is not a regular file, or whose identity cannot be verified,
    // naming its row and what was found there; `fallback` when no row has the identifier.
    static std::string sourceNotRegularFileMessage(const std::string& itemID, const MainWorkspaceViewModel& workspace,
                                                   const std::string& fallback);
    static std::string sourceIdentityUnverifiableMessage(const std::string& itemID,
                                                         const MainWorkspaceViewModel& workspace,
                                                         const std::string& fallback);
    // An output folder that cannot be written or is full, recognised from an error.
    static std::optional<WorkspaceDestinationIssue> extractionDestinationIssue(const std::exception& error);
    static std::optional<WorkspaceDestinationIssue> extractionDestinationIssue(const std::exception_ptr& error);
    // End of messages.

    // MARK: - Undo and redo (AppOperationWorkspaceViewModelUndo.cpp)

    void undo(const UUID& requestID);
    void redo(const UUID& requestID);
    // End of undo and redo.

    // MARK: - Extraction export (AppOperationWorkspaceViewModelExtraction.cpp)

    // Writes the listed items of the open extraction feature into one document: reads the rows in
    // chunks and plans off the main executor, has the installed router write, reopen and verify
    // the document, and reports progress and exactly one result to the workspace (none when the
    // sources' re-check stops it, which has told the user already).
    void exportExtraction();
    // Stores the document router and output store the export writes through and refills the
    // workspace's action table. Until then an export ends with "提取导出尚未接入".
    void installExtractionExport(std::shared_ptr<ExtractionDocumentRouterV1> router,
                                 std::shared_ptr<ProductDocumentOutputStoreV1> store);
    // The trace's failure code of an error met while the output place is resolved or the plan is
    // made: the planner's refusals by case, anything else unclassifiedFailure.
    static ExtractionOperationFailureCodeV1 extractionPlanFailureCode(const std::exception& error);
    // End of extraction export.

    // MARK: - Relaunch recovery inspection (AppOperationWorkspaceViewModelRelaunchRecovery.cpp)

    void inspectRecoveryAtLaunch();
    // End of relaunch recovery inspection.

    // MARK: - Behaviour log (AppOperationWorkspaceViewModelBehaviourLog.cpp)

    void reportOperationClientActionLog(std::int64_t fileNumber, std::int64_t successCount, std::int64_t failCount);
    // End of behaviour log.

private:
    // What a runtime call answered or threw.
    template <class T>
    struct RuntimeOutcome {
        std::optional<T> value;
        std::exception_ptr error;
    };

    // Runs `call` on a worker thread of its own, then `done` on the main executor with its
    // outcome; `done` does not run once this object is gone.
    template <class T>
    void callRuntime(std::function<T()> call, std::function<void(RuntimeOutcome<T>)> done) {
        auto outcome = std::make_shared<RuntimeOutcome<T>>();
        startRuntimeCall(
            [call = std::move(call), outcome] {
                try {
                    outcome->value.emplace(call());
                } catch (...) {
                    outcome->error = std::current_exception();
                }
            },
            [this, done = std::move(done), outcome] {
                done(std::move(*outcome));
                returnFreedMemoryOnceQuiet();
            });
    }
    void startRuntimeCall(std::function<void()> work, std::function<void()> onMain);
    // A task on the main executor that does nothing once this object is gone.
    void postToMain(std::function<void()> task);
    // A batch or a preview of a long list leaves what its temporaries held free in the arenas of
    // the threads that made them; once no runtime call has ended for a while, none is under way and
    // the workbench has been at rest as long (the end of a long batch is applied to its rows over
    // many turns), that is given back to the system on a worker. Every call's answer restarts the
    // wait, and so does a workbench found busy.
    void returnFreedMemoryOnceQuiet();
    void waitForQuiet();

    void setIntegrationError(std::optional<std::string> value);
    void setLastRecoveryResult(std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1> value);
    void setRelaunchRecoveryState(std::optional<AppOperationRelaunchRecoveryStateV1> value);
    void setRelaunchRecoveryAction(AppOperationRelaunchRecoveryActionV1 value);
    void notify(AppOperationPublishedProperty property);

    // MARK: - Private members of the concerns

    // Preview.
    void performPreview(WorkspacePreviewIntent intent, std::uint64_t previewNumber);
    void finishPreview(AppOperationFamilyV1 family, std::int64_t selectionCount, std::uint64_t previewNumber,
                       RuntimeOutcome<AppOperationPreviewProjectionV1> outcome);
    void failPreview(const std::exception_ptr& error, std::int64_t selectionCount);
    // End of preview's private members.

    // Operation options.
    // What a request takes from the application settings, read afresh: the conflict policy
    // ("automatic-rename" or "no-overwrite") and whether creation makes its own subfolder.
    struct OperationSettings {
        std::string conflictPolicy = "no-overwrite";
        bool creationCreatesOutputFolder = false;
    };
    OperationSettings loadOperationSettings() const;
    // End of operation options' private members.

    // Execution.
    // An executed batch's answer and its failures counted, both made on the runtime call's worker
    // (the count is absent when making it failed there).
    struct ExecutedBatch {
        std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1> envelope;
        std::optional<BatchRenameCore::RenameDiagnosticEventV1::FailureReasons> failureSummary;
    };
    void finishExecution(const WorkspaceExecutionIntent& intent, RuntimeOutcome<ExecutedBatch> outcome);
    // The thread this object was made on: the main executor's. A progress callback made there is
    // applied at once (the runtime already delivers on the main executor); one made elsewhere
    // is posted.
    std::thread::id m_mainThread = std::this_thread::get_id();
    // End of execution's private members.

    // Messages.
    // End of messages' private members.

    // Undo and redo.
    // The requests whose undo the runtime is working on: a second undo of one of them is not sent
    // (its answer would be applied to the request before it).
    std::set<UUID> m_undoRequestsInFlight;
    // End of undo and redo's private members.

    // Extraction export.
    // Where one export's document goes: the folder (standardized) and the output-store grant under
    // which it is authorized.
    struct ExtractionOutputContext {
        std::string directoryURL;
        std::string targetGrantID;
    };
    // The values one export holds from its start to its result.
    struct ExtractionRun;
    enum class ExtractionFailureKind { outputPlace, planner, writer };
    // The chosen folder, or its "LQBatchRename" subfolder (registered under the chosen folder's
    // grant) when the settings ask for one; throws when that grant cannot be made.
    ExtractionOutputContext extractionOutputContext(const WorkspaceExtractionDraft& draft) const;
    // The export once the listed items' locations are known to be current.
    void exportCheckedExtraction();
    void readExtractionSources(const std::shared_ptr<ExtractionRun>& run, std::size_t start);
    void planExtraction(const std::shared_ptr<ExtractionRun>& run);
    void writeExtraction(const std::shared_ptr<ExtractionRun>& run, ExtractionPlanV1 plan);
    void finishExtraction(const std::shared_ptr<ExtractionRun>& run, const Infrastructure::DocumentResult& result);
    void failExtraction(const std::shared_ptr<ExtractionRun>& run, ExtractionFailureKind kind, std::exception_ptr error,
                        const std::string& outputFolder);
    // End of extraction export's private members.

    // Relaunch recovery inspection.
    // End of relaunch recovery inspection's private members.

    // Behaviour log.
    // End of behaviour log's private members.

    // MARK: - Stored state

    MainWorkspaceViewModel& m_workspace;
    std::optional<std::string> m_integrationError;
    std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1> m_lastRecoveryResult;
    std::optional<AppOperationRelaunchRecoveryStateV1> m_relaunchRecoveryState;
    AppOperationRelaunchRecoveryActionV1 m_relaunchRecoveryAction = AppOperationRelaunchRecoveryActionV1::none();
    std::shared_ptr<AppOperationRuntimeV1> m_runtime;
    std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1> m_relaunchRecoveryInspector;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    ExtractionOperationDiagnosticsV1 m_extractionDiagnostics;
    std::optional<ClientActionLogSender> m_sendClientActionLog;
    std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> m_processingDestinationGrantStore;
    ExtractionPlannerV1 m_extractionPlanner;
    std::shared_ptr<ExtractionDocumentRouterV1> m_extractionRouter;
    std::shared_ptr<ProductDocumentOutputStoreV1> m_documentOutputStore;

    AppOperationWorkspaceViewModelEnvironment m_environment;
    std::vector<std::weak_ptr<Observer>> m_observers;
    // The threads of runtime calls; a finished one is joined when the next call starts.
    struct RuntimeCall {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<RuntimeCall> m_runtimeCalls;
    // Asked when this object goes: a preview being planned stops between items, so that joining
    // its thread does not wait for a long list to be planned.
    std::stop_source m_stopPlanning;
    // The stop of each preview asked and not yet answered, with its number: the workbench's cancel
    // stops those it drops, and their planners stop at their next item.
    std::vector<std::pair<std::uint64_t, std::stop_source>> m_previewStops;
    std::uint64_t m_quietGeneration = 0; // counts the runtime's answers while waiting for quiet
    bool m_quietWaitPending = false;      // a wait for quiet is on the main executor's timers
    bool m_workspaceBusyWhileWaiting = false; // the workbench was busy when the last wait ended
    // Held by every task this object posts and by every closure of its table; they hold it weakly.
    std::shared_ptr<AppOperationWorkspaceViewModel*> m_lifetime;
};

} // namespace LQBatchRename
