#pragma once

#include "UtilityPackage/Utility/Update/AppStoreUpdateRoute.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Utility {

// The one outcome of every update check, whichever edition. Built through the named factories;
// equal when the case and the payload are equal.
class UtilityUpdateCheckResult {
public:
    // The cases in declaration order.
    enum class Kind : std::uint8_t {
        updateAvailable,     // payload: optional prompt info (the update service always fills it)
        appStoreRoute,       // payload: the route; recorded by the update state like noUpdateAvailable
        appStoreUnavailable, // payload: message; the store edition has no usable route
        failed,              // payload: message; the failure's description
        noUpdateAvailable,   // nothing newer, or nothing to check
    };

    static UtilityUpdateCheckResult updateAvailable(std::optional<UtilityUpdatePromptInfo> info);
    static UtilityUpdateCheckResult appStoreRoute(AppStoreUpdateRoute route);
    static UtilityUpdateCheckResult appStoreUnavailable(std::string message);
    static UtilityUpdateCheckResult failed(std::string message);
    static UtilityUpdateCheckResult noUpdateAvailable();

    Kind kind() const { return m_kind; }
    // The payload of `updateAvailable`; absent for every other case.
    const std::optional<UtilityUpdatePromptInfo>& promptInfo() const { return m_promptInfo; }
    // The payload of `appStoreRoute`; absent for every other case.
    const std::optional<AppStoreUpdateRoute>& route() const { return m_route; }
    // The message of `appStoreUnavailable` and `failed`; empty for every other case.
    const std::string& message() const { return m_message; }

    friend bool operator==(const UtilityUpdateCheckResult&, const UtilityUpdateCheckResult&) = default;

private:
    explicit UtilityUpdateCheckResult(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<UtilityUpdatePromptInfo> m_promptInfo;
    std::optional<AppStoreUpdateRoute> m_route;
    std::string m_message;
};

} // namespace Utility
