#pragma once

#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <QWidget>

#include <functional>

namespace Utility {

// The application's windows for the window manager, and the host of the launch window.
//
// The launch window is the launch loading view, made without a parent so that it is its own
// frameless, translucent, stay-on-top window of 576 × 312; it is deleted when it is closed. It is
// centred on the available area of its screen (the primary screen when it has none yet); where the
// desktop places windows itself (Wayland) it stays where the desktop puts it. The edition makes no
// difference to how the view is hosted. Main thread only.
class QtWindowProvider final : public UtilityWindowProviding {
public:
    // Makes the launch window's content (a top-level widget, not shown).
    using LaunchViewFactory = std::function<QWidget*(const UtilityConfiguration& configuration)>;

    // Without a factory, the launch loading view.
    explicit QtWindowProvider(LaunchViewFactory makeLaunchView = {});

    // QApplication's top-level widgets, in its order.
    std::vector<std::shared_ptr<UtilityShellWindow>> windows() const override;
    std::shared_ptr<UtilityShellWindow> makeLaunchWindow(const UtilityConfiguration& configuration,
                                                         DistributionMode distributionMode) override;

private:
    LaunchViewFactory m_makeLaunchView;
};

} // namespace Utility
