#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/WorkspaceRememberedParameters.h"

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace LQBatchRename {

namespace {

// A burst of remembered-setting edits is saved once, this long after the last of them.
constexpr std::chrono::milliseconds kRememberedParametersSaveDelay{250};

// Mutes the setting reactions while a saved session is put back; the earlier state returns even
// when putting it back throws.
class ApplyingFeatureSessionScope {
public:
    explicit ApplyingFeatureSessionScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ApplyingFeatureSessionScope(const ApplyingFeatureSessionScope&) = delete;
    ApplyingFeatureSessionScope& operator=(const ApplyingFeatureSessionScope&) = delete;
    ~ApplyingFeatureSessionScope() { m_flag = m_previous; }

private:
    bool& m_flag;
    bool m_previous;
};

// The settings of the session, without its list, status, plan and revision.
template <class Source>
void copySettings(const Source& source, WorkspaceFeatureSession& session) {
    session.ruleDraft = source.ruleDraft();
    source.creation().copySettings(session);
    session.attributeDraft = source.attributeDraft();
    session.extractionDraft = source.extractionDraft();
    session.processingMode = source.processingMode();
    session.processingDestinationPath = source.processingDestinationPath();
    session.processingDestinationGrantID = source.processingDestinationGrantID();
    session.listSortColumn = source.list().listSortColumn();
    session.listSortDirection = source.list().listSortDirection();
}

} // namespace

// MARK: - Sessions

WorkspaceFeatureSession MainWorkspaceViewModel::captureSession(std::optional<double> listOffset) const {
    WorkspaceFeatureSession session(m_environment.clock->now());
    session.rows = m_rows;
    session.operationStatus = m_operationStatus;
    session.activePlan = m_preview->activePlan();
    session.sourceRevision = m_sourceRevision;
    copySettings(*this, session);
    session.listDocumentOffsetFromTop = listOffset ? *listOffset : m_list->listDocumentOffset(m_selectedFeature);
    return session;
}

// The open feature's session with its list and imported names moved out rather than copied: a
// switch puts the next session's in their place at once (applySession), so nothing is told of the
// moment between.
WorkspaceFeatureSession MainWorkspaceViewModel::takeSession(double listOffset) {
    stopWorkersReadingRows();
    ++m_rowSourcesEditCount;
    auto rows = std::exchange(m_rows, {});
    auto importedNames = m_creation->takeImportedNames();
    WorkspaceFeatureSession session = captureSession(listOffset);
    session.rows = std::move(rows);
    session.creationImportedNames = std::move(importedNames);
    return session;
}

void MainWorkspaceViewModel::applySession(WorkspaceFeatureSession session, bool rebuildInitialCreationPreview) {
    // Callers mute the reactions around it; muting here too keeps a direct call from invalidating,
    // refreshing or saving while the session is put back.
    ApplyingFeatureSessionScope applying(m_isApplyingFeatureSession);
    // Putting a session back never starts an execution.
    m_pendingExecuteAfterPreview = false;

    setRows(std::move(session.rows));
    setOperationStatus(std::move(session.operationStatus));
    m_preview->setActivePlan(std::move(session.activePlan));
    m_sourceRevision = session.sourceRevision;

    setRuleDraft(std::move(session.ruleDraft));
    m_creation->applySettings(session);
    setAttributeDraft(std::move(session.attributeDraft));
    setExtractionDraft(std::move(session.extractionDraft));
    setProcessingMode(session.processingMode);
    setProcessingDestinationPath(std::move(session.processingDestinationPath));
    setProcessingDestinationGrantID(std::move(session.processingDestinationGrantID));

    m_list->rememberListDocumentOffset(session.listDocumentOffsetFromTop);
    m_list->setListSortColumn(session.listSortColumn);
    m_list->setListSortDirection(session.listSortDirection);

    m_undo->restoreLastRenameUndoEligibilityIfAvailable();
    m_undo->restoreLastAttributeUndoEligibilityIfAvailable();

    if (!isCreationFeature(m_selectedFeature)) return;
    // Folder creation always makes folders. A session left with another kind gets the folder
    // kind's pattern, and its rows, which were named for the other kind, are made again.
    bool kindChanged = false;
    auto& creation = *m_creation;
    if (m_selectedFeature == WorkspaceFeature::createFolders && creation.creationKind() != CreationOutputKindV1::directory) {
        const CreationOutputKindV1 previous = creation.creationKind();
        creation.setCreationKind(CreationOutputKindV1::directory);
        creation.setCreationPattern(WorkspaceCreationPart::patternByReplacingExtension(creation.creationPattern(), previous,
                                                                                        creation.creationKind()));
        kindChanged = true;
    }
    creation.ensureDefaultCreationDirectory();
    if (rebuildInitialCreationPreview || kindChanged ||
        (creation.creationTab() == WorkspaceCreationTab::custom && m_rows.empty())) {
        creation.rebuildCreationPreviewRows();
    }
}

void MainWorkspaceViewModel::handleFeatureChange(WorkspaceFeature oldValue) {
    if (m_isApplyingFeatureSession) return;
    const WorkspaceFeature newValue = m_selectedFeature;
    if (newValue == oldValue) return;

    // A pending folder-grant prompt and the result dialogs belong to the feature being left; they
    // go even when the switch is refused.
    setSourceMutationAuthorizationRequest(std::nullopt);
    m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::undecided;
    m_extraction->setExtractionResultPresentation(std::nullopt);
    m_creation->setCreationResultPresentation(std::nullopt);

    if (isBusy()) {
        {
            ApplyingFeatureSessionScope applying(m_isApplyingFeatureSession);
            setSelectedFeature(oldValue);
        }
        auto status = m_operationStatus;
        status.message = "当前正在处理，无法切换功能";
        setOperationStatus(std::move(status));
        return;
    }

    // Names a rule edit is still computing for a long list are dropped, not waited for: the rows
    // they were for are named again when their feature opens again.
    m_preview->putOffLocalPreview();
    m_featureSessions.insert_or_assign(
        oldValue, takeSession(m_list->rememberedListDocumentOffset(oldValue).value_or(m_list->listDocumentOffsetFromTop())));
    {
        ApplyingFeatureSessionScope applying(m_isApplyingFeatureSession);
        const auto stored = m_featureSessions.find(newValue);
        const bool firstVisit = stored == m_featureSessions.end();
        if (firstVisit) {
            WorkspaceFeatureSession session(m_environment.clock->now());
            switch (newValue) {
            case WorkspaceFeature::fileExtraction:
            case WorkspaceFeature::folderExtraction:
                session.extractionDraft = WorkspaceExtractionDraft::defaultFor(newValue);
                break;
            case WorkspaceFeature::createFolders:
                session.creationKind = CreationOutputKindV1::directory;
                session.creationPattern = std::string(WorkspaceFeatureSession::defaultCreationPattern);
                session.creationTab = WorkspaceCreationTab::importRule;
                break;
            case WorkspaceFeature::createFiles:
                session.creationKind = CreationOutputKindV1::textFile;
                session.creationPattern = "新建文件{序号}.txt";
                session.creationSequencePosition = WorkspaceSequencePosition::end;
                break;
            default: break;
            }
            applySession(session, true);
        } else {
            // Entries are never removed. The open feature's list lives in the workbench, not in its
            // entry: it is moved out, and moved back in when the feature is left.
            WorkspaceFeatureSession& entry = stored->second;
            auto rows = std::exchange(entry.rows, {});
            auto importedNames = std::exchange(entry.creationImportedNames, {});
            WorkspaceFeatureSession session = entry;
            session.rows = std::move(rows);
            session.creationImportedNames = std::move(importedNames);
            applySession(std::move(session), false);
        }
    }
    m_preview->resumeLocalPreview(newValue);
    ++m_featureSessionRevision;
    persistRememberedParametersIfEnabled();
}

// MARK: - Remembered parameters

bool MainWorkspaceViewModel::remembersParameters() const {
    if (!m_environment.userDefaults) return false;
    // Settings that cannot be loaded count as remembering off.
    const auto settings = UserDefaultsAppSettingsStore(m_environment.userDefaults).loadIfReadable();
    return settings && settings->rememberSettingParameters;
}

void MainWorkspaceViewModel::persistRememberedParametersIfEnabled() {
    if (!remembersParameters()) return;
    // Every stored session and the open feature's live settings. Remembered parameters never hold
    // rows, so the open feature's settings are taken without copying its list.
    WorkspaceRememberedParameters parameters;
    for (const auto& [feature, session] : m_featureSessions) {
        if (feature != m_selectedFeature) {
            parameters.features.insert_or_assign(std::string(rawValue(feature)),
                                                 WorkspaceRememberedFeatureParameters(session));
        }
    }
    WorkspaceFeatureSession open(m_environment.clock->now());
    copySettings(*this, open);
    parameters.features.insert_or_assign(std::string(rawValue(m_selectedFeature)),
                                         WorkspaceRememberedFeatureParameters(open));
    WorkspaceRememberedParametersStore(m_environment.userDefaults).save(parameters);
}

void MainWorkspaceViewModel::restoreRememberedParametersIfEnabled() {
    if (!remembersParameters()) return;
    const auto parameters = WorkspaceRememberedParametersStore(m_environment.userDefaults).load();
    if (!parameters) return;
    ApplyingFeatureSessionScope applying(m_isApplyingFeatureSession);
    parameters->restore(m_featureSessions, m_environment.clock->now());
    if (const auto open = m_featureSessions.find(m_selectedFeature); open != m_featureSessions.end()) {
        applySession(open->second, false);
    }
}

void MainWorkspaceViewModel::scheduleRememberedParametersPersist() {
    // Holding the new wait drops the one held, so only the last edit of a burst saves.
    m_rememberedParametersPersistTask =
        postToMainAfter(kRememberedParametersSaveDelay, [this] { persistRememberedParametersIfEnabled(); });
}

void MainWorkspaceViewModel::handleRememberedParametersDidChange() {
    // The settings were saved; with remembering on, the current parameters are kept at once.
    persistRememberedParametersIfEnabled();
}

// MARK: - Resetting the workbench

void MainWorkspaceViewModel::resetWorkbench() {
    if (isBusy()) {
        replaceStatusMessage("当前正在处理，无法重置");
        return;
    }
    m_extraction->setExtractionResultPresentation(std::nullopt);
    m_creation->setCreationResultPresentation(std::nullopt);
    m_notices->hideSuccessToast();
    dropManualPreviewNamesExceptOtherFeatures();
    setRuleImportPresentation(std::nullopt);
    m_creation->setCreationImportPresentation(std::nullopt);
    {
        const ApplyingFeatureSessionScope silenced(m_isApplyingFeatureSession);
        if (isAttributeFeature(m_selectedFeature)) {
            setAttributeDraft(WorkspaceAttributeDraft(m_environment.clock->now()));
        } else if (isExtractionFeature(m_selectedFeature)) {
            auto draft = WorkspaceExtractionDraft::defaultFor(m_selectedFeature);
            draft.targetDirectoryPath = m_extractionDraft.targetDirectoryPath;
            draft.targetGrantID = m_extractionDraft.targetGrantID;
            setExtractionDraft(std::move(draft));
        } else if (isCreationFeature(m_selectedFeature)) {
            m_creation->resetCreationWorkbench();
        } else {
            WorkspaceRuleDraft draft;
            draft.selectedTab = m_ruleDraft.selectedTab;
            setRuleDraft(std::move(draft));
        }
    }
    m_preview->invalidateAuthoritativePlan("工作台已重置，请重新预览");
    if (isCreationFeature(m_selectedFeature)) {
        auto status = m_operationStatus;
        status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::empty);
        status.total = 0;
        status.message = "暂无文件信息";
        setOperationStatus(std::move(status));
    } else {
        m_preview->refreshLocalPreview();
        replaceStatusMessage("已重置工作台");
    }
    m_featureSessions.insert_or_assign(m_selectedFeature, captureSession());
}

// MARK: - What the other features still hold

std::vector<std::string> MainWorkspaceViewModel::grantURLsInUseOutsideTheList() const {
    std::vector<std::string> urls;
    auto addPath = [&](const std::string& path) {
        if (!path.empty()) urls.push_back(path);
    };
    auto addChosenPaths = [&](const std::string& processingDestination, const std::string& creationOutput,
                              const std::string& creationTemplate, const std::string& creationImportFile,
                              const WorkspaceExtractionDraft& extraction, const WorkspaceRuleDraft& rules) {
        addPath(processingDestination);
        addPath(creationOutput);
        addPath(creationTemplate);
        addPath(creationImportFile);
        addPath(extraction.targetDirectoryPath);
        addPath(rules.importedFilePath);
    };
    addChosenPaths(m_processingDestinationPath, m_creation->creationOutputPath(), m_creation->creationTemplatePath(),
                   m_creation->creationImportFilePath(), m_extractionDraft, m_ruleDraft);
    for (const auto& [feature, session] : m_featureSessions) {
        addChosenPaths(session.processingDestinationPath, session.creationOutputPath, session.creationTemplatePath,
                       session.creationImportFilePath, session.extractionDraft, session.ruleDraft);
        // The stored session of the open feature is an older picture of the list being cleared.
        if (feature == m_selectedFeature || isCreationFeature(feature)) continue;
        for (const auto& row : session.rows) urls.push_back(row.sourceURL());
    }
    return urls;
}

void MainWorkspaceViewModel::dropManualPreviewNamesExceptOtherFeatures() {
    if (m_preview->manualPreviewNames().empty()) return;
    std::unordered_set<std::string_view> kept;
    for (const auto& [feature, session] : m_featureSessions) {
        if (feature == m_selectedFeature) continue;
        for (const auto& row : session.rows) kept.insert(row.id());
    }
    m_preview->forgetManualPreviewNames([&](const std::string& itemID) { return !kept.contains(itemID); });
}

} // namespace LQBatchRename
