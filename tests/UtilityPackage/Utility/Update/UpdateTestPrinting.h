#pragma once

// Readable failure output for the update values in these tests.

#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"

#include <ostream>

namespace Utility {

inline void PrintTo(const UtilityUpdateProcessState& state, std::ostream* out) { *out << state.debugDescription(); }

inline void PrintTo(const UtilityUpdatePromptInfo& info, std::ostream* out) {
    *out << "{version=" << info.version << " memo=" << info.memo << " size=" << info.fileSizeText
         << " mandatory=" << info.isMandatory << "}";
}

} // namespace Utility
