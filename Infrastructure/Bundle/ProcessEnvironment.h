#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// The value of the variable `name` in this process's environment, or nothing when it is not set.
// The one place the program reads its own environment; everything else takes a lookup of this
// shape, so a test hands in its own.
std::optional<std::string> processEnvironment(std::string_view name);

} // namespace LQBatchRename::Infrastructure
