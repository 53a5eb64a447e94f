#include "App/Settings/UserDefaultsAppSettingsStore.h"

#include "Infrastructure/FileAccess/KeyValueStoring.h"
#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/UnicodeText.h"

#include <cassert>
#include <exception>
#include <string>
#include <utility>

namespace LQBatchRename {

namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Error = AppSettingsPersistenceError;

constexpr std::string_view kPressEnterToRename = "pressEnterToRename";
constexpr std::string_view kRememberSettingParameters = "rememberSettingParameters";
constexpr std::string_view kCreateOutputFolder = "createOutputFolder";
constexpr std::string_view kExtractionOutputFolderOverride = "extractionOutputFolderOverride";
constexpr std::string_view kCreationOutputFolderOverride = "creationOutputFolderOverride";
constexpr std::string_view kAutomaticallyResolveNameConflicts = "automaticallyResolveNameConflicts";
constexpr std::string_view kTheme = "theme";
constexpr std::string_view kMotion = "motion";
constexpr std::string_view kLocaleIdentifier = "localeIdentifier";

const JSONValue* member(const JSONObject& record, std::string_view name) {
    const auto found = record.find(name);
    return found == record.end() ? nullptr : &found->second;
}

bool requiredBoolean(const JSONObject& record, std::string_view name) {
    const JSONValue* value = member(record, name);
    if (!value || !value->isBoolean()) throw Error(Error::Case::decodingFailed);
    return value->asBoolean();
}

// Missing and null are no choice.
std::optional<bool> optionalBoolean(const JSONObject& record, std::string_view name) {
    const JSONValue* value = member(record, name);
    if (!value || value->isNull()) return std::nullopt;
    if (!value->isBoolean()) throw Error(Error::Case::decodingFailed);
    return value->asBoolean();
}

const std::string& requiredString(const JSONObject& record, std::string_view name) {
    const JSONValue* value = member(record, name);
    if (!value || !value->isString()) throw Error(Error::Case::decodingFailed);
    return value->asString();
}

template <class E>
E requiredCase(const JSONObject& record, std::string_view name) {
    const auto value = BatchRenameCore::fromRawValue<E>(requiredString(record, name));
    if (!value) throw Error(Error::Case::decodingFailed);
    return *value;
}

// The stored value as a record object: the object itself, or the object its text holds.
JSONObject storedRecord(JSONValue stored) {
    if (const std::string* text = stored.ifString()) {
        try {
            stored = BatchRenameCore::parseJSON(*text);
        } catch (const std::exception&) {
            throw Error(Error::Case::decodingFailed);
        }
    }
    if (!stored.isObject()) throw Error(Error::Case::decodingFailed);
    return std::move(stored.asObject());
}

} // namespace

const char* AppSettingsPersistenceError::what() const noexcept {
    switch (kind) {
    case Case::encodingFailed: return "encodingFailed";
    case Case::decodingFailed: return "decodingFailed";
    }
    return "decodingFailed";
}

UserDefaultsAppSettingsStore::UserDefaultsAppSettingsStore(std::shared_ptr<Infrastructure::KeyValueStoring> defaults)
    : m_defaults(std::move(defaults)) {
    assert(m_defaults);
}

AppSettingsSnapshot UserDefaultsAppSettingsStore::load() const {
    std::optional<JSONValue> stored = m_defaults->value(key);
    if (!stored) return AppSettingsSnapshot::defaults();
    const JSONObject record = storedRecord(std::move(*stored));
    AppSettingsSnapshot settings;
    settings.pressEnterToRename = requiredBoolean(record, kPressEnterToRename);
    settings.rememberSettingParameters = requiredBoolean(record, kRememberSettingParameters);
    settings.createOutputFolder = requiredBoolean(record, kCreateOutputFolder);
    settings.m_extractionOutputFolderOverride = optionalBoolean(record, kExtractionOutputFolderOverride);
    settings.m_creationOutputFolderOverride = optionalBoolean(record, kCreationOutputFolderOverride);
    settings.automaticallyResolveNameConflicts = requiredBoolean(record, kAutomaticallyResolveNameConflicts);
    settings.theme = requiredCase<DesignThemePreference>(record, kTheme);
    settings.motion = requiredCase<DesignMotionPreference>(record, kMotion);
    settings.localeIdentifier = requiredString(record, kLocaleIdentifier);
    return settings;
}

std::optional<AppSettingsSnapshot> UserDefaultsAppSettingsStore::loadIfReadable() const noexcept {
    try {
        return load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void UserDefaultsAppSettingsStore::save(const AppSettingsSnapshot& settings) const {
    if (!BatchRenameCore::UnicodeText::isValidUTF8(settings.localeIdentifier)) throw Error(Error::Case::encodingFailed);
    JSONObject record;
    record.emplace(kPressEnterToRename, settings.pressEnterToRename);
    record.emplace(kRememberSettingParameters, settings.rememberSettingParameters);
    record.emplace(kCreateOutputFolder, settings.createOutputFolder);
    if (settings.m_extractionOutputFolderOverride) {
        record.emplace(kExtractionOutputFolderOverride, *settings.m_extractionOutputFolderOverride);
    }
    if (settings.m_creationOutputFolderOverride) {
        record.emplace(kCreationOutputFolderOverride, *settings.m_creationOutputFolderOverride);
    }
    record.emplace(kAutomaticallyResolveNameConflicts, settings.automaticallyResolveNameConflicts);
    record.emplace(kTheme, std::string(BatchRenameCore::rawValue(settings.theme)));
    record.emplace(kMotion, std::string(BatchRenameCore::rawValue(settings.motion)));
    record.emplace(kLocaleIdentifier, settings.localeIdentifier);
    m_defaults->setValue(key, JSONValue(std::move(record)));
}

} // namespace LQBatchRename
