#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePartDeclarations.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"
#include "App/Workspace/WorkspaceActionRouter.h"
#include "App/Workspace/WorkspaceCommittedMove.h"
#include "App/Workspace/WorkspaceFeatureSession.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "Infrastructure/Scheduling/MainTaskHandle.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {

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
// observe() before and after it happens. A part's state reaches that part's own observers first,
// then these (but the list's sort, heard through the list part only). Whether the workbench is
// busy (`isBusy`) and whether the undo part offers its commands (`undoAvailability`) are announced
// when they change. A setting with a reaction (rules, creation settings, drafts, processing mode,
// the open feature) stores the value, then does nothing more while a saved session is being
// applied or when the value did not change, and otherwise reacts: the bound plan is dropped with a
// notice, the preview is brought up to date and, for remembered settings, the remembered
// parameters are saved a moment later. Everything else is changed by whoever owns the consequence.
//
// The members are defined by concern, one source file each (MainWorkspaceViewModel….cpp); the
// state of each part (the accessors below) lives in the part.
class MainWorkspaceViewModel final : public WorkspaceRuleEditing,
                                     public WorkspaceWorkbenchCommands,
                                     public WorkspaceProcessingSettings,
                                     public WorkspaceSourceFolderAuthorizing {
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
    ~MainWorkspaceViewModel() override;

    // MARK: - Observation

    // Registers a view's observer of the published state; dropping the token disconnects it. A view
    // that shows one part registers with that part instead (each part's observe()), and one that
    // reads a few of the workbench's own properties names them: it hears of no other change.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer);
    [[nodiscard]] WorkspaceObservationToken observe(WorkspacePropertySet properties, WorkspaceObserver observer) override;

    // MARK: - Parts

    // The creation features' settings, rows, imported names and result dialog.
    WorkspaceCreationPart& creation() override { return *m_creation; }
    const WorkspaceCreationPart& creation() const { return *m_creation; }
    // The extraction features' progress, result dialog and output folder.
    WorkspaceExtractionPart& extraction() override { return *m_extraction; }
    const WorkspaceExtractionPart& extraction() const { return *m_extraction; }
    // The progress overlay, the toast and the file-name notice.
    WorkspaceNoticesPart& notices() { return *m_notices; }
    const WorkspaceNoticesPart& notices() const { return *m_notices; }
    // The undo memory and the undo and redo commands.
    WorkspaceUndoPart& undoHistory() { return *m_undo; }
    const WorkspaceUndoPart& undoHistory() const { return *m_undo; }
    // The batch that runs and the operation side's answers on the list.
    WorkspaceResultsPart& results() { return *m_results; }
    const WorkspaceResultsPart& results() const { return *m_results; }
    // The rows' preview names, manual names and the plan bound to the rows.
    WorkspacePreviewPart& preview() override { return *m_preview; }
    const WorkspacePreviewPart& preview() const { return *m_preview; }
    // The import entries and their queue, the import under way, its progress and the count of
    // items it left out.
    WorkspaceImportPart& imports() { return *m_imports; }
    const WorkspaceImportPart& imports() const { return *m_imports; }
    // The list's name sort, manual order, removals, selection, clearing and scroll offsets.
    WorkspaceListPart& list() { return *m_list; }
    const WorkspaceListPart& list() const { return *m_list; }

    // MARK: - Published state

    WorkspaceFeature selectedFeature() const override { return m_selectedFeature; }
    void setSelectedFeature(WorkspaceFeature value) override;
    bool isHomeVisible() const override { return m_isHomeVisible; }
    void setIsHomeVisible(bool value);
    const WorkspaceRuleDraft& ruleDraft() const override { return m_ruleDraft; }
    void setRuleDraft(WorkspaceRuleDraft value) override;

    const WorkspaceAttributeDraft& attributeDraft() const override { return m_attributeDraft; }
    void setAttributeDraft(WorkspaceAttributeDraft value) override;
    const WorkspaceExtractionDraft& extractionDraft() const override { return m_extractionDraft; }
    void setExtractionDraft(WorkspaceExtractionDraft value) override;
    FileProcessingModeV1 processingMode() const override { return m_processingMode; }
    void setProcessingMode(FileProcessingModeV1 value) override;
    // The application's settings were saved: the listed rows are named again at once when how
    // name conflicts are settled changed (a start's names depend on it).
    void applicationSettingsSaved();
    const std::string& processingDestinationPath() const override { return m_processingDestinationPath; }
    void setProcessingDestinationPath(std::string value);
    const std::string& processingDestinationGrantID() const { return m_processingDestinationGrantID; }
    void setProcessingDestinationGrantID(std::string value);

    // The rows: replaced as a whole, or edited in place with the change the edit makes (so that a
    // view updates only the rows concerned).
    const std::vector<WorkspaceFileRow>& rows() const override { return m_rows; }
    void setRows(std::vector<WorkspaceFileRow> value);
    void editRows(const WorkspaceRowsChange& change, const std::function<void(std::vector<WorkspaceFileRow>&)>& edit);
    // Updates at most `most` rows from `first`; `edit` returns how many of them, from `first`, it
    // updated, and the observers hear of those rows.
    std::size_t editRowsFrom(std::size_t first, std::size_t most,
                             const std::function<std::size_t(std::vector<WorkspaceFileRow>&)>& edit);

    const WorkspaceOperationStatus& operationStatus() const { return m_operationStatus; }
    void setOperationStatus(WorkspaceOperationStatus value);
    const std::optional<WorkspaceImportFeedback>& ruleImportPresentation() const override { return m_ruleImportPresentation; }
    void setRuleImportPresentation(std::optional<WorkspaceImportFeedback> value);
    WorkspaceVisualEvidenceState visualEvidence() const { return m_visualEvidence; }
    bool isDropTargeted() const override { return m_isDropTargeted; }
    void setIsDropTargeted(bool value) override;
    const std::optional<WorkspaceSourceMutationAuthorizationRequest>& sourceMutationAuthorizationRequest() const override {
        return m_sourceMutationAuthorizationRequest;
    }
    void setSourceMutationAuthorizationRequest(std::optional<WorkspaceSourceMutationAuthorizationRequest> value);

    // MARK: - Plain state

    // Raised by one after every completed feature switch; written only by the switch.
    std::int64_t featureSessionRevision() const override { return m_featureSessionRevision; }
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

    // MARK: - Feature sessions and remembered parameters (MainWorkspaceViewModelFeatureSessions.cpp)

    WorkspaceFeatureSession captureSession(std::optional<double> listOffset = std::nullopt) const;
    void applySession(WorkspaceFeatureSession session, bool rebuildInitialCreationPreview);
    void persistRememberedParametersIfEnabled();
    // End of feature sessions.

    // MARK: - Start action and readiness (MainWorkspaceViewModelStart.cpp)

    void startPrimaryAction() override;
    bool isBusy() const override;
    bool canRequestPreview() const;
    bool canExecute() const;
    bool hasAuthorizedCreationOutputDirectory() const override;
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
    // Forgets a folder authorization kept across launches; true when it was removed.
    bool revokePersistedDirectoryAuthorization(const UUID& id);
    // End of start action.

    // MARK: - Source-folder authorization (MainWorkspaceViewModelSourceAuthorization.cpp)

    void chooseSeparateSourceMutationDirectories() override;
    void choosePersonalDirectoryAuthorization() override;
    void applySourceMutationAuthorization(const std::string& url) override;
    void cancelSourceMutationAuthorization() override;
    // End of source-folder authorization.

    // MARK: - Handed-over requests and quitting

    // The request the file manager handed the next import over with; an import of other items
    // forgets it.
    void registerFinderHandoff(std::optional<UUID> requestID);
    // Drops the bound plan and the undo rows recorded only for it.
    void clearActivePlanBinding();
    // A quit: stops what it need not wait for, the imports (cancelImports), the preview names an
    // import computes on the workers and a rule edit's preview on the workers. A running batch is
    // left to cancel(). Defined in MainWorkspaceViewModelQuit.cpp.
    void stopWorkForQuit();
    // The cancel of a start still being prepared: stops the rows' location check and the naming
    // of a long list before its preview, and the execution the press asked for after it. False
    // (nothing stopped) when no start press waits. Defined in MainWorkspaceViewModelQuit.cpp.
    bool stopPreparingStart();

    // MARK: - Imported name tables (MainWorkspaceViewModelNameTables.cpp)

    void beginRuleImportAttempt();
    void clearImportedRuleNames() override;
    void applyImportedRuleNames(const std::string& fileName, const std::string& filePath, const std::string& sheetName,
                                const std::vector<WorkspaceImportedRuleName>& names, bool exceededRowLimit) override;
    void reportRuleImportEmpty(const std::string& message, const std::string& fileName, const std::string& filePath) override;
    void reportRuleImportFailure(const std::string& message) override;
    void reportRuleImportBlocked(const std::string& message);
    // End of imported name tables.

    // MARK: - Workbench and home screen

    // The open feature's settings back to their defaults; its list stays (…FeatureSessions.cpp).
    void resetWorkbench() override;
    void returnHome();
    void openHomeFeature(WorkspaceFeature feature) override;

    // MARK: - Output and processing destinations (MainWorkspaceViewModelDestinations.cpp)

    // A folder chosen as the destination of moved or copied items: granted by the destination
    // grant store, else "无法授权目标文件夹" and the previous choice stays.
    void applyProcessingDestinationDirectory(const std::string& url) override;
    // Forgets the destination (nothing while busy).
    void clearProcessingDestination();
    // End of destinations.

    // MARK: - Names of moved rows

    // Recomputes the rename rows' preview names from the rules, leaving every status as it is.
    void refreshRenamePreviewNamesPreservingStatus();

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

    // Committed locations.
    // The grants follow what a batch or an undo moved, and the listed rows that moved have their
    // dates read again at their new locations, once. From this many moves on it runs on the
    // workers and its answer is applied on later turns, a slice of rows each; the workbench is
    // busy until then. Fewer are followed before the call returns.
    static constexpr std::size_t backgroundCommittedMoveThreshold = 256;
    // The measure of the slices that apply the dates, one slice per turn (WorkspaceSliceRows: each
    // also stops once it has spent the environment's slice budget).
    static constexpr std::size_t committedFactsSliceRows = 2048;
    void followCommittedMoves(std::vector<WorkspaceCommittedMove> moves);
    bool isCommittedLocationCheckUnderWay() const { return !m_committedLocationChecks.empty(); }
    // Work on a long list done a slice per main-thread turn (the end of a batch or of an undo):
    // `step` is called once per later turn until it answers true. The workbench is busy until
    // then; edits of the rules and settings are refused meanwhile, and any other edit of the rows
    // first runs the remaining steps, so that no edit sees the list half done.
    void runInSlices(std::function<bool()> step);
    bool isSlicedWorkUnderWay() const { return !m_slicedWork.empty(); }
    // Runs what is left of the sliced work now (nothing while a step runs).
    void finishSlicedWorkNow();
    // Drops `held` on a thread of its own: what the end of a long batch no longer needs is not freed
    // on the main thread. The heap is not trimmed here (a trim holds it, and the main thread's every
    // allocation with it, for as long as it runs): the operation view model gives the freed memory
    // back once the workbench has been at rest a while.
    void releaseInBackground(std::shared_ptr<void> held);
    // End of committed locations.

private:
    enum class SourceMutationAuthorizationStrategy { undecided, separateDirectories, personalDirectory };

    // Publication: observers hear of the change before and after it.
    void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase, const WorkspaceRowsChange& rows = {});
    // After a change: announces `isBusy` and the undo part's availability where they now answer
    // otherwise, and asks again on the next turn (some busy flags drop just after the last change
    // of a step, without one of their own).
    void announceDerivedChanges();
    struct DerivedChanges {
        bool busy = false;         // isBusy() as last announced
        bool announcing = false;   // announceDerivedChanges() runs
        bool recheckPosted = false;
    } m_derived;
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

    void ruleDraftDidChange(const WorkspaceRuleDraft& oldValue);
    void attributeDraftDidChange();
    void handleFeatureChange(WorkspaceFeature oldValue);                   // FeatureSessions
    WorkspaceFeatureSession takeSession(double listOffset);                // FeatureSessions
    void restoreRememberedParametersIfEnabled();                           // FeatureSessions
    void scheduleRememberedParametersPersist();                            // FeatureSessions
    void handleRememberedParametersDidChange();                            // FeatureSessions
    void processingModeDidChange();                                        // Destinations

    // MARK: - Private members of the concerns

    // Rows' edits.
    // setRows and editRows calls so far: rows' rule inputs kept at one count are still current at it.
    std::uint64_t m_rowsEditCount = 0;
    // End of rows' edits' private members.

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
    struct CommittedLocationCheck; // the grants and dates of moved rows, followed on the workers
    std::vector<std::shared_ptr<CommittedLocationCheck>> m_committedLocationChecks;
    void applyCommittedFactsSlice(const std::shared_ptr<CommittedLocationCheck>& check);
    void stopCommittedLocationChecks();
    // The sliced work, first to last; the first one's next step runs on the next turn.
    std::vector<std::shared_ptr<std::function<bool()>>> m_slicedWork;
    bool m_slicedStepPosted = false;
    bool m_runningSlicedStep = false;
    void postSlicedStep();
    void runSlicedStep();
    // The sliced work is done: whatever reads isBusy() reads it again.
    void slicedWorkEnded();
    // An edit of the rows: the observers hear `announced` before it and what `edit` returns after it.
    void editRowsSaying(const WorkspaceRowsChange& announced,
                        const std::function<WorkspaceRowsChange(std::vector<WorkspaceFileRow>&)>& edit);
    // The check's workers read the rows in place: any edit of the rows but of their preview names
    // and statuses first waits for the rows being read and stops any more from being read.
    void stopWorkersReadingRows();
    // Edits that may change a row's identity, location or dates (all but those of preview names
    // and statuses): what was found of the rows at one count holds while the count stays.
    std::uint64_t m_rowSourcesEditCount = 0;
    bool m_editingPreviewNamesOnly = false;
    // The preview request's selections a check made, at the count they fit.
    std::shared_ptr<std::vector<WorkspaceSelection>> m_checkedPreviewSelections;
    std::uint64_t m_checkedPreviewSelectionsEditCount = 0;
    // End of source locations' private members.

    // Feature sessions.
    // Whether the user's settings ask for the workbench parameters to be remembered; false when
    // the settings cannot be loaded.
    bool remembersParameters() const;
    // Paths that the stored sessions of the other features, or any feature's destinations, still
    // hold a grant for.
    std::vector<std::string> grantURLsInUseOutsideTheList() const;
    // Manual names of rows that the stored sessions of the other features list.
    void dropManualPreviewNamesExceptOtherFeatures();
    friend struct MainWorkspaceViewModelListTestAccess;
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
    // The stable code of a refused start.
    std::string workspacePreflightBlockedCode() const;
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
    // Closes the prompt and refuses the start with `message` (phase permissionLimited).
    void rejectSourceMutationAuthorization(const std::string& message);
    // End of source-folder authorization's private members.

    // Destinations.
    // Stores a module's output-folder choice in the application settings.
    void saveModuleOutputFolder(bool value, bool extraction);
    // End of destinations' private members.

    // Status line.
    // Replaces the status line's message; the phase and counters stay.
    void replaceStatusMessage(std::string message);

    // Operation state.
    // True, with the refusal shown, when an edit of the rules or rows must wait for the preview
    // or batch that runs.
    bool refuseEditWhileOperationRuns();
    friend struct MainWorkspaceViewModelUndoMemoryTestAccess;
    friend struct MainWorkspaceViewModelUndoTestAccess;
    // End of operation state's private members.

    // MARK: - Stored state

    // Published.
    WorkspaceFeature m_selectedFeature = WorkspaceFeature::fileRename;
    bool m_isHomeVisible = true;
    WorkspaceRuleDraft m_ruleDraft{};
    WorkspaceAttributeDraft m_attributeDraft;
    WorkspaceExtractionDraft m_extractionDraft{};
    FileProcessingModeV1 m_processingMode = FileProcessingModeV1::inPlace;
    // The saved settings the rows' names depend on, as the last save left them: resolving name
    // conflicts, and whether creation makes its own output folder.
    std::optional<std::pair<bool, bool>> m_namingSettings;
    std::string m_processingDestinationPath{};
    std::string m_processingDestinationGrantID{};
    std::vector<WorkspaceFileRow> m_rows{};
    WorkspaceOperationStatus m_operationStatus{};
    std::optional<WorkspaceImportFeedback> m_ruleImportPresentation{};
    WorkspaceVisualEvidenceState m_visualEvidence = WorkspaceVisualEvidenceState::pendingHumanReview;
    bool m_isDropTargeted = false;
    std::optional<WorkspaceSourceMutationAuthorizationRequest> m_sourceMutationAuthorizationRequest{};

    // Plain.
    std::int64_t m_featureSessionRevision = 0;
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
    bool m_isApplyingFeatureSession = false;
    bool m_pendingExecuteAfterPreview = false;
    std::optional<UUID> m_pendingFinderHandoffRequestID{};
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
    std::unique_ptr<WorkspaceUndoPart> m_undo;
    std::unique_ptr<WorkspaceResultsPart> m_results;
    std::unique_ptr<WorkspacePreviewPart> m_preview;
    std::unique_ptr<WorkspaceImportPart> m_imports;
    std::unique_ptr<WorkspaceListPart> m_list;
    void makeParts();
    WorkspaceObserverList m_observers;
    // Held by every task this view model posts; the tasks hold it weakly.
    std::shared_ptr<MainWorkspaceViewModel*> m_lifetime;
};

} // namespace LQBatchRename
