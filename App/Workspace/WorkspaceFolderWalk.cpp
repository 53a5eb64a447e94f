/*
 * Finds the visible regular files under given folders and passes on given items that are not
 * folders, either as a stream of events or as plain lists. Both ways share one depth-first walk,
 * which reads the file system through a replaceable reader. For the stream, a producing thread
 * collects files into batches and puts them in a short queue; the consumer takes them out, and
 * each side wakes the other through one mutex and condition variable. A full queue holds the
 * producer back, and cancelling makes its deliveries fail, so it unwinds without the final event.
 * Paths given twice are handled twice.
 */
#include "App/Workspace/WorkspaceFolderWalk.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace LQBatchRename {

namespace {

// The dates the rows show; the inode and mount id name the entry for its access.
constexpr unsigned kStatMask = STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_MNT_ID;

// The reader is borrowed. For a stream it is used on the producing thread, so it has to outlive
// that thread.
WorkspaceFolderReading& readerOf(WorkspaceFolderReading* reader) {
    return reader != nullptr ? *reader : LinuxWorkspaceFolderReader::shared();
}

bool endsWithSlash(const std::string& url) { return !url.empty() && url.back() == '/'; }

// The folder's path without trailing slashes ("/" stays "/"), so children join with one "/".
std::string folderPath(std::string url) {
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    // "/a/b//" becomes "/a/b", "//" becomes "/", and an empty path stays empty.
    return url;
}

// The root is a special case because it already ends in the separator: "/" and "etc" give "/etc",
// not "//etc".
std::string childPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

// The folder flag is fixed to false because the walk calls this after S_ISREG has passed;
// itemMetadata() takes the flag from the status instead.
WorkspaceFileImportMetadata fileMetadata(std::string url, const struct statx& status) {
    const auto facts = workspaceFileFacts(status);
    return WorkspaceFileImportMetadata{std::move(url), false, facts.creationDate, facts.modificationDate};
}

// The metadata of a given item that is not walked, from what was read of it.
WorkspaceFileImportMetadata itemMetadata(const std::string& url, const struct statx& status) {
    const auto facts = workspaceFileFacts(status);
    return WorkspaceFileImportMetadata{url, facts.isDirectory, facts.creationDate, facts.modificationDate};
}

// A folder that vanished, or was replaced by a link or a file, between listing and opening is not
// a fault of the walk; every other refusal is.
bool isUnreadableFolderError(int error) { return error != ENOENT && error != ENOTDIR && error != ELOOP; }

// Walks `root` depth first in the order the file system lists entries, handing every visible
// regular file to `accept` (false = stop) with what was read of it: its statx and the statfs of
// its folder (an empty status where that could not be read). Hidden entries (a leading ".") are left out and hidden
// folders not entered; symbolic links are neither followed nor accepted. Returns false when
// stopped by `cancelled` or `accept`.
template <typename Cancelled, typename Accept>
bool walkFolder(const std::string& root, WorkspaceFolderReading& reader, int maxDepth, FileImportSkippedFolders& skipped,
                const Cancelled& cancelled, const Accept& accept) {
    // One open folder on the path from the root to the current position. `entries` holds the block
    // read last, and `next` is the index of the first entry in it not yet handled.
    struct Level {
        // Owned by the level: closed when the level is popped, or by CloseAll if the walk ends
        // before that.
        int fd;
        std::string path;
        int depth;
        std::vector<WorkspaceFolderReading::Entry> entries{};
        std::size_t next = 0;
        // Read once per folder and used for each file directly in it. Empty when statFileSystem()
        // failed, and those files then carry an empty status.
        std::optional<struct statfs> fileSystem{};
    };
    const auto fileSystemOf = [&](int fd) -> std::optional<struct statfs> {
        struct statfs fileSystem {};
        if (reader.statFileSystem(fd, &fileSystem) != 0) return std::nullopt;
        return fileSystem;
    };
    std::vector<Level> stack;
    // Closes what is still on the stack when the walk stops early or throws. It is declared after
    // `stack`, so it is destroyed first, while the levels still exist.
    struct CloseAll {
        std::vector<Level>& stack;
        WorkspaceFolderReading& reader;
        ~CloseAll() {
            for (auto& level : stack) reader.close(level.fd);
        }
    } closeAll{stack, reader};

    // The trailing slashes must go before the open: with one, the kernel resolves a symbolic link
    // in the last place in spite of O_NOFOLLOW.
    const std::string rootPath = folderPath(root);
    const int rootFD = reader.openFolder(AT_FDCWD, rootPath.c_str());
    if (rootFD < 0) {
        // errno has to be read right after the failed open, before another call can change it. The
        // walk still returns true here, because false means stopped, not failed.
        if (isUnreadableFolderError(errno)) ++skipped.unreadable;
        return true;
    }
    stack.push_back(Level{rootFD, rootPath, 0, {}, 0, fileSystemOf(rootFD)});

    while (!stack.empty()) {
        Level& level = stack.back();
        // True for a new level as well (0 == 0), so the first block is read through the same path
        // as later ones.
        if (level.next == level.entries.size()) {
            level.next = 0;
            const int read = reader.readEntries(level.fd, level.entries);
            // A block may hold nothing but "." and "..", which leaves `entries` empty with a
            // result of 1. Going round again then reads the next block instead of ending the
            // folder.
            if (read > 0) continue;
            // Files accepted from earlier blocks of this folder stay accepted; the failure is
            // counted and the walk goes on with the parent.
            if (read < 0) ++skipped.unreadable;
            reader.close(level.fd);
            stack.pop_back();
            continue;
        }
        // Asked once per entry, so a cancelled walk stops before it looks at another file or opens
        // another folder.
        if (cancelled()) return false;
        const WorkspaceFolderReading::Entry& entry = level.entries[level.next++];
        if (entry.name.empty() || entry.name.front() == '.') continue;

        bool isFolder = entry.type == DT_DIR;
        if (!isFolder) {
            // Links, sockets, devices and the like are dropped by the listed type alone.
            // DT_UNKNOWN goes on to statAt(), whose answer decides between file and folder.
            if (entry.type != DT_REG && entry.type != DT_UNKNOWN) continue;
            struct statx status {};
            // An entry that vanished since the listing, or cannot be read, is left out without
            // being counted, since `skipped` counts folders.
            if (reader.statAt(level.fd, entry.name.c_str(), &status) != 0) continue;
            if ((status.stx_mask & STATX_TYPE) == 0) continue;
            if (S_ISREG(status.stx_mode)) {
                const auto walked = level.fileSystem ? Infrastructure::DiscoveredEntryStatus::of(status, *level.fileSystem)
                                                     : Infrastructure::DiscoveredEntryStatus{};
                if (!accept(fileMetadata(childPath(level.path, entry.name), status), walked)) return false;
                continue;
            }
            isFolder = S_ISDIR(status.stx_mode);
            if (!isFolder) continue;
        }
        // The root has depth 0. With a `maxDepth` of 1, root/a is entered (0 < 1), while root/a/b
        // is counted as too deep (1 >= 1). With 0, the root's own files are all that is found.
        if (level.depth >= maxDepth) {
            ++skipped.tooDeep;
            continue;
        }
        // Opened relative to the parent's descriptor, not by full path, so renaming a folder
        // higher up during the walk cannot lead it elsewhere.
        const int fd = reader.openFolder(level.fd, entry.name.c_str());
        if (fd < 0) {
            if (isUnreadableFolderError(errno)) ++skipped.unreadable;
            continue;
        }
        // Built completely before the push, because push_back may reallocate the stack and leave
        // `level` and `entry` dangling. The parent keeps its `next`, so it resumes after this
        // entry once the child is popped.
        Level child{fd, childPath(level.path, entry.name), level.depth + 1, {}, 0, fileSystemOf(fd)};
        stack.push_back(std::move(child)); // `level` and `entry` are not used past this point
    }
    return true;
}

} // namespace

// MARK: - The Linux calls

LinuxWorkspaceFolderReader& LinuxWorkspaceFolderReader::shared() {
    static LinuxWorkspaceFolderReader reader;
    return reader;
}

int LinuxWorkspaceFolderReader::openFolder(int parentFD, const char* name) {
    return ::openat(parentFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int LinuxWorkspaceFolderReader::readEntries(int folderFD, std::vector<Entry>& entries) {
    entries.clear();
    // The buffer is aligned for dirent64 because the records are read in place through a cast
    // pointer.
    alignas(struct dirent64) char buffer[32 * 1024];
    const ssize_t length = ::getdents64(folderFD, buffer, sizeof buffer);
    if (length < 0) return -1;
    if (length == 0) return 0;
    for (ssize_t offset = 0; offset < length;) {
        const auto* record = reinterpret_cast<const struct dirent64*>(buffer + offset);
        // Records vary in length, so d_reclen gives the step. It is added before the test below;
        // otherwise `continue` would look at "." forever.
        offset += record->d_reclen;
        if (std::strcmp(record->d_name, ".") == 0 || std::strcmp(record->d_name, "..") == 0) continue;
        entries.push_back(Entry{record->d_name, record->d_type});
    }
    return 1;
}

int LinuxWorkspaceFolderReader::statAt(int folderFD, const char* name, struct statx* out) {
    // The mask is a request; the kernel reports in stx_mask what it really filled in. That is why
    // callers test STATX_TYPE before they trust the mode.
    return ::statx(folderFD, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatMask, out);
}

int LinuxWorkspaceFolderReader::statFileSystem(int folderFD, struct statfs* out) { return ::fstatfs(folderFD, out); }

// The leading "::" is needed: a plain close(fd) would find this method and call itself without
// end.
int LinuxWorkspaceFolderReader::close(int fd) { return ::close(fd); }

// MARK: - The stream

FileImportEventStream::~FileImportEventStream() { cancel(); }

std::optional<FileImportEvent> FileImportEventStream::next() {
    std::optional<FileImportEvent> event;
    {
        std::unique_lock lock(m_shared->mutex);
        // Cancelling does not end this wait by itself. It makes the producer stop, which sets
        // `finished` and wakes the consumer.
        m_shared->changed.wait(lock, [&] { return !m_shared->events.empty() || m_shared->finished; });
        // Still empty after the wait means `finished` is set. Events queued before the end are
        // handed out first.
        if (m_shared->events.empty()) return std::nullopt;
        event = std::move(m_shared->events.front());
        m_shared->events.pop_front();
    }
    // Wakes a producer waiting for room in the queue.
    m_shared->changed.notify_all();
    return event;
}

std::optional<FileImportEvent> FileImportEventStream::tryNext() {
    std::optional<FileImportEvent> event;
    {
        std::scoped_lock lock(m_shared->mutex);
        if (m_shared->events.empty()) return std::nullopt;
        event = std::move(m_shared->events.front());
        m_shared->events.pop_front();
    }
    // Needed here too: a consumer that only polls would otherwise leave the producer asleep on a
    // full queue.
    m_shared->changed.notify_all();
    return event;
}

bool FileImportEventStream::ended() const {
    std::scoped_lock lock(m_shared->mutex);
    return m_shared->finished && m_shared->events.empty();
}

void FileImportEventStream::requestCancel() {
    {
        // The flag is set under the mutex so that a producer between testing its condition and
        // falling asleep cannot miss the wake-up.
        std::scoped_lock lock(m_shared->mutex);
        m_shared->cancelled = true;
    }
    m_shared->changed.notify_all();
}

void FileImportEventStream::cancel() {
    requestCancel();
    // The test lets cancel() run twice, as when the destructor follows an explicit call. It must
    // not be called from `onEventsAvailable`, which runs on the producing thread: a thread cannot
    // join itself.
    if (m_producer.joinable()) m_producer.join();
}

// MARK: - The walk

bool WorkspaceFolderWalk::isDirectoryURL(const std::string& url, WorkspaceFolderReading* reader) {
    struct statx status {};
    if (readerOf(reader).statAt(AT_FDCWD, url.c_str(), &status) == 0) {
        return (status.stx_mask & STATX_TYPE) != 0 && S_ISDIR(status.stx_mode);
    }
    // Reached when the item cannot be read. For a missing item, "/x/new/" counts as a folder and
    // "/x/new" does not.
    return endsWithSlash(url);
}

bool WorkspaceFolderWalk::isFileWorkbenchDirectory(const std::string& url, WorkspaceFolderReading* reader) {
    // Read without following a link, a regular file and a link are never folders here, and Linux
    // has no packages: the general test decides.
    return isDirectoryURL(url, reader);
}

std::unique_ptr<FileImportEventStream> WorkspaceFolderWalk::makeFileImportEventStream(std::vector<std::string> urls,
                                                                                      int batchSize,
                                                                                      FileImportWalkOptions options) {
    // The constructor is private, so std::make_unique could not call it; this struct is a friend.
    std::unique_ptr<FileImportEventStream> stream(new FileImportEventStream());
    // Taken out first, because `options` is moved into the thread's function below.
    auto threads = options.threads ? options.threads : BatchRenameCore::systemWorkerThreadStarting();
    // The thread holds the shared state itself and not the stream object, so it does not depend on
    // the handle's address.
    stream->m_producer = threads->start([shared = stream->m_shared, urls = std::move(urls), batchSize,
                                         options = std::move(options)] {
        WorkspaceFolderReading& reader = readerOf(options.reader);
        const auto cancelled = [&] {
            std::scoped_lock lock(shared->mutex);
            return shared->cancelled;
        };
        // Queues one event, waiting while two are unread; false when the stream was cancelled.
        const auto deliver = [&](FileImportEvent event) {
            {
                std::unique_lock lock(shared->mutex);
                shared->changed.wait(lock, [&] {
                    return shared->cancelled || shared->events.size() < FileImportEventStream::capacity;
                });
                // Cancelling wins even when there is room, so nothing is queued after it.
                if (shared->cancelled) return false;
                shared->events.push_back(std::move(event));
            }
            shared->changed.notify_all();
            // The lock is released by now, so the callback may call tryNext(); locking the mutex
            // again on the same thread would hang.
            if (options.onEventsAvailable) options.onEventsAvailable();
            return true;
        };
        // A batch size of zero or less gives each file its own batch: in a walk 1 < 0 is false,
        // and for a given item 1 >= 0 is true.
        const std::size_t room = batchSize > 0 ? static_cast<std::size_t>(batchSize) : 0;
        std::vector<WorkspaceFileImportMetadata> batch;
        std::vector<Infrastructure::DiscoveredEntryStatus> statuses;
        batch.reserve(room);
        statuses.reserve(room);
        const auto deliverBatch = [&] {
            FileImportBatch full{std::move(batch), std::move(statuses)};
            // Moving leaves the vectors in an unspecified state, so they are replaced before they
            // are filled again. The two must stay equally long, as entry i of one belongs to entry
            // i of the other.
            batch = {};
            statuses = {};
            batch.reserve(room);
            statuses.reserve(room);
            return deliver(std::move(full));
        };

        const auto produce = [&] {
            int discovered = 0;
            bool searched = false;
            FileImportSkippedFolders skipped;
            // Given items that are not folders go into shared batches: their run is reported done
            // with each full batch, before the next folder and at the end, never item by item.
            int runEnd = -1; // the run's last item so far; -1 when no run is open
            // Sends the waiting files first and the report second, so the consumer has the items
            // of a run before it hears the run is done. Clearing `runEnd` makes a second call do
            // nothing.
            const auto finishRun = [&] {
                if (runEnd < 0) return true;
                if (!batch.empty() && !deliverBatch()) return false;
                const int last = std::exchange(runEnd, -1);
                return deliver(FileImportRootFinished{last, false, {}});
            };
            // The file system of each device given items lie on, read once from a folder on it.
            struct DeviceFileSystem {
                std::uint32_t major = 0;
                std::uint32_t minor = 0;
                std::optional<struct statfs> fileSystem;
            };
            std::vector<DeviceFileSystem> deviceFileSystems;
            const auto givenItemStatus = [&](const std::string& url, const struct statx& status) {
                for (const DeviceFileSystem& known : deviceFileSystems) {
                    // A failed read is remembered as well: later items on that device get an empty
                    // status without another attempt.
                    if (known.major != status.stx_dev_major || known.minor != status.stx_dev_minor) continue;
                    return known.fileSystem ? Infrastructure::DiscoveredEntryStatus::of(status, *known.fileSystem)
                                            : Infrastructure::DiscoveredEntryStatus{};
                }
                // The item's folder tells the file system only when it lies on the item's device.
                DeviceFileSystem read{status.stx_dev_major, status.stx_dev_minor, std::nullopt};
                const std::size_t slash = url.rfind('/');
                if (slash != std::string::npos && (status.stx_mask & STATX_TYPE) != 0) {
                    // "/a/b.txt" gives "/a"; for "/b.txt" the slash is at 0 and the folder is "/",
                    // since cutting there would leave an empty path.
                    const std::string folder = slash == 0 ? std::string("/") : url.substr(0, slash);
                    const int fd = reader.openFolder(AT_FDCWD, folder.c_str());
                    if (fd >= 0) {
                        struct statx folderStatus {};
                        struct statfs fileSystem {};
                        // The devices can differ when the item is itself a mount point, and the
                        // folder's file system would then be the wrong one.
                        if (reader.statAt(fd, ".", &folderStatus) == 0 &&
                            folderStatus.stx_dev_major == status.stx_dev_major &&
                            folderStatus.stx_dev_minor == status.stx_dev_minor &&
                            reader.statFileSystem(fd, &fileSystem) == 0) {
                            read.fileSystem = fileSystem;
                        }
                        reader.close(fd);
                    }
                }
                deviceFileSystems.push_back(read);
                return read.fileSystem ? Infrastructure::DiscoveredEntryStatus::of(status, *read.fileSystem)
                                       : Infrastructure::DiscoveredEntryStatus{};
            };
            // With a batch size of 2 and a.txt, b.txt, a missing c.txt and a folder: the batch {a,
            // b} and a report for index 1 are sent, then a report for index 2 without a batch,
            // then the folder's files and a report for index 3.
            for (std::size_t index = 0; index < urls.size(); ++index) {
                // Leaving the loop does not lead to a final event: `cancelled` is not reset, so
                // deliver() refuses whatever follows.
                if (cancelled()) break;
                const std::string& url = urls[index];
                // One look at the item tells whether it is a folder to walk and, if not, its dates.
                struct statx status {};
                const bool read = reader.statAt(AT_FDCWD, url.c_str(), &status) == 0;
                // The same rule as isDirectoryURL(), written out here to keep the status. A
                // missing path ending in "/" is therefore walked, finds nothing and is reported as
                // searched.
                const bool isFolder = read ? (status.stx_mask & STATX_TYPE) != 0 && S_ISDIR(status.stx_mode)
                                           : endsWithSlash(url);
                if (!isFolder) {
                    if (read) {
                        batch.push_back(itemMetadata(url, status));
                        statuses.push_back(givenItemStatus(url, status));
                        ++discovered;
                    }
                    // Set for an unreadable item too: it adds no file, but its position still has
                    // to be reported as done.
                    runEnd = static_cast<int>(index);
                    if (batch.size() >= room && !finishRun()) return;
                    continue;
                }
                // Closes the run before the folder starts, so positions are reported in rising
                // order and a batch does not mix given items with walked files.
                if (!finishRun()) return;
                FileImportSkippedFolders rootSkipped;
                const bool walked = walkFolder(url, reader, options.maxFolderDepth, rootSkipped, cancelled,
                                               [&](WorkspaceFileImportMetadata&& metadata,
                                                   const Infrastructure::DiscoveredEntryStatus& status) {
                                                   batch.push_back(std::move(metadata));
                                                   statuses.push_back(status);
                                                   ++discovered;
                                                   if (static_cast<int>(batch.size()) < batchSize) return true;
                                                   return deliverBatch();
                                               });
                // The walk returns false when cancelled or when a batch could not be delivered,
                // which also means cancelled, so no report is due.
                if (!walked) return;
                searched = true;
                // The last, partly filled batch must go out before the folder's own report.
                if (!batch.empty() && !deliverBatch()) return;
                skipped.unreadable += rootSkipped.unreadable;
                skipped.tooDeep += rootSkipped.tooDeep;
                if (!deliver(FileImportRootFinished{static_cast<int>(index), true, rootSkipped})) return;
            }
            if (!finishRun()) return;
            if (!batch.empty() && !deliverBatch()) return;
            deliver(FileImportFinished{discovered, searched, skipped});
        };
        // An exception leaving a thread's function would end the program. Catching it here lets
        // the code below mark the stream as finished, without which next() would wait forever.
        try {
            produce();
        } catch (const std::exception&) {
            // Out of memory while building a batch: the stream ends without `FileImportFinished`,
            // which the consumer reads as a stopped import.
        }
        {
            std::scoped_lock lock(shared->mutex);
            shared->finished = true;
        }
        shared->changed.notify_all();
        // This last call can happen while the handle is being destroyed, since cancel() waits for
        // this thread. What the callback uses must stay valid until that wait is over.
        if (options.onEventsAvailable) options.onEventsAvailable();
    });
    return stream;
}

std::vector<std::string> WorkspaceFolderWalk::collectRegularFiles(const std::string& folder,
                                                                  const FileImportWalkOptions& options) {
    std::vector<std::string> files;
    FileImportSkippedFolders skipped;
    // Neither callback ever stops the walk, so its result carries no news. The skipped counts are
    // dropped: a folder that cannot be opened looks like an empty one.
    walkFolder(folder, readerOf(options.reader), options.maxFolderDepth, skipped, [] { return false; },
               [&](WorkspaceFileImportMetadata&& metadata, const Infrastructure::DiscoveredEntryStatus&) {
                   files.push_back(std::move(metadata.url));
                   return true;
               });
    return files;
}

WorkspaceFolderWalk::CollectedFiles WorkspaceFolderWalk::collectFilesForFileWorkbench(
    const std::vector<std::string>& urls, const FileImportWalkOptions& options) {
    WorkspaceFolderReading& reader = readerOf(options.reader);
    CollectedFiles collected;
    for (const auto& url : urls) {
        if (isFileWorkbenchDirectory(url, &reader)) {
            walkFolder(url, reader, options.maxFolderDepth, collected.skipped, [] { return false; },
                       [&](WorkspaceFileImportMetadata&& metadata, const Infrastructure::DiscoveredEntryStatus&) {
                           collected.files.push_back(std::move(metadata.url));
                           return true;
                       });
            // Set even when the walk found no file or could not open the folder.
            collected.didSearchDirectory = true;
            continue;
        }
        struct statx status {};
        // Keeps missing items out of the list. A symbolic link is added as itself, even if its
        // target is gone, because the link is not followed.
        if (reader.statAt(AT_FDCWD, url.c_str(), &status) == 0) collected.files.push_back(url);
    }
    return collected;
}

} // namespace LQBatchRename
