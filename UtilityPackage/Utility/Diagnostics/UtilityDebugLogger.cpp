#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

namespace Utility::UtilityDebugLogger {

void host(std::string_view, std::string_view) {}

void package(std::string_view, std::string_view) {}

} // namespace Utility::UtilityDebugLogger
