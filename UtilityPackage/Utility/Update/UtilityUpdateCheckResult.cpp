/*
 * Builds the outcomes of an update check: each factory fixes the kind first and then stores at
 * most the one payload that belongs to it, so a reader should look at the kind before the payload.
 */
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"

#include <utility>

namespace Utility {

// `info` may be absent; the kind still reports an update.
UtilityUpdateCheckResult UtilityUpdateCheckResult::updateAvailable(std::optional<UtilityUpdatePromptInfo> info) {
    UtilityUpdateCheckResult result(Kind::updateAvailable);
    result.m_promptInfo = std::move(info);
    return result;
}

UtilityUpdateCheckResult UtilityUpdateCheckResult::appStoreRoute(AppStoreUpdateRoute route) {
    UtilityUpdateCheckResult result(Kind::appStoreRoute);
    result.m_route = std::move(route);
    return result;
}

UtilityUpdateCheckResult UtilityUpdateCheckResult::appStoreUnavailable(std::string message) {
    UtilityUpdateCheckResult result(Kind::appStoreUnavailable);
    result.m_message = std::move(message);
    return result;
}

// Shares `m_message` with `appStoreUnavailable`, so only the kind tells the two apart.
UtilityUpdateCheckResult UtilityUpdateCheckResult::failed(std::string message) {
    UtilityUpdateCheckResult result(Kind::failed);
    result.m_message = std::move(message);
    return result;
}

UtilityUpdateCheckResult UtilityUpdateCheckResult::noUpdateAvailable() {
    return UtilityUpdateCheckResult(Kind::noUpdateAvailable);
}

} // namespace Utility
