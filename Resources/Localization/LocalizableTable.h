#pragma once

#include "Resources/Localization/AppLocalization.h"

#include <span>
#include <string_view>

namespace LQBatchRename {

// The compiled-in zh-Hans "Localizable" table of the application's bundle.
std::span<const AppLocalizationEntry> localizableZhHansEntries();

// The compiled-in "Localizable" table of one of AppLocalization::supportedLocaleIdentifiers(); empty
// for any other identifier.
std::span<const AppLocalizationEntry> localizableEntries(std::string_view localeIdentifier);

} // namespace LQBatchRename
