#include "UtilityPackage/Utility/Update/AppStoreRouteOpening.h"

#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"

#include <memory>
#include <utility>

namespace Utility {

namespace {

constexpr std::string_view kDebugTopic = "update.appStore";

} // namespace

std::optional<std::string> AppStoreRouteOpening::macAppStoreURL(const AppStoreUpdateRoute& route) {
    if (!route.appStoreAppID) return std::nullopt;
    const std::string_view identifier = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*route.appStoreAppID);
    if (identifier.empty()) return std::nullopt;
    std::string url = "macappstore://" + std::string(kAppStoreWebHost) + "/app/id" + std::string(identifier);
    if (!UtilityURL::parse(url)) return std::nullopt;
    return url;
}

void AppStoreRouteOpening::open(const AppStoreUpdateRoute& route, std::string source,
                                ApplicationForURL applicationForURL, OpenURL openURL,
                                std::function<void()> completion, DebugLog debugLog) {
    auto finish = [completion](bool) {
        if (completion) completion();
    };
    const std::optional<std::string> storeURL = macAppStoreURL(route);
    if (!storeURL || !applicationForURL || !applicationForURL(*storeURL)) {
        openURL(route.url, source, std::move(finish));
        return;
    }
    auto fallback = [pageURL = route.url, source, openURL, completion = std::move(completion),
                     debugLog = std::move(debugLog), finish](bool accepted) {
        if (accepted) {
            if (completion) completion();
            return;
        }
        const std::string line = "appStore scheme open failed fallback=" + pageURL;
        if (debugLog) {
            debugLog(kDebugTopic, line);
        } else {
            UtilityDebugLogger::package(kDebugTopic, line);
        }
        openURL(pageURL, source, finish);
    };
    openURL(*storeURL, source, std::move(fallback));
}

void AppStoreRouteOpening::open(const AppStoreUpdateRoute& route, std::string source, UtilityBrowser& browser,
                                std::function<void()> completion) {
    open(route, std::move(source), &AppStoreRouteOpening::noStoreApplication,
         [&browser](const std::string& url, std::string_view tag, std::function<void(bool)> done) {
             browser.openAsync(url, tag, std::move(done));
         },
         std::move(completion));
}

std::optional<std::string> AppStoreRouteOpening::noStoreApplication(const std::string&) { return std::nullopt; }

} // namespace Utility
