#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceActionRouter.h"
#include "App/Workspace/WorkspaceCommittedMove.h"
#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "App/Workspace/WorkspaceDrafts.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceResultPresentations.h"
#include "App/Workspace/WorkspaceSuccessToast.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace LQBatchRename {

class WorkspaceUndoPart;
// What a result's items add up to for its status line, its toast and the undo it leaves.
class WorkspaceResultTally;

// What the results part needs of the workbench it sits in: the open feature, its rows and status
// line, the plan bound to the list and what the start asked of it, the workbench's diagnostic
// events, the notices and the other parts' result state, the transfer destination, and the import
// entries held while a batch runs.
class WorkspaceResultsHost {
public:
    virtual ~WorkspaceResultsHost() = default;

    // The open feature and its list.
    virtual WorkspaceFeature selectedFeature() const = 0;
    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    virtual void editRows(const WorkspaceRowsChange& change,
                          const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    // Updates at most `most` rows from `first`: `edit` returns how many of them, from `first`, it
    // updated, and the observers hear of those rows.
    virtual std::size_t editRowsFrom(std::size_t first, std::size_t most,
                                     const std::function<std::size_t(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    // Committed renames moved listed items: the list becomes `rows` (the same rows in the same
    // order), the grants follow `moves` and the moved rows' dates are read again
    // (MainWorkspaceViewModel::followCommittedMoves), the rows `renamedIDs` lose their manual names
    // and a plan previewed before no longer fits. The rows are then named again from the rules, each
    // keeping its status: the list shows what the next start would do.
    virtual void moveListedRows(std::vector<WorkspaceFileRow> rows, std::vector<WorkspaceCommittedMove> moves,
                                const std::vector<std::string>& renamedIDs) = 0;
    // The status line of the open feature.
    virtual const WorkspaceOperationStatus& operationStatus() const = 0;
    virtual void setOperationStatus(WorkspaceOperationStatus status) = 0;
    virtual bool isBusy() const = 0;

    // The plan bound to the list.
    virtual const std::optional<WorkspacePlanBinding>& activePlan() const = 0;
    // Binds `plan` at the list's current source revision (another request's binding is dropped
    // first, with the undo rows recorded only for it).
    virtual void bindPlan(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanV1& plan) = 0;
    virtual void clearActivePlanBinding() = 0;
    // Whether the start asked for the plan to be executed once bound; forgotten once taken.
    virtual bool takePendingExecuteAfterPreview() = 0;
    // Stops what a start press is preparing on the workbench's side (the rows' location check and
    // the naming of a long list before its preview is asked for); true when a press was waiting
    // for its preview to execute.
    virtual bool stopPreparingStart() = 0;
    // Hands the bound plan over for execution when it may run now; false (nothing done) otherwise.
    virtual bool executeBoundPlanIfAllowed() = 0;
    // The file manager's hand-over that the next bound plan answers; forgotten once taken.
    virtual std::optional<BatchRenameCore::UUID> takePendingFinderHandoffRequestID() = 0;

    // The workbench's own diagnostic events: whether the open feature reports them, and what they carry.
    virtual const BatchRenameCore::RenameDiagnosticsV1& diagnostics() const = 0;
    virtual bool emitsWorkspaceDiagnostics() const = 0;
    virtual BatchRenameCore::RenameDiagnosticOperationV1 workspaceDiagnosticOperation() const = 0;
    virtual BatchRenameCore::RenameDiagnosticCountsV1 workspaceDiagnosticCounts() const = 0;

    // The notices, and the other parts' state a result changes.
    virtual void reportOperationNotice(const std::string& message) = 0;
    virtual void showSuccessToast(WorkspaceSuccessToast toast) = 0;
    virtual void setCreationResultPresentation(std::optional<WorkspaceCreationResultPresentation> presentation) = 0;
    virtual std::optional<std::string> creationOutputDirectoryPath() const = 0;
    virtual void dropExtractionProgress() = 0;
    virtual WorkspaceUndoPart& undoHistory() = 0;

    // Where transferred items go: the mode, and for a move the folder (resolved from its grant
    // when it has one); nothing when no folder is chosen.
    virtual FileProcessingModeV1 processingMode() const = 0;
    virtual std::optional<std::string> moveDestinationFolder() const = 0;
    virtual const WorkspaceActionRouter& actions() const = 0;
    // Import entries that waited while the workbench was held start now, one after another.
    virtual void startHeldImportEntries() = 0;
    virtual const MainWorkspaceViewModelEnvironment& environment() const = 0;

    // The end of a long batch, applied a slice per main-thread turn
    // (MainWorkspaceViewModel::runInSlices); the workbench is busy until the last step.
    virtual void runInSlices(std::function<bool()> step) = 0;
    // What a committed rename applied a slice at a time asks of the workbench once its rows moved:
    // a row renamed itself loses its manual name; the grants follow `moves` and the moved rows'
    // dates are read again (MainWorkspaceViewModel::followCommittedMoves); a plan previewed before
    // no longer fits.
    virtual void forgetManualPreviewName(const std::string& itemID) = 0;
    virtual void followCommittedMoves(std::vector<WorkspaceCommittedMove> moves) = 0;
    // The listed rows are named again from the rules, each keeping its status: after a batch the list
    // shows what the next start would do. A long list is named in slices (the workbench busy
    // meanwhile); `then` runs once every row shows its name.
    virtual void nameListedRowsAgain(std::function<void()> then) = 0;
    virtual void raiseSourceRevision() = 0;
    // Drops `held` off the main thread (MainWorkspaceViewModel::releaseInBackground).
    virtual void releaseInBackground(std::shared_ptr<void> held) = 0;
};

// The workbench's results part: the batch handed to the operation side and not yet answered, and
// what the operation side's answers do to the list: a previewed plan bound to the rows, the
// progress of the batch that runs, its result on the rows, the status line and the toast, and the
// rows of committed renames moved to their new locations. Used on the main executor only.
class WorkspaceResultsPart {
public:
    using UUID = BatchRenameCore::UUID;

    // What an edit or an answer refused while a preview, a batch or an undo runs is told.
    static constexpr std::string_view busyRefusal = "当前正在处理，请稍候";

    explicit WorkspaceResultsPart(WorkspaceResultsHost& host) : m_host(host) {}
    WorkspaceResultsPart(const WorkspaceResultsPart&) = delete;
    WorkspaceResultsPart& operator=(const WorkspaceResultsPart&) = delete;

    // MARK: - The batch that runs

    // The request of the batch that runs now; while there is one, edits of the rules and rows
    // and feature switches are refused and hand-overs wait.
    std::optional<UUID> runningBatchRequestID() const;
    bool holdsWorkbenchForBatch() const { return m_runningBatch && !m_runningBatch->released; }
    // The bound plan is handed over for execution: the rows it runs on (with the notes of their
    // preview) are recorded and show `rowStatus`, then `handOver` hands it over. When the plan of a
    // long list was just shown a slice at a time, the rows are taken a slice per main-thread turn
    // too (the workbench busy meanwhile), and a cancel meanwhile stops the batch right after it is
    // handed over.
    void startRunningBatch(WorkspaceRowStatus rowStatus, std::function<void()> handOver);
    bool isStartingBatch() const { return m_batchStart != nullptr; }
    // The execution call of `requestID` failed without an answer: the workbench lets that batch
    // go (a result that still comes for it lands on its rows). Nothing for another request.
    void endRunningBatchWithoutAnswer(const UUID& requestID);
    // Asks the operation side to stop the batch that runs, at its next safe point. While a start
    // press is still being prepared (its rows checked, its plan made), the preparation stops
    // instead: nothing runs, and the plan that still comes for it is dropped.
    void cancel();
    // A quit: as cancel(), but the batch that runs is left at its safe point for the next start to
    // finish (its journal open, as after a crash there) rather than ended as cancelled.
    void interruptForQuit();
    // While the user is asked whether to quit, the batch that runs waits at its next safe point;
    // released, it goes on.
    void holdForQuitQuestion();
    void releaseQuitQuestionHold();
    // The status line of a start stopped before its batch began.
    static constexpr std::string_view cancelledWhilePreparing = "已取消，没有修改任何文件";

    // MARK: - Previews asked of the operation side

    // Counts a preview asked of the operation side: its number, for its answer to be told by.
    std::uint64_t notePreviewRequested() { return ++m_previewRequests; }
    // The number of the last preview asked for.
    std::uint64_t lastPreviewRequest() const { return m_previewRequests; }
    // Whether the answer of preview `number` is still wanted: false once a cancel dropped it.
    bool wantsPreviewAnswer(std::uint64_t number) const {
        return m_droppedPreviewRequests == 0 || number > m_droppedPreviewRequests;
    }
    // Told, as a cancel drops them, the number of the last preview dropped: the operation side
    // stops making those plans (nullptr: nobody is told).
    void onPreviewsDropped(std::function<void(std::uint64_t lastDropped)> dropped) { m_previewsDropped = std::move(dropped); }
    // The operation side refused to stop `requestID` (it had not begun, or was ending): the batch
    // keeps the workbench until its result arrives, and the status line says it goes on.
    void applyCancelRefusal(const UUID& requestID);

    // MARK: - Answers of the operation side

    // Binds a previewed plan to the rows: checks that the plan is the request's and lists exactly
    // the rows (creation excepted), writes the plan's names and statuses into the rows, records
    // the undo rows, and executes at once when the start asked for it. A plan that does not fit
    // is refused with its reason; nothing is bound while a batch runs.
    void applyPreview(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanV1& plan,
                      const std::map<std::string, std::string>& previewNamesByItemID);
    // The same for the answer of preview `previewNumber`, whose request, plan and names `held`
    // keeps alive. A list of `resultSliceRows` rows or more is checked against the plan and shows
    // it a slice of rows per main-thread turn, the start still being prepared meanwhile; then the
    // plan is bound (and executed when the start asked for it). A cancel meanwhile drops it before
    // it is bound. What `held` holds is freed off the main thread.
    void applyPreview(std::shared_ptr<const void> held, const BatchRenameCore::OperationRequestV1& request,
                      const BatchRenameCore::BatchPlanV1& plan,
                      const std::map<std::string, std::string>& previewNamesByItemID, std::uint64_t previewNumber);
    bool isApplyingPreview() const { return m_previewApplication != nullptr; }
    // The rows are about to change: a worker indexing a plan against them stops, and the plan is
    // indexed again on its next step.
    void stopReadingRows();
    // A progress snapshot of the batch that runs; snapshots of other requests change nothing.
    void applyProgress(const BatchRenameCore::BatchExecutionProgressV1& progress);
    // The end of an executed batch: its items onto the rows it ran on, the counters, the status
    // line and at most one toast. Accepted for the batch that runs (whatever was edited since it
    // began), else only for the bound plan; anything else is refused.
    // A list of `resultSliceRows` rows or more takes the result a slice of rows per main-thread
    // turn, the workbench busy until the status line shows it; a cancel asked meanwhile finds no
    // batch to stop. The rows end exactly as a shorter list's would.
    // `failureSummary`, when given, is the envelope's count of failures by code
    // (RenameDiagnosticEventV1::failureSummary), already made off the main thread; otherwise it is
    // made here when the result is recorded.
    void applyResult(const BatchRenameCore::ResultEnvelopeV1& envelope);
    void applyResult(std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1> envelope,
                     std::optional<BatchRenameCore::RenameDiagnosticEventV1::FailureReasons> failureSummary = std::nullopt);
    static constexpr std::size_t resultSliceRows = 512;
    bool isApplyingResult() const { return m_resultApplication != nullptr; }
    // An operation failed with `message`: permission-limited phase, message and notice.
    void reportPermissionLimited(const std::string& message);
    // An output folder cannot take the output: failed phase and a one-line toast.
    void reportDestinationIssue(WorkspaceDestinationIssue issue);

    // MARK: - Rows of committed renames

    // Points the rows of committed rename items at their new locations, and for a folder rename
    // the rows that lay inside a renamed folder; the grants follow every moved row.
    void promoteSuccessfulRenameRows(const std::set<std::string>& itemIDs,
                                     const std::map<std::string, std::string>& committedNamesByItemID);
    // Where a committed row now lies; nothing when that cannot be told (blank name, copies, a
    // move without a destination).
    std::optional<std::string> committedRenameURL(const WorkspaceFileRow& row,
                                                  const std::optional<std::string>& committedName,
                                                  const std::optional<std::string>& liveSourceURL,
                                                  bool preserveRelocatedAncestor) const;

private:
    // The batch handed to the operation side and not yet answered: what it ran, on which
    // feature and rows (identifiers in list order at the start).
    struct RunningBatch {
        UUID requestID;
        BatchRenameCore::DigestV1 planDigest;
        std::string operation;
        WorkspaceFeature feature = WorkspaceFeature::fileRename;
        std::vector<std::string> rowIDs;
        // Its execution reported a failure: the workbench is free again, but a result that still
        // comes for it lands on its rows.
        bool released = false;
        // The notes of the rows' preview (a time that stays), for their result.
        std::unordered_map<std::string, std::string> notesByRowID{};
    };
    // The batch's execution has ended (answered, or failed without an answer).
    void releaseRunningBatch(bool answered);
    void stopRunningBatch(bool forQuit);
    void rejectProjection(const std::string& message);
    // The status line of an operation that stopped in `phase`: its message, and nothing to retry.
    void showStopped(WorkspaceOperationPhase phase, const std::string& message);
    // The steps of applyPreview, in order.
    std::optional<WorkspacePreviewRejection> previewRejection(const BatchRenameCore::OperationRequestV1& request,
                                                              const BatchRenameCore::BatchPlanV1& plan) const;
    void rejectPreview(const BatchRenameCore::OperationRequestV1& request, const WorkspacePreviewRejection& rejection);
    void showPlanOnRows(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanV1& plan,
                        const std::map<std::string, std::string>& previewNamesByItemID);
    void bindPreviewedPlan(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanV1& plan);
    void showPreviewReadyStatus(const BatchRenameCore::OperationRequestV1& request,
                                const BatchRenameCore::BatchPlanV1& plan);
    void executeIfAskedAfterPreview();
    // The rows of a batch being handed over, taken a step at a time.
    struct BatchStart;
    bool stepBatchStart(BatchStart& start, std::size_t rows);
    // A previewed plan checked and shown on a long list a step at a time.
    struct PreviewApplication;
    void startIndexingPlan(PreviewApplication& application);
    bool stepPreviewApplication(PreviewApplication& application);
    // The steps of applyResult, in order.
    std::optional<std::string> claimResult(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                           std::optional<RunningBatch>& batch);
    void emitResultDiagnostic(const BatchRenameCore::ResultEnvelopeV1& envelope,
                              std::optional<BatchRenameCore::RenameDiagnosticEventV1::FailureReasons> failureSummary);
    // True when the result dialog shows: no toast is drawn behind it.
    bool presentFolderCreationResult(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                     const std::optional<std::string>& failureReason);
    // `dialogShown`: a result dialog tells the outcome, and no toast is shown behind it.
    void showResultStatus(const BatchRenameCore::ResultEnvelopeV1& envelope, const WorkspaceResultTally& tally,
                          const std::string& operation, WorkspaceFeature feature,
                          const std::optional<std::string>& creationFailureReason, bool dialogShown = false);
    void applyCreationResultRows(const BatchRenameCore::ResultEnvelopeV1& envelope, const RunningBatch* batch);
    // The result of a rename or attribute batch onto the listed rows, a step at a time (every
    // step at once for a short list); the status line once every row has its result.
    struct ListResultApplication;
    void startListResultRows(std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1> envelope,
                             std::string operation, std::optional<RunningBatch> batch, WorkspaceFeature feature);
    bool stepListResultRows(ListResultApplication& application);
    // The item's outcome on its row (`inBatch`: the row is one the batch ran on).
    void applyResultItemToRow(WorkspaceFileRow& row, const BatchRenameCore::ResultItemV1* item, bool inBatch,
                              bool attributes, bool renames, const RunningBatch* batch) const;

    WorkspaceResultsHost& m_host;
    std::optional<RunningBatch> m_runningBatch;
    std::shared_ptr<ListResultApplication> m_resultApplication; // a result being applied in slices
    std::shared_ptr<PreviewApplication> m_previewApplication;   // a plan being shown in slices
    std::shared_ptr<BatchStart> m_batchStart;                   // a batch's rows being taken in slices
    std::optional<UUID> m_heldForQuestion;                      // the batch held while a quit is asked
    bool m_startsBatchInSlices = false;                         // set while a long list's plan ends its showing
    // Previews asked so far, and the last one whose answer a cancel dropped.
    std::uint64_t m_previewRequests = 0;
    std::uint64_t m_droppedPreviewRequests = 0;
    std::function<void(std::uint64_t)> m_previewsDropped;
};

} // namespace LQBatchRename
