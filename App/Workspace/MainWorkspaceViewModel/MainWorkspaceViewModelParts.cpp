/*
 * Builds the parts of the workbench and gives them their way back into the view model. One
 * PartHost object implements the host interfaces of all the parts, and its calls go to a view
 * model member or, through the view model, to another part. Parts can so work together without
 * holding each other. Some calls do more than forward: they tie a change of rows to the source
 * revision, the plan binding and the preview names, in an order that counts.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/WorkspaceText.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

namespace LQBatchRename {

// The side of the view model its parts see: each call goes to the view model's own member.
class MainWorkspaceViewModel::PartHost final : public WorkspaceCreationHost,
                                               public WorkspaceExtractionHost,
                                               public WorkspaceNoticesHost,
                                               public WorkspaceUndoHost,
                                               public WorkspaceResultsHost,
                                               public WorkspacePreviewHost,
                                               public WorkspaceImportHost,
                                               public WorkspaceListHost {
public:
    // Only a reference is kept, so each call reads the view model's state as it is at that moment.
    // The view model must outlive this object.
    explicit PartHost(MainWorkspaceViewModel& owner) : m_owner(owner) {}

    // A part's change has reached the part's own observers; the workbench's observers hear it too
    // unless only the views showing that part read it (the list's sort, read by the table header).
    void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) override {
        static constexpr WorkspacePropertySet heardThroughTheirPartOnly{WorkspacePublishedProperty::listSortColumn,
                                                                        WorkspacePublishedProperty::listSortDirection};
        if (heardThroughTheirPartOnly.contains(property)) return;
        m_owner.notify(property, phase);
    }
    bool refuseEditWhileOperationRuns() override { return m_owner.refuseEditWhileOperationRuns(); }
    bool isApplyingFeatureSession() const override { return m_owner.m_isApplyingFeatureSession; }
    void reactToCreationSettingChange(const std::string& reason, bool rebuildsRows, bool savesParameters) override {
        // The flag picks between rebuilding the creation rows and no refresh at all; saving the
        // parameters is decided separately, so a change may be saved without touching the rows.
        m_owner.reactToSettingChange(reason, rebuildsRows ? SettingRefresh::creationRows : SettingRefresh::none,
                                     savesParameters);
    }
    WorkspaceFeature selectedFeature() const override { return m_owner.m_selectedFeature; }
    const std::vector<WorkspaceFileRow>& rows() const override { return m_owner.m_rows; }
    void setRows(std::vector<WorkspaceFileRow> rows) override { m_owner.setRows(std::move(rows)); }
    void editRows(const WorkspaceRowsChange& change,
                  const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) override {
        m_owner.editRows(change, edit);
    }
    std::size_t editRowsFrom(std::size_t first, std::size_t most,
                             const std::function<std::size_t(std::vector<WorkspaceFileRow>&)>& edit) override {
        return m_owner.editRowsFrom(first, most, edit);
    }
    void raiseSourceRevision() override { m_owner.raiseSourceRevision(); }
    const WorkspaceOperationStatus& operationStatus() const override { return m_owner.m_operationStatus; }
    void setOperationStatus(WorkspaceOperationStatus status) override { m_owner.setOperationStatus(std::move(status)); }
    void replaceStatusMessage(std::string message) override { m_owner.replaceStatusMessage(std::move(message)); }
    void reportFilenameValidationNotice() override { m_owner.m_notices->reportFilenameValidationNotice(); }
    std::string currentFilenameValidationMessage() const override {
        return m_owner.m_notices->currentFilenameValidationMessage();
    }
    bool hasRestrictedGeneratedNames() const override { return m_owner.m_preview->hasRestrictedGeneratedNames(); }
    void markTakenCreationNames() override { m_owner.m_preview->markNameProblems(); }
    const WorkspaceExtractionDraft& extractionDraft() const override { return m_owner.m_extractionDraft; }
    void setExtractionDraft(WorkspaceExtractionDraft draft) override { m_owner.setExtractionDraft(std::move(draft)); }
    void hideSuccessToast() override { m_owner.m_notices->hideSuccessToast(); }
    void reportOperationNotice(const std::string& message) override {
        m_owner.m_notices->reportOperationNotice(message);
    }
    void reportDestinationIssue(WorkspaceDestinationIssue issue) override {
        m_owner.m_results->reportDestinationIssue(issue);
    }
    void dismissCreationResult() override { m_owner.m_creation->dismissCreationResult(); }
    Infrastructure::WorkspaceSecurityScopeStore& importedAccess() override { return m_owner.importedAccess(); }
    std::optional<std::string> authorizeDirectory(const std::string& folder) override {
        // With no such action set, the caller gets nullopt, so it must treat that as having no
        // authorized folder.
        if (!m_owner.m_actions.authorizeDirectory) return std::nullopt;
        return m_owner.m_actions.authorizeDirectory(folder);
    }
    // The second argument tells the two settings apart: false stands for creation here, and true
    // for extraction in the next method.
    void saveCreationOutputFolderSetting(bool value) override { m_owner.saveModuleOutputFolder(value, false); }
    void saveExtractionOutputFolderSetting(bool value) override { m_owner.saveModuleOutputFolder(value, true); }
    const MainWorkspaceViewModelEnvironment& environment() const override { return m_owner.m_environment; }
    const std::optional<WorkspaceProgressPresentation>& importProgress() const override {
        return m_owner.m_imports->importProgress();
    }
    const std::optional<WorkspaceProgressPresentation>& extractionProgress() const override {
        return m_owner.m_extraction->extractionProgress();
    }
    MainTaskHandle postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
        return m_owner.postToMainAfter(delay, std::move(task));
    }
    bool isBusy() const override { return m_owner.isBusy(); }
    void editFeatureStatus(WorkspaceFeature feature,
                           const std::function<void(WorkspaceOperationStatus&)>& edit) override {
        // The selected feature's status lives in the view model itself and must go through its
        // setter. Another feature's status lies in its stored session and is edited in place. A
        // feature with neither is skipped, and then edit is never called, so callers can't rely on
        // its side effects.
        if (feature == m_owner.m_selectedFeature) {
            auto status = m_owner.m_operationStatus;
            edit(status);
            m_owner.setOperationStatus(std::move(status));
            return;
        }
        if (const auto stored = m_owner.m_featureSessions.find(feature); stored != m_owner.m_featureSessions.end()) {
            edit(stored->second.operationStatus);
        }
    }
    std::optional<BatchRenameCore::DigestV1> boundPlanDigest() const override {
        if (!m_owner.m_preview->activePlan()) return std::nullopt;
        return m_owner.m_preview->activePlan()->planDigest();
    }
    const WorkspaceActionRouter& actions() const override { return m_owner.m_actions; }
    void startHeldImportEntries() override { m_owner.m_imports->startEntriesHeldForOperation(); }
    void listedRowsMovedBack(std::function<void()> then) override {
        // The revision goes up and the plan binding is dropped before any naming starts, because
        // naming may spread over several turns and the old plan must not stay bound meanwhile.
        m_owner.raiseSourceRevision();
        m_owner.clearActivePlanBinding();
        // The rows show what the undo did to them under the names the rules now give.
        nameMovedRowsThen(WorkspacePreviewPart::MovedRowsNaming::keepingOutcomes, std::move(then));
    }
    void editStoredSessionRows(const std::function<bool(WorkspaceFeature)>& includes,
                               const std::function<bool(std::vector<WorkspaceFileRow>&)>& edit) override {
        for (auto& [feature, session] : m_owner.m_featureSessions) {
            if (!includes(feature)) continue;
            // The edit works on a copy so that the result can be compared with the stored rows.
            // When they are equal the session is left alone, even if edit returned true.
            auto rows = session.rows;
            const bool sourcesChanged = edit(rows);
            if (rows == session.rows) continue;
            session.rows = std::move(rows);
            // The return value of edit separates two kinds of change. Rows that changed only in
            // other ways are stored, but the session keeps its revision and its names aren't
            // marked for renewal.
            if (!sourcesChanged) continue;
            ++session.sourceRevision;
            // Its rows show names for where the items were: the page names them again when opened.
            if (isRenameFeature(feature)) m_owner.m_preview->nameAgainWhenOpened(feature);
        }
    }
    void forgetManualPreviewName(const std::string& itemID) override { m_owner.m_preview->forgetManualPreviewName(itemID); }
    void moveListedRows(std::vector<WorkspaceFileRow> rows, std::vector<WorkspaceCommittedMove> moves,
                        const std::vector<std::string>& renamedIDs) override {
        // Manual names of the renamed items are forgotten before the refresh at the end, so that
        // the refresh doesn't run with names meant for the items before their rename. The new rows
        // are also in place before the moves are followed and the revision is raised.
        for (const auto& id : renamedIDs) m_owner.m_preview->forgetManualPreviewName(id);
        m_owner.setRows(std::move(rows));
        m_owner.followCommittedMoves(std::move(moves));
        m_owner.raiseSourceRevision();
        m_owner.refreshRenamePreviewNamesPreservingStatus();
    }
    void followCommittedMoves(std::vector<WorkspaceCommittedMove> moves) override {
        m_owner.followCommittedMoves(std::move(moves));
    }
    void nameListedRowsAgain(std::function<void()> then) override {
        nameMovedRowsThen(WorkspacePreviewPart::MovedRowsNaming::keepingStatuses, std::move(then));
    }
    // Names the rows in the first step when that does it, else a step per turn; `then` after the last.
    void nameMovedRowsThen(WorkspacePreviewPart::MovedRowsNaming naming, std::function<void()> then) {
        // Each call of step does one portion of the naming and returns true once nothing is left.
        auto step = m_owner.m_preview->nameMovedRowsInSteps(naming);
        // When the first step finishes the work, then runs before this method returns. Callers
        // must therefore have their own state ready before they call, and can't count on a later
        // turn.
        if (step()) {
            then();
            return;
        }
        // The first step has already run here, so the slices go on from the second. Returning
        // false asks for another turn, and true ends the run right after then was called. Both
        // callables are moved into the closure, which keeps them alive between turns.
        m_owner.runInSlices([step = std::move(step), then = std::move(then)] {
            if (!step()) return false;
            then();
            return true;
        });
    }
    void runInSlices(std::function<bool()> step) override { m_owner.runInSlices(std::move(step)); }
    void releaseInBackground(std::shared_ptr<void> held) override { m_owner.releaseInBackground(std::move(held)); }
    const std::optional<WorkspacePlanBinding>& activePlan() const override { return m_owner.m_preview->activePlan(); }
    void bindPlan(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanV1& plan) override {
        // A plan for another request, or the first plan, goes through a full clearing first. If
        // request A is bound and a plan for B arrives, A is cleared and then B is set; a second
        // plan for A simply replaces the binding.
        if (!m_owner.m_preview->activePlan() || m_owner.m_preview->activePlan()->requestID() != request.requestID()) {
            m_owner.clearActivePlanBinding();
        }
        // The binding records the source revision of this moment, so it can be told later whether
        // the sources have changed since.
        m_owner.m_preview->setActivePlan(WorkspacePlanBinding(request, plan, m_owner.m_sourceRevision));
    }
    void clearActivePlanBinding() override { m_owner.clearActivePlanBinding(); }
    // Reading and resetting are one step, so a pending request to execute is handed out once; a
    // second call returns false until the flag is set again.
    bool takePendingExecuteAfterPreview() override { return std::exchange(m_owner.m_pendingExecuteAfterPreview, false); }
    bool stopPreparingStart() override { return m_owner.stopPreparingStart(); }
    bool executeBoundPlanIfAllowed() override {
        // False means that nothing was started. True says only that execution was asked for, not
        // that it succeeded.
        if (!m_owner.canExecute()) return false;
        m_owner.executePreviewedPlan();
        return true;
    }
    std::optional<BatchRenameCore::UUID> takePendingFinderHandoffRequestID() override {
        // The pending ID is taken out as it is returned, so one handoff can't be answered twice
        // through this call.
        return std::exchange(m_owner.m_pendingFinderHandoffRequestID, std::nullopt);
    }
    const BatchRenameCore::RenameDiagnosticsV1& diagnostics() const override { return m_owner.m_diagnostics; }
    bool emitsWorkspaceDiagnostics() const override { return m_owner.emitsWorkspaceDiagnostics(); }
    BatchRenameCore::RenameDiagnosticOperationV1 workspaceDiagnosticOperation() const override {
        return m_owner.workspaceDiagnosticOperation();
    }
    BatchRenameCore::RenameDiagnosticCountsV1 workspaceDiagnosticCounts() const override {
        return m_owner.workspaceDiagnosticCounts();
    }
    void showSuccessToast(WorkspaceSuccessToast toast) override { m_owner.m_notices->showSuccessToast(std::move(toast)); }
    void setCreationResultPresentation(std::optional<WorkspaceCreationResultPresentation> presentation) override {
        m_owner.m_creation->setCreationResultPresentation(std::move(presentation));
    }
    std::optional<std::string> creationOutputDirectoryPath() const override {
        return m_owner.m_creation->validCreationOutputDirectoryPath();
    }
    void dropExtractionProgress() override { m_owner.m_extraction->setExtractionProgress(std::nullopt); }
    WorkspaceUndoPart& undoHistory() override { return *m_owner.m_undo; }
    FileProcessingModeV1 processingMode() const override { return m_owner.m_processingMode; }
    std::optional<std::string> moveDestinationFolder() const override {
        // Surrounding whitespace is dropped, so "  /out " becomes "/out". A blank path returns
        // nullopt at once, even when a grant ID is set.
        std::string path(WorkspaceText::trimmingWhitespaceAndNewlines(m_owner.m_processingDestinationPath));
        if (path.empty()) return std::nullopt;
        const auto& resolve = m_owner.m_actions.resolveProcessingDestination;
        // A folder resolved from the grant wins over the path as text. The trimmed path is the
        // fallback when there is no grant ID, no resolver, or no result from it.
        if (!m_owner.m_processingDestinationGrantID.empty() && resolve) {
            if (auto destination = resolve(m_owner.m_processingDestinationGrantID)) return destination;
        }
        return path;
    }

    const WorkspaceRuleDraft& ruleDraft() const override { return m_owner.m_ruleDraft; }
    void setRuleDraft(WorkspaceRuleDraft draft) override { m_owner.setRuleDraft(std::move(draft)); }
    const WorkspaceAttributeDraft& attributeDraft() const override { return m_owner.m_attributeDraft; }
    const BatchRenameCore::RulePipelineProcessor& processor() const override { return m_owner.m_processor; }
    void editRowPreviewNames(const WorkspaceRowsChange& change,
                             const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) override {
        // Raised before the call, so the flag already holds while editRows does its work and
        // reports the change.
        m_owner.m_editingPreviewNamesOnly = true;
        m_owner.editRows(change, edit);
    }
    std::uint64_t rowsEditCount() const override { return m_owner.m_rowsEditCount; }
    std::int64_t sourceRevision() const override { return m_owner.m_sourceRevision; }
    void reportFilenameValidationNotice(const std::string& message) override {
        m_owner.m_notices->reportFilenameValidationNotice(message);
    }
    void hideFilenameValidationNotice() override { m_owner.m_notices->hideFilenameValidationNotice(); }
    void rebuildCreationPreviewRows() override { m_owner.m_creation->rebuildCreationPreviewRows(); }
    bool applyListNameSortIfNeeded() override { return m_owner.m_list->applyListNameSortIfNeeded(); }
    void showPreviewRequested() override { m_owner.showPreviewRequested(); }
    void sendPreviewRequest() override { m_owner.sendPreviewRequest(); }
    // Gives up the pending execution without telling the caller whether there was one, unlike
    // takePendingExecuteAfterPreview.
    void dropExecuteAfterPreview() override { m_owner.m_pendingExecuteAfterPreview = false; }
    void postToMain(std::function<void()> task) override { m_owner.postToMain(std::move(task)); }
    MainTaskHandle postCancellableToMain(std::function<void()> task) override {
        return m_owner.postCancellableToMain(std::move(task));
    }

    void setIsHomeVisible(bool visible) override { m_owner.setIsHomeVisible(visible); }
    bool holdsWorkbenchForOperation() const override {
        // Either a batch or an undo holds the workbench here. holdsWorkbenchForBatch leaves the
        // undo out, so the two answers differ while only an undo is under way.
        return m_owner.m_results->holdsWorkbenchForBatch() || m_owner.m_undo->isUndoUnderWay();
    }
    void dismissBeforeImport() override {
        // Drops the pending handoff and both result presentations. The authorization request, the
        // toast and the held file access are left as they are; releaseWhatOnlyTheListHeld deals
        // with those too.
        m_owner.m_pendingFinderHandoffRequestID.reset();
        m_owner.m_extraction->setExtractionResultPresentation(std::nullopt);
        m_owner.m_creation->setCreationResultPresentation(std::nullopt);
    }
    WorkspacePreviewPart& preview() override { return *m_owner.m_preview; }

    bool holdsWorkbenchForBatch() const override { return m_owner.m_results->holdsWorkbenchForBatch(); }
    WorkspaceCreationPart& creation() override { return *m_owner.m_creation; }
    void storeSessionListDocumentOffset(WorkspaceFeature feature, double offset) override {
        // Uses find so that storing an offset never creates a session: a feature without one is
        // passed over.
        if (const auto it = m_owner.m_featureSessions.find(feature); it != m_owner.m_featureSessions.end()) {
            it->second.listDocumentOffsetFromTop = offset;
        }
    }
    void releaseWhatOnlyTheListHeld() override {
        // The authorization request and its strategy are reset together, so a choice made for the
        // old list doesn't carry over to the next one.
        m_owner.setSourceMutationAuthorizationRequest(std::nullopt);
        m_owner.m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::undecided;
        m_owner.m_pendingFinderHandoffRequestID.reset();
        m_owner.m_extraction->setExtractionResultPresentation(std::nullopt);
        m_owner.m_creation->setCreationResultPresentation(std::nullopt);
        m_owner.m_notices->hideSuccessToast();
        // Comes last, so the grants still in use are collected after the requests and
        // presentations above have been dropped. What that call returns is kept, and the rest of
        // the imported access is released.
        m_owner.m_importedAccess->releaseAllExcept(m_owner.grantURLsInUseOutsideTheList());
    }
    void dropManualPreviewNamesExceptOtherFeatures() override { m_owner.dropManualPreviewNamesExceptOtherFeatures(); }
    std::shared_ptr<Infrastructure::WorkspaceSecurityScopeStore> importedAccessStore() override {
        // Hands out shared ownership, so a holder can keep the store alive by itself.
        // importedAccess gives only a reference, which doesn't extend the store's life.
        return m_owner.m_importedAccess;
    }

private:
    // Not owned. The parts reach the view model through this reference alone when they call their
    // host.
    MainWorkspaceViewModel& m_owner;
};

// Creates the host first, because each part's constructor takes a reference to it, and then the
// parts one by one. Host calls that pass through a part need that part to exist already. On the
// first run, the creation part's constructor, for example, can't use calls that reach the notices,
// preview or list part. The parts don't own the host, so m_partHost must stay alive as long as
// they may call it.
void MainWorkspaceViewModel::makeParts() {
    m_partHost = std::make_shared<PartHost>(*this);
    m_creation = std::make_unique<WorkspaceCreationPart>(*m_partHost);
    m_extraction = std::make_unique<WorkspaceExtractionPart>(*m_partHost);
    m_notices = std::make_unique<WorkspaceNoticesPart>(*m_partHost);
    m_undo = std::make_unique<WorkspaceUndoPart>(*m_partHost);
    m_results = std::make_unique<WorkspaceResultsPart>(*m_partHost);
    m_preview = std::make_unique<WorkspacePreviewPart>(*m_partHost);
    m_imports = std::make_unique<WorkspaceImportPart>(*m_partHost);
    m_list = std::make_unique<WorkspaceListPart>(*m_partHost);
}

} // namespace LQBatchRename
