#pragma once

#include "App/Settings/AppSettingsPersisting.h"
#include "App/Settings/AppSettingsSnapshot.h"
#include "Packages/Support/JSONValue.h"

#include <memory>
#include <optional>
#include <string_view>

namespace LQBatchRename {

namespace Infrastructure {
class KeyValueStoring;
}

// The application's settings record in the user defaults, read afresh on every load (nothing is
// cached, nothing is announced): whoever loads sees what was last saved.
//
// The record is one JSON object under "lqbatchrename.settings.v1", the domain's data form of a
// record; a value of any other kind (a string, a number, an array) counts as nothing stored.
// Reading needs the booleans "pressEnterToRename", "rememberSettingParameters",
// "createOutputFolder" and "automaticallyResolveNameConflicts", a "theme" and a "motion" among
// their raw values (exact case), a string "localeIdentifier" (kept as stored), and takes
// "extractionOutputFolderOverride" and "creationOutputFolderOverride" as a boolean, or as no
// choice when missing or null. Other members are ignored and gone after the next save. A record
// that fails any of this does not load as a whole: no field is repaired.
//
// Such a record is set aside, not lost: load() copies it under "lqbatchrename.settings.v1.undecodable"
// (the first free of that key and "-2" up to "-16" after it; the last one is reused beyond that),
// saves the built-in settings in its place and returns them, so loads and saves work again while
// the unreadable record stays for whoever wants to look at it.
class UserDefaultsAppSettingsStore final : public AppSettingsPersisting {
public:
    static constexpr std::string_view key = "lqbatchrename.settings.v1";
    static constexpr std::string_view setAsideKey = "lqbatchrename.settings.v1.undecodable";
    static constexpr int maximumSetAsideRecords = 16;

    explicit UserDefaultsAppSettingsStore(std::shared_ptr<Infrastructure::KeyValueStoring> defaults);

    // The built-in settings when nothing is stored (nothing is written then), and when the stored
    // object fails the rules above and could be set aside. Throws
    // AppSettingsPersistenceError::decodingFailed when it could not (it then stays in place), and
    // the store's own error when it cannot be read.
    AppSettingsSnapshot load() const override;
    // load(), with nothing in place of any error: for readers that take the built-in choice (off)
    // whenever the settings cannot be loaded.
    std::optional<AppSettingsSnapshot> loadIfReadable() const noexcept;
    // Replaces the stored value with the record as a JSON object (a module's own output-folder
    // choice only while it has one). Throws AppSettingsPersistenceError::encodingFailed, writing
    // nothing, when the locale identifier is not UTF-8 text, and the store's own error when it
    // cannot be written.
    void save(const AppSettingsSnapshot& settings) const override;

private:
    bool setAside(const BatchRenameCore::JSONValue& stored) const;

    std::shared_ptr<Infrastructure::KeyValueStoring> m_defaults;
};

} // namespace LQBatchRename
