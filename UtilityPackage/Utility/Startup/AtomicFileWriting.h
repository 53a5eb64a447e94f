#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
}

namespace Utility {

// Replaces the file at the absolute `path` with `bytes` in one step, so that readers (in this
// process or another) see the old file or the new one, never a partial one: a new temporary file
// beside it (O_EXCL, `mode`), written in full and synced, renamed over the target, then the folder
// synced. Answers false, with the target untouched and the temporary file removed, when anything
// before the rename fails; once the rename is done the answer is true (a failed folder sync can
// then only cost durability, not the content readers see).
bool writeFileAtomically(LQBatchRename::Infrastructure::FileSystemCalling& calls, const std::string& path,
                         std::string_view bytes, mode_t mode);

// Creates the folder at the absolute `path` and every missing folder above it (`mode` for the new
// ones). An existing folder is fine; anything else in the way fails. Answers success.
bool makeDirectories(LQBatchRename::Infrastructure::FileSystemCalling& calls, const std::string& path, mode_t mode);

} // namespace Utility
