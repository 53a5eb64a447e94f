#pragma once

#include "Resources/Localization/AppLocalization.h"

#include <span>

namespace LQBatchRename {

// The compiled-in zh-Hans "Localizable" table of the application's bundle.
std::span<const AppLocalizationEntry> localizableZhHansEntries();

} // namespace LQBatchRename
