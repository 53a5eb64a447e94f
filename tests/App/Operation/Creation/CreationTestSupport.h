#pragma once

// Helpers of the creation tests: real folders, what a folder holds, and a recorder for the
// creation log channel.

#include "Features/Creation/CreationOperationLog.h"
#include "Infrastructure/FileSystem/RealFileSystemFixtures.h"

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

// Keeps every creation log line while installed; restores the previous sink when destroyed.
class RecordingCreationLog final : public BatchRenameCore::LogSink {
public:
    bool isEnabled(std::string_view, std::string_view, CreationLogLevelV1) const override { return true; }
    void write(std::string_view, std::string_view category, CreationLogLevelV1, std::string_view message) override {
        if (category != CreationOperationLog::category) return;
        std::scoped_lock lock(m_mutex);
        m_lines.emplace_back(message);
    }
    std::vector<std::string> lines() const {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }
    bool anyLineContains(std::string_view text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class InstalledCreationLog {
public:
    InstalledCreationLog() : m_previous(BatchRenameCore::Logger::installSink(recorder)) {}
    ~InstalledCreationLog() { BatchRenameCore::Logger::installSink(m_previous); }
    InstalledCreationLog(const InstalledCreationLog&) = delete;
    InstalledCreationLog& operator=(const InstalledCreationLog&) = delete;

    std::shared_ptr<RecordingCreationLog> recorder = std::make_shared<RecordingCreationLog>();

private:
    std::shared_ptr<BatchRenameCore::LogSink> m_previous;
};

} // namespace LQBatchRename::CreationTesting
