#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Utility {

// One line of the status icon's menu: an entry with a title, or a separator. An entry's action
// runs on the main executor when the user picks it; a separator has neither title nor action and
// is never enabled.
struct TrayMenuEntry {
    enum class Kind { entry, separator };

    Kind kind = Kind::entry;
    std::string title;
    // The key that picks the entry while the menu is open, combined with the platform's command
    // modifier (Ctrl on Linux); empty for none.
    std::string keyEquivalent;
    bool isEnabled = true;
    std::function<void()> action;

    static TrayMenuEntry separator() { return TrayMenuEntry{Kind::separator, {}, {}, false, {}}; }
};

// The status icon's menu, top to bottom.
using TrayMenu = std::vector<TrayMenuEntry>;

} // namespace Utility
