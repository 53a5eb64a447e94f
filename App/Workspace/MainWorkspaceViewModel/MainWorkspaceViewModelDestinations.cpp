#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Resources/Localization/AppLocalization.h"

#include <exception>
#include <string>
#include <string_view>

namespace LQBatchRename {

// MARK: - Processing mode and destination

void MainWorkspaceViewModel::processingModeDidChange() {
    // Moving and copying share the chosen folder; in place needs none.
    if (m_processingMode == FileProcessingModeV1::inPlace) {
        setProcessingDestinationPath({});
        setProcessingDestinationGrantID({});
    }
    reactToSettingChange("文件处理方式已更改，请重新预览", SettingRefresh::localPreview, true);
}

void MainWorkspaceViewModel::applicationSettingsSaved() {
    const auto settings = UserDefaultsAppSettingsStore(m_environment.userDefaults).loadIfReadable();
    if (!settings) return;
    auto naming = std::pair{settings->automaticallyResolveNameConflicts, settings->creationCreatesOutputFolder()};
    if (m_namingSettings == naming) return;
    m_namingSettings = std::move(naming);
    // A batch under way keeps the policy it was started with; its rows are named again after it.
    if (isBusy() || rows().empty()) return;
    m_preview->invalidateAuthoritativePlan("设置已更改，请重新预览");
    m_preview->nameRowsAgainKeepingOutcomes();
}

void MainWorkspaceViewModel::applyProcessingDestinationDirectory(const std::string& url) {
    // The folder stays reachable while the workbench works with it, granted or not.
    m_importedAccess->retain({url});
    const auto folder = Infrastructure::ProcessingPaths::standardized(url);
    const auto grantID = m_actions.authorizeProcessingDestination(folder);
    if (!grantID || grantID->empty()) {
        replaceStatusMessage("无法授权目标文件夹");
        return;
    }
    setProcessingDestinationPath(folder);
    setProcessingDestinationGrantID(*grantID);
    m_preview->invalidateAuthoritativePlan("目标文件夹已更改，请重新预览");
    m_preview->refreshLocalPreview();
    replaceStatusMessage("已选择目标文件夹");
}

void MainWorkspaceViewModel::clearProcessingDestination() {
    if (isBusy()) return;
    setProcessingDestinationPath({});
    setProcessingDestinationGrantID({});
    m_preview->invalidateAuthoritativePlan("请重新选择目标文件夹");
    m_preview->refreshLocalPreview();
}

// MARK: - Output-folder switches

void MainWorkspaceViewModel::saveModuleOutputFolder(bool value, bool extraction) {
    // Only settings that load are changed and saved back: a stored value that does not load stays.
    const UserDefaultsAppSettingsStore store(m_environment.userDefaults);
    auto settings = store.loadIfReadable();
    if (!settings) {
        replaceStatusMessage(AppLocalization::text(AppLocalizationKey::settingsSaveFailed));
        return;
    }
    // Written always, also when equal to what was read: the module no longer follows the common switch.
    if (extraction) {
        settings->setExtractionCreatesOutputFolder(value);
    } else {
        settings->setCreationCreatesOutputFolder(value);
    }
    const auto property = extraction ? WorkspacePublishedProperty::extractionCreatesOutputFolder
                                     : WorkspacePublishedProperty::creationCreatesOutputFolder;
    notify(property, WorkspaceChangePhase::willChange);
    bool saved = true;
    try {
        store.save(*settings);
    } catch (const std::exception&) {
        saved = false;
    }
    notify(property, WorkspaceChangePhase::didChange);
    if (!saved) {
        replaceStatusMessage(AppLocalization::text(AppLocalizationKey::settingsSaveFailed));
        return;
    }
    m_preview->invalidateAuthoritativePlan("输出目录设置已更改，请重新预览");
    if (isCreationFeature(m_selectedFeature)) m_creation->rebuildCreationPreviewRows();
}

} // namespace LQBatchRename
