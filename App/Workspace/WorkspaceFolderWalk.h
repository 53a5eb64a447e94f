#pragma once

#include "App/Workspace/WorkspaceFileRow.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

struct statx;
struct statfs;

namespace BatchRenameCore {
class WorkerThreadStarting;
}

namespace LQBatchRename {

// The calls through which the file import reads folders and items. Each keeps the system's own
// contract: -1 with errno set on failure. Nothing here follows a symbolic link.
class WorkspaceFolderReading {
public:
    struct Entry {
        std::string name;
        unsigned char type = 0; // DT_* of the entry; DT_UNKNOWN where the file system does not say
    };

    virtual ~WorkspaceFolderReading() = default;
    // openat(2) of the folder `name` under `parentFD` (AT_FDCWD with an absolute path) with
    // O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC: a symbolic link is never opened as a folder.
    virtual int openFolder(int parentFD, const char* name) = 0;
    // The next entries of the open folder (one getdents64(2) call; "." and ".." left out) into
    // `entries`, replacing its contents: 1 when some were read, 0 at the end, -1 on failure.
    virtual int readEntries(int folderFD, std::vector<Entry>& entries) = 0;
    // statx(2) with AT_SYMLINK_NOFOLLOW of the type, modification and birth time, inode and mount id.
    virtual int statAt(int folderFD, const char* name, struct statx* out) = 0;
    // fstatfs(2) of an open folder.
    virtual int statFileSystem(int folderFD, struct statfs* out) = 0;
    virtual int close(int fd) = 0;
};

// The calls themselves; stateless, any thread may use them.
class LinuxWorkspaceFolderReader final : public WorkspaceFolderReading {
public:
    static LinuxWorkspaceFolderReader& shared();
    int openFolder(int parentFD, const char* name) override;
    int readEntries(int folderFD, std::vector<Entry>& entries) override;
    int statAt(int folderFD, const char* name, struct statx* out) override;
    int statFileSystem(int folderFD, struct statfs* out) override;
    int close(int fd) override;
};

// Up to `batchSize` newly accepted files, in discovery order, with what the walk read of each
// (`statuses[i]` of `items[i]`; an empty status, whose mask is 0, where the walk has none).
struct FileImportBatch {
    std::vector<WorkspaceFileImportMetadata> items;
    std::vector<Infrastructure::DiscoveredEntryStatus> statuses;
    friend bool operator==(const FileImportBatch&, const FileImportBatch&) = default;
};

// Folders a walk passed over: those that could not be opened or read to the end (their readable
// part is imported), and those nested deeper than the walk goes (not entered).
struct FileImportSkippedFolders {
    int unreadable = 0;
    int tooDeep = 0;
    friend bool operator==(const FileImportSkippedFolders&, const FileImportSkippedFolders&) = default;
};

// The given items up to position `index` (0-based, in the order given) are done; `searchedDirectory`
// is true when the item at `index` was walked as a folder; `skipped` counts the folders of its walk.
// A folder is reported on its own; a run of items that are not folders shares batches and is
// reported once per full batch, before the next folder and at the end.
struct FileImportRootFinished {
    int index = 0;
    bool searchedDirectory = false;
    FileImportSkippedFolders skipped{};
    friend bool operator==(const FileImportRootFinished&, const FileImportRootFinished&) = default;
};

// Every given item is done: `total` files accepted over the whole import; `searchedDirectory` when
// at least one item was walked as a folder; `skipped` over all items.
struct FileImportFinished {
    int total = 0;
    bool searchedDirectory = false;
    FileImportSkippedFolders skipped{};
    friend bool operator==(const FileImportFinished&, const FileImportFinished&) = default;
};

// One message from the walk to its consumer.
using FileImportEvent = std::variant<FileImportBatch, FileImportRootFinished, FileImportFinished>;

struct FileImportWalkOptions {
    // Levels of subfolders below a given folder that a walk enters; a folder deeper than that is
    // counted in `FileImportSkippedFolders::tooDeep`. A walk holds at most this many + 1 descriptors.
    int maxFolderDepth = 64;
    WorkspaceFolderReading* reader = nullptr; // the Linux calls when null
    std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads{}; // a plain thread when null
    // Called on the producing thread, with no lock held, after each event is queued and once when
    // the stream ends: the consumer posts a drain to its own executor from here.
    std::function<void()> onEventsAvailable{};
};

// The consumer's handle of one import: the events, in the order produced, at most two waiting.
// The producer waits while two are unread and ends after `FileImportFinished`, when cancelled, or
// when the handle is destroyed (which cancels it and joins its thread). A stopped producer sends
// no `FileImportFinished`. Consumer calls come from one thread.
class FileImportEventStream {
public:
    static constexpr std::size_t capacity = 2;

    FileImportEventStream(const FileImportEventStream&) = delete;
    FileImportEventStream& operator=(const FileImportEventStream&) = delete;
    ~FileImportEventStream();

    // The next event, waiting for it; nothing once the stream has ended and is drained.
    std::optional<FileImportEvent> next();
    // The next event if one waits; nothing otherwise (`ended()` then tells whether more may come).
    std::optional<FileImportEvent> tryNext();
    // True when the producer has ended and every event was read.
    bool ended() const;
    // Asks the producer to stop: it ends within one entry and delivers nothing more. Returns at once.
    void requestCancel();
    // requestCancel() and waits for the producing thread to end.
    void cancel();

private:
    friend struct WorkspaceFolderWalk;
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<FileImportEvent> events;
        bool cancelled = false;
        bool finished = false; // the producer has ended
    };
    FileImportEventStream() = default;

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::jthread m_producer;
};

// The producing half of the file features' import: which given items are folders to walk, the walk
// itself (directory descriptors, no symbolic link followed, hidden entries left out, bounded depth),
// and the metadata of every accepted file. Any thread may call these.
struct WorkspaceFolderWalk {
    // Is the item a folder: what lstat reports, or, when nothing is there, a path ending in "/".
    static bool isDirectoryURL(const std::string& url, WorkspaceFolderReading* reader = nullptr);
    // Is the item a folder that a file feature walks: false for a regular file and for a symbolic
    // link (an item of its own), otherwise isDirectoryURL().
    static bool isFileWorkbenchDirectory(const std::string& url, WorkspaceFolderReading* reader = nullptr);
    // Starts the producer on a worker thread over `urls` (absolute paths) and returns its stream.
    // Reads nothing on the calling thread. Throws std::system_error when no thread can be started.
    static std::unique_ptr<FileImportEventStream> makeFileImportEventStream(std::vector<std::string> urls,
                                                                            int batchSize,
                                                                            FileImportWalkOptions options = {});

    struct CollectedFiles {
        std::vector<std::string> files;
        bool didSearchDirectory = false;
        FileImportSkippedFolders skipped{};
    };
    // The synchronous walk of one folder: its visible regular files at any depth, in walk order.
    static std::vector<std::string> collectRegularFiles(const std::string& folder,
                                                        const FileImportWalkOptions& options = {});
    // Each given item in order: a folder walked for its files, any other existing item itself.
    static CollectedFiles collectFilesForFileWorkbench(const std::vector<std::string>& urls,
                                                       const FileImportWalkOptions& options = {});
};

} // namespace LQBatchRename
