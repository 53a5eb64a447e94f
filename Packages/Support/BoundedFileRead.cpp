/*
 * Reads small files under a byte limit and reports what happened as a status, with an errno value
 * when it goes wrong. Both path readers go through readJudgedFile, which opens the file, passes
 * the descriptor's own status to a caller-supplied test and hands accepted files to readToEnd.
 * Because the test and the read use one descriptor, replacing the path in between cannot swap in a
 * different file. The limit is enforced twice, on the reported size and again on the bytes that
 * arrive.
 */
#include "Packages/Support/BoundedFileRead.h"

#include "Packages/Support/FileSystemCalling.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename::Infrastructure {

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
        // A count of zero is end of file, so a file of exactly `limit` bytes is complete; only a
        // further byte makes it refused.
        if (count == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(count));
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

namespace {

// Opens `path` without blocking (a FIFO in its place cannot hold the caller) and without a
// controlling terminal, lets `refuses` judge its status on the open descriptor (it sets the
// result's error and refusal when it refuses), and reads the file whole otherwise.
template <class Judge>
BoundedFileRead readJudgedFile(FileSystemCalling& calls, int directoryFD, const std::string& path, std::size_t limit,
                               int extraOpenFlags, Judge refuses) {
    BoundedFileRead result;
    const int fd = calls.openAt(directoryFD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraOpenFlags, 0);
    if (fd < 0) {
        // errno is copied at once, because a later call may overwrite it; after a failed status
        // call below, close is such a call.
        result.error = errno;
        result.status = result.error == ENOENT ? BoundedFileRead::Status::missing : BoundedFileRead::Status::failed;
        return result;
    }
    struct stat facts {};
    // With AT_EMPTY_PATH and an empty name the call describes `fd` itself. On failure the status
    // stays at its default, `failed`.
    if (calls.statAt(fd, "", &facts, AT_EMPTY_PATH) != 0) {
        result.error = errno;
        calls.close(fd);
        return result;
    }
    if (refuses(facts, result)) {
        calls.close(fd);
        result.status = BoundedFileRead::Status::refused;
        return result;
    }
    result = readToEnd(calls, fd, limit);
    calls.close(fd);
    return result;
}

bool tooLarge(const struct stat& facts, std::size_t limit) {
    // A negative size is caught before the cast, which would turn -1 into SIZE_MAX and pass when
    // `limit` is SIZE_MAX.
    return facts.st_size < 0 || static_cast<std::size_t>(facts.st_size) > limit;
}

} // namespace

BoundedFileRead readSmallRegularFile(FileSystemCalling& calls, int directoryFD, const std::string& path,
                                     std::size_t limit, int extraOpenFlags) {
    return readJudgedFile(calls, directoryFD, path, limit, extraOpenFlags, [limit](const struct stat& facts, BoundedFileRead& result) {
        if (S_ISREG(facts.st_mode) && !tooLarge(facts, limit)) return false;
        result.error = S_ISREG(facts.st_mode) ? EFBIG : EINVAL;
        return true;
    });
}

BoundedFileRead readPrivateRegularFile(FileSystemCalling& calls, int directoryFD, const std::string& path,
                                       std::size_t limit, unsigned expectedOwner) {
    using Refusal = BoundedFileRead::Refusal;
    BoundedFileRead result = readJudgedFile(
        calls, directoryFD, path, limit, O_NOFOLLOW, [limit, expectedOwner](const struct stat& facts, BoundedFileRead& read) {
            // The first test that fails names the refusal. Mode 0640, for example, gives 0640 &
            // 077 = 040, so the file counts as openPermissions.
            read.refusal = !S_ISREG(facts.st_mode)        ? Refusal::notARegularFile
                           : facts.st_uid != expectedOwner ? Refusal::otherOwner
                           : (facts.st_mode & 077) != 0    ? Refusal::openPermissions
                           : tooLarge(facts, limit)        ? Refusal::tooLarge
                                                           : Refusal::none;
            read.error = read.refusal == Refusal::none ? 0 : EPERM;
            return read.refusal != Refusal::none;
        });
    // O_NOFOLLOW makes the open itself fail with ELOOP on a link, before the test can run, so that
    // failure becomes a refusal here. `error` keeps ELOOP, where the test's own refusals carry
    // EPERM.
    if (result.status == BoundedFileRead::Status::failed && result.error == ELOOP) {
        result.status = BoundedFileRead::Status::refused; // a symbolic link in the file's place
        result.refusal = Refusal::symbolicLink;
    } else if (result.status == BoundedFileRead::Status::refused && result.refusal == Refusal::none) {
        result.refusal = Refusal::tooLarge; // grew past the limit while read
    }
    return result;
}

} // namespace LQBatchRename::Infrastructure
