#pragma once

#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"

#include <ostream>

namespace Utility {

// Test output names the state and its payload.
inline void PrintTo(const UtilityUpdateProcessState& state, std::ostream* out) { *out << state.debugDescription(); }

} // namespace Utility
