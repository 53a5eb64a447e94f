/*
 * Forwards the journal store's write, sync and truncate calls straight to Linux with no retry or
 * translation, so a short write or an interrupted call reaches the caller unchanged.
 */
#include "Infrastructure/Operation/OperationJournalLogWriting.h"

#include <unistd.h>

namespace LQBatchRename::Infrastructure {

ssize_t LinuxOperationJournalLogWriting::writeAt(int fd, const void* buffer, std::size_t size, off_t offset) {
    return ::pwrite(fd, buffer, size, offset);
}

int LinuxOperationJournalLogWriting::syncData(int fd) { return ::fdatasync(fd); }

int LinuxOperationJournalLogWriting::truncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int LinuxOperationJournalLogWriting::syncFolder(int fd) { return ::fsync(fd); }

} // namespace LQBatchRename::Infrastructure
