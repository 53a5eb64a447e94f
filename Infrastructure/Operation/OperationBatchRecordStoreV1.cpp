#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"

#include "Infrastructure/FileSystem/BoundedFileRead.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/SecureRandom.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr mode_t kBatchRecordFolderMode = 0700;
constexpr mode_t kBatchRecordFileMode = 0600;
// Larger than any record the program writes (a batch of 10^6 items with long paths stays below).
constexpr std::size_t kBatchRecordReadLimit = 1024u * 1024u * 1024u;
constexpr std::string_view kBatchRecordSuffix = ".batch";
constexpr std::string_view kBatchAnswerSuffix = ".answer";
constexpr std::string_view kBatchOutputSuffix = ".output";

[[noreturn]] void throwBatchRecordErrno(int value, const char* operation) {
    throw std::system_error(value, std::system_category(), operation);
}

void syncBatchRecordFolder(FileSystemCalling& calls, const std::string& path) {
    const int fd = calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) throwBatchRecordErrno(errno, "open folder");
    ScopedDescriptor folder(calls, fd);
    if (calls.fsync(fd) != 0) throwBatchRecordErrno(errno, "fsync folder");
}

// Creates `path` and its missing parents (0700), each synced into its parent.
void makeBatchRecordFolders(FileSystemCalling& calls, const std::string& path) {
    if (path.empty() || path == "/") return;
    if (calls.makeDirectoryAt(AT_FDCWD, path.c_str(), kBatchRecordFolderMode) == 0) return syncBatchRecordFolder(calls, ProcessingPaths::parent(path));
    if (errno == EEXIST) return;
    if (errno != ENOENT) throwBatchRecordErrno(errno, "mkdir");
    makeBatchRecordFolders(calls, ProcessingPaths::parent(path));
    if (calls.makeDirectoryAt(AT_FDCWD, path.c_str(), kBatchRecordFolderMode) == 0) return syncBatchRecordFolder(calls, ProcessingPaths::parent(path));
    if (errno != EEXIST) throwBatchRecordErrno(errno, "mkdir");
}

std::string batchRecordFileName(const BatchRenameCore::UUID& id, std::string_view suffix) {
    return id.lowercaseString() + std::string(suffix);
}

} // namespace

OperationBatchRecordStoreV1::OperationBatchRecordStoreV1(std::string directory, FileSystemCalling& calls)
    : m_directory(ProcessingPaths::standardized(directory)), m_calls(&calls) {}

void OperationBatchRecordStoreV1::writeFile(const std::string& name, std::string_view bytes) {
    makeBatchRecordFolders(*m_calls, m_directory);
    const int folderFD = m_calls->openAt(AT_FDCWD, m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (folderFD < 0) throwBatchRecordErrno(errno, "open folder");
    ScopedDescriptor folder(*m_calls, folderFD);
    const std::string temporary = "." + name + ".tmp-" + BatchRenameCore::secureRandomHex(8);
    int fd = m_calls->openAt(folderFD, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kBatchRecordFileMode);
    if (fd < 0) throwBatchRecordErrno(errno, "create temporary file");
    const auto fail = [&](int error, const char* step) {
        if (fd >= 0) m_calls->close(fd);
        m_calls->unlinkAt(folderFD, temporary.c_str(), 0);
        throwBatchRecordErrno(error, step);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = m_calls->write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) fail(wrote < 0 ? errno : EIO, "write");
        done += static_cast<std::size_t>(wrote);
    }
    if (m_calls->fsync(fd) != 0) fail(errno, "fsync");
    const int closing = fd;
    fd = -1;
    if (m_calls->close(closing) != 0) fail(errno, "close");
    if (m_calls->renameAt2(folderFD, temporary.c_str(), folderFD, name.c_str(), 0) != 0) fail(errno, "rename");
    if (m_calls->fsync(folderFD) != 0) throwBatchRecordErrno(errno, "fsync folder");
}

void OperationBatchRecordStoreV1::writeRecord(const BatchRenameCore::UUID& id, std::string_view bytes) {
    writeFile(batchRecordFileName(id, kBatchRecordSuffix), bytes);
}

std::optional<std::string> OperationBatchRecordStoreV1::readRecord(const BatchRenameCore::UUID& id) const {
    BoundedFileRead read = readSmallRegularFile(*m_calls, AT_FDCWD,
                                                ProcessingPaths::appending(m_directory, batchRecordFileName(id, kBatchRecordSuffix)),
                                                kBatchRecordReadLimit, O_NOFOLLOW);
    if (!read.isComplete()) return std::nullopt;
    return std::move(read.bytes);
}

void OperationBatchRecordStoreV1::removeRecord(const BatchRenameCore::UUID& id) noexcept {
    const std::string path = ProcessingPaths::appending(m_directory, batchRecordFileName(id, kBatchRecordSuffix));
    m_calls->unlinkAt(AT_FDCWD, path.c_str(), 0);
}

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
        if (!name.ends_with(suffix) || name.front() == '.') continue;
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

BatchRenameCore::UUID OperationBatchRecordStoreV1::notePartialOutput(std::string_view folder, std::int64_t atMilliseconds) {
    const BatchRenameCore::UUID id = BatchRenameCore::UUID::random();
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
        const auto newline = read.bytes.find('\n');
        if (newline == std::string::npos) continue;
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

bool OperationBatchRecordStoreV1::isAnswered(const BatchRenameCore::UUID& id) const {
    struct stat st {};
    const std::string path = ProcessingPaths::appending(m_directory, batchRecordFileName(id, kBatchAnswerSuffix));
    return m_calls->statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace LQBatchRename::Infrastructure
