#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "Infrastructure/FileAccess/KeyValueStoring.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"

#include <array>
#include <exception>
#include <optional>
#include <string_view>

namespace LQBatchRename {

namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

// The application settings record in the user defaults: one JSON object (or its text) under this key.
constexpr std::string_view kSettingsKey = "lqbatchrename.settings.v1";
constexpr std::string_view kCreateOutputFolderKey = "createOutputFolder";
constexpr std::string_view kExtractionOverrideKey = "extractionOutputFolderOverride";
constexpr std::string_view kCreationOverrideKey = "creationOutputFolderOverride";

// The application's text for "settings.save-failed": the settings could not be read or written.
constexpr std::string_view kSettingsSaveFailedText = "设置保存失败，请重试";

// The switches every record holds.
constexpr std::array kRequiredBooleanKeys{std::string_view{"pressEnterToRename"},
                                          std::string_view{"rememberSettingParameters"}, kCreateOutputFolderKey,
                                          std::string_view{"automaticallyResolveNameConflicts"}};
constexpr std::array kThemes{std::string_view{"system"}, std::string_view{"light"}, std::string_view{"dark"},
                             std::string_view{"high-contrast"}};
constexpr std::array kMotions{std::string_view{"system"}, std::string_view{"full"}, std::string_view{"reduced"}};

// The fields of the settings record the workbench reads and writes; the others ride along as read.
struct OutputFolderSettings {
    JSONObject record;

    bool createsOutputFolder(bool extraction) const {
        const auto override = record.find(extraction ? kExtractionOverrideKey : kCreationOverrideKey);
        if (override != record.end() && override->second.isBoolean()) return override->second.asBoolean();
        return record.at(std::string(kCreateOutputFolderKey)).asBoolean();
    }
};

// The record written when none was ever saved.
JSONObject defaultSettingsRecord() {
    JSONObject record;
    for (const auto key : kRequiredBooleanKeys) record.emplace(std::string(key), JSONValue(false));
    record.emplace("theme", JSONValue("system"));
    record.emplace("motion", JSONValue("system"));
    record.emplace("localeIdentifier", JSONValue("zh-Hans"));
    return record;
}

bool isOneOf(const JSONValue* value, const auto& allowed) {
    if (!value || !value->isString()) return false;
    for (const auto candidate : allowed) {
        if (value->asString() == candidate) return true;
    }
    return false;
}

// The stored record with exactly the fields the settings know; the defaults when none was ever
// stored. Nothing when the store cannot be read or the record does not decode (a missing or
// mistyped field, a theme or motion it does not know): such a record is never overwritten here.
// The record is an object, or the JSON text of one.
std::optional<OutputFolderSettings> loadOutputFolderSettings(Infrastructure::KeyValueStoring& defaults) {
    std::optional<JSONValue> stored;
    try {
        stored = defaults.value(kSettingsKey);
        if (stored && stored->isString()) stored = BatchRenameCore::parseJSON(stored->asString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!stored) return OutputFolderSettings{defaultSettingsRecord()};
    if (!stored->isObject()) return std::nullopt;
    const auto& object = stored->asObject();
    const auto member = [&](std::string_view key) -> const JSONValue* {
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &found->second;
    };
    JSONObject record;
    for (const auto key : kRequiredBooleanKeys) {
        const auto* value = member(key);
        if (!value || !value->isBoolean()) return std::nullopt;
        record.emplace(std::string(key), *value);
    }
    const auto* theme = member("theme");
    const auto* motion = member("motion");
    const auto* locale = member("localeIdentifier");
    if (!isOneOf(theme, kThemes) || !isOneOf(motion, kMotions) || !locale || !locale->isString()) return std::nullopt;
    record.emplace("theme", *theme);
    record.emplace("motion", *motion);
    record.emplace("localeIdentifier", *locale);
    for (const auto key : {kExtractionOverrideKey, kCreationOverrideKey}) {
        const auto* value = member(key);
        if (!value || value->isNull()) continue; // no override
        if (!value->isBoolean()) return std::nullopt;
        record.emplace(std::string(key), *value);
    }
    return OutputFolderSettings{std::move(record)};
}

bool saveOutputFolderSettings(Infrastructure::KeyValueStoring& defaults, const OutputFolderSettings& settings) {
    try {
        defaults.setValue(kSettingsKey, JSONValue(settings.record));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// MARK: - Processing mode and destination

void MainWorkspaceViewModel::processingModeDidChange() {
    // Moving and copying share the chosen folder; in place needs none.
    if (m_processingMode == FileProcessingModeV1::inPlace) {
        setProcessingDestinationPath({});
        setProcessingDestinationGrantID({});
    }
    reactToSettingChange("文件处理方式已更改，请重新预览", SettingRefresh::localPreview, true);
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
    invalidateAuthoritativePlan("目标文件夹已更改，请重新预览");
    refreshLocalPreview();
    replaceStatusMessage("已选择目标文件夹");
}

void MainWorkspaceViewModel::clearProcessingDestination() {
    if (isBusy()) return;
    setProcessingDestinationPath({});
    setProcessingDestinationGrantID({});
    invalidateAuthoritativePlan("请重新选择目标文件夹");
    refreshLocalPreview();
}

// MARK: - Extraction output folder

void MainWorkspaceViewModel::applyAuthorizedOutputDirectory(const std::string& url) {
    setExtractionResultPresentation(std::nullopt);
    setCreationResultPresentation(std::nullopt);
    m_importedAccess->retain({url});
    const auto folder = Infrastructure::ProcessingPaths::standardized(url);
    const auto grantID = m_actions.authorizeDirectory(folder);
    if (!grantID || grantID->empty()) {
        replaceStatusMessage("无法授权输出目录");
        return;
    }
    // Two writes, each with the draft's own reaction when it changes the draft.
    auto draft = m_extractionDraft;
    draft.targetDirectoryPath = folder;
    setExtractionDraft(draft);
    draft = m_extractionDraft;
    draft.targetGrantID = *grantID;
    setExtractionDraft(std::move(draft));
    replaceStatusMessage("已选择输出目录");
}

// MARK: - Output-folder switches

bool MainWorkspaceViewModel::extractionCreatesOutputFolder() const {
    const auto settings = loadOutputFolderSettings(*m_environment.userDefaults);
    return settings && settings->createsOutputFolder(true);
}

void MainWorkspaceViewModel::setExtractionCreatesOutputFolder(bool value) { saveModuleOutputFolder(value, true); }

bool MainWorkspaceViewModel::creationCreatesOutputFolder() const {
    const auto settings = loadOutputFolderSettings(*m_environment.userDefaults);
    return settings && settings->createsOutputFolder(false);
}

void MainWorkspaceViewModel::setCreationCreatesOutputFolder(bool value) { saveModuleOutputFolder(value, false); }

void MainWorkspaceViewModel::saveModuleOutputFolder(bool value, bool extraction) {
    auto settings = loadOutputFolderSettings(*m_environment.userDefaults);
    if (!settings) {
        replaceStatusMessage(std::string(kSettingsSaveFailedText));
        return;
    }
    // Written always, also when equal to what was read: the module no longer follows the common switch.
    settings->record.insert_or_assign(std::string(extraction ? kExtractionOverrideKey : kCreationOverrideKey),
                                      JSONValue(value));
    const auto property = extraction ? WorkspacePublishedProperty::extractionCreatesOutputFolder
                                     : WorkspacePublishedProperty::creationCreatesOutputFolder;
    notify(property, WorkspaceChangePhase::willChange);
    const bool saved = saveOutputFolderSettings(*m_environment.userDefaults, *settings);
    notify(property, WorkspaceChangePhase::didChange);
    if (!saved) {
        replaceStatusMessage(std::string(kSettingsSaveFailedText));
        return;
    }
    invalidateAuthoritativePlan("输出目录设置已更改，请重新预览");
    if (isCreationFeature(m_selectedFeature)) rebuildCreationPreviewRows();
}

} // namespace LQBatchRename
