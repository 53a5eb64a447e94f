#pragma once

#include "Infrastructure/FileSystem/VolumeNameNormalizing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace LQBatchRename {

class MainExecutor;
class WorkspaceFolderReading;
class WorkspacePreviewWorkerPool;

// The names one folder held when it was last read, keyed the way the folder compares names: their
// own bytes on the usual Linux file systems, case-folded and normalised where the folder folds case
// or matches canonically equivalent names as one.
struct WorkspaceFolderNameSet {
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, KeyHash, std::equal_to<>> keys;
    // Set where names are not compared by their bytes.
    std::optional<Infrastructure::FrozenVolumeNameNormalizer> normalizer;
    // The folder's modification time and inode when it was read: another read of the folder is
    // needed only once they changed.
    std::int64_t modifiedSeconds = 0;
    std::uint32_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;

    bool comparesBytes() const { return !normalizer.has_value(); }
    // The key under which the folder compares `name` (the name itself where it compares bytes).
    std::string key(std::string_view name) const;
    // Whether a name with the key `key` is in the folder.
    bool holdsKey(std::string_view key) const { return keys.find(key) != keys.end(); }
};

// The names the folders that new names go to already hold, for the check of the names shown before
// a start. A folder is read on the preview's workers (a folder of 200,000 names takes longer than a
// frame), never on the main thread when there are workers, and looked at again every time a check
// asks for it: a folder whose modification time moved is read again, and the check is told when
// what it knew changed. Used on the main thread only.
class WorkspaceFolderNames {
public:
    // At most this many folders are read for one check, and kept; the names of a folder past the
    // last one kept are not known (only the listed rows are checked against one another there).
    static constexpr std::size_t mostFolders = 256;
    // A folder read stops at this many names: the rest of it is not known.
    static constexpr std::size_t mostNamesPerFolder = 1'000'000;

    WorkspaceFolderNames(std::shared_ptr<WorkspaceFolderReading> reader, std::shared_ptr<MainExecutor> executor);
    WorkspaceFolderNames(const WorkspaceFolderNames&) = delete;
    WorkspaceFolderNames& operator=(const WorkspaceFolderNames&) = delete;
    ~WorkspaceFolderNames();

    // The names of `folder` as last read; none while it has not been read (or could not be).
    std::shared_ptr<const WorkspaceFolderNameSet> find(const std::string& folder) const;
    // Reads the folders of `folders` not read yet and looks again at the others (on `pool`, here
    // when there is none). `changed` runs on the main thread once a read found names other than
    // the ones known; a refresh asked for while one is under way follows it.
    void refresh(std::vector<std::string> folders, WorkspacePreviewWorkerPool* pool, std::function<void()> changed);
    // Forgets every folder read, and what a read under way will find (it began before the change).
    void clear() {
        m_known.clear();
        ++m_generation;
    }

private:
    struct Read;
    void startRead(WorkspacePreviewWorkerPool* pool);
    void land(const std::shared_ptr<Read>& read);

    std::shared_ptr<WorkspaceFolderReading> m_reader;
    std::shared_ptr<MainExecutor> m_executor;
    std::unordered_map<std::string, std::shared_ptr<const WorkspaceFolderNameSet>> m_known;
    bool m_reading = false;
    std::uint64_t m_generation = 0;
    // A refresh asked for while a read was under way.
    std::optional<std::vector<std::string>> m_next;
    WorkspacePreviewWorkerPool* m_nextPool = nullptr;
    std::function<void()> m_changed;
    std::shared_ptr<WorkspaceFolderNames*> m_lifetime;
};

// Reads the names of the folder at `path` through `reader`, or none when it cannot be opened or
// read. `known`: what an earlier read gave, returned as it is when the folder did not change.
std::shared_ptr<const WorkspaceFolderNameSet> readWorkspaceFolderNames(
    WorkspaceFolderReading& reader, const std::string& path, const std::shared_ptr<const WorkspaceFolderNameSet>& known);

} // namespace LQBatchRename
