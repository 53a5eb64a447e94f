#pragma once

#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <functional>
#include <memory>
#include <string>

namespace Utility {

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
