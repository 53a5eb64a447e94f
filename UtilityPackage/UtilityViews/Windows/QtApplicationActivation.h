#pragma once

#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <functional>

namespace Utility {

// The application's presence on the desktop. The desktop has no per-application menu bar or dock
// icon to take away: in the accessory policy the application simply shows no window (the window
// manager hides the home window), and the policy is kept for whoever asks. Activation raises and
// activates the application's visible normal window, if any (a desktop that refuses the focus
// leaves it where it is). Termination ends the event loop on its next turn. Main thread only.
class QtApplicationActivation final : public UtilityApplicationControlling {
public:
    // `quit` ends the application with the given process status; by default
    // QCoreApplication::exit with it, queued.
    explicit QtApplicationActivation(std::function<void(int exitStatus)> quit = {});

    void setActivationPolicy(UtilityActivationPolicy policy) override;
    void activateIgnoringOtherApps() override;
    void terminate() override;
    void terminateWithFailure() override;

    UtilityActivationPolicy activationPolicy() const { return m_policy; }

private:
    std::function<void(int exitStatus)> m_quit;
    UtilityActivationPolicy m_policy = UtilityActivationPolicy::regular;
};

} // namespace Utility
