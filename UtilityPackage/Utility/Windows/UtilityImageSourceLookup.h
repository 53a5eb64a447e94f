#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <optional>
#include <string>

namespace Utility {

// The bundle an asset image is looked up in: the identifier of an `assetName` source without the
// white space and line breaks at its ends, or none (the main bundle) when the source gives no
// identifier, gives one that is empty after trimming, or is not an asset. The asset's own name is
// used as written.
std::optional<std::string> assetBundleIdentifier(const ImageSource& source);

// The image shown when a configured image file cannot be read: the system symbol "app".
inline constexpr const char* unreadableImageSymbolName = "app";

} // namespace Utility
