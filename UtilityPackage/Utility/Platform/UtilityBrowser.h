#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Utility {

// Port: opens an address in the user's default browser. The source tag names the caller for
// diagnostics ("menu.helpCenter", "tray.hostMenu", "coordinator.openExternalURL", ...) and does not
// change what happens. Used on the main thread.
class UtilityBrowser {
public:
    virtual ~UtilityBrowser() = default;

    // Whether the desktop accepted the address; callers may ignore it.
    virtual bool open(const std::string& url, std::string_view source) = 0;
    // Opens the address and calls `completion` on the main thread once the desktop reports back:
    // true when it reported no error.
    virtual void openAsync(const std::string& url, std::string_view source, std::function<void(bool)> completion) = 0;
};

} // namespace Utility
