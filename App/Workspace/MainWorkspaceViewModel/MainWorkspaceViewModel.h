#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceActionRouter.h"
#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "App/Workspace/WorkspaceDrafts.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFeatureSession.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceImportFeedback.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceProgressPresentation.h"
#include "App/Workspace/WorkspaceResultPresentations.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "App/Workspace/WorkspaceRuleOptions.h"
#include "App/Workspace/WorkspaceSourceMutationAuthorization.h"
#include "App/Workspace/WorkspaceSuccessToast.h"
#include "App/Workspace/WorkspaceUndoRowSnapshot.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Infrastructure/FileAccess/NotificationBroadcasting.h"
#include "Infrastructure/Scheduling/MainTaskHandle.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace LQBatchRename {

class WorkspacePreviewWorkerPool;
struct WorkspaceRuleInputsSnapshot;

namespace Infrastructure {
class WorkspaceDirectoryAuthorizationPersisting;
class WorkspaceSecurityScopeStore;
} // namespace Infrastructure

// The workbench's one view model: the editing state of the open feature (drafts, creation
// settings, destinations, rows, status line, bound plan), a saved session of every other feature,
// the presentations the views show, and the handles of its timed tasks. Used on the main executor
// only; timers run on it and every task it posts does nothing once the view model is gone.
//
// Published state has a getter and a setter; every change reaches the observers registered with
// observe() before and after it happens. A setting with a reaction (rules, creation settings,
// drafts, processing mode, the open feature) stores the value, then does nothing more while a
// saved session is being applied or when the value did not change, and otherwise reacts: the
// bound plan is dropped with a notice, the preview is brought up to date and, for remembered
// settings, the remembered parameters are saved a moment later. Everything else is changed by
// whoever owns the consequence.
//
// The members are defined by concern, one source file each: construction and publication
// (MainWorkspaceViewModel.cpp), local preview and manual names (…Preview.cpp), feature sessions and
// remembered parameters (…FeatureSessions.cpp), the start action (…Start.cpp), source-folder grants
// (…SourceAuthorization.cpp), item import (…Import.cpp), creation rows (…Creation.cpp), imported
// name tables (…NameTables.cpp), list commands (…List.cpp) and destinations (…Destinations.cpp).
// The operation side's members live beside them. The creation and extraction features' state, and
// the progress overlay, toasts and notices, are parts of their own (creation(), extraction(),
// notices()).
class MainWorkspaceViewModel {
public:
    using UUID = BatchRenameCore::UUID;
    using TimePoint = Clock::TimePoint;

    MainWorkspaceViewModel(BatchRenameCore::RulePipelineProcessor processor, WorkspaceActionRouter actions,
                           BatchRenameCore::RenameDiagnosticsV1 diagnostics, bool requiresSourceParentAuthorization,
                           std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting>
                               persistentDirectoryAuthorizationStore,
                           std::optional<std::string> personalDirectoryURL, MainWorkspaceViewModelEnvironment environment);
    MainWorkspaceViewModel(const MainWorkspaceViewModel&) = delete;
    MainWorkspaceViewModel& operator=(const MainWorkspaceViewModel&) = delete;
    ~MainWorkspaceViewModel();

    // MARK: - Observation

    // Registers a view's observer of the published state; dropping the token disconnects it.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer);

    // MARK: - Parts

    // The creation features' settings, rows, imported names and result dialog.
    WorkspaceCreationPart& creation() { return *m_creation; }
    const WorkspaceCreationPart& creation() const { return *m_creation; }
    // The extraction features' progress, result dialog and output folder.
    WorkspaceExtractionPart& extraction() { return *m_extraction; }
    const WorkspaceExtractionPart& extraction() const { return *m_extraction; }
    // The progress overlay, the toast and the file-name notice.
    WorkspaceNoticesPart& notices() { return *m_notices; }
    const WorkspaceNoticesPart& notices() const { return *m_notices; }

    // MARK: - Published state

    WorkspaceFeature selectedFeature() const { return m_selectedFeature; }
    void setSelectedFeature(WorkspaceFeature value);
    bool isHomeVisible() const { return m_isHomeVisible; }
    void setIsHomeVisible(bool value);
    const WorkspaceRuleDraft& ruleDraft() const { return m_ruleDraft; }
    void setRuleDraft(WorkspaceRuleDraft value);

    const WorkspaceAttributeDraft& attributeDraft() const { return m_attributeDraft; }
    void setAttributeDraft(WorkspaceAttributeDraft value);
    const WorkspaceExtractionDraft& extractionDraft() const { return m_extractionDraft; }
    void setExtractionDraft(WorkspaceExtractionDraft value);
    FileProcessingModeV1 processingMode() const { return m_processingMode; }
    void setProcessingMode(FileProcessingModeV1 value);
    const std::string& processingDestinationPath() const { return m_processingDestinationPath; }
    void setProcessingDestinationPath(std::string value);
    const std::string& processingDestinationGrantID() const { return m_processingDestinationGrantID; }
    void setProcessingDestinationGrantID(std::string value);

    // The rows: replaced as a whole, or edited in place with the change the edit makes (so that a
    // view updates only the rows concerned).
    const std::vector<WorkspaceFileRow>& rows() const { return m_rows; }
    void setRows(std::vector<WorkspaceFileRow> value);
    void editRows(const WorkspaceRowsChange& change, const std::function<void(std::vector<WorkspaceFileRow>&)>& edit);
    // Destroys `object` on a preview worker (here without one): freeing a long list takes longer
    // than a frame. Views hand their own per-row containers here too.
    void releaseOffMainThread(std::shared_ptr<const void> object);

    const WorkspaceOperationStatus& operationStatus() const { return m_operationStatus; }
    void setOperationStatus(WorkspaceOperationStatus value);
    const std::optional<WorkspaceProgressPresentation>& importProgress() const { return m_importProgress; }
    void setImportProgress(std::optional<WorkspaceProgressPresentation> value);
    const std::optional<WorkspaceImportFeedback>& ruleImportPresentation() const { return m_ruleImportPresentation; }
    void setRuleImportPresentation(std::optional<WorkspaceImportFeedback> value);
    std::int64_t importFilterCount() const { return m_importFilterCount; }
    void setImportFilterCount(std::int64_t value);
    const std::optional<WorkspacePlanBinding>& activePlan() const { return m_activePlan; }
    void setActivePlan(std::optional<WorkspacePlanBinding> value);
    WorkspaceVisualEvidenceState visualEvidence() const { return m_visualEvidence; }
    bool isDropTargeted() const { return m_isDropTargeted; }
    void setIsDropTargeted(bool value);
    const std::optional<WorkspaceListColumn>& listSortColumn() const { return m_listSortColumn; }
    void setListSortColumn(std::optional<WorkspaceListColumn> value);
    WorkspaceListSortDirection listSortDirection() const { return m_listSortDirection; }
    void setListSortDirection(WorkspaceListSortDirection value);
    const std::optional<WorkspaceSourceMutationAuthorizationRequest>& sourceMutationAuthorizationRequest() const {
        return m_sourceMutationAuthorizationRequest;
    }
    void setSourceMutationAuthorizationRequest(std::optional<WorkspaceSourceMutationAuthorizationRequest> value);

    // MARK: - Plain state

    double listDocumentOffsetFromTop() const { return m_listDocumentOffsetFromTop; }
    void setListDocumentOffsetFromTop(double value) { m_listDocumentOffsetFromTop = value; }
    // Raised by one after every completed feature switch; written only by the switch.
    std::int64_t featureSessionRevision() const { return m_featureSessionRevision; }
    // Raised by one on every change of the listed rows or their manual names; a plan is bound to
    // the revision it was previewed for.
    std::int64_t sourceRevision() const { return m_sourceRevision; }
    bool requiresSourceParentAuthorization() const { return m_requiresSourceParentAuthorization; }
    const std::optional<std::string>& personalDirectoryURL() const { return m_personalDirectoryURL; }
    const WorkspaceActionRouter& actions() const { return m_actions; }
    // Replaces the action table as a whole.
    void updateActions(WorkspaceActionRouter actions) { m_actions = std::move(actions); }
    Infrastructure::WorkspaceSecurityScopeStore& importedAccess() { return *m_importedAccess; }
    const BatchRenameCore::RulePipelineProcessor& processor() const { return m_processor; }
    const BatchRenameCore::RenameDiagnosticsV1& diagnostics() const { return m_diagnostics; }
    bool pendingExecuteAfterPreview() const { return m_pendingExecuteAfterPreview; }
    const std::optional<UUID>& pendingFinderHandoffRequestID() const { return m_pendingFinderHandoffRequestID; }

    // MARK: - Derived state

    std::int64_t selectedCount() const;
    // Rows that have a manual name (manual names of rows that are gone do not count).
    std::vector<std::string> manualPreviewOverrideItemIDs() const;
    bool hasManualPreviewOverrides() const { return manualPreviewOverrideCount() > 0; }
    std::int64_t manualPreviewOverrideCount() const;

    // MARK: - Local preview and plan invalidation (MainWorkspaceViewModelPreview.cpp)

    void invalidateAuthoritativePlan(const std::string& reason);
    void refreshLocalPreview();
    void scheduleLocalPreviewRefresh(std::int64_t revision);
    std::map<std::string, WorkspaceRowStatus> preservedTerminalListStatuses() const;
    std::optional<std::string> manualPreviewName(const std::string& itemID) const;
    struct ManualPreviewNameComponents {
        std::string base;
        std::string extensionSuffix;
        friend bool operator==(const ManualPreviewNameComponents&, const ManualPreviewNameComponents&) = default;
    };
    static ManualPreviewNameComponents manualPreviewNameComponents(const std::string& name, bool isDirectory);
    bool updateManualPreviewBaseName(const std::string& itemID, const std::string& baseName);
    void notePendingManualPreviewBaseName(const std::string& itemID, const std::string& baseName);
    void discardPendingManualPreviewBaseName(const std::string& itemID);
    bool restoreOriginalPreviewName(const std::string& itemID);
    // Accepts a manual new name for a row (trimmed), or refuses it with the reason in the status
    // line; true when accepted or already in place.
    bool updateManualPreviewName(const std::string& itemID, const std::string& name);
    // Commits every base name typed into a row editor and not yet committed.
    void flushPendingManualPreviewEdits();
    const std::unordered_map<std::string, std::string>& pendingManualPreviewBaseNames() const {
        return m_pendingManualPreviewBaseNames;
    }
    // From this many rows on, a rule edit computes the rename preview on worker threads and applies
    // it a little later, in slices; a shorter list is brought up to date before the edit returns.
    // refreshLocalPreview() always finishes before it returns (with the workers' help when long).
    static constexpr std::size_t backgroundLocalPreviewRowThreshold = 2048;
    // A rule edit's names are still being computed or applied.
    bool isLocalPreviewUnderWay() const { return m_localPreviewRun != nullptr; }
    // The rows the list shows on screen, [first, first + count): a rule edit's names for a long list
    // are shown for these rows first, the others after them.
    void setVisibleRowRange(std::size_t first, std::size_t count);
    // Drops the manual names of every listed row, so that the rules name them all again.
    void applyWorkbenchRulesToAllRows();
    // End of local preview.

    // MARK: - Feature sessions and remembered parameters (MainWorkspaceViewModelFeatureSessions.cpp)

    WorkspaceFeatureSession captureSession(std::optional<double> listOffset = std::nullopt) const;
    void applySession(WorkspaceFeatureSession session, bool rebuildInitialCreationPreview);
    void persistRememberedParametersIfEnabled();
    // End of feature sessions.

    // MARK: - Start action and readiness (MainWorkspaceViewModelStart.cpp)

    void startPrimaryAction();
    bool isBusy() const;
    bool canRequestPreview() const;
    bool canExecute() const;
    bool hasRestrictedGeneratedNames() const;
    bool hasAuthorizedCreationOutputDirectory() const;
    std::string creationResolvedOutputPath() const;
    // Asks the operation side for an immutable plan of the listed items under the current settings.
    // Quietly refused (one log line) while a preview may not be requested.
    void requestPreview();
    // Hands the bound plan to the operation side while it is still valid for the list; nothing
    // otherwise.
    void executePreviewedPlan();
    // What the workbench's own diagnostic events carry: whether the open feature reports any
    // (every feature but the two extractions), its operation, and counts from the rows and status.
    bool emitsWorkspaceDiagnostics() const;
    BatchRenameCore::RenameDiagnosticOperationV1 workspaceDiagnosticOperation() const;
    BatchRenameCore::RenameDiagnosticCountsV1 workspaceDiagnosticCounts() const;
    // The stable code of a refused start.
    std::string workspacePreflightBlockedCode() const;
    // Forgets a folder authorization kept across launches; true when it was removed.
    bool revokePersistedDirectoryAuthorization(const UUID& id);
    // End of start action.

    // MARK: - Source-folder authorization (MainWorkspaceViewModelSourceAuthorization.cpp)

    void chooseSeparateSourceMutationDirectories();
    void choosePersonalDirectoryAuthorization();
    void applySourceMutationAuthorization(const std::string& url);
    void cancelSourceMutationAuthorization();
    // Closes the prompt and refuses the start with `message` (phase permissionLimited).
    void rejectSourceMutationAuthorization(const std::string& message);
    // End of source-folder authorization.

    // MARK: - Item import (MainWorkspaceViewModelImport.cpp)

    // Called on the main executor once an import entry has ended (rows added or not, or stopped).
    using ImportCompletion = std::function<void()>;
    // Items picked in an open panel or handed over from the file manager (absolute paths): the
    // file features walk given folders for their files, the folder features keep the given
    // folders, folder creation refuses them. Starts at once, or after the import that runs ends.
    void addURLsWithProgress(std::vector<std::string> urls, ImportCompletion completion = {});
    // Items dropped on the list, after beginExternalDrop() when the drop views began one.
    void addDroppedURLsWithProgress(std::vector<std::string> urls, ImportCompletion completion = {});
    void beginExternalDrop(std::int64_t itemCount);
    void updateExternalDropProgress(std::int64_t completed, std::int64_t total);
    void reportDropFailed(const std::string& message);
    // A drop that came while the workbench is busy: nothing is taken, and the status line and a
    // notice say that it is busy.
    void refuseDropWhileBusy();
    // Adds `count` items left out to the notice, which hides 2.2 s after the last addition.
    void reportFilteredImport(std::int64_t count);
    void registerFinderHandoff(std::optional<UUID> requestID);
    void importFilesWithProgress(std::vector<std::string> directoryURLs, ImportCompletion completion = {});
    // The synchronous import: walks and reads on the calling thread.
    void addURLs(const std::vector<std::string>& urls);
    void importFiles(const std::vector<std::string>& directoryURLs);
    static std::string unresolvedImportLocationsMessage(std::int64_t count);
    // What one given item is (folder or not, its dates), read with one statx through `reader`;
    // nothing when nothing can be read at `url`.
    static std::optional<WorkspaceFileImportMetadata> fileImportMetadata(const std::string& url,
                                                                         const WorkspaceFileFactsReading& reader);
    // Drops the bound plan and the undo rows recorded only for it.
    void clearActivePlanBinding();
    // True from the start of an import entry to its end, queued entries included.
    bool isImporting() const { return m_importInProgress; }
    // Stops the import that runs (a file walk or a folder list: nothing of it is added) and drops
    // the queued entries; their completions still run.
    void cancelImports();
    // A quit: stops what it need not wait for, the imports (cancelImports), the preview names an
    // import computes on the workers and a rule edit's preview on the workers. A running batch is
    // left to cancel(). Defined in MainWorkspaceViewModelQuit.cpp.
    void stopWorkForQuit();
    // End of item import.

    // MARK: - Imported name tables (MainWorkspaceViewModelNameTables.cpp)

    void beginRuleImportAttempt();
    void clearImportedRuleNames();
    void applyImportedRuleNames(const std::string& fileName, const std::string& filePath, const std::string& sheetName,
                                const std::vector<WorkspaceImportedRuleName>& names, bool exceededRowLimit);
    void reportRuleImportEmpty(const std::string& message, const std::string& fileName, const std::string& filePath);
    void reportRuleImportFailure(const std::string& message);
    void reportRuleImportBlocked(const std::string& message);
    // End of imported name tables.

    // MARK: - List commands (MainWorkspaceViewModelList.cpp)

    // Sorts the list by a name column (originalName, newName, fileName, filePath): another column
    // starts ascending, the same one flips its direction. Other columns and the creation features
    // change nothing; while busy only the refusal is shown.
    void toggleListSort(WorkspaceListColumn column);
    // Re-applies the current name sort; true when the order of the rows changed (the rows are then
    // published once as a whole, otherwise not at all).
    bool applyListNameSortIfNeeded();
    // Drops the row `itemID` in front of the row `before` (at the end when absent or not listed);
    // the list is then in manual order. False while busy and for an unknown row.
    bool moveRow(const std::string& itemID, const std::optional<std::string>& before);
    // The reorder hint in the status line while a row is dragged; nothing while busy.
    void beginReorder(const std::string& itemID, const std::string& itemName);
    void beginReorder(const std::string& itemName);
    void cancelReorder();
    // Removes one row (nothing while busy or for an unknown row).
    void remove(const std::string& itemID);
    // Removes every selected row; does not look at the busy state.
    void removeSelected();
    void toggleSelection(const std::string& itemID);
    // Empties the open feature's list and gives up the grants only it used; nothing while busy.
    void clear();
    // The open feature's settings back to their defaults; its list stays.
    void resetWorkbench();
    void returnHome();
    void openHomeFeature(WorkspaceFeature feature);
    bool isCreationFeature() const;
    static constexpr bool isCreationFeature(WorkspaceFeature feature) { return LQBatchRename::isCreationFeature(feature); }
    bool showsClearButton() const;
    // List scroll offsets (points from the top) by feature.
    double listDocumentOffset(WorkspaceFeature feature) const;
    void rememberListDocumentOffset(double offset, std::optional<WorkspaceFeature> feature = std::nullopt);
    void persistListDocumentOffset(double offset, WorkspaceFeature feature);
    // Forgets the rename undo memory.
    void clearUndoRecoveryContext();
    // End of list commands.

    // MARK: - Output and processing destinations (MainWorkspaceViewModelDestinations.cpp)

    // A folder chosen as the destination of moved or copied items: granted by the destination
    // grant store, else "无法授权目标文件夹" and the previous choice stays.
    void applyProcessingDestinationDirectory(const std::string& url);
    // Forgets the destination (nothing while busy).
    void clearProcessingDestination();
    // End of destinations.

    // MARK: - Result application and undo memory (MainWorkspaceViewModelResults.cpp)

    // The attribute requests recorded in the undo histories of the attribute features.
    std::set<UUID> committedAttributeRequestIDs() const;
    // Put the undo eligibility of the last committed rename or attribute batch back into the
    // status; true when that batch can still be undone.
    bool restoreLastRenameUndoEligibilityIfAvailable();
    bool restoreLastAttributeUndoEligibilityIfAvailable();
    // Undo memory (MainWorkspaceViewModelUndoMemory.cpp).
    // Records the rows as they are now as the undo rows of a previewed rename request (unless it
    // is the request the undo button reverses next) or of an attribute request (unless it is
    // committed already); other requests record nothing.
    void recordUndoSourceRows(const BatchRenameCore::OperationRequestV1& request);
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
    // Recomputes the rename rows' preview names from the rules, leaving every status as it is.
    void refreshRenamePreviewNamesPreservingStatus();
    // Remembers an executed request for undo (`operation`: the bound plan's operation).
    void rememberRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                 const std::optional<std::string>& operation);
    void rememberAttributeRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope);
    // The attribute request the undo button reverses next in the open feature.
    std::optional<UUID> currentAttributeRecoveryRequestID() const;
    // An operation failed with `message`: permission-limited phase, message and notice.
    void reportPermissionLimited(const std::string& message);

    // Binds a previewed plan to the rows: checks that the plan is the request's and lists exactly
    // the rows (creation excepted), writes the plan's names and statuses into the rows, records
    // the undo rows, and executes at once when the start asked for it. A plan that does not fit
    // is refused with its reason; nothing is bound while a batch runs.
    void applyPreview(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanV1& plan,
                      const std::map<std::string, std::string>& previewNamesByItemID);
    // The end of an executed batch: its items onto the rows it ran on, the counters, the status
    // line and at most one toast. Accepted for the batch that runs (whatever was edited since it
    // began), else only for the bound plan; anything else is refused.
    void applyResult(const BatchRenameCore::ResultEnvelopeV1& envelope);
    // A progress snapshot of the batch that runs; snapshots of other requests change nothing.
    void applyProgress(const BatchRenameCore::BatchExecutionProgressV1& progress);
    // An output folder cannot take the output: failed phase and a one-line toast.
    void reportDestinationIssue(WorkspaceDestinationIssue issue);
    // The request of the batch that runs now; while there is one, edits of the rules and rows
    // and feature switches are refused and hand-overs wait.
    std::optional<UUID> runningBatchRequestID() const;
    // The execution call of `requestID` failed without an answer: the workbench lets that batch
    // go (a result that still comes for it lands on its rows). Nothing for another request.
    void endRunningBatchWithoutAnswer(const UUID& requestID);
    // The operation side refused to stop `requestID` (it had not begun, or was ending): the batch
    // keeps the workbench until its result arrives, and the status line says it goes on.
    void applyCancelRefusal(const UUID& requestID);

    // End of result application.

    // MARK: - Undo, redo and cancel (MainWorkspaceViewModelUndo.cpp)

    // The undo command is offered: a rename or attribute feature is open and idle, its status
    // allows undo, and the batch undo would reverse still has its recorded rows.
    bool isUndoEnabled() const;
    // Undoes the last batch of the open feature: through the action table, or in the workbench
    // alone for a rename batch that changed nothing on disk.
    void undo();
    // Redo prepares a fresh preview of the last undone rename batch; nothing executes it.
    bool isRedoEnabled() const;
    void redo();
    // Asks the operation side to stop the batch that runs, at its next safe point.
    void cancel();
    // An undo handed to the operation side and not answered yet holds the workbench as a batch
    // does; the operation side ends it when the answer (or its failure) comes back.
    bool isUndoUnderWay() const { return m_undoUnderWay; }
    void endUndoUnderWay();
    // Applies the answer of an undo to the rows, the undo memory and the status line.
    void markUndoResult(const BatchRenameCore::ResultEnvelopeV1& envelope);
    void markAttributeUndoResult(const BatchRenameCore::ResultEnvelopeV1& envelope);
    // Completes the undo of a rename batch that changed nothing on disk, as if the operation side
    // had answered it; nothing when the request has no recorded rows.
    void markUIOnlyRenameUndoSucceeded(const UUID& requestID);
    // Puts the rows of `requestID` (listed, and in every stored session) back where the undo left
    // their items.
    void restoreRenameRowsAfterUndo(const BatchRenameCore::ResultEnvelopeV1& envelope, const UUID& requestID);
    // The same for one list, changed in place; true when a row moved back.
    bool restoreRenameRowsAfterUndo(std::vector<WorkspaceFileRow>& rows, const WorkspaceUndoRowSnapshot& sourceRows,
                                    const BatchRenameCore::ResultEnvelopeV1& envelope);
    // Puts the recorded dates of `requestID` back on the listed rows and the attribute sessions.
    void restoreAttributeRowsAfterUndo(const BatchRenameCore::ResultEnvelopeV1& envelope, const UUID& requestID);
    // The same for one list, changed in place; true when a restored row's dates differed.
    static bool restoreAttributeRowsAfterUndo(std::vector<WorkspaceFileRow>& rows,
                                              const WorkspaceUndoRowSnapshot& sourceRows,
                                              const BatchRenameCore::ResultEnvelopeV1& envelope);
    // The operation side refused to undo the current request: it leaves the undo memory.
    void discardCurrentUndoRecoveryContext();
    void discardCurrentAttributeUndoRecoveryContext();
    // End of undo, redo and cancel.

    // MARK: - Source locations (MainWorkspaceViewModelSourceLocations.cpp)

    // Brings the rows' locations up to date before an operation; false when the operation must
    // stop (the rows concerned are marked and the user is told).
    bool refreshImportedSourceLocations();
    // From this many rows on, the check behind a preview or a start runs on the worker threads and
    // its answer is taken on a later turn; a shorter list is checked before the press returns.
    static constexpr std::size_t backgroundSourceLocationCheckRowThreshold = 256;
    // The rows' locations are being checked for a preview that was asked for.
    bool isSourceLocationCheckUnderWay() const { return m_sourceLocationCheck != nullptr; }
    // Brings the rows' locations up to date (on the worker threads for a long list, answering on
    // a later turn), then calls `next` when every row can be reached. An answer for a list that
    // changed meanwhile is dropped: the list is checked again while `canRecheck` holds, else
    // `refused` is called with what to tell the user. Nothing is called while another check is
    // under way.
    void checkSourceLocationsThen(std::function<void()> next, std::function<bool()> canRecheck,
                                  std::function<void(const std::string& message)> refused);
    // End of source locations.

private:
    enum class SourceMutationAuthorizationStrategy { undecided, separateDirectories, personalDirectory };

    // Publication: observers hear of the change before and after it.
    void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase, const WorkspaceRowsChange& rows = {});
    template <class T>
    void publish(WorkspacePublishedProperty property, T& field, T value) {
        notify(property, WorkspaceChangePhase::willChange);
        field = std::move(value);
        notify(property, WorkspaceChangePhase::didChange);
    }
    // Assigns a setting with a reaction; true when the reaction is due (the value changed and no
    // saved session is being applied).
    template <class T>
    bool publishSetting(WorkspacePublishedProperty property, T& field, T value) {
        const bool changed = !(field == value);
        if (changed && refuseEditWhileOperationRuns()) {
            // The value stays; observers hear of it so that a view shows it again.
            publish(property, field, T(field));
            return false;
        }
        publish(property, field, std::move(value));
        return changed && !m_isApplyingFeatureSession;
    }
    // The common reaction of a setting: drop the bound plan with `reason`, bring the open
    // feature's preview up to date, and save the remembered parameters when asked.
    enum class SettingRefresh { localPreview, creationRows, none };
    void reactToSettingChange(const std::string& reason, SettingRefresh refresh, bool savesParameters);

    // The listed sources or their manual names changed: a plan previewed before no longer fits.
    void raiseSourceRevision() { ++m_sourceRevision; }

    // Tasks on the main executor that do nothing once the view model is gone.
    void postToMain(std::function<void()> task);
    MainTaskHandle postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task);
    MainTaskHandle postCancellableToMain(std::function<void()> task);

    // MARK: - Reactions defined by their concern

    void ruleDraftDidChange(const WorkspaceRuleDraft& oldValue);           // Preview
    void attributeDraftDidChange();                                        // Preview
    void handleFeatureChange(WorkspaceFeature oldValue);                   // FeatureSessions
    WorkspaceFeatureSession takeSession(double listOffset);                // FeatureSessions
    void restoreRememberedParametersIfEnabled();                           // FeatureSessions
    void scheduleRememberedParametersPersist();                            // FeatureSessions
    void handleRememberedParametersDidChange();                            // FeatureSessions
    void processingModeDidChange();                                        // Destinations

    // MARK: - Private members of the concerns

    // Local preview.
    struct LocalPreviewRun;     // one computation of rename names and the progress of applying it
    struct LocalPreviewWorkers; // the threads that compute long lists
    void reportGeneratedFilenameRestrictions(const std::vector<WorkspaceFileRow>& rows,
                                             const std::unordered_map<std::string, std::string>& previousPreviews);
    void clearInsertAndReplaceInputsAfterFilenameRestriction();
    // The refresh after an edit: in the background for a long rename list, else refreshLocalPreview().
    void refreshLocalPreviewAfterEdit();
    // Stops a background refresh that is still under way; the feature it was naming rows for, if any.
    std::optional<WorkspaceFeature> dropPendingLocalPreview();
    // The refresh after rows were removed: only the names that depend on a row's place are
    // computed again (off the main thread for a long list); the other rows keep theirs.
    void refreshLocalPreviewAfterRemoval();
    // Rows [first, first + count) left the list: the rule inputs kept for the next refresh of a
    // long list drop theirs, so that the rows left need not be copied again.
    void forgetRuleInputsOfRemovedRows(std::size_t first, std::size_t count);
    void supersedeLocalPreviewRun();
    LocalPreviewWorkers* localPreviewWorkers();
    std::shared_ptr<LocalPreviewRun> makeLocalPreviewRun(bool parallel);
    std::shared_ptr<const std::vector<BatchRenameCore::RuleInput>> longListRuleInputs();
    // Keeps rule inputs made on the workers from the rows as they are now for the next refresh.
    void adoptLongListRuleInputs(WorkspaceRuleInputsSnapshot snapshot);
    // The rows at `indices` moved in the one edit after `editCountBefore`: kept rule inputs that
    // were current before it have those rows' inputs made again, and are current again.
    void refreshKeptRuleInputsOfRows(const std::vector<std::size_t>& indices, std::uint64_t editCountBefore);
    // What a posted step of a background refresh brings: the rows on screen computed, the other
    // rows computed, or the turn for the next slice of names.
    enum class LocalPreviewStep { visibleComputed, restComputed, nextSlice };
    void continueLocalPreviewRun(const std::shared_ptr<LocalPreviewRun>& run, bool computed,
                                 LocalPreviewStep step = LocalPreviewStep::restComputed);
    void publishLocalPreviewSlice(LocalPreviewRun& run, const std::shared_ptr<LocalPreviewRun>& held);
    // setRows and editRows calls so far: rows' rule inputs kept at one count are still current at it.
    std::uint64_t m_rowsEditCount = 0;
    // editRows for an edit of the rows' preview names and statuses only, which leaves rule inputs
    // that were current still current.
    void editPreviewNamesOfRows(const WorkspaceRowsChange& change,
                                const std::function<void(std::vector<WorkspaceFileRow>&)>& edit);
    std::size_t m_visibleRowFirst = 0;
    std::size_t m_visibleRowCount = 0;
    void applyLocalPreviewNames(LocalPreviewRun& run, std::size_t first, std::size_t last);
    void finishRenameLocalPreview(LocalPreviewRun& run);
    // A long rename list is named on the workers and its preview asked for once the names are
    // applied; false (nothing started) for any other list.
    bool nameLongListThenSendPreviewRequest();
    void showNamesWithoutRules();
    void reopenRowsForPreview();
    std::shared_ptr<LocalPreviewWorkers> m_localPreviewWorkers;
    std::shared_ptr<LocalPreviewRun> m_localPreviewRun; // the background refresh under way, if any
    // The pool that computes long previews; nothing when no thread could be started.
    WorkspacePreviewWorkerPool* previewWorkerPool();
    // End of local preview's private members.

    // Source locations.
    struct SourceLocationCheck;   // one check of a long list on the workers
    struct SourceLocationFinding; // what the check found of one row that moved or cannot be reached
    // Checks the rows' locations (on the workers for a long list), then asks for the preview.
    void checkSourceLocationsThenRequestPreview();
    void finishSourceLocationCheck(const std::shared_ptr<SourceLocationCheck>& check, bool computed);
    // Applies what a check found (in row order); false when some row cannot be reached.
    bool applySourceLocationFindings(const std::vector<SourceLocationFinding>& findings);
    void cancelSourceLocationCheck();
    // `checkSourceLocationsThen`; a check for a preview request also makes the request's
    // selections and, for a long rename list, the rows' rule inputs on its workers.
    void startSourceLocationCheck(std::function<void()> next, std::function<bool()> canRecheck,
                                  std::function<void(const std::string&)> refused, bool preparesPreview);
    std::shared_ptr<SourceLocationCheck> m_sourceLocationCheck;
    // The check's workers read the rows in place: any edit of the rows but of their preview names
    // and statuses first waits for the rows being read and stops any more from being read.
    void stopWorkersReadingRows();
    // Edits that may change a row's identity, location or dates (all but those of preview names
    // and statuses): what was found of the rows at one count holds while the count stays.
    std::uint64_t m_rowSourcesEditCount = 0;
    bool m_editingPreviewNamesOnly = false;
    // The rows' edit count at which a refresh had named every row and gave none a name the file
    // system would refuse: no row has one while the count stays.
    std::optional<std::uint64_t> m_noRefusedPreviewNameEditCount;
    // The preview request's selections a check made, at the count they fit.
    std::shared_ptr<std::vector<WorkspaceSelection>> m_checkedPreviewSelections;
    std::uint64_t m_checkedPreviewSelectionsEditCount = 0;
    // End of source locations' private members.

    // Feature sessions.
    // Whether the user's settings ask for the workbench parameters to be remembered; false when
    // the settings cannot be loaded.
    bool remembersParameters() const;
    // End of feature sessions' private members.

    // Start action.
    void startExtraction();
    // The names sent with a preview: every row's preview name on the imported-names tab, else the
    // manual names of listed rows.
    std::map<std::string, std::string> explicitPreviewNamesForRequest() const;
    // The items a preview is made for: the rows, or for creation the one output folder (whose
    // grant it renews).
    std::vector<WorkspaceSelection> creationPreviewSelections();
    std::string blockedStartMessage() const;
    // The preview request once the rows' locations are known to be current.
    void requestPreviewOfCheckedRows();
    // Asks for the preview of the rows as named now.
    void sendPreviewRequest();
    // The status of a preview asked for: the workbench is busy until its plan is answered.
    void showPreviewRequested();
    // End of start action's private members.

    // Source-folder authorization.
    // True when a grant prompt was raised, or the start was refused for a folder too broad to
    // grant; the start then stops.
    bool requestSourceMutationAuthorizationIfNeeded();
    // End of source-folder authorization's private members.

    // Item import.
    struct ImportRun;
    struct ImportWorkers;
    struct PreviewAfterImport;
    struct ImportedRowsCopy;
    struct ImportStaging;
    void runOrQueueImportEntry(std::function<void()> entry, ImportCompletion completion);
    // Ends the running entry: the next queued one starts on a later turn; after the last one the
    // workbench is free before `lastChange` (the entry's last published change) runs, so that
    // observers read the workbench idle with it.
    void finishImportEntry(const ImportCompletion& completion, const std::function<void()>& lastChange = {});
    void routeImportEntry(std::vector<std::string> urls, double lower, const ImportCompletion& completion,
                          std::uint64_t generation);
    void setImportMessage(std::string message);
    void addURLsWithProgress(std::vector<std::string> urls, double lower, double upper, std::function<void()> done);
    void importFileBatchesWithProgress(std::vector<std::string> urls, double lower, double upper,
                                       double enumerationWeight, bool usesIndeterminateDiscovery,
                                       std::function<void()> done);
    void appendRowsWithProgress(std::vector<std::string> urls, double lower, double upper, std::function<void()> done);
    void startNextFolderChunk(const std::shared_ptr<ImportRun>& run);
    void updateImportProgress(double value);
    std::shared_ptr<ImportRun> makeImportRun(bool isFileImport, double lower, double upper, std::function<void()> done);
    void appendImportedRows(std::vector<WorkspaceFileRow> newRows, std::shared_ptr<const ImportedRowsCopy> copy,
                            double upper, std::function<void()> done);
    void refreshRenamePreviewAfterImport(std::function<void()> done,
                                         std::shared_ptr<const ImportedRowsCopy> lastRowsCopy = nullptr);
    void appendRows(const std::vector<std::string>& urls);
    ImportWorkers& importWorkers();
    void collectKnownSources(const std::shared_ptr<ImportRun>& run, std::size_t from);
    void reserveKnownSources(const std::shared_ptr<ImportRun>& run);
    void drainFileImportEvents(const std::shared_ptr<ImportRun>& run);
    void applyNextImportStep(const std::shared_ptr<ImportRun>& run);
    void stageImportBatch(const std::shared_ptr<ImportRun>& run, std::vector<WorkspaceFileRow> rows);
    void finishFileImport(const std::shared_ptr<ImportRun>& run);
    void dedupeCreatedFolderRows(const std::shared_ptr<ImportRun>& run, std::size_t from);
    void finishFolderImport(const std::shared_ptr<ImportRun>& run);
    void snapshotPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview, std::size_t from);
    void indexPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview);
    void applyPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview);

    std::shared_ptr<ImportRun> m_importRun;
    std::shared_ptr<PreviewAfterImport> m_previewAfterImport;
    // Entries that arrived while an import ran: how each starts, and its caller's completion.
    std::vector<std::pair<std::function<void()>, ImportCompletion>> m_queuedImportEntries;
    bool m_importInProgress = false;
    std::uint64_t m_importCancelGeneration = 0;
    std::shared_ptr<ImportWorkers> m_importWorkers;
    // End of item import's private members.

    // Imported name tables.
    // End of imported name tables' private members.

    // List commands.
    // Paths that the stored sessions of the other features, or any feature's destinations, still
    // hold a grant for.
    std::vector<std::string> grantURLsInUseOutsideTheList() const;
    // Manual names of rows that the stored sessions of the other features list.
    void dropManualPreviewNamesExceptOtherFeatures();
    friend struct MainWorkspaceViewModelListTestAccess;
    // End of list commands' private members.

    // Destinations.
    // Stores a module's output-folder choice in the application settings.
    void saveModuleOutputFolder(bool value, bool extraction);
    // End of destinations' private members.

    // Status line.
    // Replaces the status line's message; the phase and counters stay.
    void replaceStatusMessage(std::string message);

    // Result application.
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
    bool holdsWorkbenchForBatch() const { return m_runningBatch && !m_runningBatch->released; }
    // Called as the bound plan is handed over for execution.
    void recordRunningBatch();
    // The codes of the rows whose preview carries a note, by row.
    std::unordered_map<std::string, std::string> previewNotesByRowID() const;
    // The batch's execution has ended (answered, or failed without an answer).
    void releaseRunningBatch(bool answered);
    // Import entries that arrived while the batch ran start now, one after another.
    void startImportEntriesHeldForBatch();
    // True, with the refusal shown, when an edit of the rules or rows must wait for the preview
    // or batch that runs.
    bool refuseEditWhileOperationRuns();
    void rejectProjection(const std::string& message);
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
    // The steps of applyResult, in order.
    std::optional<std::string> claimResult(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                           std::optional<RunningBatch>& batch);
    void emitResultDiagnostic(const BatchRenameCore::ResultEnvelopeV1& envelope);
    void presentFolderCreationResult(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                     const std::optional<std::string>& failureReason);
    void showResultStatus(const BatchRenameCore::ResultEnvelopeV1& envelope, const std::string& operation,
                          WorkspaceFeature feature, const std::optional<std::string>& creationFailureReason);
    void applyCreationResultRows(const BatchRenameCore::ResultEnvelopeV1& envelope, const RunningBatch* batch);
    void applyListResultRows(const BatchRenameCore::ResultEnvelopeV1& envelope, const std::string& operation,
                             const RunningBatch* batch);
    std::optional<RunningBatch> m_runningBatch;
    // The rows captured last for undo, shared with the next capture while some request holds them.
    WorkspaceUndoRowSnapshot::WeakReference m_lastUndoRowSnapshot;
    friend struct MainWorkspaceViewModelUndoMemoryTestAccess;
    // End of result application's private members.

    // Undo, redo and cancel.
    // The feature whose undo was last sent to the operation side: the answer belongs to it even
    // when another feature is open by the time it arrives.
    std::optional<WorkspaceFeature> m_undoOriginFeature;
    bool m_undoUnderWay = false;
    // Hands `requestID` to the operation side's undo and holds the workbench until it answers.
    void sendUndo(const UUID& requestID);
    // Takes the feature an undo answer belongs to (the open one when no undo was sent).
    WorkspaceFeature takeUndoOriginFeature();
    void markAttributeUndoResult(const BatchRenameCore::ResultEnvelopeV1& envelope, WorkspaceFeature feature);
    void discardAttributeUndoRecoveryContext(WorkspaceFeature feature);
    // The last undoable attribute request of `feature`.
    std::optional<UUID> lastAttributeRecoveryRequestID(WorkspaceFeature feature) const;
    // Edits the status of `feature`: the open one, or the one stored in its session.
    void editFeatureStatus(WorkspaceFeature feature, const std::function<void(WorkspaceOperationStatus&)>& edit);
    friend struct MainWorkspaceViewModelUndoTestAccess;
    // End of undo, redo and cancel's private members.

    // Source locations.
    // End of source locations' private members.

    // MARK: - Stored state

    // Published.
    WorkspaceFeature m_selectedFeature = WorkspaceFeature::fileRename;
    bool m_isHomeVisible = true;
    WorkspaceRuleDraft m_ruleDraft{};
    WorkspaceAttributeDraft m_attributeDraft;
    WorkspaceExtractionDraft m_extractionDraft{};
    FileProcessingModeV1 m_processingMode = FileProcessingModeV1::inPlace;
    std::string m_processingDestinationPath{};
    std::string m_processingDestinationGrantID{};
    std::vector<WorkspaceFileRow> m_rows{};
    WorkspaceOperationStatus m_operationStatus{};
    std::optional<WorkspaceProgressPresentation> m_importProgress{};
    std::optional<WorkspaceImportFeedback> m_ruleImportPresentation{};
    std::int64_t m_importFilterCount = 0;
    std::optional<WorkspacePlanBinding> m_activePlan{};
    WorkspaceVisualEvidenceState m_visualEvidence = WorkspaceVisualEvidenceState::pendingHumanReview;
    bool m_isDropTargeted = false;
    std::optional<WorkspaceListColumn> m_listSortColumn{};
    WorkspaceListSortDirection m_listSortDirection = WorkspaceListSortDirection::ascending;
    std::optional<WorkspaceSourceMutationAuthorizationRequest> m_sourceMutationAuthorizationRequest{};

    // Plain.
    double m_listDocumentOffsetFromTop = 0;
    std::int64_t m_featureSessionRevision = 0;
    std::map<WorkspaceFeature, double> m_listOffsetsByFeature{};
    BatchRenameCore::RulePipelineProcessor m_processor;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    std::shared_ptr<Infrastructure::WorkspaceSecurityScopeStore> m_importedAccess;
    bool m_requiresSourceParentAuthorization = false;
    std::optional<std::string> m_personalDirectoryURL{};
    WorkspaceActionRouter m_actions;
    SourceMutationAuthorizationStrategy m_sourceMutationAuthorizationStrategy =
        SourceMutationAuthorizationStrategy::undecided;
    std::int64_t m_sourceRevision = 0;
    std::map<WorkspaceFeature, WorkspaceFeatureSession> m_featureSessions{};
    // Features left while their rows' names were still being computed: named again when opened.
    std::set<WorkspaceFeature> m_featuresAwaitingPreview{};
    bool m_isApplyingFeatureSession = false;
    bool m_pendingExecuteAfterPreview = false;
    std::optional<UUID> m_pendingFinderHandoffRequestID{};
    MainTaskHandle m_scheduledPreviewRefresh;
    MainTaskHandle m_importFilterNoticeTask;
    std::unordered_map<std::string, std::string> m_manualPreviewNames{};
    std::map<UUID, WorkspaceUndoRowSnapshot> m_renameUndoSourceRowsByRequestID{};
    std::map<UUID, bool> m_renameUndoRequiresFilesystemByRequestID{};
    std::optional<UUID> m_recoveryRequestID{};
    std::vector<UUID> m_renameRecoveryRequestHistory{};
    // Earlier batches left the rename history at the undo depth: they can no longer be undone.
    bool m_renameUndoHistoryTrimmed = false;
    std::map<UUID, WorkspaceUndoRowSnapshot> m_attributeUndoSourceRowsByRequestID{};
    std::map<WorkspaceFeature, std::vector<UUID>> m_attributeRecoveryRequestHistoryByFeature{};
    std::optional<UUID> m_redoRecoveryRequestID{};
    std::unordered_map<std::string, std::string> m_pendingManualPreviewBaseNames{};
    MainTaskHandle m_rememberedParametersPersistTask;
    Infrastructure::NotificationObservation m_rememberParametersObserver;

    // The ports the view model runs on.
    MainWorkspaceViewModelEnvironment m_environment;
    // The parts and the narrow side of this view model they see (MainWorkspaceViewModelParts.cpp).
    class PartHost;
    std::shared_ptr<PartHost> m_partHost;
    std::unique_ptr<WorkspaceCreationPart> m_creation;
    std::unique_ptr<WorkspaceExtractionPart> m_extraction;
    std::unique_ptr<WorkspaceNoticesPart> m_notices;
    void makeParts();
    WorkspaceObserverList m_observers;
    // Held by every task this view model posts; the tasks hold it weakly.
    std::shared_ptr<MainWorkspaceViewModel*> m_lifetime;
};

} // namespace LQBatchRename
