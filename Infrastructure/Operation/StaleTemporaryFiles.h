#pragma once

#include <cstdint>
#include <string>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// The hidden temporary files that the operation stores write before renaming them into place.
// A writer holds an exclusive advisory lock (flock) on its temporary file for as long as the file
// exists under that name; the kernel drops the lock when the writer's descriptor closes, so a
// process killed mid-write leaves an unlocked file behind.
namespace StaleTemporaryFiles {

// Wall-clock nanoseconds at which this program was loaded.
std::int64_t processStartNanoseconds();

// The writer's lock on a temporary file, held through a duplicate of the writer's descriptor so
// that the writer may close its own before the rename: keep it until the file is renamed or
// removed. A file system without advisory locks leaves the file unlocked: the age test of
// removeIfStale still keeps a file this process wrote.
class WriterLock {
public:
    explicit WriterLock(int fd);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int m_fd = -1;
};

// Removes `name` in the open folder `folderFD` when it is stale: a regular file last modified
// before this program started, on which nobody holds a lock (checked by taking the lock without
// waiting). A file modified since start, one that is locked, or anything else is left alone.
// Never throws; true when the file was removed.
bool removeIfStale(FileSystemCalling& calls, int folderFD, const std::string& name);

} // namespace StaleTemporaryFiles
} // namespace LQBatchRename::Infrastructure
