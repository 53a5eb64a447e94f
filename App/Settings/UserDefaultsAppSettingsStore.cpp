/*
 * Keeps the application settings as one JSON object under a single key of the defaults store.
 * Loading finds the object and decodes it strictly: one bad field rejects the whole record. A
 * rejected record is copied to a spare key and replaced by the built-in settings, so a load can
 * also write. Saving rebuilds the object from the snapshot, which drops fields this code does not
 * know. Decoding and saving share the field names and must change together.
 */
#include "App/Settings/UserDefaultsAppSettingsStore.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/UnicodeText.h"
#include "Resources/Localization/AppLocalization.h"

#include <cassert>
#include <exception>
#include <string>
#include <utility>

namespace LQBatchRename {

namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Error = AppSettingsPersistenceError;

// These names are the stored format. Renaming a required field makes existing records fail to
// decode; renaming one of the two overrides silently loses the stored choice.
constexpr std::string_view kPressEnterToRename = "pressEnterToRename";
constexpr std::string_view kRememberSettingParameters = "rememberSettingParameters";
constexpr std::string_view kCreateOutputFolder = "createOutputFolder";
constexpr std::string_view kExtractionOutputFolderOverride = "extractionOutputFolderOverride";
constexpr std::string_view kCreationOutputFolderOverride = "creationOutputFolderOverride";
constexpr std::string_view kAutomaticallyResolveNameConflicts = "automaticallyResolveNameConflicts";
constexpr std::string_view kTheme = "theme";
constexpr std::string_view kMotion = "motion";
constexpr std::string_view kLocaleIdentifier = "localeIdentifier";

// The pointer leads into the record and is good only while that record lives unchanged; null means
// the field is missing.
const JSONValue* member(const JSONObject& record, std::string_view name) {
    const auto found = record.find(name);
    return found == record.end() ? nullptr : &found->second;
}

// Missing, null and any other kind of value are all decoding failures; there is no fallback to a
// default.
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

// Returns a reference into the record, so the record must outlive its use.
const std::string& requiredString(const JSONObject& record, std::string_view name) {
    const JSONValue* value = member(record, name);
    if (!value || !value->isString()) throw Error(Error::Case::decodingFailed);
    return value->asString();
}

// Reads an enum stored as its raw text; a text that matches no case fails like a missing field.
template <class E>
E requiredCase(const JSONObject& record, std::string_view name) {
    const auto value = BatchRenameCore::fromRawValue<E>(requiredString(record, name));
    if (!value) throw Error(Error::Case::decodingFailed);
    return *value;
}

// The record object under the key, or nothing when no record is stored: a value of another kind
// is not a record.
std::optional<JSONObject> storedRecord(std::optional<JSONValue> stored) {
    if (!stored || !stored->isObject()) return std::nullopt;
    return std::move(stored->asObject());
}

AppSettingsSnapshot decode(const JSONObject& record) {
    AppSettingsSnapshot settings;
    settings.pressEnterToRename = requiredBoolean(record, kPressEnterToRename);
    settings.rememberSettingParameters = requiredBoolean(record, kRememberSettingParameters);
    settings.createOutputFolder = requiredBoolean(record, kCreateOutputFolder);
    // The condition tests whether a choice is present, not its value: a stored false enters the
    // branch and is set as false. Without a choice the setter is not called, so the snapshot's own
    // initial state remains.
    if (const auto choice = optionalBoolean(record, kExtractionOutputFolderOverride)) {
        settings.setExtractionCreatesOutputFolder(*choice);
    }
    if (const auto choice = optionalBoolean(record, kCreationOutputFolderOverride)) {
        settings.setCreationCreatesOutputFolder(*choice);
    }
    settings.automaticallyResolveNameConflicts = requiredBoolean(record, kAutomaticallyResolveNameConflicts);
    settings.theme = requiredCase<DesignThemePreference>(record, kTheme);
    settings.motion = requiredCase<DesignMotionPreference>(record, kMotion);
    settings.localeIdentifier = requiredString(record, kLocaleIdentifier);
    return settings;
}

} // namespace

namespace {

// The names what() reports, checked at compile time by the assertion below.
constexpr std::array kAppSettingsPersistenceErrorCaseNames{
    BatchRenameCore::CaseText{AppSettingsPersistenceError::Case::encodingFailed, "encodingFailed"},
    BatchRenameCore::CaseText{AppSettingsPersistenceError::Case::decodingFailed, "decodingFailed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kAppSettingsPersistenceErrorCaseNames));

} // namespace

// The text is handed out as a C string, so the names in the table must be null-terminated and live
// as long as the program; literals meet both.
const char* AppSettingsPersistenceError::what() const noexcept {
    return BatchRenameCore::caseText(kAppSettingsPersistenceErrorCaseNames, kind, "decodingFailed").data();
}

// Both kinds of error give the user the same text; only what() tells them apart.
std::string AppSettingsPersistenceError::errorDescription() const {
    return AppLocalization::text(AppLocalizationKey::settingsSaveFailed);
}

UserDefaultsAppSettingsStore::UserDefaultsAppSettingsStore(std::shared_ptr<Infrastructure::KeyValueStoring> defaults)
    : m_defaults(std::move(defaults)) {
    // A store is required: load, save and setAside use it without a null check.
    assert(m_defaults);
}

AppSettingsSnapshot UserDefaultsAppSettingsStore::load() const {
    std::optional<JSONValue> stored = m_defaults->value(key);
    // The argument is passed by value, so storedRecord moves from a copy and the original stays
    // whole for setAside.
    const std::optional<JSONObject> record = storedRecord(stored);
    // Nothing stored, or a value that is not an object, gives the built-in settings without
    // writing anything.
    if (!record) return AppSettingsSnapshot::defaults();
    try {
        return decode(*record);
    } catch (const AppSettingsPersistenceError&) {
        // When the record could not be set aside, the original decoding error goes on to the
        // caller; otherwise the built-in settings are already stored and are returned.
        if (!setAside(*stored)) throw;
        return AppSettingsSnapshot::defaults();
    }
}

// Copies the record under the first free set-aside key before the built-in settings replace it,
// so the unreadable record is never lost, even when the process stops between the two writes.
// False when either write failed: the record then stays where it is.
bool UserDefaultsAppSettingsStore::setAside(const JSONValue& stored) const {
    std::string target;
    for (int index = 1; index <= maximumSetAsideRecords; ++index) {
        target = std::string(setAsideKey);
        // The first key has no number: the names run setAsideKey, then setAsideKey with "-2", then
        // "-3", up to the maximum.
        if (index > 1) target += "-" + std::to_string(index);
        if (!m_defaults->value(target)) break;
    }
    try {
        m_defaults->setValue(target, stored);
        save(AppSettingsSnapshot::defaults());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// For callers that cannot handle a throw. It goes through load, so it may still set a record aside
// and write the built-in settings.
std::optional<AppSettingsSnapshot> UserDefaultsAppSettingsStore::loadIfReadable() const noexcept {
    try {
        return load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void UserDefaultsAppSettingsStore::save(const AppSettingsSnapshot& settings) const {
    // Checked before anything is built, so a locale that is not valid UTF-8 leaves the stored
    // record untouched.
    if (!BatchRenameCore::UnicodeText::isValidUTF8(settings.localeIdentifier)) throw Error(Error::Case::encodingFailed);
    JSONObject record;
    record.emplace(kPressEnterToRename, settings.pressEnterToRename);
    record.emplace(kRememberSettingParameters, settings.rememberSettingParameters);
    record.emplace(kCreateOutputFolder, settings.createOutputFolder);
    // An override without a choice is left out rather than written as false, so that decode reads
    // it back as no choice.
    if (settings.m_extractionOutputFolderOverride) {
        record.emplace(kExtractionOutputFolderOverride, *settings.m_extractionOutputFolderOverride);
    }
    if (settings.m_creationOutputFolderOverride) {
        record.emplace(kCreationOutputFolderOverride, *settings.m_creationOutputFolderOverride);
    }
    record.emplace(kAutomaticallyResolveNameConflicts, settings.automaticallyResolveNameConflicts);
    // Enums are stored as their raw text, the form requiredCase reads back.
    record.emplace(kTheme, std::string(BatchRenameCore::rawValue(settings.theme)));
    record.emplace(kMotion, std::string(BatchRenameCore::rawValue(settings.motion)));
    record.emplace(kLocaleIdentifier, settings.localeIdentifier);
    // The whole record goes out in one write under the key; an exception from the store passes to
    // the caller, and setAside turns it into false.
    m_defaults->setValue(key, JSONValue(std::move(record)));
}

} // namespace LQBatchRename
