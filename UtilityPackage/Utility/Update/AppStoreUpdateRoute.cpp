#include "UtilityPackage/Utility/Update/AppStoreUpdateRoute.h"

#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

namespace Utility {

std::optional<AppStoreUpdateRoute>
AppStoreUpdateRoute::fromConfiguration(const std::optional<AppStoreConfiguration>& configuration) {
    if (!configuration) return std::nullopt;
    std::optional<std::string> identifier;
    if (configuration->appStoreAppID) {
        const std::string_view trimmed =
            LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*configuration->appStoreAppID);
        if (!trimmed.empty()) identifier = std::string(trimmed);
    }
    if (configuration->appStoreURL) return AppStoreUpdateRoute{*configuration->appStoreURL, identifier, Source::appStoreURL};
    if (!identifier) return std::nullopt;
    const std::string page = "https://" + std::string(kAppStoreWebHost) + "/app/id" + *identifier;
    if (!UtilityURL::parse(page)) return std::nullopt;
    return AppStoreUpdateRoute{page, identifier, Source::appStoreAppID};
}

} // namespace Utility
