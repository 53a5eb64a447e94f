#pragma once

// Helpers of the creation tests: real folders and what a folder holds (the creation log is
// recorded by support/RecordingLogSink.h).

#include "Features/Creation/CreationOperationLog.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RecordingLogSink.h"

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::CreationTesting {

using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::readFile;
using Infrastructure::Testing::writeFile;

// What one folder holds, by name: "dir", "link", or the file's content.
using Entries = std::map<std::string, std::string>;

inline Entries entriesOf(const std::string& folder) {
    Entries out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) out[name] = "dir";
        else if (S_ISLNK(st.st_mode)) out[name] = "link";
        else out[name] = readFile(path).value_or("<unreadable>");
    }
    ::closedir(dir);
    return out;
}

// Names of the hidden temporary files creation leaves behind (none, when all is well).
inline std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& [name, content] : entriesOf(folder))
        if (name.starts_with(".lqbatchrename-create-")) out.push_back(name);
    return out;
}

inline mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

} // namespace LQBatchRename::CreationTesting
