#pragma once

namespace Utility {

// Regular: the application shows in the task switcher and may own the focus. Accessory: it runs
// from the tray only, with no window shown in the task switcher.
enum class UtilityActivationPolicy { regular, accessory };

// Port: the application's presence on the desktop. The views fill it; main executor only.
class UtilityApplicationActivating {
public:
    virtual ~UtilityApplicationActivating() = default;
    virtual void setActivationPolicy(UtilityActivationPolicy policy) = 0;
    // Brings the application to the front, ignoring which application is active now.
    virtual void activateIgnoringOtherApps() = 0;
};

} // namespace Utility
