#pragma once

#include "UtilityPackage/Utility/Update/AppStoreUpdateRoute.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

class UtilityBrowser;

// Opens a store route: the store application's own address first, when there is an identifier
// and an application that takes that address, else (or when it refuses) the route's web page.
// There is no store application on this platform: the browser form below finds none and opens
// the web page directly; the decisions are kept for any platform that has one.
//
// Main-executor only. Holds no state.
class AppStoreRouteOpening {
public:
    // The application that would open `url`; absent when none would.
    using ApplicationForURL = std::function<std::optional<std::string>(const std::string& url)>;
    // Opens `url` with the caller's source tag and calls `completion` on the main executor,
    // never inline, with whether the desktop accepted it.
    using OpenURL =
        std::function<void(const std::string& url, std::string_view source, std::function<void(bool)> completion)>;
    // One debug line (topic, message); the default is UtilityDebugLogger::package.
    using DebugLog = std::function<void(std::string_view topic, std::string_view message)>;

    // The store application's address for the route's identifier: "macappstore://" + host +
    // "/app/id" + the trimmed identifier; absent without an identifier or when it does not parse.
    static std::optional<std::string> macAppStoreURL(const AppStoreUpdateRoute& route);

    // 1. No store-application address: open the route's `url`, then done.
    // 2. No application takes that address: open the route's `url`, then done (no debug line).
    // 3. Open the store-application address; accepted: done.
    // 4. Refused: the debug line "appStore scheme open failed fallback=" + the route's `url`, then
    //    open the route's `url`; its answer is not looked at.
    // `source` is only passed through to `openURL`. `completion` (may be empty) is called once,
    // from the last open's completion.
    static void open(const AppStoreUpdateRoute& route, std::string source, ApplicationForURL applicationForURL,
                     OpenURL openURL, std::function<void()> completion, DebugLog debugLog = {});

    // The platform form: no store application, the page opens through `browser.openAsync`.
    // `browser` must outlive the opening.
    static void open(const AppStoreUpdateRoute& route, std::string source, UtilityBrowser& browser,
                     std::function<void()> completion);

    // The platform's application lookup: there is no store application, so always absent.
    static std::optional<std::string> noStoreApplication(const std::string& url);
};

} // namespace Utility
