#pragma once

#include <string_view>

namespace LQBatchRename::WorkspaceRowStatusCodes {

// A rename item the batch left at the name it had: nothing on disk changed for it (a `skipped`
// row's code).
inline constexpr std::string_view nameUnchanged = "name-unchanged";

} // namespace LQBatchRename::WorkspaceRowStatusCodes
