/*
 * Keeps small files in one folder, each named by a UUID and a suffix that tells records, answers
 * and partial-output notes apart. Writes all go through writeFile(), which makes the folder when
 * needed and replaces the file durably; listings recover the IDs from the file names. There is no
 * cache and no lock: the folder is the only shared state. Failed writes throw, while a file that
 * cannot be read counts as absent and a failed removal is ignored.
 */
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/SecureRandom.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace LQBatchRename::Infrastructure {

namespace {

// Owner-only access; the notes, for one, contain paths of the user's folders.
constexpr mode_t kBatchRecordFolderMode = 0700;
constexpr mode_t kBatchRecordFileMode = 0600;
// Larger than any record the program writes (a batch of 10^6 items with long paths stays below).
constexpr std::size_t kBatchRecordReadLimit = 1024u * 1024u * 1024u;
// The suffixes are part of the names on disk: changing one hides the files already written from
// both reads and listings.
constexpr std::string_view kBatchRecordSuffix = ".batch";
constexpr std::string_view kBatchAnswerSuffix = ".answer";
constexpr std::string_view kBatchOutputSuffix = ".output";

[[noreturn]] void throwBatchRecordErrno(int value, const char* operation) {
    throw std::system_error(value, std::system_category(), operation);
}

// A new folder entry is sure to survive a power loss only once the folder holding it is synced, so
// callers pass the parent of what they made.
void syncBatchRecordFolder(FileSystemCalling& calls, const std::string& path) {
    const int fd = calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) throwBatchRecordErrno(errno, "open folder");
    ScopedDescriptor folder(calls, fd);
    if (calls.fsync(fd) != 0) throwBatchRecordErrno(errno, "fsync folder");
}

// Creates `path` and its missing parents (0700), each synced into its parent.
void makeBatchRecordFolders(FileSystemCalling& calls, const std::string& path) {
    if (path.empty() || path == "/") return;
    // The full path is tried first, so an existing folder costs one call. With only "/a" present,
    // "/a/b/c" fails with ENOENT, the recursion makes "/a/b" and syncs "/a", and the second
    // attempt makes "c" and syncs "/a/b".
    if (calls.makeDirectoryAt(AT_FDCWD, path.c_str(), kBatchRecordFolderMode) == 0) return syncBatchRecordFolder(calls, ProcessingPaths::parent(path));
    // EEXIST also comes back when the name belongs to something other than a folder; writeFile()
    // finds that out when it opens the path with O_DIRECTORY.
    if (errno == EEXIST) return;
    if (errno != ENOENT) throwBatchRecordErrno(errno, "mkdir");
    makeBatchRecordFolders(calls, ProcessingPaths::parent(path));
    if (calls.makeDirectoryAt(AT_FDCWD, path.c_str(), kBatchRecordFolderMode) == 0) return syncBatchRecordFolder(calls, ProcessingPaths::parent(path));
    // Another thread or process may have made the folder since the first attempt, which is no
    // error.
    if (errno != EEXIST) throwBatchRecordErrno(errno, "mkdir");
}

// One fixed letter case gives each ID a single file name, also where the file system tells cases
// apart.
std::string batchRecordFileName(const BatchRenameCore::UUID& id, std::string_view suffix) {
    return id.lowercaseString() + std::string(suffix);
}

} // namespace

// Only the address of `calls` is kept, so it must outlive the store.
OperationBatchRecordStoreV1::OperationBatchRecordStoreV1(std::string directory, FileSystemCalling& calls)
    : m_directory(ProcessingPaths::standardized(directory)), m_calls(&calls) {}

void OperationBatchRecordStoreV1::writeFile(const std::string& name, std::string_view bytes) {
    makeBatchRecordFolders(*m_calls, m_directory);
    // O_NOFOLLOW refuses a symbolic link in place of the folder itself. The file is then written
    // relative to this descriptor, so it lands in the folder opened here even if the path is
    // renamed meanwhile.
    const int folderFD = m_calls->openAt(AT_FDCWD, m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (folderFD < 0) throwBatchRecordErrno(errno, "open folder");
    ScopedDescriptor folder(*m_calls, folderFD);
    // Translated so that callers meet a single exception type, std::system_error, whether the
    // folder or the file failed.
    try {
        writeFileDurably(*m_calls, folderFD, name, bytes, {.mode = kBatchRecordFileMode});
    } catch (const DurableWriteError& error) {
        throwBatchRecordErrno(error.error(), error.what());
    }
}

void OperationBatchRecordStoreV1::writeRecord(const BatchRenameCore::UUID& id, std::string_view bytes) {
    writeFile(batchRecordFileName(id, kBatchRecordSuffix), bytes);
}

std::optional<std::string> OperationBatchRecordStoreV1::readRecord(const BatchRenameCore::UUID& id) const {
    BoundedFileRead read = readSmallRegularFile(*m_calls, AT_FDCWD,
                                                ProcessingPaths::appending(m_directory, batchRecordFileName(id, kBatchRecordSuffix)),
                                                kBatchRecordReadLimit, O_NOFOLLOW);
    // An incomplete read counts as no record, so a caller is not handed a truncated one.
    if (!read.isComplete()) return std::nullopt;
    // A member of a local is not moved implicitly; without std::move a large record would be
    // copied.
    return std::move(read.bytes);
}

// The result of the unlink is dropped, so removing an ID that has no record does nothing.
void OperationBatchRecordStoreV1::removeRecord(const BatchRenameCore::UUID& id) noexcept {
    const std::string path = ProcessingPaths::appending(m_directory, batchRecordFileName(id, kBatchRecordSuffix));
    m_calls->unlinkAt(AT_FDCWD, path.c_str(), 0);
}

// removeBatch() calls this after removeRecord(): a process that ends between the two leaves an
// answer without a record, not a settled batch that looks unanswered.
void OperationBatchRecordStoreV1::removeAnswer(const BatchRenameCore::UUID& id) noexcept {
    const std::string path = ProcessingPaths::appending(m_directory, batchRecordFileName(id, kBatchAnswerSuffix));
    m_calls->unlinkAt(AT_FDCWD, path.c_str(), 0);
}

namespace {

// The IDs of the files of `directory` named "<uuid><suffix>".
std::vector<BatchRenameCore::UUID> listedBatchRecordFiles(FileSystemCalling& calls, const std::string& directory, std::string_view suffix) {
    std::vector<BatchRenameCore::UUID> ids;
    const int fd = calls.openAt(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return ids;
    ScopedDescriptor folder(calls, fd);
    std::vector<std::string> names;
    if (calls.listDirectory(fd, names) != 0) return ids;
    for (const std::string& name : names) {
        // The suffix test comes first and guarantees a non-empty name, which front() needs.
        if (!name.ends_with(suffix) || name.front() == '.') continue;
        // A 42-character name ending in ".batch" leaves its first 36 characters to parse; names
        // that hold no UUID are passed over.
        if (auto id = BatchRenameCore::UUID::parse(std::string_view(name).substr(0, name.size() - suffix.size()))) {
            ids.push_back(*id);
        }
    }
    return ids;
}

} // namespace

std::vector<BatchRenameCore::UUID> OperationBatchRecordStoreV1::records() const {
    return listedBatchRecordFiles(*m_calls, m_directory, kBatchRecordSuffix);
}

// Each note gets a fresh ID, so several outputs in one folder have separate notes. The note is
// already durable when the ID is returned, so the output should be created only after this call.
BatchRenameCore::UUID OperationBatchRecordStoreV1::notePartialOutput(std::string_view folder, std::int64_t atMilliseconds) {
    const BatchRenameCore::UUID id = BatchRenameCore::UUID::random();
    // The number goes first because a folder name may itself contain a newline, while the digits
    // cannot.
    writeFile(batchRecordFileName(id, kBatchOutputSuffix), std::to_string(atMilliseconds) + "\n" + std::string(folder));
    return id;
}

void OperationBatchRecordStoreV1::forgetPartialOutput(const BatchRenameCore::UUID& note) noexcept {
    const std::string path = ProcessingPaths::appending(m_directory, batchRecordFileName(note, kBatchOutputSuffix));
    m_calls->unlinkAt(AT_FDCWD, path.c_str(), 0);
}

std::vector<OperationBatchRecordStoreV1::PartialOutputNote> OperationBatchRecordStoreV1::partialOutputs() const {
    std::vector<PartialOutputNote> notes;
    for (const auto& id : listedBatchRecordFiles(*m_calls, m_directory, kBatchOutputSuffix)) {
        BoundedFileRead read = readSmallRegularFile(
            *m_calls, AT_FDCWD, ProcessingPaths::appending(m_directory, batchRecordFileName(id, kBatchOutputSuffix)), 64 * 1024, O_NOFOLLOW);
        if (!read.isComplete()) continue;
        // Splits at the first newline only: "1500\n/a\nb" gives the time 1500 and the folder
        // "/a\nb".
        const auto newline = read.bytes.find('\n');
        if (newline == std::string::npos) continue;
        // std::stoll throws when there are no digits or the number is out of range; that note is
        // skipped, its file stays, and the others are still returned.
        try {
            notes.push_back({id, read.bytes.substr(newline + 1), std::stoll(read.bytes.substr(0, newline))});
        } catch (const std::exception&) {
        }
    }
    return notes;
}

void OperationBatchRecordStoreV1::writeAnswer(const BatchRenameCore::UUID& id, std::string_view answer) {
    writeFile(batchRecordFileName(id, kBatchAnswerSuffix), answer);
}

// Only the existence of the file counts, not its text, and a symbolic link is not followed. When
// the stat fails for whatever reason, the batch reads as unanswered.
bool OperationBatchRecordStoreV1::isAnswered(const BatchRenameCore::UUID& id) const {
    struct stat st {};
    const std::string path = ProcessingPaths::appending(m_directory, batchRecordFileName(id, kBatchAnswerSuffix));
    return m_calls->statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace LQBatchRename::Infrastructure
