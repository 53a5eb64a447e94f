#pragma once

#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Utility {

// The published properties of the update state, in declaration order.
enum class UtilityUpdateStateProperty : std::uint8_t {
    isUpdateAvailable,
    latestVersion,
    updatePromptInfo,
    lastCheckFailed,
    processState,
};

enum class UtilityUpdateStateChangePhase : std::uint8_t { willChange, didChange };

// One notice of an assignment: `willChange` before the value is stored, `didChange` after.
struct UtilityUpdateStateChange {
    UtilityUpdateStateProperty property;
    UtilityUpdateStateChangePhase phase;

    friend bool operator==(const UtilityUpdateStateChange&, const UtilityUpdateStateChange&) = default;
};

using UtilityUpdateStateObserver = std::function<void(const UtilityUpdateStateChange&)>;

// The update facts as the shell's views and the update prompt see them: read only, observable.
// Used on the main executor only.
class UtilityUpdateStateReadable {
public:
    virtual ~UtilityUpdateStateReadable() = default;

    // The last check found a newer version.
    virtual bool isUpdateAvailable() const = 0;
    // The version of that update (the prompt's `version`).
    virtual const std::optional<std::string>& latestVersion() const = 0;
    // What the update prompt shows.
    virtual const std::optional<UtilityUpdatePromptInfo>& updatePromptInfo() const = 0;
    // The last check, or the last installation, failed.
    virtual bool lastCheckFailed() const = 0;
    // The state of the current or last direct installation.
    virtual const UtilityUpdateProcessState& processState() const = 0;

    // Registers an observer of every assignment; dropping the token disconnects it.
    [[nodiscard]] virtual UtilityObservationToken observe(UtilityUpdateStateObserver observer) = 0;
};

} // namespace Utility
