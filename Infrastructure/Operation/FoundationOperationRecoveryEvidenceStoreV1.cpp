#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"

#include "Infrastructure/FileSystem/ErrorChain.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Operation/StaleTemporaryFiles.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/SHA256.h"
#include "Packages/Support/SecureRandom.h"

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// Larger than any evidence file; reading stops here and the decoder refuses the document.
constexpr std::size_t kReadCap = 1024u * 1024u + 1u;

[[noreturn]] void foundationOperationRecoveryEvidenceStoreThrowErrno(int value, const char* operation) {
    throw std::system_error(value, std::system_category(), operation);
}

std::string absolute(std::string path) {
    if (!path.empty() && path.front() == '/') return ProcessingPaths::standardized(path);
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return ProcessingPaths::standardized(path);
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    return ProcessingPaths::standardized(ProcessingPaths::appending(cwd, path));
}

// Makes the new folder `path` durable in its parent: the parent is synced. When that fails the
// new, empty folder is removed again, so that the next attempt creates and syncs it anew.
void syncIntoParent(FileSystemCalling& calls, const std::string& path) {
    const std::string parent = ProcessingPaths::parent(path);
    const int fd = calls.openAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        ScopedDescriptor folder(calls, fd);
        if (calls.fsync(fd) != 0) error = errno;
    }
    if (error == 0) return;
    calls.unlinkAt(AT_FDCWD, path.c_str(), AT_REMOVEDIR);
    foundationOperationRecoveryEvidenceStoreThrowErrno(error, "fsync parent folder");
}

// Creates `path` and its missing parents (0700 each), each synced into its parent; an existing
// folder is left as it is.
void makeFolders(FileSystemCalling& calls, const std::string& path) {
    if (path == "/" || path.empty()) return;
    if (calls.makeDirectoryAt(AT_FDCWD, path.c_str(), kFolderMode) == 0) return syncIntoParent(calls, path);
    int error = errno;
    if (error == EEXIST) return;
    if (error != ENOENT) foundationOperationRecoveryEvidenceStoreThrowErrno(error, "mkdir");
    makeFolders(calls, ProcessingPaths::parent(path));
    if (calls.makeDirectoryAt(AT_FDCWD, path.c_str(), kFolderMode) == 0) return syncIntoParent(calls, path);
    if (errno != EEXIST) foundationOperationRecoveryEvidenceStoreThrowErrno(errno, "mkdir");
}

// Whether `name` is one of this store's temporary files: a durable write's temporary file of an
// evidence file name (64 hex digits + ".evidence").
bool isTemporaryName(const std::string& name) {
    constexpr std::string_view kSuffix = ".evidence";
    const std::optional<std::string_view> target = durableWriteTarget(name);
    if (!target || target->size() != 64 + kSuffix.size() || !target->ends_with(kSuffix)) return false;
    return target->substr(0, 64).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The evidence folder, created when missing and tightened to 0700, opened as a directory.
ScopedDescriptor openFolder(FileSystemCalling& calls, const std::string& path) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = calls.openAt(AT_FDCWD, path.c_str(), flags, 0);
    if (fd < 0 && errno == ENOENT) {
        makeFolders(calls, path);
        fd = calls.openAt(AT_FDCWD, path.c_str(), flags, 0);
    }
    if (fd < 0) foundationOperationRecoveryEvidenceStoreThrowErrno(errno, "open folder");
    ScopedDescriptor folder(calls, fd);
    struct stat st {};
    if (calls.statAt(fd, "", &st, AT_EMPTY_PATH) != 0) foundationOperationRecoveryEvidenceStoreThrowErrno(errno, "fstat folder");
    if ((st.st_mode & 07777) != kFolderMode && calls.changeMode(fd, kFolderMode) != 0) foundationOperationRecoveryEvidenceStoreThrowErrno(errno, "chmod folder");
    return folder;
}

// Writes `bytes` under `name` in the open folder in one step (the folder is synced by the caller,
// once for all the files of a record). The temporary file is locked while it is written, so that
// no sweep takes it for a leftover.
void writeDurably(FileSystemCalling& calls, int folderFD, const std::string& name, const std::string& bytes) {
    try {
        writeFileDurably(calls, folderFD, name, bytes,
                         {.mode = kFileMode,
                          .syncFolder = false,
                          .holdTemporary = [](int fd) { return std::make_shared<StaleTemporaryFiles::WriterLock>(fd); }});
    } catch (const DurableWriteError& error) {
        foundationOperationRecoveryEvidenceStoreThrowErrno(error.error(), error.what());
    }
}

} // namespace

FoundationOperationRecoveryEvidenceStoreV1::FoundationOperationRecoveryEvidenceStoreV1(std::string directory,
                                                                                       FileSystemCalling& calls)
    : m_directory(absolute(std::move(directory))), m_calls(&calls) {
    timespec now {};
    // The coarse clock, as file times are stamped: a file this process writes is never older.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    m_madeAtNanoseconds = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string FoundationOperationRecoveryEvidenceStoreV1::fileName(std::string_view reference) {
    return BatchRenameCore::sha256Hex(reference) + ".evidence";
}

std::string FoundationOperationRecoveryEvidenceStoreV1::fileURL(std::string_view reference) const {
    return ProcessingPaths::appending(m_directory, fileName(reference));
}

void FoundationOperationRecoveryEvidenceStoreV1::persist(const FoundationRelaunchEvidenceRecordV1& record) {
    record.validate();
    const std::string bytes = record.encoded();
    std::vector<std::string> references{record.sourceReference};
    if (record.finalTargetReference != record.sourceReference) references.push_back(record.finalTargetReference);

    FileSystemCalling& calls = *m_calls;
    std::shared_lock writing(m_removal);
    ScopedDescriptor folder = openFolder(calls, m_directory);
    std::call_once(m_swept, [&] { sweepStaleTemporaries(folder.get()); });
    for (const std::string& reference : references) writeDurably(calls, folder.get(), fileName(reference), bytes);
    if (calls.fsync(folder.get()) != 0) {
        const int error = errno;
        ErrorChain::throwWithErrno(FoundationOperationRecoveryEvidenceErrorV1::directorySyncFailed(error), error);
    }
}

namespace {

// The record in the file at `path` stored under `reference`, or nothing when there is no file; the
// file is left open in `file`. Errors as FoundationOperationRecoveryEvidenceStoreV1::record.
std::optional<FoundationRelaunchEvidenceRecordV1> readRecordFile(FileSystemCalling& calls, const std::string& path,
                                                                 const std::string& reference, ScopedDescriptor& file) {
    const int fd = calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        foundationOperationRecoveryEvidenceStoreThrowErrno(errno, "open evidence");
    }
    file = ScopedDescriptor(calls, fd);
    struct stat st {};
    if (calls.statAt(fd, "", &st, AT_EMPTY_PATH) != 0) foundationOperationRecoveryEvidenceStoreThrowErrno(errno, "fstat evidence");
    if (!S_ISREG(st.st_mode)) foundationOperationRecoveryEvidenceStoreThrowErrno(EINVAL, "read evidence");
    std::string bytes;
    std::array<char, 16 * 1024> buffer{};
    while (bytes.size() < kReadCap) {
        const ssize_t got = calls.read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            foundationOperationRecoveryEvidenceStoreThrowErrno(errno, "read evidence");
        }
        if (got == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    FoundationRelaunchEvidenceRecordV1 found = FoundationRelaunchEvidenceRecordV1::decode(bytes);
    if (found.sourceReference != reference && found.finalTargetReference != reference) {
        throw FoundationOperationRecoveryEvidenceErrorV1::evidenceIdentityMismatch();
    }
    return found;
}

} // namespace

std::optional<FoundationRelaunchEvidenceRecordV1> FoundationOperationRecoveryEvidenceStoreV1::record(
    const std::string& reference) const {
    if (reference.empty()) return std::nullopt;
    ScopedDescriptor file;
    return readRecordFile(*m_calls, fileURL(reference), reference, file);
}

void FoundationOperationRecoveryEvidenceStoreV1::removeStaleTemporaries() noexcept {
    FileSystemCalling& calls = *m_calls;
    try {
        std::shared_lock writing(m_removal);
        const int fd = calls.openAt(AT_FDCWD, m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) return; // no folder yet: nothing was left
        ScopedDescriptor folder(calls, fd);
        std::call_once(m_swept, [&] { sweepStaleTemporaries(folder.get()); });
    } catch (...) {
        // A sweep that cannot run waits for the first write.
    }
}

void FoundationOperationRecoveryEvidenceStoreV1::sweepStaleTemporaries(int folderFD) {
    FileSystemCalling& calls = *m_calls;
    std::vector<std::string> names;
    if (calls.listDirectory(folderFD, names) != 0) return;
    for (const std::string& name : names)
        if (isTemporaryName(name)) StaleTemporaryFiles::removeIfStale(calls, folderFD, name);
}

std::size_t FoundationOperationRecoveryEvidenceStoreV1::removeRecordsExcept(
    const std::vector<std::string>& keptReferences) noexcept {
    FileSystemCalling& calls = *m_calls;
    std::size_t removed = 0;
    try {
        std::unordered_set<std::string> kept;
        kept.reserve(keptReferences.size());
        for (const std::string& reference : keptReferences) kept.insert(fileName(reference));
        std::unique_lock removing(m_removal);
        const int fd = calls.openAt(AT_FDCWD, m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) return 0; // no folder: nothing was left
        ScopedDescriptor folder(calls, fd);
        std::call_once(m_swept, [&] { sweepStaleTemporaries(folder.get()); });
        std::vector<std::string> names;
        if (calls.listDirectory(folder.get(), names) != 0) return 0;
        constexpr std::string_view kExtension = ".evidence";
        for (const std::string& name : names) {
            if (name.size() != 64 + kExtension.size() || !name.ends_with(kExtension) ||
                name.find_first_not_of("0123456789abcdef") != 64 || kept.contains(name))
                continue;
            struct stat st {};
            if (calls.statAt(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            const std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            if (modified >= m_madeAtNanoseconds) continue;
            if (calls.unlinkAt(folder.get(), name.c_str(), 0) == 0) ++removed;
        }
    } catch (...) {
        // Out of memory: what is left waits for the next start.
    }
    return removed;
}

bool FoundationOperationRecoveryEvidenceStoreV1::removeRecord(const std::string& reference, const std::string& itemID,
                                                              const std::string& finalTargetReference) {
    // Open until the lock is let go: the file's blocks are freed when its last descriptor closes,
    // which on a disk that discards freed blocks waits for the disk, and no write need wait with it.
    ScopedDescriptor file;
    {
        std::unique_lock removing(m_removal);
        if (reference.empty()) return false;
        const std::string path = fileURL(reference);
        try {
            const auto stored = readRecordFile(*m_calls, path, reference, file);
            if (!stored || stored->itemID != itemID || stored->finalTargetReference != finalTargetReference) return false;
        } catch (const std::exception&) {
            return false;
        }
        if (m_calls->unlinkAt(AT_FDCWD, path.c_str(), 0) != 0) return false;
    }
    file.reset();
    return true;
}

} // namespace LQBatchRename::Infrastructure
