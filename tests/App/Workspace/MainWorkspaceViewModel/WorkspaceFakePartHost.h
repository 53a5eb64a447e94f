/*
 * Lets workbench parts and views run without the full view model: one object answers the host
 * interfaces from public fields and keeps lists and counters of what it was asked. Parts reach it
 * through the host calls, views through the commands and draft setters, and both kinds of change
 * leave through one observer list. Work posted for later goes to the environment's main executor
 * and runs when a test drives it, while slices and completion callbacks run inside the call
 * itself. The host is built first; the bundle of parts then stores its own addresses in the host's
 * pointers, so the two must be alive together.
 */
#pragma once

#include "MainWorkspaceViewModelHarness.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace LQBatchRename::Testing {

// A workbench of plain fields that a part sits in, in place of the whole view model: it holds the
// rows, the status line and the feature a test sets, runs timed tasks on the harness's manual
// executor, and records what a part asks of it. A view reads it as the workbench's own state: a
// test changes a field, then announces the change with announce(). It also takes the frame's
// commands, the processing settings and the rule editor's drafts as a view sends them: each is
// recorded, applied to the fields and announced (a feature switch is refused while `busy`). A part
// it does not hold (preview(), creation() and extraction() unless a test gives it one,
// undoHistory()) is refused loudly, so a test that reaches one shows it.
class WorkspaceFakePartHost final : public WorkspaceCreationHost,
                                    public WorkspaceExtractionHost,
                                    public WorkspaceNoticesHost,
                                    public WorkspaceUndoHost,
                                    public WorkspaceResultsHost,
                                    public WorkspacePreviewHost,
                                    public WorkspaceImportHost,
                                    public WorkspaceListHost,
                                    public WorkspaceRuleEditing,
                                    public WorkspaceWorkbenchCommands,
                                    public WorkspaceProcessingSettings {
public:
    // The environment becomes a member of the host, so the reference environment() returns stays
    // valid as long as the host does.
    explicit WorkspaceFakePartHost(MainWorkspaceViewModelHarness& harness) : m_environment(harness.environment()) {}

    // What the host was told and asked, in order.
    std::vector<WorkspacePropertyChange> notified;
    std::vector<std::string> settingReactions; // reactToCreationSettingChange's reasons
    // Kept apart from `status`, so a test can see messages that a later one has already replaced.
    std::vector<std::string> statusMessages;   // replaceStatusMessage's messages
    std::vector<WorkspaceSuccessToast> toasts;
    // Doubles as the answer of sourceRevision(), so the revision a part reads starts at 0 and goes
    // up by one per raise.
    int sourceRevisionRaises = 0;
    int namingsAgain = 0;
    int planBindingsCleared = 0;
    int takenCreationNameChecks = 0;
    std::vector<WorkspaceFeature> featureSwitches; // setSelectedFeature's features, refused or not
    std::vector<WorkspaceFeature> homeFeaturesOpened;
    int primaryActionStarts = 0;
    std::vector<std::string> destinationsApplied;
    std::vector<std::string> ruleNameImports; // the file names of applyImportedRuleNames, "" for a clear
    // Empty files and failed reads both land here with their message alone, so a test tells the
    // two apart by the text.
    std::vector<std::string> ruleImportFailures;
    int workbenchResets = 0;

    // What the host answers.
    WorkspaceFeature feature = WorkspaceFeature::fileRename;
    std::vector<WorkspaceFileRow> rowList;
    // One status serves all features: editFeatureStatus() edits this same object whichever feature
    // it is given.
    WorkspaceOperationStatus status;
    // Read in three places: isBusy(), refuseEditWhileOperationRuns() and the refusal in
    // setSelectedFeature(). Changing it here announces nothing.
    bool busy = false;
    bool dropTargeted = false;
    bool homeVisible = false;
    // Nothing in the host raises this, not even a feature switch that goes through; a test that
    // needs a new revision sets it.
    std::int64_t featureSwitchCount = 0; // featureSessionRevision
    FileProcessingModeV1 mode = FileProcessingModeV1::inPlace;
    std::string destinationPath;
    std::optional<WorkspaceProgressPresentation> importProgressShown;
    std::optional<WorkspaceProgressPresentation> extractionProgressShown;
    // The preview part that other parts reach through preview(), when a test builds one.
    WorkspacePreviewPart* previewPart = nullptr;
    // These pointers do not own their parts. They stay null until a test or WorkspaceFakeParts
    // sets them, and creation() and extraction() throw while they are.
    WorkspaceCreationPart* creationPart = nullptr;
    WorkspaceExtractionPart* extractionPart = nullptr;
    // A test sets this itself; the rule import calls below record what they were told and leave it
    // as it is.
    std::optional<WorkspaceImportFeedback> ruleImportShown;
    bool creationOutputAuthorized = false;

    // Calls made by a part are recorded in `notified` before the observers run, so an observer
    // that looks at the list already finds the change there. announce() skips the recording, which
    // keeps a test's own changes out of that list.
    void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) override {
        notified.push_back({property, phase});
        m_observers.notify({property, phase});
    }
    // Tells the views reading this workbench that `property` changed (the test changed its field).
    void announce(WorkspacePublishedProperty property) {
        // The field already holds its new value at this point, so an observer reading it in the
        // willChange phase sees the new value and not the old one.
        m_observers.notify({property, WorkspaceChangePhase::willChange});
        m_observers.notify({property, WorkspaceChangePhase::didChange});
    }
    [[nodiscard]] WorkspaceObservationToken observe(WorkspacePropertySet properties, WorkspaceObserver observer) override {
        // The list itself passes on whatever changes; the wrapper holds its own copy of the wanted
        // set and drops the rest. With a set of just `ruleDraft`, a change of `processingMode`
        // ends here.
        return m_observers.add([properties, observer = std::move(observer)](const WorkspacePropertyChange& change) {
            if (properties.contains(change.property)) observer(change);
        });
    }
    // Answers from the field alone and shows no notice when it refuses.
    bool refuseEditWhileOperationRuns() override { return busy; }
    bool isApplyingFeatureSession() const override { return false; }
    // Both flags are dropped, so a test can check the reason and the number of calls but not how
    // the reaction was asked for.
    void reactToCreationSettingChange(const std::string& reason, bool, bool) override {
        settingReactions.push_back(reason);
    }
    WorkspaceFeature selectedFeature() const override { return feature; }
    const std::vector<WorkspaceFileRow>& rows() const override { return rowList; }
    // Replaces the list silently. Views learn of it when the part calls notify() or the test calls
    // announce().
    void setRows(std::vector<WorkspaceFileRow> rows) override { rowList = std::move(rows); }
    // The described change is ignored and the edit gets the whole list at once, so a wrong
    // description goes unnoticed here.
    void editRows(const WorkspaceRowsChange&, const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) override {
        edit(rowList);
    }
    std::size_t editRowsFrom(std::size_t, std::size_t most,
                             const std::function<std::size_t(std::vector<WorkspaceFileRow>&)>& edit) override {
        // The start index is ignored and the edit runs once over the whole list; its result is
        // then capped. An edit that returns 500 with `most` at 256 gives 256, one that returns 40
        // gives 40.
        return std::min(edit(rowList), most);
    }
    void raiseSourceRevision() override { ++sourceRevisionRaises; }
    const WorkspaceOperationStatus& operationStatus() const override { return status; }
    void setOperationStatus(WorkspaceOperationStatus value) override { status = std::move(value); }
    void replaceStatusMessage(std::string message) override {
        // The copy into the list has to come before the move below, which leaves `message` with no
        // content to rely on.
        statusMessages.push_back(message);
        status.message = std::move(message);
    }
    void reportFilenameValidationNotice() override {}
    void reportFilenameValidationNotice(const std::string&) override {}
    void hideFilenameValidationNotice() override {}
    void reportOperationNotice(const std::string&) override {}
    std::string currentFilenameValidationMessage() const override { return {}; }
    bool hasRestrictedGeneratedNames() const override { return false; }
    void markTakenCreationNames() override { ++takenCreationNameChecks; }
    Infrastructure::WorkspaceSecurityScopeStore& importedAccess() override { return *m_importedAccess; }
    // Gives shared ownership of the same store that importedAccess() refers to, so what is
    // registered through one is seen through the other.
    std::shared_ptr<Infrastructure::WorkspaceSecurityScopeStore> importedAccessStore() override {
        return m_importedAccess;
    }
    // No folder is ever authorized here, so a caller gets the path it takes when access is
    // refused.
    std::optional<std::string> authorizeDirectory(const std::string&) override { return std::nullopt; }
    void saveCreationOutputFolderSetting(bool) override {}
    void saveExtractionOutputFolderSetting(bool) override {}
    const MainWorkspaceViewModelEnvironment& environment() const override { return m_environment; }
    const WorkspaceExtractionDraft& extractionDraft() const override { return m_extractionDraft; }
    void setExtractionDraft(WorkspaceExtractionDraft draft) override {
        // Stored before it is announced, so observers that read extractionDraft() back get the new
        // draft in both phases.
        m_extractionDraft = std::move(draft);
        announce(WorkspacePublishedProperty::extractionDraft);
    }
    void hideSuccessToast() override {}
    void showSuccessToast(WorkspaceSuccessToast toast) override { toasts.push_back(std::move(toast)); }
    void reportDestinationIssue(WorkspaceDestinationIssue) override {}
    void dismissCreationResult() override {}
    // Unlike the draft setters, this changes the field without announcing it.
    void setIsHomeVisible(bool value) override { homeVisible = value; }
    bool isHomeVisible() const override { return homeVisible; }
    std::int64_t featureSessionRevision() const override { return featureSwitchCount; }
    const WorkspaceRuleDraft& ruleDraft() const override { return m_ruleDraft; }
    void setRuleDraft(WorkspaceRuleDraft draft) override {
        m_ruleDraft = std::move(draft);
        announce(WorkspacePublishedProperty::ruleDraft);
    }
    const WorkspaceAttributeDraft& attributeDraft() const override { return m_attributeDraft; }
    void setAttributeDraft(WorkspaceAttributeDraft draft) override {
        m_attributeDraft = std::move(draft);
        announce(WorkspacePublishedProperty::attributeDraft);
    }
    const std::optional<WorkspaceImportFeedback>& ruleImportPresentation() const override { return ruleImportShown; }
    void clearImportedRuleNames() override { ruleNameImports.emplace_back(); }
    // The names themselves are dropped and the rule draft stays unchanged; just the file name
    // shows that the call arrived.
    void applyImportedRuleNames(const std::string& fileName, const std::string&, const std::string&,
                                const std::vector<WorkspaceImportedRuleName>&, bool) override {
        ruleNameImports.push_back(fileName);
    }
    void reportRuleImportEmpty(const std::string& message, const std::string&, const std::string&) override {
        ruleImportFailures.push_back(message);
    }
    void reportRuleImportFailure(const std::string& message) override { ruleImportFailures.push_back(message); }
    void resetWorkbench() override { ++workbenchResets; }
    bool hasAuthorizedCreationOutputDirectory() const override { return creationOutputAuthorized; }
    const BatchRenameCore::RulePipelineProcessor& processor() const override { return m_processor; }
    std::int64_t sourceRevision() const override { return sourceRevisionRaises; }
    bool holdsWorkbenchForOperation() const override { return false; }
    bool holdsWorkbenchForBatch() const override { return false; }
    void dismissBeforeImport() override {}
    // A count and nothing more: the plan that activePlan() returns is not touched.
    void clearActivePlanBinding() override { ++planBindingsCleared; }
    bool applyListNameSortIfNeeded() override { return false; }
    void postToMain(std::function<void()> task) override { m_environment.mainExecutor->post(std::move(task)); }
    // The delay is measured by the harness's executor, so the task waits until a test advances
    // that clock. The caller gets the handle that belongs to the posted task.
    MainTaskHandle postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
        return MainTaskHandle::postAfter(*m_environment.mainExecutor, delay, std::move(task));
    }
    MainTaskHandle postCancellableToMain(std::function<void()> task) override {
        return MainTaskHandle::post(*m_environment.mainExecutor, std::move(task));
    }
    bool isBusy() const override { return busy; }
    bool isDropTargeted() const override { return dropTargeted; }
    void storeSessionListDocumentOffset(WorkspaceFeature, double) override {}
    void releaseWhatOnlyTheListHeld() override {}
    void dropManualPreviewNamesExceptOtherFeatures() override {}
    const std::optional<WorkspaceProgressPresentation>& importProgress() const override { return importProgressShown; }
    const std::optional<WorkspaceProgressPresentation>& extractionProgress() const override {
        return extractionProgressShown;
    }
    // Works like editRows() on the same list, without checking that the edit kept to the preview
    // names.
    void editRowPreviewNames(const WorkspaceRowsChange&,
                             const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) override {
        edit(rowList);
    }
    // A constant, so a caller that compares two readings concludes that the rows were not edited
    // in between, even when editRows() ran.
    std::uint64_t rowsEditCount() const override { return 0; }
    FileProcessingModeV1 processingMode() const override { return mode; }
    // Does not look at `busy`, and announces even when the mode is the one already set.
    void setProcessingMode(FileProcessingModeV1 value) override {
        mode = value;
        announce(WorkspacePublishedProperty::processingMode);
    }
    const std::string& processingDestinationPath() const override { return destinationPath; }
    void applyProcessingDestinationDirectory(const std::string& url) override {
        destinationsApplied.push_back(url);
        destinationPath = url;
        announce(WorkspacePublishedProperty::processingDestinationPath);
    }
    void setSelectedFeature(WorkspaceFeature value) override {
        // Recorded ahead of the check, so refused requests count too. With `busy` set and
        // fileRename selected, asking for folderRename adds one entry here, leaves `feature` alone
        // and announces nothing; asking for the current feature does the same.
        featureSwitches.push_back(value);
        if (busy || value == feature) return;
        feature = value;
        announce(WorkspacePublishedProperty::selectedFeature);
    }
    void openHomeFeature(WorkspaceFeature value) override {
        homeFeaturesOpened.push_back(value);
        // Both fields change before the one announcement, so an observer of the feature already
        // reads the home page as closed. `busy` is not consulted, and opening the current feature
        // announces again.
        homeVisible = false;
        feature = value;
        announce(WorkspacePublishedProperty::selectedFeature);
    }
    void startPrimaryAction() override { ++primaryActionStarts; }
    void setIsDropTargeted(bool value) override {
        dropTargeted = value;
        announce(WorkspacePublishedProperty::isDropTargeted);
    }
    std::optional<std::string> moveDestinationFolder() const override { return std::nullopt; }
    void rebuildCreationPreviewRows() override {}
    void showPreviewRequested() override {}
    void sendPreviewRequest() override {}
    void dropExecuteAfterPreview() override {}
    // The new list replaces the old one as it stands; the committed moves and the extra strings
    // that come with it are ignored.
    void moveListedRows(std::vector<WorkspaceFileRow> rows, std::vector<WorkspaceCommittedMove>,
                        const std::vector<std::string>&) override {
        rowList = std::move(rows);
    }
    // Stays empty for the host's whole life, because bindPlan() stores nothing and no other member
    // assigns the field.
    const std::optional<WorkspacePlanBinding>& activePlan() const override { return m_activePlan; }
    void bindPlan(const BatchRenameCore::OperationRequestV1&, const BatchRenameCore::BatchPlanV1&) override {}
    bool takePendingExecuteAfterPreview() override { return false; }
    bool executeBoundPlanIfAllowed() override { return false; }
    std::optional<BatchRenameCore::UUID> takePendingFinderHandoffRequestID() override { return std::nullopt; }
    const BatchRenameCore::RenameDiagnosticsV1& diagnostics() const override { return m_diagnostics; }
    bool emitsWorkspaceDiagnostics() const override { return false; }
    BatchRenameCore::RenameDiagnosticOperationV1 workspaceDiagnosticOperation() const override {
        return BatchRenameCore::RenameDiagnosticOperationV1::unknown;
    }
    BatchRenameCore::RenameDiagnosticCountsV1 workspaceDiagnosticCounts() const override { return {0, 0, 0, 0, 0, 0, 0}; }
    void setCreationResultPresentation(std::optional<WorkspaceCreationResultPresentation>) override {}
    std::optional<std::string> creationOutputDirectoryPath() const override { return std::nullopt; }
    // Clears the field without an announcement; a view notices once the part or the test announces
    // the change.
    void dropExtractionProgress() override { extractionProgressShown.reset(); }
    const WorkspaceActionRouter& actions() const override { return m_actions; }
    void startHeldImportEntries() override {}
    void editFeatureStatus(WorkspaceFeature, const std::function<void(WorkspaceOperationStatus&)>& edit) override {
        edit(status);
    }
    std::optional<BatchRenameCore::DigestV1> boundPlanDigest() const override { return std::nullopt; }
    // The callback runs before this returns, so the caller must be ready to be re-entered, and
    // `then` must not be empty: calling an empty std::function throws.
    void listedRowsMovedBack(std::function<void()> then) override { then(); }
    void editStoredSessionRows(const std::function<bool(WorkspaceFeature)>&,
                               const std::function<bool(std::vector<WorkspaceFileRow>&)>&) override {}
    void forgetManualPreviewName(const std::string&) override {}
    void followCommittedMoves(std::vector<WorkspaceCommittedMove>) override {}
    void nameListedRowsAgain(std::function<void()> then) override {
        // Raised before the callback, so a callback that checks the count already finds this call
        // in it.
        ++namingsAgain;
        then();
    }
    bool stopPreparingStart() override { return false; }
    // Slices run at once, one after the other.
    void runInSlices(std::function<bool()> step) override {
        // The step returns true once it has finished. One that keeps returning false would hang
        // the test, since nothing else gets a turn in between.
        while (!step()) {
        }
    }
    void releaseInBackground(std::shared_ptr<void>) override {}

    WorkspacePreviewPart& preview() override {
        // Thrown as a logic_error, so a test that reaches a part it did not set up fails at that
        // call instead of following a null pointer.
        if (previewPart == nullptr) throw std::logic_error("the fake host holds no preview part");
        return *previewPart;
    }
    WorkspaceCreationPart& creation() override {
        if (creationPart == nullptr) throw std::logic_error("the fake host holds no creation part");
        return *creationPart;
    }
    WorkspaceExtractionPart& extraction() override {
        if (extractionPart == nullptr) throw std::logic_error("the fake host holds no extraction part");
        return *extractionPart;
    }
    // No pointer can be set for this one, so it throws even when WorkspaceFakeParts has built an
    // undo part over the host.
    WorkspaceUndoPart& undoHistory() override { throw std::logic_error("the fake host holds no undo part"); }

private:
    MainWorkspaceViewModelEnvironment m_environment;
    // Made with the host, so both accessors work from the start, and a holder of the shared
    // pointer can outlive the host.
    std::shared_ptr<Infrastructure::WorkspaceSecurityScopeStore> m_importedAccess =
        std::make_shared<Infrastructure::WorkspaceSecurityScopeStore>();
    WorkspaceExtractionDraft m_extractionDraft{};
    WorkspaceRuleDraft m_ruleDraft{};
    WorkspaceAttributeDraft m_attributeDraft{};
    BatchRenameCore::RulePipelineProcessor m_processor;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics = BatchRenameCore::RenameDiagnosticsV1::disabled();
    std::optional<WorkspacePlanBinding> m_activePlan;
    WorkspaceActionRouter m_actions;
    WorkspaceObserverList m_observers;
};

// A part of each kind a view shows, over `host`, which lends the preview, creation and extraction
// parts to the others. Made after the host, so it goes first.
struct WorkspaceFakeParts {
    // The members are built in the order they are declared. The pointers are set afterwards, so
    // preview(), creation() and extraction() still throw if a part calls them while it is being
    // constructed.
    explicit WorkspaceFakeParts(WorkspaceFakePartHost& host)
        : imports(host), list(host), preview(host), notices(host), undo(host), creation(host), extraction(host) {
        // The host keeps plain addresses of these members and nothing resets them, so the struct
        // has to stay in place, neither moved nor destroyed, while the host may still use them.
        host.previewPart = &preview;
        host.creationPart = &creation;
        host.extractionPart = &extraction;
    }

    WorkspaceImportPart imports;
    WorkspaceListPart list;
    WorkspacePreviewPart preview;
    WorkspaceNoticesPart notices;
    WorkspaceUndoPart undo;
    WorkspaceCreationPart creation;
    WorkspaceExtractionPart extraction;
};

} // namespace LQBatchRename::Testing
