#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
}

namespace Utility {

// Creates the folder at the absolute `path` and every missing folder above it (`mode` for the new
// ones). An existing folder is fine; anything else in the way fails. Answers success.
bool makeDirectories(LQBatchRename::Infrastructure::FileSystemCalling& calls, const std::string& path, mode_t mode);

} // namespace Utility
