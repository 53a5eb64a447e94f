/*
 * Replaces a file's content through a temporary file in the same folder. The overloads funnel into
 * one: a byte view becomes a producer that hands over a single piece, and an absolute path is
 * split into an opened folder and a last component. That one syncs the bytes before the rename, so
 * that the new name does not appear ahead of its data. Two helpers build the temporary names and
 * recognise them again.
 */
#include "Packages/Support/DurableFileWrite.h"

#include "Packages/Support/SecureRandom.h"

#include <fcntl.h>

#include <cerrno>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr std::string_view kDurableWriteTemporaryInfix = ".tmp-";
constexpr std::size_t kDurableWriteRandomDigits = 16;

const char* durableWriteStepName(DurableWriteError::Step step) {
    using Step = DurableWriteError::Step;
    switch (step) {
    case Step::openFolder: return "durable write: open folder";
    case Step::createTemporary: return "durable write: create temporary file";
    case Step::write: return "durable write: write";
    case Step::syncFile: return "durable write: fsync file";
    case Step::close: return "durable write: close";
    case Step::rename: return "durable write: rename";
    case Step::syncFolder: return "durable write: fsync folder";
    }
    return "durable write";
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

DurableWriteError::DurableWriteError(Step step, int error)
    : std::system_error(error, std::system_category(), durableWriteStepName(step)), m_step(step) {}

std::string durableWriteTemporaryName(std::string_view name) {
    // secureRandomHex counts bytes, two digits each, so 8 gives the 16 digits that
    // durableWriteTarget expects.
    return "." + std::string(name) + std::string(kDurableWriteTemporaryInfix) +
           BatchRenameCore::secureRandomHex(kDurableWriteRandomDigits / 2);
}

std::optional<std::string_view> durableWriteTarget(std::string_view temporaryName) {
    const std::size_t tail = kDurableWriteTemporaryInfix.size() + kDurableWriteRandomDigits;
    // The tail is 5 + 16 = 21 characters, so the shortest accepted name has 23: the dot, a
    // one-character target and the tail.
    if (temporaryName.size() < 2 + tail || temporaryName.front() != '.') return std::nullopt;
    const std::string_view suffix = temporaryName.substr(temporaryName.size() - tail);
    if (!suffix.starts_with(kDurableWriteTemporaryInfix)) return std::nullopt;
    for (const char c : suffix.substr(kDurableWriteTemporaryInfix.size()))
        if (!isLowerHex(c)) return std::nullopt;
    // For ".a.txt.tmp-0123456789abcdef" (27 characters) this takes 27 - 1 - 21 = 5 characters from
    // index 1: "a.txt". The view points into the caller's text and must not outlive it.
    return temporaryName.substr(1, temporaryName.size() - 1 - tail);
}

void writeFileDurably(FileSystemCalling& calls, int folderFD, const std::string& name, std::string_view bytes,
                      const DurableWriteOptions& options) {
    writeFileDurably(calls, folderFD, name, [&](const std::function<void(std::string_view)>& write) { write(bytes); },
                     options);
}

void writeFileDurably(FileSystemCalling& calls, int folderFD, const std::string& name, const DurableWritePieces& produce,
                      const DurableWriteOptions& options) {
    using Step = DurableWriteError::Step;
    std::string temporary;
    int fd = -1;
    // A name taken by chance (or by a leftover) is drawn again.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = options.temporaryPrefix.empty() ? durableWriteTemporaryName(name)
                                                     : options.temporaryPrefix + BatchRenameCore::secureRandomHex(16);
        // O_EXCL makes a taken name fail with EEXIST instead of opening the file behind it. Any
        // other error would only repeat, so it ends the loop.
        fd = calls.openAt(folderFD, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw DurableWriteError(Step::createTemporary, errno);
    std::shared_ptr<void> held;
    // Closes the file if it is still open, removes it and lets go of what was held for it.
    const auto discard = [&] {
        // The clean-up calls may change errno, so it is put back at the end.
        const int error = errno;
        if (fd >= 0) calls.close(fd);
        fd = -1;
        calls.unlinkAt(folderFD, temporary.c_str(), 0);
        held.reset();
        errno = error;
    };
    const auto fail = [&](Step step, int error) {
        discard();
        throw DurableWriteError(step, error);
    };
    try {
        if (options.holdTemporary) held = options.holdTemporary(fd);
    } catch (...) {
        discard();
        throw;
    }
    // The mode given to open is narrowed by the umask; set it exactly.
    if (options.exactMode && calls.changeMode(fd, options.mode) != 0) fail(Step::createTemporary, errno);
    // A piece that cannot be written stops the producer; the error is thrown once it has unwound.
    struct DurableWritePieceFailed {
        int error;
    };
    try {
        produce([&](std::string_view piece) {
            // Cleared first, so that a failure that sets no errno is reported as EIO and not as a
            // stale value.
            errno = 0;
            if (!writeFully(calls, fd, piece)) throw DurableWritePieceFailed{errno != 0 ? errno : EIO};
        });
    } catch (const DurableWritePieceFailed& failed) {
        // The local exception type keeps a failed write apart from what the producer itself
        // throws, which passes through unchanged below.
        fail(Step::write, failed.error);
    } catch (...) {
        discard();
        throw;
    }
    if (calls.fsync(fd) != 0) fail(Step::syncFile, errno);
    const int closing = fd;
    // Marked as closed before the call: on Linux the descriptor is released even when close
    // reports an error, and a second close could hit a descriptor opened since by another thread.
    fd = -1;
    if (calls.close(closing) != 0) fail(Step::close, errno);
    if (calls.renameAt2(folderFD, temporary.c_str(), folderFD, name.c_str(), options.renameFlags) != 0)
        fail(Step::rename, errno);
    // The temporary name is gone now, so the hold ends, and a failed folder sync throws directly
    // instead of going through the clean-up.
    held.reset();
    if (options.syncFolder && calls.fsync(folderFD) != 0) throw DurableWriteError(Step::syncFolder, errno);
}

void writeFileDurably(FileSystemCalling& calls, const std::string& path, std::string_view bytes,
                      const DurableWriteOptions& options) {
    writeFileDurably(calls, path, [&](const std::function<void(std::string_view)>& write) { write(bytes); }, options);
}

void writeFileDurably(FileSystemCalling& calls, const std::string& path, const DurableWritePieces& produce,
                      const DurableWriteOptions& options) {
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos || slash + 1 == path.size())
        throw DurableWriteError(DurableWriteError::Step::openFolder, EINVAL);
    // For "/a.txt" the slash is at 0 and the text before it is empty, so the root is named
    // outright; "/d/a.txt" gives "/d" and "a.txt".
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    ScopedDescriptor directory(calls, calls.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory.valid()) throw DurableWriteError(DurableWriteError::Step::openFolder, errno);
    writeFileDurably(calls, directory.get(), path.substr(slash + 1), produce, options);
}

} // namespace LQBatchRename::Infrastructure
