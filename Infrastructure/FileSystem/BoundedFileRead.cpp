/*
 * Reads files into memory under a size limit and reports the outcome as a status with an errno
 * value instead of throwing. Both path readers open first, then check the opened descriptor, then
 * hand it to readToEnd and close it themselves. The private variant also demands a given owner and
 * no access for others, and names the reason for a refusal.
 */
#include "Infrastructure/FileSystem/BoundedFileRead.h"

#include "Infrastructure/FileSystem/FileSystemCalling.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename::Infrastructure {

// The descriptor stays open and belongs to the caller. Bytes are returned only with the complete
// status; failure and refusal clear them.
BoundedFileRead readToEnd(FileSystemCalling& calls, int fd, std::size_t limit) {
    BoundedFileRead result;
    char buffer[16384];
    for (;;) {
        const ssize_t count = calls.read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            result.status = BoundedFileRead::Status::failed;
            result.error = errno;
            result.bytes.clear();
            return result;
        }
        if (count == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(count));
        // A file of exactly `limit` bytes is accepted. The check follows each append, so at most
        // one buffer beyond the limit is ever held.
        if (result.bytes.size() > limit) {
            result.status = BoundedFileRead::Status::refused;
            result.error = EFBIG;
            result.bytes.clear();
            return result;
        }
    }
    result.status = BoundedFileRead::Status::complete;
    return result;
}

BoundedFileRead readSmallRegularFile(FileSystemCalling& calls, int directoryFD, const std::string& path,
                                     std::size_t limit, int extraOpenFlags) {
    BoundedFileRead result;
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open; the type check below then
    // refuses it.
    const int fd = calls.openAt(directoryFD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraOpenFlags, 0);
    if (fd < 0) {
        result.error = errno;
        result.status = result.error == ENOENT ? BoundedFileRead::Status::missing : BoundedFileRead::Status::failed;
        return result;
    }
    struct stat facts {};
    // The empty path with AT_EMPTY_PATH examines the descriptor itself, so the facts belong to the
    // file that will be read even if the path is replaced meanwhile.
    if (calls.statAt(fd, "", &facts, AT_EMPTY_PATH) != 0) {
        // Saved before the close, which may overwrite errno.
        result.error = errno;
        calls.close(fd);
        return result;
    }
    if (!S_ISREG(facts.st_mode) || facts.st_size < 0 || static_cast<std::size_t>(facts.st_size) > limit) {
        calls.close(fd);
        result.status = BoundedFileRead::Status::refused;
        result.error = S_ISREG(facts.st_mode) ? EFBIG : EINVAL;
        return result;
    }
    // The size check above spares reading a file already too large, but the file can still grow,
    // so readToEnd applies the limit again.
    result = readToEnd(calls, fd, limit);
    calls.close(fd);
    return result;
}

BoundedFileRead readPrivateRegularFile(FileSystemCalling& calls, int directoryFD, const std::string& path,
                                       std::size_t limit, unsigned expectedOwner) {
    BoundedFileRead result;
    // With O_NOFOLLOW a symbolic link as the last component fails with ELOOP, reported below as a
    // refusal and not as a failure.
    const int fd = calls.openAt(directoryFD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
    if (fd < 0) {
        result.error = errno;
        result.status = result.error == ENOENT ? BoundedFileRead::Status::missing
                        : result.error == ELOOP ? BoundedFileRead::Status::refused
                                                : BoundedFileRead::Status::failed;
        if (result.error == ELOOP) result.refusal = BoundedFileRead::Refusal::symbolicLink;
        return result;
    }
    struct stat facts {};
    if (calls.statAt(fd, "", &facts, AT_EMPTY_PATH) != 0) {
        result.error = errno;
        calls.close(fd);
        return result;
    }
    using Refusal = BoundedFileRead::Refusal;
    // The first failing test decides the reason. Mode 0640 leaves 040 after the mask and is
    // refused as openPermissions, while 0600 leaves 0 and passes.
    const Refusal refusal = !S_ISREG(facts.st_mode)            ? Refusal::notARegularFile
                            : facts.st_uid != expectedOwner     ? Refusal::otherOwner
                            : (facts.st_mode & 077) != 0        ? Refusal::openPermissions
                            : facts.st_size < 0 || static_cast<std::size_t>(facts.st_size) > limit ? Refusal::tooLarge
                                                                : Refusal::none;
    if (refusal != Refusal::none) {
        calls.close(fd);
        result.status = BoundedFileRead::Status::refused;
        result.refusal = refusal;
        // Every refusal made here carries EPERM, so only `refusal` tells the reasons apart.
        result.error = EPERM;
        return result;
    }
    result = readToEnd(calls, fd, limit);
    calls.close(fd);
    if (result.status == BoundedFileRead::Status::refused) result.refusal = Refusal::tooLarge; // grew while read
    return result;
}

} // namespace LQBatchRename::Infrastructure
