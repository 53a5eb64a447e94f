#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <any>
#include <functional>
#include <memory>
#include <string>

namespace Utility {

// How the tray shows its items: the system menu, or a panel of the host's own. What the items and
// the panel are is the tray layer's business: `content` holds them as that layer made them, and
// the service graph hands the value on unchanged.
struct UtilityTrayPresentation {
    enum class Case { systemMenu, customPanel };
    Case kind = Case::systemMenu;
    std::any content;
};

// The services a tray item's action may use.
struct UtilityTrayMenuItemContext {
    std::function<void(const std::string& message)> showMessage;
    std::function<void()> openContact;
    std::function<void(const std::string& url)> openExternalURL;
};

// The hooks the service graph gives the tray when it is made.
struct UtilityTrayHooks {
    std::function<UtilityTrayMenuItemContext()> menuItemContextProvider;
    std::function<void()> openHome;
    std::function<void()> exitApplication;
};

// Port: the tray's status item. The views fill it; main executor only.
class UtilityTrayManaging {
public:
    virtual ~UtilityTrayManaging() = default;
    // Creates the status item and installs the presentation; nothing when the item exists.
    virtual void setup() = 0;
};

// Makes the tray: no status item, menu or panel yet, no shell context, no active presentation.
using UtilityTrayManagerFactory = std::function<std::shared_ptr<UtilityTrayManaging>(
    const UtilityConfiguration& configuration, const UtilityTrayPresentation& presentation, UtilityTrayHooks hooks)>;

} // namespace Utility
