#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// The stable keys of the views' texts. The raw values are the keys of the "Localizable" table.
enum class AppLocalizationKey {
    settingsTitle,
    settingsGeneral,
    settingsAppearance,
    settingsAccessibility,
    settingsPressEnter,
    settingsRememberParameters,
    settingsCreateOutputFolder,
    settingsEnableFinderMenu,
    settingsFinderExtensionGuideTitle,
    settingsFinderExtensionGuideMessage,
    settingsResolveConflicts,
    settingsResolveConflictsHint,
    settingsTheme,
    settingsMotion,
    settingsLanguage,
    settingsChinese,
    themeSystem,
    themeLight,
    themeDark,
    themeHighContrast,
    motionSystem,
    motionFull,
    motionReduced,
    actionReset,
    actionCancel,
    actionConfirm,
    settingsSaved,
    settingsSaveFailed,
};

inline constexpr std::array kAppLocalizationKeyRaw{
    std::pair{AppLocalizationKey::settingsTitle, std::string_view{"settings.title"}},
    std::pair{AppLocalizationKey::settingsGeneral, std::string_view{"settings.section.general"}},
    std::pair{AppLocalizationKey::settingsAppearance, std::string_view{"settings.section.appearance"}},
    std::pair{AppLocalizationKey::settingsAccessibility, std::string_view{"settings.section.accessibility"}},
    std::pair{AppLocalizationKey::settingsPressEnter, std::string_view{"settings.press-enter"}},
    std::pair{AppLocalizationKey::settingsRememberParameters, std::string_view{"settings.remember-parameters"}},
    std::pair{AppLocalizationKey::settingsCreateOutputFolder, std::string_view{"settings.create-output-folder"}},
    std::pair{AppLocalizationKey::settingsEnableFinderMenu, std::string_view{"settings.enable-finder-menu"}},
    std::pair{AppLocalizationKey::settingsFinderExtensionGuideTitle,
              std::string_view{"settings.finder-extension-guide.title"}},
    std::pair{AppLocalizationKey::settingsFinderExtensionGuideMessage,
              std::string_view{"settings.finder-extension-guide.message"}},
    std::pair{AppLocalizationKey::settingsResolveConflicts, std::string_view{"settings.resolve-conflicts"}},
    std::pair{AppLocalizationKey::settingsResolveConflictsHint, std::string_view{"settings.resolve-conflicts.hint"}},
    std::pair{AppLocalizationKey::settingsTheme, std::string_view{"settings.theme"}},
    std::pair{AppLocalizationKey::settingsMotion, std::string_view{"settings.motion"}},
    std::pair{AppLocalizationKey::settingsLanguage, std::string_view{"settings.language"}},
    std::pair{AppLocalizationKey::settingsChinese, std::string_view{"settings.language.zh-hans"}},
    std::pair{AppLocalizationKey::themeSystem, std::string_view{"settings.theme.system"}},
    std::pair{AppLocalizationKey::themeLight, std::string_view{"settings.theme.light"}},
    std::pair{AppLocalizationKey::themeDark, std::string_view{"settings.theme.dark"}},
    std::pair{AppLocalizationKey::themeHighContrast, std::string_view{"settings.theme.high-contrast"}},
    std::pair{AppLocalizationKey::motionSystem, std::string_view{"settings.motion.system"}},
    std::pair{AppLocalizationKey::motionFull, std::string_view{"settings.motion.full"}},
    std::pair{AppLocalizationKey::motionReduced, std::string_view{"settings.motion.reduced"}},
    std::pair{AppLocalizationKey::actionReset, std::string_view{"action.reset"}},
    std::pair{AppLocalizationKey::actionCancel, std::string_view{"action.cancel"}},
    std::pair{AppLocalizationKey::actionConfirm, std::string_view{"action.confirm"}},
    std::pair{AppLocalizationKey::settingsSaved, std::string_view{"settings.saved"}},
    std::pair{AppLocalizationKey::settingsSaveFailed, std::string_view{"settings.save-failed"}},
};

// One entry of a string table: the key and the text shown for it.
struct AppLocalizationEntry {
    std::string_view key;
    std::string_view text;
};

// The string tables the texts are looked up in, by table name. The application's own bundle
// (`main()`) holds the compiled-in zh-Hans "Localizable" table; a bundle built empty holds no
// table at all, so every lookup in it shows the key. The entries are borrowed: they must outlive
// the bundle (the compiled-in ones are static).
class AppLocalizationBundle {
public:
    AppLocalizationBundle() = default;

    // Adds (or replaces) the table `tableName`.
    void addTable(std::string_view tableName, std::span<const AppLocalizationEntry> entries);

    // The text for `key` in `tableName`; none when the table or the entry is missing.
    std::optional<std::string_view> find(std::string_view tableName, std::string_view key) const;

    // The application's bundle with its compiled-in tables, built once.
    static const AppLocalizationBundle& main();

private:
    std::map<std::string, std::map<std::string, std::string_view, std::less<>>, std::less<>> m_tables;
};

// Lookup of the views' texts in the "Localizable" table, the key itself as the fallback text.
// Every call looks the text up afresh; nothing is cached. Plain C++: usable without Qt.
namespace AppLocalization {

inline constexpr std::string_view kTableName = "Localizable";
// The placeholder a format text holds for its one string argument (see `format`).
inline constexpr std::string_view kFormatPlaceholder = "%@";

// The interface languages the application offers: ["zh-Hans"], built once.
const std::vector<std::string>& supportedLocaleIdentifiers();

// The bundle's "Localizable" text for the key's raw value; the raw value when the table or the
// entry is missing.
std::string text(AppLocalizationKey key, const AppLocalizationBundle& bundle = AppLocalizationBundle::main());

// The same rule for a text written in a view: the text is its own key and its own fallback.
std::string text(std::string_view keyText, const AppLocalizationBundle& bundle = AppLocalizationBundle::main());

// The key's text used as a format with one string argument: the first "%@" is replaced by
// `argument`. A text without the placeholder (the key shown as fallback) is returned unchanged.
std::string format(AppLocalizationKey key, std::string_view argument,
                   const AppLocalizationBundle& bundle = AppLocalizationBundle::main());

// For exactly "zh-Hans": the main bundle's text of "settings.language.zh-hans". Any other
// identifier is returned unchanged.
std::string displayName(std::string_view localeIdentifier);

} // namespace AppLocalization

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AppLocalizationKey> {
    static constexpr const auto& entries = LQBatchRename::kAppLocalizationKeyRaw;
};
