#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The public web host of the store's product pages; both derived addresses use it.
inline constexpr std::string_view kAppStoreWebHost = "apps.apple.com";

// Where the store edition's product page is: the configured address, or the web product page
// derived from the listing identifier ("https://" + host + "/app/id" + identifier, the identifier
// appended as it is).
struct AppStoreUpdateRoute {
    enum class Source : std::uint8_t {
        appStoreURL,   // `url` was configured
        appStoreAppID, // `url` was derived from the identifier
    };

    std::string url;                          // the page opened when the store application cannot be used
    std::optional<std::string> appStoreAppID; // the listing identifier, trimmed; absent when blank
    Source source = Source::appStoreURL;

    // The route of the store settings: none without settings; with a configured address, that
    // address unchecked (source appStoreURL) and the trimmed identifier when not blank; else with
    // a non-blank identifier, the derived web page (source appStoreAppID) when it parses; else none.
    static std::optional<AppStoreUpdateRoute> fromConfiguration(const std::optional<AppStoreConfiguration>& configuration);

    friend bool operator==(const AppStoreUpdateRoute&, const AppStoreUpdateRoute&) = default;
};

} // namespace Utility
