#pragma once

#include <cstddef>
#include <string>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// What reading a small file gave. `error` is the errno of a failed open, status or read.
struct BoundedFileRead {
    enum class Status {
        complete, // `bytes` holds everything
        missing,  // nothing at the path (ENOENT)
        refused,  // not a regular file, or larger than the limit (also when it grows past it while read)
        failed,   // the open, status or a read failed otherwise
    };
    // Why a private file was refused (readPrivateRegularFile), in the order checked.
    enum class Refusal { none, symbolicLink, notARegularFile, otherOwner, openPermissions, tooLarge };
    Status status = Status::failed;
    Refusal refusal = Refusal::none;
    std::string bytes;
    int error = 0;

    bool isComplete() const { return status == Status::complete; }
};

// Reads the open descriptor from its offset to its end, at most `limit` bytes: refused as soon as
// more arrive, so a file that grows while it is read is never read without end. Interrupted
// reads are retried.
BoundedFileRead readToEnd(FileSystemCalling& calls, int fd, std::size_t limit);

// Reads the small regular file at `path` (relative to `directoryFD`, or absolute): opened without
// blocking (a FIFO in its place cannot hold the caller) and without a controlling terminal, its
// type and size checked on the open descriptor before anything is read. `extraOpenFlags` adds
// flags such as O_NOFOLLOW.
BoundedFileRead readSmallRegularFile(FileSystemCalling& calls, int directoryFD, const std::string& path,
                                     std::size_t limit, int extraOpenFlags = 0);

// The same for a file that may change how the program behaves (keys, service addresses): refused
// as well unless the path names the file itself (a symbolic link is not followed), it belongs to
// `expectedOwner` and nobody else may read or write it (no group or other permission bits).
BoundedFileRead readPrivateRegularFile(FileSystemCalling& calls, int directoryFD, const std::string& path,
                                       std::size_t limit, unsigned expectedOwner);

} // namespace LQBatchRename::Infrastructure
