#pragma once

#include <string_view>

// The shell's debug lines. Both entries take a topic and a message and write nothing anywhere:
// the shell's service traffic, which carries tokens, signatures and keys, is never logged.
namespace Utility::UtilityDebugLogger {

void host(std::string_view topic, std::string_view message);
void package(std::string_view topic, std::string_view message);

} // namespace Utility::UtilityDebugLogger
