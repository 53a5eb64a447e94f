#pragma once

// A private container in a fresh temporary folder, the clock that the hand-over readers age files
// against, and small helpers to plant files in the folder of hand-overs.

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeClock.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace LQBatchRename::Testing {

inline constexpr std::string_view kGroup = "com.example.finder-tests";

// Answers one folder for the app group, or nothing.
class FakeAppGroupContainers final : public Infrastructure::AppGroupContainerLocating {
public:
    explicit FakeAppGroupContainers(std::optional<std::string> path) : m_path(std::move(path)) {}
    std::optional<std::string> containerPath(std::string_view groupIdentifier) override {
        std::scoped_lock lock(m_mutex);
        m_asked.emplace_back(groupIdentifier);
        return m_path;
    }
    std::vector<std::string> asked() const {
        std::scoped_lock lock(m_mutex);
        return m_asked;
    }

private:
    std::optional<std::string> m_path;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

// The sorted names in a folder (none when it is missing).
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void setModificationTime(const std::string& path, std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds.count()),
         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat " + path);
}

// A container folder with its folder of hand-overs, the clock at the real time (files carry real
// modification times) and the file manager the readers take.
class HandoffSandbox {
public:
    explicit HandoffSandbox(Infrastructure::FileSystemCalling& calls = Infrastructure::LinuxFileSystemCalls::shared())
        : m_calls(calls), containers(root.path()), clock(std::chrono::system_clock::now()) {}

    std::string folder() const { return root / std::string(LQBatchRenameFinderHandoffStore::folderName); }
    std::string pathOf(const std::string& name) const { return folder() + "/" + name; }
    void makeFolder() const { ::mkdir(folder().c_str(), 0700); }
    // Writes raw bytes as a file of the folder (made when missing); answers its path.
    std::string plant(const std::string& name, const std::string& bytes) const {
        makeFolder();
        return root.write(std::string(LQBatchRenameFinderHandoffStore::folderName) + "/" + name, bytes);
    }
    std::vector<std::string> names() const { return namesIn(folder()); }
    LQBatchRenameFinderHandoffFileManager fileManager() { return {containers, m_calls, clock}; }

private:
    Infrastructure::FileSystemCalling& m_calls;

public:
    TestSupport::TemporaryFolder root;
    FakeAppGroupContainers containers;
    Fakes::FakeClock clock;
};

inline LQBatchRenameFinderHandoffV1 sampleRecord(std::vector<std::string> paths = {"/home/u/a b.txt", "/home/u/folder"}) {
    LQBatchRenameFinderHandoffV1 record;
    record.requestID = BatchRenameCore::UUID::random();
    record.command = LQBatchRenameFinderMenuCommand::fileRename;
    record.itemPaths = std::move(paths);
    return record;
}

} // namespace LQBatchRename::Testing
