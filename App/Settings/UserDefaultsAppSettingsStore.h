#pragma once

#include "App/Settings/AppSettingsSnapshot.h"
#include "Packages/BatchRenameCore/OperationContracts/LQError.h"

#include <memory>
#include <optional>
#include <string_view>

namespace LQBatchRename {

namespace Infrastructure {
class KeyValueStoring;
}

struct AppSettingsPersistenceError : BatchRenameCore::LQError {
    enum class Case { encodingFailed, decodingFailed };
    Case kind = Case::decodingFailed;

    explicit AppSettingsPersistenceError(Case k) : kind(k) {}
    const char* what() const noexcept override;
    friend bool operator==(const AppSettingsPersistenceError&, const AppSettingsPersistenceError&) = default;
};

// The application's settings record in the user defaults, read afresh on every load (nothing is
// cached, nothing is announced): whoever loads sees what was last saved.
//
// The record is one JSON object under "lqbatchrename.settings.v1"; a string holding that object's
// JSON text is read the same way. Reading needs the booleans "pressEnterToRename",
// "rememberSettingParameters", "createOutputFolder" and "automaticallyResolveNameConflicts", a
// "theme" and a "motion" among their raw values (exact case), a string "localeIdentifier", and
// takes "extractionOutputFolderOverride" and "creationOutputFolderOverride" as a boolean, or as no
// choice when missing or null. Other members are ignored and gone after the next save. A record
// that fails any of this does not load as a whole: no field is repaired, and the stored value
// stays as it is until a save replaces it.
//
// A caller that changes one setting loads, changes and saves; since only a loaded record is ever
// saved that way, a stored value that does not load is never overwritten by such a change.
class UserDefaultsAppSettingsStore {
public:
    static constexpr std::string_view key = "lqbatchrename.settings.v1";

    explicit UserDefaultsAppSettingsStore(std::shared_ptr<Infrastructure::KeyValueStoring> defaults);

    // The built-in settings when nothing is stored (nothing is written then). Throws
    // AppSettingsPersistenceError::decodingFailed when the stored value is not a record that
    // decodes (another kind of value, text that is not JSON, a record failing the rules above),
    // and the store's own error when it cannot be read.
    AppSettingsSnapshot load() const;
    // load(), with nothing in place of any error: for readers that take the built-in choice (off)
    // whenever the settings cannot be loaded.
    std::optional<AppSettingsSnapshot> loadIfReadable() const noexcept;
    // Replaces the stored value with the record as a JSON object (a module's own output-folder
    // choice only while it has one). Throws AppSettingsPersistenceError::encodingFailed, writing
    // nothing, when the locale identifier is not UTF-8 text, and the store's own error when it
    // cannot be written.
    void save(const AppSettingsSnapshot& settings) const;

private:
    std::shared_ptr<Infrastructure::KeyValueStoring> m_defaults;
};

} // namespace LQBatchRename
