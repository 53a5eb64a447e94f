#pragma once

#include <string_view>

namespace BatchRenameCore {

// A relative path that cannot leave its root: not empty, no leading "/", no "\", and no empty,
// "." or ".." piece between slashes. Journals, staging references and archive entries share it.
bool isSafeRelativePath(std::string_view path);

} // namespace BatchRenameCore
