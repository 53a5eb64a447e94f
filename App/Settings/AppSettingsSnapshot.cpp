/*
 * Builds a settings record from given values and checks just one of them, the interface language;
 * the others are taken as they come.
 */
#include "App/Settings/AppSettingsSnapshot.h"

#include "Resources/Localization/AppLocalization.h"

#include <algorithm>

namespace LQBatchRename {

AppSettingsSnapshot::AppSettingsSnapshot(bool pressEnterToRename, bool rememberSettingParameters,
                                         bool createOutputFolder, bool automaticallyResolveNameConflicts,
                                         DesignThemePreference theme, DesignMotionPreference motion,
                                         std::string_view localeIdentifier)
    : pressEnterToRename(pressEnterToRename),
      rememberSettingParameters(rememberSettingParameters),
      createOutputFolder(createOutputFolder),
      automaticallyResolveNameConflicts(automaticallyResolveNameConflicts),
      theme(theme),
      motion(motion) {
    const auto& supported = AppLocalization::supportedLocaleIdentifiers();
    if (std::find(supported.begin(), supported.end(), localeIdentifier) != supported.end()) {
        // The initializer list leaves this member out, so an identifier that is not in the list
        // keeps the default "zh-Hans". `this->` is needed because the parameter hides the member.
        this->localeIdentifier = std::string(localeIdentifier);
    }
}

} // namespace LQBatchRename
