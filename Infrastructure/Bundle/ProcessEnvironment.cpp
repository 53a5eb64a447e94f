/*
 * Looks up one environment variable, answering nothing when it is unset and an empty string when
 * it is empty.
 */
#include "Infrastructure/Bundle/ProcessEnvironment.h"

#include <cstdlib>

namespace LQBatchRename::Infrastructure {

std::optional<std::string> processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

} // namespace LQBatchRename::Infrastructure
