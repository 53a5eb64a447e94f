#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"
#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateAppcastItem.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Utility {

// The complete hand-off of one direct installation: the answer it came from, the package
// description for the update engine and what the prompt shows.
struct UtilityDirectUpdateState {
    ClientUpdateInfo updateInfo;
    UtilityDirectUpdateAppcastItem appcast;
    UtilityUpdatePromptInfo prompt;

    friend bool operator==(const UtilityDirectUpdateState&, const UtilityDirectUpdateState&) = default;
};

// Below, "first non-empty" takes the first candidate that is present and not blank, trimmed of
// white space and line breaks; none gives empty text.

// The version an answer's package would install: the first non-empty of the answer's
// `onlineVersion`, the launch information's `olVersion`, its `version`, the application's
// marketing version.
std::string directUpdatePackageVersion(const ClientUpdateInfo& info, const DoLoadInfoData& fallbackDoLoadInfo,
                                       const AppIdentity& appIdentity);

// The prompt of an answer, never failing:
// version = first non-empty of the answer's display version, the launch information's `version`,
//           the package version (first non-empty of the answer's `onlineVersion`, the launch
//           information's `olVersion`, its `version`, the application's marketing version);
// memo = first non-empty of the answer's `updateMemo`, the launch information's `updateMemo`;
// fileSizeText = updateFileSizeText of the answer's size when at least 1, else of the fallback;
// isMandatory = `forceUpdate` is exactly "1".
UtilityUpdatePromptInfo makeUpdatePromptInfo(const ClientUpdateInfo& info, const DoLoadInfoData& fallbackDoLoadInfo,
                                             const AppIdentity& appIdentity,
                                             std::optional<std::int64_t> fallbackFileSize);

// The direct hand-off of an answer. The size is the answer's when at least 1, else the fallback;
// "fileSize" counts as missing only when that gives no positive size. Throws
// UtilityUpdateServiceError::missingBriscoMetadata with the missing names (in the order of
// ClientUpdateInfo::missingDirectUpdateMetadataFields) when any is missing. The item takes the
// download URL, the package version, the shown version (first non-empty of `onlineVersionDisplay`,
// the launch information's `version`, the package version), the memo, the trimmed signature, the
// resolved installation type, the size and, as minimum system version, the first non-empty of the
// answer's and the argument (present, possibly empty). The prompt is makeUpdatePromptInfo's.
UtilityDirectUpdateState makeDirectUpdateState(const ClientUpdateInfo& info, const DoLoadInfoData& fallbackDoLoadInfo,
                                               const AppIdentity& appIdentity,
                                               const std::optional<std::string>& minimumSystemVersion,
                                               std::optional<std::int64_t> fallbackFileSize);

// A package size as the prompt shows it, in decimal units: below 1000 "N 字节",
// then "N KB" rounded to whole kilobytes, "N.N MB", "N.NN GB", "N.NN TB" (1536 gives "2 KB",
// 12345678 gives "12.3 MB"); an ordinary space before the unit. Empty for a size below 1.
std::string updateFileSizeText(std::int64_t bytes);

} // namespace Utility
