#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// The value of the variable `name` in this process's environment, or nothing when it is not set.
// The one place the program reads its own environment; everything else takes a lookup of this
// shape, so a test hands in its own.
std::optional<std::string> processEnvironment(std::string_view name);

// This process's home folder: $HOME when it is an absolute path, else the account's home from the
// password database; empty when neither names one.
std::string processHomeDirectory();

} // namespace LQBatchRename::Infrastructure
