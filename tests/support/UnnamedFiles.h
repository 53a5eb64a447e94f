#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace LQBatchRename::TestSupport {

// The descriptors of this process open on an unnamed (O_TMPFILE) file of `folder`, as paths under
// /proc/self/fd.
inline std::vector<std::string> unnamedFilesOpenIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(folder + "/") && target.ends_with(" (deleted)")) found.push_back(entry.path());
    }
    return found;
}

} // namespace LQBatchRename::TestSupport
