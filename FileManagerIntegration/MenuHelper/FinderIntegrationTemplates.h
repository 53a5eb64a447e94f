#pragma once

#include <string_view>

namespace LQBatchRenameFinderSync {

// The integration files of packaging/ (the path below packaging/ names each), compiled into the
// helper so that it can write them for a user wherever it lies. "@NAME@" marks a value the
// installer fills in. Empty for an unknown name.
std::string_view integrationTemplate(std::string_view name);

} // namespace LQBatchRenameFinderSync
