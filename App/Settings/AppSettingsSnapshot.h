#pragma once

#include "DesignSystem/Core/DesignThemePreference.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// The user's preferences, one value record (UserDefaultsAppSettingsStore keeps it). A record built
// here holds the built-in settings: every switch off, theme and motion following the system,
// "zh-Hans" as the interface language, and neither output-folder module with a choice of its own.
class AppSettingsSnapshot {
public:
    // Return in the workspace starts the rename.
    bool pressEnterToRename = false;
    // The workspace saves its per-feature parameters and restores them at the next launch.
    bool rememberSettingParameters = false;
    // The common switch: name extraction and batch creation write into a newly created folder.
    bool createOutputFolder = false;
    // Move, copy and creation give an item a free name when its target name is taken.
    bool automaticallyResolveNameConflicts = false;
    DesignThemePreference theme = DesignThemePreference::system;
    DesignMotionPreference motion = DesignMotionPreference::system;
    // The interface language, as stored.
    std::string localeIdentifier = "zh-Hans";

    AppSettingsSnapshot() = default;
    // Both modules without a choice of their own. An interface language the application does not
    // offer (compared exactly, letter case included) becomes "zh-Hans".
    AppSettingsSnapshot(bool pressEnterToRename, bool rememberSettingParameters, bool createOutputFolder,
                        bool automaticallyResolveNameConflicts, DesignThemePreference theme,
                        DesignMotionPreference motion, std::string_view localeIdentifier);

    static AppSettingsSnapshot defaults() { return AppSettingsSnapshot(); }

    // Name extraction's own choice when it made one, else the common switch. Writing it records
    // the module's own choice, also when it equals the common switch: from then on the module no
    // longer follows later changes of `createOutputFolder`.
    bool extractionCreatesOutputFolder() const {
        return m_extractionOutputFolderOverride.value_or(createOutputFolder);
    }
    void setExtractionCreatesOutputFolder(bool value) { m_extractionOutputFolderOverride = value; }
    // The same for batch creation.
    bool creationCreatesOutputFolder() const { return m_creationOutputFolderOverride.value_or(createOutputFolder); }
    void setCreationCreatesOutputFolder(bool value) { m_creationOutputFolderOverride = value; }

    // All fields, the modules' own choices included (no choice differs from a choice of false).
    friend bool operator==(const AppSettingsSnapshot&, const AppSettingsSnapshot&) = default;

private:
    // The store reads and writes the modules' own choices with the record.
    friend class UserDefaultsAppSettingsStore;

    std::optional<bool> m_extractionOutputFolderOverride;
    std::optional<bool> m_creationOutputFolderOverride;
};

} // namespace LQBatchRename
