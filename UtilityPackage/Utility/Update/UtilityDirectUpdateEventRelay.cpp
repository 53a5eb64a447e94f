#include "UtilityPackage/Utility/Update/UtilityDirectUpdateEventRelay.h"

namespace Utility {

void UtilityDirectUpdateEventRelay::publish(const UtilityUpdateProcessState& state) const {
    if (!stateHandler) return;
    // A copy, so that a handler that resets or replaces itself finishes its own call.
    const StateHandler handler = stateHandler;
    handler(state);
}

} // namespace Utility
