#pragma once

#include <sys/types.h>

#include <cstddef>

namespace LQBatchRename::Infrastructure {

// The three system calls of the journal store's per-record path: one positioned write, one data
// sync, and the truncation that takes back a frame whose write or sync failed; and the sync of a
// folder into which the store created a folder. Each keeps the system's own contract (-1, or a
// negative count, with errno set). Tests substitute a fake that fails a chosen call.
class OperationJournalLogWriting {
public:
    virtual ~OperationJournalLogWriting() = default;
    // pwrite(2); may write fewer bytes than asked.
    virtual ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) = 0;
    // fdatasync(2).
    virtual int syncData(int fd) = 0;
    // ftruncate(2).
    virtual int truncate(int fd, off_t length) = 0;
    // fsync(2) of an open folder.
    virtual int syncFolder(int fd) = 0;
};

// The calls themselves.
class LinuxOperationJournalLogWriting final : public OperationJournalLogWriting {
public:
    ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) override;
    int syncData(int fd) override;
    int truncate(int fd, off_t length) override;
    int syncFolder(int fd) override;
};

} // namespace LQBatchRename::Infrastructure
