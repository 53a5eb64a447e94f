/*
 * Copies one file or folder and gives the copy its target name once it is synced and its digest
 * matches the expected one. copy() builds a CopyRun, which writes under a hidden staging name in
 * the destination folder, syncs, checks source and staging, renames without replacing, then checks
 * again at the target. The order matters: the checks come after the bytes are written, and the
 * rename after the checks. Helpers below the run throw a raw errno, which the calling stage turns
 * into a coded error, so that clean-up and reporting see one family of exceptions. The stages
 * share the destination folder's descriptor, the staging name and the caller's progress record;
 * the log sink is shared by the whole process.
 */
#include "Infrastructure/FileSystem/VerifiedFileTransferV1.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileTreeRemoval.h"
#include "Infrastructure/FileSystem/FolderDescent.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Infrastructure/FileSystem/NoOverwriteMoveNames.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/RenameFailureContextV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <syslog.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DigestV1;
using VerifiedFileTransferCase = FileTransferCopyErrorV1::Case;

// Keeps the code and the errno apart, because the code may name a stage instead of the cause: a
// failed fsync gives "copy-staging-sync-failed" with, say, ENOSPC beside it.
FileTransferCopyErrorV1 FileTransferCopyErrorV1::copyFailed(std::string code, std::optional<std::int32_t> rawErrno) {
    FileTransferCopyErrorV1 error(VerifiedFileTransferCase::copyFailed);
    error.copyCode = std::move(code);
    error.rawErrno = rawErrno;
    return error;
}

namespace {

// what() reads the middle column and code() the last one. The empty code of copyFailed never gets
// out, since code() answers for that case before it looks here. A new case needs its row here.
constexpr std::array kVerifiedFileTransferSpellings{
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::copyFailed, "copyFailed", ""}, // goes by the code it carries
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::targetOccupied, "targetOccupied", "target-occupied"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::destinationParentMissing, "destinationParentMissing", "target-parent-missing"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::destinationVolumeUnverifiable, "destinationVolumeUnverifiable", "target-volume-unverifiable"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::sourceIdentityChanged, "sourceIdentityChanged", "source-identity-changed"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::sourceContentChanged, "sourceContentChanged", "source-content-changed"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::stagingVolumeChanged, "stagingVolumeChanged", "copy-staging-volume-changed"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::stagedContentChanged, "stagedContentChanged", "copy-staging-content-changed"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::finalVolumeChanged, "finalVolumeChanged", "copy-final-volume-changed"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::finalContentChanged, "finalContentChanged", "copy-final-content-changed"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::permissionDenied, "permissionDenied", "rename-permission-denied"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::readOnlyVolume, "readOnlyVolume", "rename-read-only-volume"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::diskFull, "diskFull", "insufficient-space"},
    BatchRenameCore::CaseSpelling{VerifiedFileTransferCase::sourceHoldsSpecialFile, "sourceHoldsSpecialFile", "source-holds-special-file"},
};
static_assert(BatchRenameCore::isOneToOne(kVerifiedFileTransferSpellings));

} // namespace

// copyFailed is the one case without a fixed code, so it must be handled before the table lookup.
std::string FileTransferCopyErrorV1::code() const {
    if (kind == VerifiedFileTransferCase::copyFailed) return copyCode;
    return std::string(BatchRenameCore::caseCode(kVerifiedFileTransferSpellings, kind));
}

// Gives the case name, not the code: for copyFailed it is "copyFailed" whatever went wrong, so
// whoever needs the reason has to ask code().
const char* FileTransferCopyErrorV1::what() const noexcept {
    return BatchRenameCore::caseName(kVerifiedFileTransferSpellings, kind).data();
}

// The codes chosen here are the same strings the table uses for the matching cases, so a full disk
// reads "insufficient-space" on either way. A used-up quota (EDQUOT) counts as a full disk.
// Numbers not listed, such as EIO, go to the rename effect's own mapping.
std::string FileTransferFailureCodeV1::code(std::int32_t errnoValue) {
    switch (errnoValue) {
    case EPERM:
    case EACCES: return "rename-permission-denied";
    case EEXIST: return "target-occupied";
    case ENOSPC:
    case EDQUOT: return "insufficient-space";
    case EROFS: return "rename-read-only-volume";
    default: return LinuxNoOverwriteFileSystemEffect::errorCode(errnoValue);
    }
}

// Errors that carry their own code are asked before the errno lookup. Otherwise
// copyFailed("copy-parent-sync-failed", EIO) could be reported by its number and lose the stage it
// names. An error with neither code nor errno ends as "filesystem-effect-failed".
std::string FileTransferFailureCodeV1::code(const std::exception& error) {
    if (const auto* copyError = dynamic_cast<const FileTransferCopyErrorV1*>(&error)) return copyError->code();
    if (const auto* effectError = dynamic_cast<const FileTransferEffectErrorV1*>(&error)) {
        return codeIn(effectError->outcome, &NoOverwriteMoveNames::transferCode);
    }
    if (dynamic_cast<const FileNameEncodingError*>(&error) != nullptr) return std::string(FileNameEncodingError::code);
    if (auto number = BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error)) return code(*number);
    return "filesystem-effect-failed";
}

namespace {

// A system call failed inside the copy proper; turned into copyFailed with its errno.
struct CallFailure {
    // Either the errno of a call or one picked to describe a refusal, such as EOPNOTSUPP for a
    // pipe. This type is not a std::exception, so run() would not catch it: each stage that can
    // reach fail() has to translate it, or clean-up and the failure report are skipped.
    int number;
};

// Call it directly after the failed call, with nothing in between that could change errno. The
// number is stored before unwinding starts, so descriptors closed on the way out cannot alter it.
[[noreturn]] void fail() { throw CallFailure{errno}; }

// Errors that mean the target cannot hold an attribute or this process may not set it; losing the
// attribute is then accepted. Others, such as ENOSPC, still fail the copy.
bool ignorableAttributeError(int number) {
    return number == ENOTSUP || number == EOPNOTSUPP || number == EPERM || number == EACCES || number == ERANGE ||
           number == E2BIG || number == EINVAL;
}

// Writes a file or a tree relative to open folder descriptors and throws CallFailure at the first
// error, leaving what it made so far in place; rootCreated tells the caller whether there is
// something to remove. Entries are created exclusively and owner-only, and get their real mode
// last. Two hard links to one file become two separate files.
class TreeCopier {
public:
    explicit TreeCopier(FileSystemCalling& calls) : m_calls(calls) {}

    // Set once the root of the copy exists under its (staging) name.
    bool rootCreated = false;

    void copyFileEntry(int sourceDirectoryFD, const std::string& sourceName, int targetDirectoryFD,
                       const std::string& targetName, bool isRoot) {
        // O_NONBLOCK keeps the open from waiting for a writer should the name have become a named
        // pipe, and O_NOFOLLOW makes it fail if the name has become a link.
        int sfd = m_calls.openAt(sourceDirectoryFD, sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
        if (sfd < 0) fail();
        ScopedDescriptor source(m_calls, sfd);
        struct stat st {};
        // Read from the open descriptor, not from the name, so the type check and the metadata
        // applied later belong to the very object whose bytes are copied.
        if (m_calls.statAt(source.get(), "", &st, AT_EMPTY_PATH) != 0) fail();
        if (!S_ISREG(st.st_mode)) throw CallFailure{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
        copyFile(source.get(), st, targetDirectoryFD, targetName, isRoot);
    }

    // Copies the folder `sourceName` and everything below it, depth first. The walk keeps its own
    // stack, so the depth of the tree costs heap, never call stack, and holds a bounded number of
    // descriptors on either side.
    void copyDirectoryEntry(int sourceDirectoryFD, const std::string& sourceName, int targetDirectoryFD,
                            const std::string& targetName, bool isRoot) {
        // Both walks move in step with `levels`: after each round the current source folder and
        // the current target folder are the ones of levels.back().
        FolderDescent sources(m_calls, sourceDirectoryFD);
        FolderDescent targets(m_calls, targetDirectoryFD);
        std::vector<Level> levels;
        enterDirectory(sources, targets, levels, sourceName, targetName, isRoot);
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next == level.names.size()) {
                // A folder's metadata waits until its children exist. Creating them would change
                // its modification time, and a mode such as 0555 applied early would keep an
                // ordinary user from creating them at all. It must also come before leave(), while
                // current() is still this folder.
                copyMetadata(sources.current(), level.st, targets.current());
                levels.pop_back();
                if (targets.leave() != 0 || sources.leave() != 0) fail();
                continue;
            }
            // The name is moved out of the level before it is used, because enterDirectory pushes
            // onto `levels` and may move its storage; `level` must not be touched after that call.
            const std::string name = std::move(level.names[level.next++]);
            const int sourceFD = sources.current();
            struct stat child {};
            // Links are not followed, so a link is seen as a link and copied as one, even when it
            // points to nothing or to a folder.
            if (m_calls.statAt(sourceFD, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) fail();
            if (S_ISREG(child.st_mode)) {
                copyFileEntry(sourceFD, name, targets.current(), name, false);
            } else if (S_ISDIR(child.st_mode)) {
                enterDirectory(sources, targets, levels, name, name, false);
            } else if (S_ISLNK(child.st_mode)) {
                copyLink(sourceFD, name, child, targets.current());
            } else {
                // Pipes, sockets and devices are not copied; the whole copy is refused.
                throw CallFailure{EOPNOTSUPP};
            }
        }
    }

private:
    FileSystemCalling& m_calls;

    void copyFile(int sourceFD, const struct stat& st, int targetDirectoryFD, const std::string& targetName,
                  bool isRoot) {
        // O_EXCL makes an existing entry an error (EEXIST) instead of writing into it. The copy
        // stays readable by its owner alone until copyMetadata sets the source's mode.
        int tfd = m_calls.openAt(targetDirectoryFD, targetName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                 S_IRUSR | S_IWUSR);
        if (tfd < 0) fail();
        // Set as soon as the file exists and before the first byte, so a copy that runs out of
        // space halfway is still known to need removal.
        if (isRoot) rootCreated = true;
        ScopedDescriptor target(m_calls, tfd);
        copyData(sourceFD, target.get());
        // After the data, because writing would move the modification time again and may clear the
        // set-user and set-group bits.
        copyMetadata(sourceFD, st, target.get());
    }

    // A folder being copied: its source's names, how far the copy got through them, and the
    // source's status, applied to the copy once everything below it is there.
    struct Level {
        std::vector<std::string> names;
        std::size_t next = 0;
        struct stat st {};
    };

    // Opens the source folder `sourceName` of the current source folder, makes `targetName` in
    // the current target folder (owner-only until its metadata is copied last), lists the
    // source and enters both.
    void enterDirectory(FolderDescent& sources, FolderDescent& targets, std::vector<Level>& levels,
                        const std::string& sourceName, const std::string& targetName, bool isRoot) {
        int sfd = m_calls.openAt(sources.current(), sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (sfd < 0) fail();
        ScopedDescriptor source(m_calls, sfd);
        Level level;
        // Taken before the listing below, which may itself update the folder's access time.
        if (m_calls.statAt(source.get(), "", &level.st, AT_EMPTY_PATH) != 0) fail();
        // Fails if the name exists, so a copy is never merged into a folder that was already
        // there.
        if (m_calls.makeDirectoryAt(targets.current(), targetName.c_str(), S_IRWXU) != 0) fail();
        if (isRoot) rootCreated = true;
        // Making a folder yields no descriptor, so it is opened by name; O_NOFOLLOW refuses a link
        // put there in between.
        int tfd = m_calls.openAt(targets.current(), targetName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (tfd < 0) fail();
        ScopedDescriptor target(m_calls, tfd);
        // Must come before enter(), which takes the descriptor over; `source` no longer holds it
        // afterwards.
        if (m_calls.listDirectory(source.get(), level.names) != 0) fail();
        if (sources.enter(std::move(source), sourceName) != 0) fail();
        if (targets.enter(std::move(target), targetName) != 0) fail();
        // Pushed once both walks have entered, so a level on the stack has an open folder on
        // either side for copyMetadata and leave().
        levels.push_back(std::move(level));
    }

    // Works on the link by name, since the link itself is not opened. It gets its text, owner and
    // times; mode and extended attributes are not carried over.
    void copyLink(int sourceDirectoryFD, const std::string& name, const struct stat& st, int targetDirectoryFD) {
        std::string text(4096, '\0');
        for (;;) {
            ssize_t got = m_calls.readLinkAt(sourceDirectoryFD, name.c_str(), text.data(), text.size());
            if (got < 0) fail();
            // Reading a link cuts a long text without an error, so a result that fills the buffer
            // may be incomplete. 4095 bytes are accepted; 4096 double the buffer to 8192 and the
            // link is read again.
            if (static_cast<std::size_t>(got) < text.size()) {
                text.resize(static_cast<std::size_t>(got));
                break;
            }
            text.resize(text.size() * 2);
        }
        if (m_calls.symlinkAt(text.c_str(), targetDirectoryFD, name.c_str()) != 0) fail();
        // Giving an entry to another owner needs privilege. An ordinary user gets EPERM, and the
        // link then stays theirs.
        if (m_calls.changeOwnerAt(targetDirectoryFD, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno != EPERM) {
            fail();
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        // Without AT_SYMLINK_NOFOLLOW the times would be set on whatever the link points to, which
        // may lie outside the copy.
        if (m_calls.setTimesAt(targetDirectoryFD, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) fail();
    }

    // Tries the cheapest way first. Going on to the next way relies on the one before having
    // copied nothing, and copyInKernel keeps its own offsets, so both descriptors still stand at
    // byte 0 when the buffer loop starts.
    void copyData(int sourceFD, int targetFD) {
        if (m_calls.cloneFile(targetFD, sourceFD) == 0) return;
        // Not shareable here (another file system, or none that clones): copy the bytes.
        if (copyInKernel(sourceFD, targetFD)) return;
        copyThroughBuffer(sourceFD, targetFD);
    }

    // The bytes copied by the kernel (copy_file_range): true once all are copied, false when it
    // cannot copy between these two files and nothing was copied yet.
    bool copyInKernel(int sourceFD, int targetFD) {
        off_t sourceOffset = 0;
        off_t targetOffset = 0;
        bool copiedAny = false;
        for (;;) {
            // Asks for up to 1 GiB a call and lets the kernel advance both offsets. If each
            // request is met in full, a file of 2.5 GiB takes three calls, and a fourth returns 0
            // for the end.
            ssize_t got = m_calls.copyFileRange(sourceFD, &sourceOffset, targetFD, &targetOffset, 1U << 30);
            if (got == 0) return true;
            if (got > 0) {
                copiedAny = true;
                continue;
            }
            if (errno == EINTR) continue;
            // These errors mean "not between these two files" only while nothing was copied. Once
            // bytes have moved, the same number is a failure of the copy, because returning false
            // promises an untouched target.
            if (!copiedAny && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS ||
                               errno == EBADF || errno == ETXTBSY)) {
                return false;
            }
            fail();
        }
    }

    // The bytes read and written through one buffer per thread.
    void copyThroughBuffer(int sourceFD, int targetFD) {
        constexpr std::size_t kChunk = 1024 * 1024;
        // Allocated at a thread's first use and kept until the thread ends, so a tree of many
        // small files does not allocate 1 MiB for each.
        thread_local std::unique_ptr<char[]> buffer(new char[kChunk]); // reused for every file
        for (;;) {
            ssize_t got = m_calls.read(sourceFD, buffer.get(), kChunk);
            if (got < 0) {
                if (errno == EINTR) continue;
                fail();
            }
            if (got == 0) return;
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(got)) {
                // A write may take fewer bytes than offered. After a read of 1048576 bytes and a
                // write of 4096, the next call offers the other 1044480 from offset 4096.
                ssize_t wrote = m_calls.write(targetFD, buffer.get() + done, static_cast<std::size_t>(got) - done);
                if (wrote < 0) {
                    if (errno == EINTR) continue;
                    fail();
                }
                done += static_cast<std::size_t>(wrote);
            }
        }
    }

    // Serves files and folders alike through open descriptors. Call it once the content is
    // complete: data or entries added later would change the modification time set here.
    void copyMetadata(int sourceFD, const struct stat& st, int targetFD) {
        // Owner first: changing it clears the set-user and set-group bits that the mode sets.
        if (m_calls.changeOwnerAt(targetFD, "", st.st_uid, st.st_gid, AT_EMPTY_PATH) != 0 && errno != EPERM) fail();
        // The mask keeps the permission, set-user, set-group and sticky bits and drops the file
        // type: 0100644 becomes 0644.
        if (m_calls.changeMode(targetFD, st.st_mode & 07777) != 0) fail();
        copyAttributes(sourceFD, targetFD);
        // `st` was read before the copier read the item, so the access time passed on is not the
        // one its own reading caused.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (m_calls.setTimesAt(targetFD, nullptr, times, 0) != 0) fail();
    }

    // The names come as one string, each ended by a NUL. With "user.a\0user.b\0" the first NUL is
    // at 6, giving "user.a" and start 7; the second is at 13, giving "user.b" and start 14, which
    // is the size and ends the loop.
    void copyAttributes(int sourceFD, int targetFD) {
        std::string names;
        if (m_calls.listAttributes(sourceFD, names) != 0) {
            // A source file system without extended attributes has nothing to copy, which is no
            // error.
            if (errno == ENOTSUP || errno == EOPNOTSUPP) return;
            fail();
        }
        std::size_t start = 0;
        while (start < names.size()) {
            std::size_t end = names.find('\0', start);
            // A last name without a closing NUL runs to the end of the string; start then lies
            // past the size and the loop stops.
            if (end == std::string::npos) end = names.size();
            std::string name = names.substr(start, end - start);
            start = end + 1;
            if (name.empty()) continue;
            std::string value;
            if (m_calls.getAttribute(sourceFD, name.c_str(), value) != 0) {
                // The attribute went away between the listing and this read, so it is treated as
                // if it had not been listed.
                if (errno == ENODATA) continue;
                fail();
            }
            // Failing to read an attribute stops the copy, but a target that refuses one may not.
            // A finished copy can therefore lack some of the source's attributes.
            if (m_calls.setAttribute(targetFD, name.c_str(), value) != 0 && !ignorableAttributeError(errno)) fail();
        }
    }
};

// A folder of a walk: its names and how far the walk got through them.
struct WalkLevel {
    std::vector<std::string> names;
    std::size_t next = 0;
};

// Whether the tree below the open folder `directoryFD` holds anything the copy cannot make: a
// named pipe, a socket or a device. Reads names and types only; links are not followed. Walks
// with its own stack and a bounded number of descriptors, however deep the tree.
bool holdsSpecialFile(FileSystemCalling& calls, int directoryFD) {
    FolderDescent descent(calls, directoryFD);
    // Starts with one level for the folder passed in, which the descent already stands in and did
    // not enter.
    std::vector<WalkLevel> levels(1);
    if (calls.listDirectory(directoryFD, levels.back().names) != 0) fail();
    while (!levels.empty()) {
        WalkLevel& level = levels.back();
        if (level.next == level.names.size()) {
            levels.pop_back();
            // Only entered folders are left. With one subfolder there are two levels: dropping the
            // second leaves one, so the walk steps back up; dropping the first leaves none, and
            // there is nothing to leave.
            if (!levels.empty() && descent.leave() != 0) fail();
            continue;
        }
        const std::string name = std::move(level.names[level.next++]);
        const int folderFD = descent.current();
        struct stat st {};
        if (calls.statAt(folderFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail();
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) continue;
        // The first pipe, socket or device settles the answer, and the rest of the tree is not
        // read.
        if (!S_ISDIR(st.st_mode)) return true;
        int fd = calls.openAt(folderFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (fd < 0) fail();
        ScopedDescriptor child(calls, fd);
        WalkLevel inner;
        if (calls.listDirectory(child.get(), inner.names) != 0) fail();
        if (descent.enter(std::move(child), name) != 0) fail();
        levels.push_back(std::move(inner));
    }
    return false;
}

// fsync of every file and folder of a fresh copy, each folder after everything in it, the root
// last. Walks with its own stack and a bounded number of descriptors, however deep the tree.
void syncTree(FileSystemCalling& calls, int directoryFD, const std::string& name) {
    struct stat st {};
    if (calls.statAt(directoryFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail();
    // A link has no content of its own to sync, and opening it with O_NOFOLLOW would fail.
    if (S_ISLNK(st.st_mode)) return;
    if (!S_ISDIR(st.st_mode)) {
        int fd = calls.openAt(directoryFD, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
        if (fd < 0) fail();
        ScopedDescriptor item(calls, fd);
        if (calls.fsync(item.get()) != 0) fail();
        return;
    }
    FolderDescent descent(calls, directoryFD);
    std::vector<WalkLevel> levels;
    // Unlike in holdsSpecialFile, the top folder too is entered through the descent, so each level
    // on the stack is matched by one leave().
    auto enter = [&](const std::string& folderName) {
        int fd = calls.openAt(descent.current(), folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (fd < 0) fail();
        ScopedDescriptor folder(calls, fd);
        WalkLevel level;
        if (calls.listDirectory(folder.get(), level.names) != 0) fail();
        if (descent.enter(std::move(folder), folderName) != 0) fail();
        levels.push_back(std::move(level));
    };
    enter(name);
    while (!levels.empty()) {
        WalkLevel& level = levels.back();
        if (level.next == level.names.size()) {
            // Reached when the folder's last name is done, so everything in it was synced before.
            // It has to precede leave(), after which current() is the parent.
            if (calls.fsync(descent.current()) != 0) fail();
            levels.pop_back();
            if (descent.leave() != 0) fail();
            continue;
        }
        const std::string child = std::move(level.names[level.next++]);
        struct stat childStat {};
        if (calls.statAt(descent.current(), child.c_str(), &childStat, AT_SYMLINK_NOFOLLOW) != 0) fail();
        if (S_ISLNK(childStat.st_mode)) continue;
        if (S_ISDIR(childStat.st_mode)) {
            enter(child);
            continue;
        }
        // Files are opened one at a time and closed at the end of the round, so a folder with many
        // files needs no more descriptors than one with few.
        int fd = calls.openAt(descent.current(), child.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
        if (fd < 0) fail();
        ScopedDescriptor item(calls, fd);
        if (calls.fsync(item.get()) != 0) fail();
    }
}

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the returned sink only while holding logMutex(), as log() and installLogSink() do.
VerifiedFileTransferV1::LogSink& installedLogSink() {
    static VerifiedFileTransferV1::LogSink sink;
    return sink;
}

void log(VerifiedFileTransferV1::LogLevel level, const std::string& line) {
    VerifiedFileTransferV1::LogSink sink;
    {
        // The sink is copied under the lock and called after its release, so a sink that logs or
        // installs another sink does not deadlock. It may therefore be called from several threads
        // at once, and once more shortly after it was replaced.
        std::scoped_lock lock(logMutex());
        sink = installedLogSink();
    }
    if (sink) {
        sink(level, line);
        return;
    }
    // The line is passed as an argument and not as the format, so a percent sign in it is printed
    // as it is.
    const int priority = level == VerifiedFileTransferV1::LogLevel::error ? LOG_ERR : LOG_NOTICE;
    ::syslog(LOG_USER | priority, "%.*s[%.*s] %s", static_cast<int>(RenameFailureContextV1::subsystem.size()),
             RenameFailureContextV1::subsystem.data(), static_cast<int>(RenameFailureContextV1::category.size()),
             RenameFailureContextV1::category.data(), line.c_str());
}

std::string errnoText(const std::optional<std::int32_t>& number) {
    return number ? std::to_string(*number) : std::string("none");
}

// A random name for each run keeps copies into the same folder, and leftovers of earlier ones,
// apart. Should the name exist after all, the exclusive creation fails and nothing is overwritten.
std::string stagingName() {
    return std::string(VerifiedFileTransferV1::stagingPrefix) + BatchRenameCore::UUID::random().lowercaseString();
}

// One verified copy: a staging copy made next to the target under a hidden name, synced and
// checked against the source, published with an exclusive rename and checked again at the
// target. Each stage names itself in the progress before it starts, so a failure tells where it
// happened; what the copy left under its staging name is removed unless it was published.
class CopyRun {
public:
    using Level = VerifiedFileTransferV1::LogLevel;

    // Keeps references to most arguments, so the object must not outlive the call that made it.
    // The members are initialized in the order of their declaration: targetPath has to stay ahead
    // of parentPath and targetName, and request and item ahead of tag.
    CopyRun(FileSystemCalling& calls, const FileIdentityReading& reader, const std::string& source,
            const std::string& target, const StableFileIdentity& expectedSourceIdentity,
            const DigestV1& expectedContentDigest, bool isDirectory, const BatchRenameCore::UUID& requestID,
            const std::string& itemID, FileTransferProgressV1& progress)
        : calls(calls), reader(reader), expectedSourceIdentity(expectedSourceIdentity),
          expectedContentDigest(expectedContentDigest), isDirectory(isDirectory), requestID(requestID), itemID(itemID),
          progress(progress), sourcePath(ProcessingPaths::standardized(source)),
          targetPath(ProcessingPaths::standardized(target)), parentPath(ProcessingPaths::parent(targetPath)),
          targetName(ProcessingPaths::lastComponent(targetPath)), request(requestID.lowercaseString()),
          item(RenameFailureContextV1::itemHash(itemID)), tag(" request=" + request + " item=" + item) {}

    StableFileIdentity run() {
        log(Level::standard, "copy requested" + tag + " mode=copy-to-folder");
        try {
            openDestination();
            // A single file needs no walk: copyFileEntry refuses anything that is not a regular
            // file before it creates the target.
            if (isDirectory) refuseSpecialFiles();
            readTargetVolume();
            copyToStaging();
            syncStaging();
            // Checked after the copying, so that a source replaced or edited while it was being
            // read is noticed before anything is published.
            verifySource();
            verifyStaging();
            publish();
            const StableFileIdentity finalIdentity = verifyFinal();
            log(Level::standard, "copy committed" + tag);
            return finalIdentity;
        } catch (const std::exception& error) {
            // Runs before the report and keeps std::exceptions from the removal to itself, so that
            // the bare throw below passes on the copy's own error with its type intact.
            cleanUp();
            reportFailure(error);
            throw;
        }
    }

private:
    FileSystemCalling& calls;
    const FileIdentityReading& reader;
    const StableFileIdentity& expectedSourceIdentity;
    const DigestV1& expectedContentDigest;
    const bool isDirectory;
    const BatchRenameCore::UUID& requestID;
    const std::string& itemID;
    // Written as the run goes along, so the caller can still read the stage, the published flag
    // and the identity after an exception.
    FileTransferProgressV1& progress;

    const std::string sourcePath;
    const std::string targetPath;
    const std::string parentPath;
    const std::string targetName;
    const std::string request;
    const std::string item;
    const std::string tag;

    // Held for the whole run. Creating, syncing, renaming and removing the staging copy go through
    // it, so they stay in this folder even if its path comes to name another one.
    ScopedDescriptor parent;
    // Filled by readTargetVolume(), which must run before verifyStaging() and verifyFinal(), since
    // both dereference it.
    std::optional<StableIdentityToken> targetVolume;
    std::string staging;
    // Stays false when the staging name could not be created, so cleanUp() does not remove an
    // entry this run did not make.
    bool stagingCreated = false;

    // Call it before the work of a stage, not after. The steps ahead of copyToStaging() do not
    // call it, so a failure there is reported with the stage that a fresh progress record holds.
    void advance(const char* stage) {
        progress.stage = stage;
        log(Level::standard, "copy phase" + tag + " stage=" + stage);
    }

    // A copy error's own answer is final even when it is empty: sourceIdentityChanged has no errno
    // and is logged as "none".
    static std::optional<std::int32_t> rawErrnoOf(const std::exception& error) {
        if (const auto* copyError = dynamic_cast<const FileTransferCopyErrorV1*>(&error)) return copyError->rawErrno;
        return BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error);
    }

    // The expected digest must have been made by the same one of these two kinds, or no comparison
    // can match.
    DigestV1 digestOf(const std::string& path) const {
        return isDirectory ? LinuxDirectoryContentDigestV1::digest(path, calls)
                           : LinuxFileContentDigestV1::digest(path, calls);
    }

    // The result has the kind copyFailed even where a case of its own exists: EEXIST gives
    // copyFailed with the code "target-occupied", not the kind targetOccupied. Compare code() to
    // treat both alike.
    static FileTransferCopyErrorV1 copyFailedFromErrno(int number) {
        return FileTransferCopyErrorV1::copyFailed(FileTransferFailureCodeV1::code(number), number);
    }

    // Destination: the folder must be there, the target name free.
    void openDestination() {
        int pfd = calls.openAt(AT_FDCWD, parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (pfd < 0) {
            int number = errno;
            // A missing folder, something that is no folder, and a link in its place all count as
            // a missing parent.
            if (number == ENOENT || number == ENOTDIR || number == ELOOP) {
                throw FileTransferCopyErrorV1(VerifiedFileTransferCase::destinationParentMissing);
            }
            throw copyFailedFromErrno(number);
        }
        parent = ScopedDescriptor(calls, pfd);
        struct stat st {};
        // Success means the name is taken, also by a link that points to nothing. This is only an
        // early refusal that saves a useless copy; the exclusive rename in publish() decides.
        if (calls.statAt(parent.get(), targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            throw FileTransferCopyErrorV1(VerifiedFileTransferCase::targetOccupied);
        }
        // Any error but ENOENT leaves open whether the name is free, so the run stops here.
        if (errno != ENOENT) throw copyFailedFromErrno(errno);
    }

    // What cannot be copied is refused now, while nothing has been written.
    void refuseSpecialFiles() {
        bool special = false;
        try {
            int rfd = calls.openAt(AT_FDCWD, sourcePath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
            if (rfd < 0) fail();
            ScopedDescriptor root(calls, rfd);
            special = holdsSpecialFile(calls, root.get());
        } catch (const CallFailure& failure) {
            throw copyFailedFromErrno(failure.number);
        }
        if (special) throw FileTransferCopyErrorV1(VerifiedFileTransferCase::sourceHoldsSpecialFile);
    }

    // The volume the copy must stay on: the destination folder's.
    void readTargetVolume() {
        const StableFileIdentity parentIdentity = reader.identity(parentPath);
        // Without a known volume the later checks would have nothing to compare with, so the run
        // ends before anything is written.
        if (!parentIdentity.volume) throw FileTransferCopyErrorV1(VerifiedFileTransferCase::destinationVolumeUnverifiable);
        targetVolume = *parentIdentity.volume;
        staging = stagingName();
        // Used for the log line alone; the copying takes the same path either way. An unknown
        // source volume counts as another one.
        const bool crossVolume = !expectedSourceIdentity.volume || *expectedSourceIdentity.volume != *targetVolume;
        log(Level::standard, "copy started" + tag + " directory=" + (isDirectory ? "true" : "false") +
                                 " cross-volume=" + (crossVolume ? "true" : "false") + " source-volume=" +
                                 (expectedSourceIdentity.volume ? expectedSourceIdentity.volume->rawValue() : "none") +
                                 " target-volume=" + targetVolume->rawValue());
    }

    void copyToStaging() {
        advance("coordinate-read-and-copy-staging");
        const std::string sourceParent = ProcessingPaths::parent(sourcePath);
        const std::string sourceName = ProcessingPaths::lastComponent(sourcePath);
        TreeCopier copier(calls);
        try {
            // The folder that holds the source may be reached through a link; the source entry
            // itself may not, as the copier opens it with O_NOFOLLOW.
            int sfd = calls.openAt(AT_FDCWD, sourceParent.c_str(), O_RDONLY | O_DIRECTORY, 0);
            if (sfd < 0) fail();
            ScopedDescriptor sourceFolder(calls, sfd);
            if (isDirectory) {
                copier.copyDirectoryEntry(sourceFolder.get(), sourceName, parent.get(), staging, true);
            } else {
                copier.copyFileEntry(sourceFolder.get(), sourceName, parent.get(), staging, true);
            }
            // Taken over on all three ways out, because cleanUp() needs it most after a failure.
            stagingCreated = copier.rootCreated;
        } catch (const CallFailure& failure) {
            stagingCreated = copier.rootCreated;
            throw copyFailedFromErrno(failure.number);
        } catch (...) {
            stagingCreated = copier.rootCreated;
            throw;
        }
    }

    void syncStaging() {
        advance("sync-staging");
        try {
            syncTree(calls, parent.get(), staging);
        } catch (const CallFailure& failure) {
            // The code names the stage and the errno keeps the cause, so a failed sync can be told
            // from a failed copy with the same number.
            throw FileTransferCopyErrorV1::copyFailed("copy-staging-sync-failed", failure.number);
        }
    }

    // The source is still the planned item with the planned content.
    void verifySource() {
        advance("verify-source-identity");
        // Identity and content are both needed. A file edited in place keeps its identity and only
        // the digest shows it; a replacement with equal content passes the digest and only the
        // identity shows it.
        const StableFileIdentity sourceIdentity = reader.identity(sourcePath);
        if (expectedSourceIdentity.compare(sourceIdentity, IdentityComparisonPolicy::sameResource) !=
            FileIdentityComparison::same) {
            throw FileTransferCopyErrorV1(VerifiedFileTransferCase::sourceIdentityChanged);
        }

        advance("verify-source-content");
        if (digestOf(sourcePath) != expectedContentDigest) throw FileTransferCopyErrorV1(VerifiedFileTransferCase::sourceContentChanged);
    }

    // The staging copy is on the target volume and holds the planned content.
    void verifyStaging() {
        advance("verify-staging-volume");
        const StableFileIdentity stagingIdentity = reader.identityAt(parent.get(), staging);
        // An unreadable volume is treated like a wrong one: what cannot be confirmed is not
        // published.
        if (!stagingIdentity.volume || *stagingIdentity.volume != *targetVolume) {
            throw FileTransferCopyErrorV1(VerifiedFileTransferCase::stagingVolumeChanged);
        }

        advance("verify-staging-content");
        if (digestOf(ProcessingPaths::appending(parentPath, staging)) != expectedContentDigest) {
            throw FileTransferCopyErrorV1(VerifiedFileTransferCase::stagedContentChanged);
        }
    }

    // The staging copy takes the target name, never over anything, and the folder is synced.
    void publish() {
        advance("publish-exclusive-rename");
        // RENAME_NOREPLACE lets the kernel check and take the name in one step, so an entry that
        // appeared there since openDestination() is kept and the rename fails with EEXIST.
        if (calls.renameAt2(parent.get(), staging.c_str(), parent.get(), targetName.c_str(), RENAME_NOREPLACE) != 0) {
            throw copyFailedFromErrno(errno);
        }
        // Set right after the rename and before the sync that may still fail. From here on
        // cleanUp() removes nothing: the staging name is gone, and the object now stands under the
        // target name.
        progress.published = true;

        advance("sync-target-directory");
        // Syncing the staging tree did not cover the new name, which is an entry of this folder.
        // If this fails, the copy stays published and the error says so through progress.
        if (calls.fsync(parent.get()) != 0) {
            throw FileTransferCopyErrorV1::copyFailed("copy-parent-sync-failed", errno);
        }
    }

    // The published copy is on the target volume and holds the planned content.
    StableFileIdentity verifyFinal() {
        advance("verify-final-volume");
        const StableFileIdentity finalIdentity = reader.identityAt(parent.get(), targetName);
        if (!finalIdentity.volume || *finalIdentity.volume != *targetVolume) {
            throw FileTransferCopyErrorV1(VerifiedFileTransferCase::finalVolumeChanged);
        }
        // Recorded before the content check, so a caller that gets finalContentChanged still knows
        // which object was published. After finalVolumeChanged it is not set.
        progress.publishedIdentity = finalIdentity;

        advance("verify-final-content");
        if (digestOf(targetPath) != expectedContentDigest) throw FileTransferCopyErrorV1(VerifiedFileTransferCase::finalContentChanged);
        return finalIdentity;
    }

    void cleanUp() {
        // Nothing to do once the copy is published, when no staging entry was made, or when the
        // destination folder was never opened.
        if (progress.published || !stagingCreated || !parent.valid()) return;
        try {
            FileTreeRemoval::removeEntry(calls, parent.get(), staging);
            log(Level::standard, "copy cleanup succeeded" + tag);
        } catch (const std::exception& removal) {
            // The staging copy stays behind under its hidden name; the copy's own error is what
            // the caller needs to see.
            log(Level::error, "copy cleanup failed" + tag + " code=" + FileTransferFailureCodeV1::code(removal) +
                                  " raw_errno=" + errnoText(rawErrnoOf(removal)));
        }
    }

    // Puts the failure into both the failure context and the log. A digest mismatch after the
    // rename reads: stage=verify-final-content published=true code=copy-final-content-changed
    // raw_errno=none, which tells that an object was left at the target.
    void reportFailure(const std::exception& error) {
        const std::optional<std::int32_t> rawErrno = rawErrnoOf(error);
        const std::string code = FileTransferFailureCodeV1::code(error);
        RenameFailureContextV1::record(sourcePath, targetPath, requestID, itemID, progress.stage, code, rawErrno,
                                       "copy-to-folder", progress.published);
        log(Level::error, "copy failed" + tag + " stage=" + progress.stage +
                              " published=" + (progress.published ? "true" : "false") + " code=" + code +
                              " raw_errno=" + errnoText(rawErrno));
    }
};

} // namespace

// Hands back the sink that was installed before, so a caller can put it back later. Installing an
// empty sink returns logging to syslog.
VerifiedFileTransferV1::LogSink VerifiedFileTransferV1::installLogSink(LogSink sink) {
    std::scoped_lock lock(logMutex());
    LogSink previous = std::move(installedLogSink());
    installedLogSink() = std::move(sink);
    return previous;
}

// The reader is shared and kept alive by this object; `calls` is only pointed to and has to
// outlive it.
VerifiedFileTransferV1::VerifiedFileTransferV1(std::shared_ptr<const FileIdentityReading> identityReader,
                                               FileSystemCalling& calls)
    : m_identityReader(std::move(identityReader)), m_calls(&calls) {}

StableFileIdentity VerifiedFileTransferV1::copy(const std::string& source, const std::string& target,
                                  const StableFileIdentity& expectedSourceIdentity, const DigestV1& expectedContentDigest,
                                  bool isDirectory, const BatchRenameCore::UUID& requestID, const std::string& itemID,
                                  FileTransferProgressV1* progressOut) const {
    FileTransferProgressV1 local;
    FileTransferProgressV1& progress = progressOut != nullptr ? *progressOut : local;
    // Cleared even when the caller passes a used record. A `published` left true by an earlier
    // copy would make cleanUp() leave this run's staging copy behind.
    progress = FileTransferProgressV1{};
    // The run is a temporary that lives until run() returns or throws, which is long enough for
    // the references it holds; its end closes the destination folder.
    return CopyRun(*m_calls, *m_identityReader, source, target, expectedSourceIdentity, expectedContentDigest, isDirectory,
                   requestID, itemID, progress)
        .run();
}

} // namespace LQBatchRename::Infrastructure
