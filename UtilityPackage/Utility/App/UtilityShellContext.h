#pragma once

#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeStateReadable.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateStateReadable.h"

#include <memory>
#include <optional>
#include <string>

namespace Utility {

// What every shell view, host view builder and custom status-bar panel receives. A plain value,
// rebuilt rather than compared (it has no equality). It holds the two observable states strongly;
// views that redraw on their changes observe those objects, not the context.
struct UtilityShellContext {
    // The launch facts, user record, user id and ad items; read only. Never null.
    std::shared_ptr<UtilityRuntimeStateReadable> runtimeState{};
    // The update facts; read only. Never null.
    std::shared_ptr<UtilityUpdateStateReadable> updateState{};
    DistributionMode distributionMode = DistributionMode::directDistribution;
    // The product's home page.
    std::optional<std::string> homepageURL{};
    // The version shown to the user: "V", the marketing version and, when there is one, the build
    // number in parentheses.
    std::optional<std::string> versionText{};
    // Whether the dimming mask was requested when the context was made.
    bool isMaskVisible = false;
    UtilityShellActions actions{};
};

// What a custom status-bar panel's content receives: the shell context the status-bar manager was
// given, and the way to close the panel.
struct UtilityTrayCustomPresentationContext {
    UtilityShellContext shellContext{};
    std::function<void()> dismissAction{};

    // Closes the panel (calls dismissAction; nothing when it is empty).
    void dismiss() const {
        if (dismissAction) dismissAction();
    }
};

} // namespace Utility
