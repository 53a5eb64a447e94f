/*
 * Holds the published state of the workspace and runs what follows from a change. A setter
 * publishes its value; for the drafts a reaction then invalidates the authoritative plan,
 * refreshes the preview where needed and schedules saving the parameters. The preview, creation,
 * results, undo and notices parts do the detailed work and are reached through this object. The
 * row setters finish sliced work first, then announce, stop the workers reading the rows where
 * needed, edit and announce again. After a stored property has changed, notify also looks at the
 * derived busy and undo states. Posted tasks hold the lifetime weakly and do nothing once the view
 * model is gone.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceLocalPreviewComputation.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/RenameRuleOperationLog.h"
#include "App/Workspace/WorkspaceFileFactsReading.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "App/Workspace/WorkspaceRandomSource.h"
#include "App/Workspace/WorkspaceRememberedParameters.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileAccess/XDGUserDirectories.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "Packages/Support/FileSystemCalling.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

namespace LQBatchRename {

namespace {

using Property = WorkspacePublishedProperty;
using Phase = WorkspaceOperationPhase::Case;

constexpr std::string_view kRulesChangedReason = "规则已更改，请重新预览";
constexpr std::string_view kAttributesChangedReason = "时间属性已更改，请重新预览";

} // namespace

MainWorkspaceViewModelEnvironment MainWorkspaceViewModelEnvironment::standard(
    std::shared_ptr<MainExecutor> mainExecutor, std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications,
    Infrastructure::FileSystemCalling& calls) {
    MainWorkspaceViewModelEnvironment environment;
    environment.mainExecutor = std::move(mainExecutor);
    environment.clock = std::make_shared<SystemClock>();
    // No store of its own for the defaults file: the caller gives the program's one store of it
    // (a second store would set an unreadable file aside without the user being told).
    environment.notifications = std::move(notifications);
    environment.workerThreads = BatchRenameCore::systemWorkerThreadStarting();
    // The deleter does nothing because the reader is a shared object that this pointer does not
    // own; the same holds for the file facts reader and the random source below.
    environment.folderReader = std::shared_ptr<WorkspaceFolderReading>(&LinuxWorkspaceFolderReader::shared(),
                                                                       [](WorkspaceFolderReading*) {});
    // Neither this pointer nor the desktop lambda below owns `calls`, so the caller must keep it
    // alive for as long as the environment or a copy of it is in use.
    environment.fileSystem = std::shared_ptr<Infrastructure::FileSystemCalling>(&calls, [](Infrastructure::FileSystemCalling*) {});
    environment.fileFacts = std::shared_ptr<const WorkspaceFileFactsReading>(&LinuxWorkspaceFileFactsReader::shared(),
                                                                             [](const WorkspaceFileFactsReading*) {});
    environment.random = std::shared_ptr<WorkspaceRandomSource>(&SystemWorkspaceRandomSource::shared(),
                                                                [](WorkspaceRandomSource*) {});
    // Read afresh on every call: the user may rename the desktop while the application runs.
    environment.desktopDirectory = [&calls] { return Infrastructure::XDGUserDirectories::desktopDirectory(calls); };
    return environment;
}

// The attribute draft takes its time from `environment.clock` before the environment is moved into
// its member. Members are initialised in the order they are declared, so m_attributeDraft must
// stay declared ahead of m_environment, and the clock must not be null.
MainWorkspaceViewModel::MainWorkspaceViewModel(
    BatchRenameCore::RulePipelineProcessor processor, WorkspaceActionRouter actions,
    BatchRenameCore::RenameDiagnosticsV1 diagnostics, bool requiresSourceParentAuthorization,
    std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> persistentDirectoryAuthorizationStore,
    std::optional<std::string> personalDirectoryURL, MainWorkspaceViewModelEnvironment environment)
    : m_attributeDraft(environment.clock->now()),
      m_processor(std::move(processor)),
      m_diagnostics(std::move(diagnostics)),
      m_requiresSourceParentAuthorization(requiresSourceParentAuthorization),
      m_actions(std::move(actions)),
      m_environment(std::move(environment)),
      m_lifetime(std::make_shared<MainWorkspaceViewModel*>(this)) {
    // The parts come before the rest of the body, because the setters and reactions of this class
    // reach through m_preview, m_notices and the others without checking them.
    makeParts();
    if (personalDirectoryURL) {
        // Standardized, symbolic links resolved; a folder that cannot be resolved stays as given.
        std::string resolved;
        const auto standardized = Infrastructure::ProcessingPaths::standardized(*personalDirectoryURL);
        m_personalDirectoryURL = m_environment.fileSystem->resolvePath(standardized.c_str(), resolved) == 0
                                     ? resolved
                                     : standardized;
    }
    m_importedAccess =
        std::make_shared<Infrastructure::WorkspaceSecurityScopeStore>(std::move(persistentDirectoryAuthorizationStore));
    restoreRememberedParametersIfEnabled();
    // Notifications may be null; then changes to the remembered parameters are simply not
    // observed.
    if (m_environment.notifications) {
        std::weak_ptr<MainWorkspaceViewModel*> lifetime = m_lifetime;
        auto executor = m_environment.mainExecutor;
        m_rememberParametersObserver = Infrastructure::NotificationObservation(
            m_environment.notifications, std::string(WorkspaceRememberedParametersStore::didChangeNotification),
            [lifetime, executor] {
                // Posted from any thread: the handler runs on the main executor.
                executor->post([lifetime] {
                    // The lifetime is locked here, on the main executor, and not on the posting
                    // thread, so a view model that went away between the post and this call is
                    // noticed.
                    if (auto self = lifetime.lock()) (*self)->handleRememberedParametersDidChange();
                });
            });
    }
}

MainWorkspaceViewModel::~MainWorkspaceViewModel() {
    m_rememberedParametersPersistTask.cancel();
    // The workers read m_rows, so they are stopped before the members are destroyed.
    stopWorkersReadingRows();
    stopCommittedLocationChecks();
}

// MARK: - Observation and tasks

WorkspaceObservationToken MainWorkspaceViewModel::observe(WorkspaceObserver observer) {
    return m_observers.add(std::move(observer));
}

WorkspaceObservationToken MainWorkspaceViewModel::observe(WorkspacePropertySet properties, WorkspaceObserver observer) {
    // The filter wraps the observer, so the list still calls the wrapper for every change, and one
    // outside `properties` ends there.
    return m_observers.add([properties, observer = std::move(observer)](const WorkspacePropertyChange& change) {
        if (properties.contains(change.property)) observer(change);
    });
}

void MainWorkspaceViewModel::notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase,
                                    const WorkspaceRowsChange& rows) {
    m_observers.notify(WorkspacePropertyChange{property, phase, rows});
    // Derived states are compared only once the new value is in place, hence not on willChange.
    // The two derived properties themselves are left out, since announcing them must not start
    // another round.
    if (phase != WorkspaceChangePhase::didChange || property == Property::isBusy ||
        property == Property::undoAvailability) {
        return;
    }
    announceDerivedChanges();
    // The states may depend on something set just after this notice, so they are looked at once
    // more in a later turn. The flag merges these looks: ten changes in one turn post one recheck.
    if (m_derived.recheckPosted) return;
    m_derived.recheckPosted = true;
    postToMain([this] {
        // Cleared before the announcement, so that a change an observer makes during it can post a
        // recheck of its own.
        m_derived.recheckPosted = false;
        announceDerivedChanges();
    });
}

void MainWorkspaceViewModel::announceDerivedChanges() {
    // Changes made while the parts are being made, or by an observer of these announcements, are
    // looked at once that is over.
    if (m_derived.announcing || !m_list) return;
    m_derived.announcing = true;
    // m_derived.busy is the value last announced, so observers get a willChange and didChange pair
    // only when the state really flips, however many notices led here.
    if (const bool busy = isBusy(); busy != m_derived.busy) {
        m_observers.notify(WorkspacePropertyChange{Property::isBusy, WorkspaceChangePhase::willChange});
        m_derived.busy = busy;
        m_observers.notify(WorkspacePropertyChange{Property::isBusy, WorkspaceChangePhase::didChange});
    }
    m_undo->announceAvailabilityIfChanged();
    m_derived.announcing = false;
}

// Runs `task` later on the main executor if the view model still exists, which is why tasks may
// capture `this`. Locking the lifetime shows that the object is there but does not keep it alive,
// so the view model has to be destroyed on the main executor too.
void MainWorkspaceViewModel::postToMain(std::function<void()> task) {
    m_environment.mainExecutor->post([lifetime = std::weak_ptr(m_lifetime), task = std::move(task)] {
        if (lifetime.lock()) task();
    });
}

MainTaskHandle MainWorkspaceViewModel::postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    return MainTaskHandle::postAfter(*m_environment.mainExecutor, delay,
                                     [lifetime = std::weak_ptr(m_lifetime), task = std::move(task)] {
                                         if (lifetime.lock()) task();
                                     });
}

MainTaskHandle MainWorkspaceViewModel::postCancellableToMain(std::function<void()> task) {
    return MainTaskHandle::post(*m_environment.mainExecutor,
                                [lifetime = std::weak_ptr(m_lifetime), task = std::move(task)] {
                                    if (lifetime.lock()) task();
                                });
}

// MARK: - Settings with a reaction

void MainWorkspaceViewModel::reactToSettingChange(const std::string& reason, SettingRefresh refresh,
                                                  bool savesParameters) {
    // The plan goes first and for every kind of refresh, even `none`: it was made for the old
    // setting, and nothing that runs below should still find it bound.
    m_preview->invalidateAuthoritativePlan(reason);
    switch (refresh) {
    case SettingRefresh::localPreview: m_preview->refreshLocalPreview(); break;
    case SettingRefresh::creationRows:
        m_creation->rebuildCreationPreviewRows();
        // The file-name notice speaks of the names listed now: one refused while it was being
        // typed ("1Dir " before the number moved behind it) no longer stands once every listed
        // name is sound, and no longer holds the start back.
        if (!m_preview->hasRestrictedGeneratedNames()) m_notices->hideFilenameValidationNotice();
        break;
    case SettingRefresh::none: break;
    }
    if (savesParameters) scheduleRememberedParametersPersist();
}

bool MainWorkspaceViewModel::refuseEditWhileOperationRuns() {
    // Applying a feature session sets drafts itself, and those edits must go through whatever is
    // running.
    if (m_isApplyingFeatureSession) return false;
    // A preview on its way is bound to the rules of the moment it was asked for; a batch runs on
    // the rows and plan it was given.
    if (m_operationStatus.phase.kind != Phase::previewing && !m_results->holdsWorkbenchForBatch() &&
        !m_undo->isUndoUnderWay() && !isSlicedWorkUnderWay()) {
        return false;
    }
    // A refusal shows in two places: as the status message, with the phase left as it is, and as a
    // notice. The caller gets true and is expected to drop the edit.
    replaceStatusMessage(std::string(WorkspaceResultsPart::busyRefusal));
    m_notices->reportOperationNotice(std::string(WorkspaceResultsPart::busyRefusal));
    return true;
}

void MainWorkspaceViewModel::setSelectedFeature(WorkspaceFeature value) {
    const auto oldValue = m_selectedFeature;
    publish(Property::selectedFeature, m_selectedFeature, value);
    // The switch itself tells an unchanged feature apart.
    if (!m_isApplyingFeatureSession) handleFeatureChange(oldValue);
}

void MainWorkspaceViewModel::setRuleDraft(WorkspaceRuleDraft value) {
    // Copied before the new draft is published, because the reaction compares the two and screens
    // the new file-name fields against the old ones.
    auto oldValue = m_ruleDraft;
    if (publishSetting(Property::ruleDraft, m_ruleDraft, std::move(value))) ruleDraftDidChange(oldValue);
}

void MainWorkspaceViewModel::setAttributeDraft(WorkspaceAttributeDraft value) {
    if (publishSetting(Property::attributeDraft, m_attributeDraft, std::move(value))) attributeDraftDidChange();
}

void MainWorkspaceViewModel::setExtractionDraft(WorkspaceExtractionDraft value) {
    if (publishSetting(Property::extractionDraft, m_extractionDraft, std::move(value))) {
        // Extraction settings make the plan stale and are saved, but no preview rows are rebuilt
        // for them.
        reactToSettingChange("提取设置已更改", SettingRefresh::none, true);
    }
}

void MainWorkspaceViewModel::setProcessingMode(FileProcessingModeV1 value) {
    if (publishSetting(Property::processingMode, m_processingMode, value)) processingModeDidChange();
}

// MARK: - Reactions of the rule and attribute drafts

void MainWorkspaceViewModel::ruleDraftDidChange(const WorkspaceRuleDraft& oldValue) {
    auto screened = m_ruleDraft.replacingIllegalFilenameFields(oldValue);
    // A rejected edit is replaced through setRuleDraft, which enters this reaction again with the
    // rejected draft as the old value. That inner run invalidates the plan and refreshes the
    // preview, so this one returns early. When screening gives back the same draft, only the
    // notice is shown.
    if (screened.rejected) {
        // The screened draft takes the edit's place; its own change runs the rest of this reaction.
        if (!(screened.draft == m_ruleDraft)) setRuleDraft(std::move(screened.draft));
        // Reported after the setter, since the inner reaction hides the notice when it accepts the
        // screened draft.
        m_notices->reportFilenameValidationNotice();
        return;
    }
    m_notices->hideFilenameValidationNotice();
    const bool valid = m_ruleDraft.isValid();
    // Logged only when the tab or the validity changes, so typing in one tab while the draft stays
    // valid adds no entry per keystroke.
    if (oldValue.selectedTab != m_ruleDraft.selectedTab || oldValue.isValid() != valid) {
        RenameRuleOperationLog::ruleDraftChanged(BatchRenameCore::rawValue(oldValue.selectedTab),
                                                 BatchRenameCore::rawValue(m_ruleDraft.selectedTab), valid,
                                                 m_preview->manualPreviewOverrideCount(), m_sourceRevision);
    }
    m_preview->invalidateAuthoritativePlan(std::string(kRulesChangedReason));
    m_preview->refreshLocalPreviewAfterEdit();
    scheduleRememberedParametersPersist();
}

void MainWorkspaceViewModel::attributeDraftDidChange() {
    reactToSettingChange(std::string(kAttributesChangedReason), SettingRefresh::localPreview, true);
}

// MARK: - Published state without a reaction

void MainWorkspaceViewModel::setIsHomeVisible(bool value) { publish(Property::isHomeVisible, m_isHomeVisible, value); }
void MainWorkspaceViewModel::setProcessingDestinationPath(std::string value) {
    publish(Property::processingDestinationPath, m_processingDestinationPath, std::move(value));
}
void MainWorkspaceViewModel::setProcessingDestinationGrantID(std::string value) {
    publish(Property::processingDestinationGrantID, m_processingDestinationGrantID, std::move(value));
}

// Observers of willChange still see the old rows. The workers are stopped before the assignment,
// because it replaces the storage they read, and both counts go up before didChange, so whoever
// compares a remembered count in an observer already finds it outdated.
void MainWorkspaceViewModel::setRows(std::vector<WorkspaceFileRow> value) {
    finishSlicedWorkNow();
    notify(Property::rows, WorkspaceChangePhase::willChange);
    stopWorkersReadingRows();
    m_rows = std::move(value);
    ++m_rowsEditCount;
    ++m_rowSourcesEditCount;
    notify(Property::rows, WorkspaceChangePhase::didChange);
}

void MainWorkspaceViewModel::editRows(const WorkspaceRowsChange& change,
                                      const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) {
    editRowsSaying(change, [&](std::vector<WorkspaceFileRow>& rows) {
        edit(rows);
        return change;
    });
}

// How many rows an edit touches is known only afterwards, so willChange names the largest range
// and didChange the real one. With `first` 200, `most` 100 and an edit that returns 60, observers
// hear of 100 rows from 200 on, then of 60. A larger return value is cut to `most`, so the second
// range never exceeds the first.
std::size_t MainWorkspaceViewModel::editRowsFrom(std::size_t first, std::size_t most,
                                                 const std::function<std::size_t(std::vector<WorkspaceFileRow>&)>& edit) {
    using Kind = WorkspaceRowsChange::Kind;
    std::size_t edited = 0;
    editRowsSaying({Kind::updated, first, most}, [&](std::vector<WorkspaceFileRow>& rows) {
        edited = std::min(edit(rows), most);
        return WorkspaceRowsChange{Kind::updated, first, edited};
    });
    return edited;
}

void MainWorkspaceViewModel::editRowsSaying(
    const WorkspaceRowsChange& announced, const std::function<WorkspaceRowsChange(std::vector<WorkspaceFileRow>&)>& edit) {
    finishSlicedWorkNow();
    // Taken at once: an observer's own edit of the rows is an edit of any kind.
    const bool previewNamesOnly = std::exchange(m_editingPreviewNamesOnly, false);
    notify(Property::rows, WorkspaceChangePhase::willChange, announced);
    // An edit of preview names alone lets the workers go on reading and leaves the source count as
    // it is. Code that sets this flag must therefore change nothing the workers read and neither
    // add nor remove rows. The flag holds for one edit.
    if (!previewNamesOnly) {
        stopWorkersReadingRows();
        ++m_rowSourcesEditCount;
    }
    const WorkspaceRowsChange done = edit(m_rows);
    ++m_rowsEditCount;
    notify(Property::rows, WorkspaceChangePhase::didChange, done);
}

void MainWorkspaceViewModel::setOperationStatus(WorkspaceOperationStatus value) {
    publish(Property::operationStatus, m_operationStatus, std::move(value));
}
void MainWorkspaceViewModel::replaceStatusMessage(std::string message) {
    // Working on a copy keeps the phase and the other fields while the message changes.
    auto status = m_operationStatus;
    status.message = std::move(message);
    setOperationStatus(std::move(status));
}
void MainWorkspaceViewModel::setRuleImportPresentation(std::optional<WorkspaceImportFeedback> value) {
    publish(Property::ruleImportPresentation, m_ruleImportPresentation, std::move(value));
}
void MainWorkspaceViewModel::setIsDropTargeted(bool value) { publish(Property::isDropTargeted, m_isDropTargeted, value); }
void MainWorkspaceViewModel::setSourceMutationAuthorizationRequest(
    std::optional<WorkspaceSourceMutationAuthorizationRequest> value) {
    publish(Property::sourceMutationAuthorizationRequest, m_sourceMutationAuthorizationRequest, std::move(value));
}

// MARK: - Bound plan and handed-over requests

void MainWorkspaceViewModel::clearActivePlanBinding() {
    if (!m_preview->activePlan()) return;
    const UUID requestID = m_preview->activePlan()->requestID();
    // Done while the plan is still bound, as its request identifier names the rows to forget. With
    // no active plan nothing needs forgetting.
    m_undo->forgetRowsOfUnboundRequest(requestID);
    m_preview->setActivePlan(std::nullopt);
}

void MainWorkspaceViewModel::registerFinderHandoff(std::optional<UUID> requestID) {
    m_pendingFinderHandoffRequestID = std::move(requestID);
}

// MARK: - Home screen

void MainWorkspaceViewModel::returnHome() {
    // While busy the call is ignored without a message.
    if (isBusy()) return;
    setIsHomeVisible(true);
}

void MainWorkspaceViewModel::openHomeFeature(WorkspaceFeature feature) {
    // The feature's setter hands the switch to handleFeatureChange with the feature left, which
    // refuses while busy.
    setSelectedFeature(feature);
    setIsHomeVisible(false);
}

// MARK: - Names of moved rows

void MainWorkspaceViewModel::refreshRenamePreviewNamesPreservingStatus() {
    // Every step at once: a long list is named on the workers while this waits.
    const auto step = m_preview->nameMovedRowsInSteps(WorkspacePreviewPart::MovedRowsNaming::keepingStatuses);
    // Each call does one step and returns true once the work is done, so the empty body is
    // intended. The main executor is held until then, and observers are told of the edits along
    // the way.
    while (!step()) {
    }
}

} // namespace LQBatchRename
