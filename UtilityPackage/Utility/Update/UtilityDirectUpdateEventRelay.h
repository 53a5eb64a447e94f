#pragma once

#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"

#include <functional>

namespace Utility {

// The road by which the direct installer reports its process states back to the shell. One relay
// is made per update service of the direct edition and shared (std::shared_ptr) between the update
// service, the direct update session and the update engine's adapter. The update service sets
// `stateHandler` for the duration of one installation and resets it when that ends; states
// published while no handler is set are dropped.
//
// Main-executor only: publish() calls the handler synchronously on the caller's (main) thread.
class UtilityDirectUpdateEventRelay {
public:
    using StateHandler = std::function<void(const UtilityUpdateProcessState&)>;

    UtilityDirectUpdateEventRelay() = default;
    UtilityDirectUpdateEventRelay(const UtilityDirectUpdateEventRelay&) = delete;
    UtilityDirectUpdateEventRelay& operator=(const UtilityDirectUpdateEventRelay&) = delete;

    // Absent when the relay is made.
    StateHandler stateHandler;

    // Calls `stateHandler` with `state` when one is set, otherwise does nothing. Keeps no copy.
    void publish(const UtilityUpdateProcessState& state) const;
};

} // namespace Utility
