#pragma once

#include "Packages/Support/CanonicalJSON.h"
#include "UtilityPackage/Utility/Startup/StartupConfig.h"

#include <ostream>

namespace Utility {

// Readable failure messages: the record as its stored JSON.
inline void PrintTo(const StartupConfig& config, std::ostream* out) { *out << config.encoded(); }

} // namespace Utility

namespace BatchRenameCore {

inline void PrintTo(const JSONValue& value, std::ostream* out) { *out << encodeCanonicalJSON(value); }

} // namespace BatchRenameCore
