#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"

#include "Infrastructure/FileSystem/ErrorChain.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Operation/StaleTemporaryFiles.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>
#include <set>
#include <tuple>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DigestV1;
using BatchRenameCore::JournalRecordV1;
using BatchRenameCore::OperationJournalError;
using BatchRenameCore::OperationJournalV1;
using BatchRenameCore::UUID;
using StoreError = FoundationOperationJournalStoreErrorV1;
using StoreCase = FoundationOperationJournalStoreErrorV1::Case;

// What this process last made durable for one journal, and its open append log. Guarded by
// `mutex`; every operation on the journal's files holds it.
struct FoundationOperationJournalStoreV1::JournalState : std::enable_shared_from_this<JournalState> {
    std::mutex mutex;
    bool hasCursor = false;
    std::int64_t recordCount = 0;
    std::optional<DigestV1> lastRecordHash;
    // An upper bound on the length of the journal's encoding (snapshot and log merged), kept so
    // that an append can refuse a journal the codec could not read back without encoding it.
    std::size_t encodedBytesBound = 0;
    ScopedDescriptor log;
    std::int64_t logLength = 0; // bytes of complete frames in the open log
    std::string frame;          // the frame being appended; its capacity is kept for the next one
    std::optional<UUID> requestID; // of the journal this process last wrote
};

// What a retention pass learnt of one journal: the stamp of its files, and the retention policy
// and "journal-finished" record (none while unfinished or unreadable), which decide its
// disposition at any later time.
struct FoundationOperationJournalStoreV1::RetentionMemo {
    std::int64_t snapshotModified = 0;
    std::int64_t snapshotSize = -1;
    std::int64_t logModified = 0;
    std::int64_t logSize = -1; // -1: no log
    std::optional<OperationJournalV1> finished;
    std::optional<UUID> requestID; // absent while unreadable
};

namespace {

constexpr std::string_view kSnapshotExtension = ".journal";
constexpr std::string_view kLogSuffix = ".records";
// The codec reads nothing larger, so the store writes nothing larger.
constexpr std::size_t kCodecLimit = BatchRenameCore::JournalCodecV1::kReadLimits.maxBytes;

// Room a record must leave under the size limit, so that a journal that reaches the limit can
// still close its active item (cancellation and "item-cancelled", or "item-failed") and finish.
std::size_t roomToKeep(BatchRenameCore::JournalEventKindV1 kind) {
    using Kind = BatchRenameCore::JournalEventKindV1;
    switch (kind) {
    case Kind::journalFinished: return 0;
    case Kind::itemCommitted:
    case Kind::itemFailed:
    case Kind::itemCancelled:
    case Kind::cancellationRequested:
    case Kind::artifactReclaimed: return 4 * 1024; // the "journal-finished" record
    case Kind::journalCreated:
    case Kind::migrated:
    case Kind::itemPrepared:
    case Kind::itemExecuting:
    case Kind::artifactRegistered: break;
    }
    return 32 * 1024; // closing records and the "journal-finished" record
}

// Runs one write of the store. A store error that carries an errno leaves with that errno nested in
// it as a std::system_error, so that callers who know nothing of this store can still read it
// (RenameDiagnosticEventV1::nativeErrno); it is caught as the store's error all the same.
template <class Body>
void carryingErrno(Body&& body) {
    try {
        body();
    } catch (const StoreError& error) {
        if (error.errorNumber == 0 || dynamic_cast<const std::nested_exception*>(&error) != nullptr) throw;
        ErrorChain::throwWithErrno(error, error.errorNumber);
    }
}

std::string snapshotName(const UUID& journalID) {
    return journalID.lowercaseString() + std::string(kSnapshotExtension);
}
std::string logName(const UUID& journalID) { return snapshotName(journalID) + std::string(kLogSuffix); }

std::string normalizedDirectory(const std::string& directory) {
    std::filesystem::path path(directory.empty() ? std::string(".") : directory);
    if (path.is_relative()) path = std::filesystem::absolute(path);
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Reads one of a journal's files (its snapshot or its append log) whole. Neither may hold more
// than the codec reads back: the store never writes more, so a larger file is refused
// (journalTooLarge) before anything of it is read, and a file that grows while it is read is
// refused as soon as it passes the limit.
std::string readJournalFile(FileSystemCalling& calls, int fd, const char* step) {
    struct stat status {};
    if (calls.statAt(fd, "", &status, AT_EMPTY_PATH) != 0) throw StoreError::fileOperationFailed(step, errno);
    if (!S_ISREG(status.st_mode)) throw StoreError::fileOperationFailed(step, EINVAL);
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > kCodecLimit)
        throw StoreError(StoreCase::journalTooLarge);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = calls.read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw StoreError::fileOperationFailed(step, errno);
        }
        if (n == 0) return bytes;
        if (static_cast<std::size_t>(n) > kCodecLimit - bytes.size()) throw StoreError(StoreCase::journalTooLarge);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::int64_t modificationNanoseconds(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// Creates the missing folders of `path` (each 0700, whatever the umask, and synced into its
// parent); existing ones are left as they are. A folder whose parent cannot be synced is removed
// again, so that the next attempt creates and syncs it anew.
void createMissingFolders(const std::string& path, FileSystemCalling& calls) {
    struct stat status {};
    if (calls.statAt(AT_FDCWD, path.c_str(), &status, 0) == 0) {
        if (!S_ISDIR(status.st_mode)) throw StoreError::fileOperationFailed("create-folder", ENOTDIR);
        return;
    }
    if (errno != ENOENT) throw StoreError::fileOperationFailed("create-folder", errno);
    const std::string parent = ProcessingPaths::parent(path);
    if (!parent.empty() && parent != path) createMissingFolders(parent, calls);
    if (calls.makeDirectoryAt(AT_FDCWD, path.c_str(), 0700) != 0) {
        if (errno == EEXIST) return;
        throw StoreError::fileOperationFailed("create-folder", errno);
    }
    const auto discard = [&](int error) {
        calls.unlinkAt(AT_FDCWD, path.c_str(), AT_REMOVEDIR);
        return error;
    };
    {
        // 0700 whatever the umask.
        const ScopedDescriptor folder(calls, calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!folder.valid() || calls.changeMode(folder.get(), 0700) != 0)
            throw StoreError::fileOperationFailed("create-folder", discard(errno));
    }
    const ScopedDescriptor parentFolder(
        calls, calls.openAt(AT_FDCWD, parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!parentFolder.valid() || calls.fsync(parentFolder.get()) != 0)
        throw StoreError::directorySyncFailed(discard(errno));
}

// Whether `name` is one of the store's temporary snapshots: a durable write's temporary file of a
// snapshot name (lower-case journal ID + ".journal"), or the form earlier versions wrote: "." +
// lower-case journal ID + ".journal." + 8 hex digits + ".tmp".
bool isTemporarySnapshotName(std::string_view name) {
    constexpr std::size_t kIDLength = 36;
    const auto isSnapshotName = [&](std::string_view snapshot) {
        if (snapshot.size() != kIDLength + kSnapshotExtension.size() || !snapshot.ends_with(kSnapshotExtension)) return false;
        const auto journalID = UUID::parse(snapshot.substr(0, kIDLength));
        return journalID && journalID->lowercaseString() == snapshot.substr(0, kIDLength);
    };
    if (const auto target = durableWriteTarget(name)) return isSnapshotName(*target);
    constexpr std::string_view kSuffix = ".tmp";
    const std::size_t middle = 1 + kIDLength + kSnapshotExtension.size();
    if (name.size() != middle + 1 + 8 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) return false;
    if (!isSnapshotName(name.substr(1, middle - 1)) || name[middle] != '.') return false;
    return name.substr(middle + 1, 8).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The names of the folder's entries, hidden ones included; a missing folder has none.
std::vector<std::string> folderNames(FileSystemCalling& calls, const std::string& directory) {
    std::vector<std::string> names;
    const ScopedDescriptor folder(calls, calls.openAt(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folder.valid()) {
        if (errno == ENOENT) return names;
        throw StoreError::fileOperationFailed("list-folder", errno);
    }
    if (calls.listDirectory(folder.get(), names) != 0) throw StoreError::fileOperationFailed("list-folder", errno);
    return names;
}

// Whether `name` is a journal snapshot's name: not hidden, ending in exactly ".journal" (append
// logs end in ".records").
bool isSnapshotName(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.size() > kSnapshotExtension.size() &&
           name.ends_with(kSnapshotExtension);
}

// Where the complete frames of a log of `length` bytes end: after its last line feed.
std::int64_t endOfCompleteFrames(FileSystemCalling& calls, int fd, std::int64_t length) {
    char buffer[65536];
    std::int64_t end = length;
    while (end > 0) {
        const std::int64_t start = std::max<std::int64_t>(0, end - static_cast<std::int64_t>(sizeof buffer));
        const auto size = static_cast<std::size_t>(end - start);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = calls.readAt(fd, buffer + got, size - got, start + static_cast<std::int64_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw StoreError::fileOperationFailed("read-log", n < 0 ? errno : EIO);
            got += static_cast<std::size_t>(n);
        }
        for (std::size_t i = size; i > 0; --i)
            if (buffer[i - 1] == '\n') return start + static_cast<std::int64_t>(i);
        end = start;
    }
    return 0;
}

void requireExtends(const OperationJournalV1& journal, const OperationJournalV1& stored) {
    if (journal.requestID != stored.requestID || !(journal.planDigest == stored.planDigest) ||
        journal.records.size() < stored.records.size() ||
        !std::equal(stored.records.begin(), stored.records.end(), journal.records.begin()))
        throw StoreError(StoreCase::nonAppendOnlyReplacement);
}

} // namespace

FoundationOperationJournalStoreV1::FoundationOperationJournalStoreV1(
    std::string directory, FileSystemCalling& calls, std::size_t maximumJournalBytes)
    : m_directory(normalizedDirectory(directory)), m_calls(calls),
      m_maximumJournalBytes(std::min(maximumJournalBytes == 0 ? kCodecLimit : maximumJournalBytes, kCodecLimit)) {}

FoundationOperationJournalStoreV1::~FoundationOperationJournalStoreV1() = default;

std::shared_ptr<FoundationOperationJournalStoreV1::JournalState>
FoundationOperationJournalStoreV1::state(const UUID& journalID) {
    std::scoped_lock lock(m_mutex);
    auto& slot = m_states[journalID];
    if (!slot) slot = std::make_shared<JournalState>();
    return slot;
}

void FoundationOperationJournalStoreV1::ensureDirectory() {
    sweepStaleTemporariesOnce();
    createMissingFolders(m_directory, m_calls);
    // The journal folder is the store's own: tighten it when someone widened it.
    struct stat status {};
    if (m_calls.statAt(AT_FDCWD, m_directory.c_str(), &status, 0) != 0)
        throw StoreError::fileOperationFailed("create-folder", errno);
    if ((status.st_mode & 07777) != 0700) {
        const ScopedDescriptor folder(m_calls, m_calls.openAt(AT_FDCWD, m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (!folder.valid() || m_calls.changeMode(folder.get(), 0700) != 0)
            throw StoreError::fileOperationFailed("tighten-folder", errno);
    }
}

void FoundationOperationJournalStoreV1::sweepStaleTemporariesOnce() {
    std::call_once(m_swept, [&] {
        try {
            const ScopedDescriptor folder(m_calls, m_calls.openAt(AT_FDCWD, m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
            if (!folder.valid()) return;
            for (const std::string& name : folderNames(m_calls, m_directory))
                if (isTemporarySnapshotName(name))
                    StaleTemporaryFiles::removeIfStale(m_calls, folder.get(), name);
        } catch (const std::exception&) {
            // A folder that cannot be listed now is listed again by the call that needs it.
        }
    });
}

// MARK: - Whole journals

void FoundationOperationJournalStoreV1::flush(const OperationJournalV1& journal) {
    journal.verify();
    carryingErrno([&] {
        const auto journalState = state(journal.journalID);
        std::scoped_lock lock(journalState->mutex);
        if (const auto stored = loadLocked(journal.journalID)) requireExtends(journal, *stored);
        // Verified above: the canonical bytes are what the codec's encode gives.
        writeFullSnapshotLocked(*journalState, journal, BatchRenameCore::JournalCodecV1::canonicalBytes(journal));
    });
}

void FoundationOperationJournalStoreV1::persist(std::string_view encodedJournal, const UUID& journalID) {
    const OperationJournalV1 journal = BatchRenameCore::JournalCodecV1::decode(encodedJournal);
    if (journal.journalID != journalID) throw StoreError(StoreCase::journalIdentityMismatch);
    flush(journal);
}

void FoundationOperationJournalStoreV1::writeFullSnapshot(const OperationJournalV1& journal) {
    const std::string encoded = BatchRenameCore::JournalCodecV1::encode(journal);
    carryingErrno([&] {
        const auto journalState = state(journal.journalID);
        std::scoped_lock lock(journalState->mutex);
        writeFullSnapshotLocked(*journalState, journal, encoded);
    });
}

void FoundationOperationJournalStoreV1::writeFullSnapshotLocked(JournalState& journalState,
                                                                const OperationJournalV1& journal,
                                                                const std::string& encoded) {
    const int syncError = installSnapshot(journal.journalID, encoded);
    if (syncError != 0) {
        // The new snapshot is in place but its name may not be durable: the old log stays as the
        // durable copy of its records, and this process forgets what it knew, so the next append
        // reads the disk again.
        closeLogLocked(journalState);
        journalState.hasCursor = false;
        throw StoreError::directorySyncFailed(syncError);
    }
    replaceLogBySnapshotLocked(journalState, journal, encoded.size());
}

int FoundationOperationJournalStoreV1::installSnapshot(const UUID& journalID, const std::string& encoded) {
    if (encoded.size() > m_maximumJournalBytes) throw StoreError(StoreCase::journalTooLarge);
    return installSnapshot(journalID, [&](const std::function<void(std::string_view)>& write) { write(encoded); });
}

int FoundationOperationJournalStoreV1::foldIntoSnapshotLocked(const OperationJournalV1& journal,
                                                               std::size_t& encodedSize) {
    const UUID& journalID = journal.journalID;
    const JournalRecordV1& finished = journal.records.back();
    const std::string snapshotPath = m_directory + "/" + snapshotName(journalID);
    ScopedDescriptor snapshot(m_calls, m_calls.openAt(AT_FDCWD, snapshotPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
    if (!snapshot.valid()) {
        if (errno == ENOENT) throw StoreError(StoreCase::missingBaseSnapshot);
        throw StoreError::fileOperationFailed("open-snapshot", errno);
    }
    const OperationJournalV1 base = BatchRenameCore::JournalCodecV1::decode(readJournalFile(m_calls, snapshot.get(), "read-snapshot"));
    snapshot.reset();
    ScopedDescriptor log(m_calls, m_calls.openAt(AT_FDCWD, (snapshotPath + std::string(kLogSuffix)).c_str(),
                                                 O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
    if (!log.valid()) throw StoreError::fileOperationFailed("open-log", errno);

    OperationJournalV1 header = base;
    header.records.clear();
    header.recordCount = journal.recordCount;
    BatchRenameCore::JournalChainCheck chain(base);
    BatchRenameCore::JournalProjection replay(base.journalID, base.createdAtMilliseconds);
    const auto take = [&](const JournalRecordV1& record) {
        chain.accept(record);
        replay.apply(record.event, record.sequence);
    };

    // The snapshot's records, then the log's complete lines in order (the same rules as loading:
    // empty lines skipped, records the snapshot already holds skipped, a torn last line dropped).
    std::size_t baseNext = 0;
    bool logTaken = false;
    std::string buffer;
    std::size_t lineStart = 0;
    bool logEnded = false;
    JournalRecordV1 current;
    const auto nextRecord = [&]() -> const JournalRecordV1* {
        if (baseNext < base.records.size()) {
            const JournalRecordV1& record = base.records[baseNext++];
            take(record);
            return &record;
        }
        for (;;) {
            const std::size_t lineEnd = buffer.find('\n', lineStart);
            if (lineEnd == std::string::npos) {
                if (logEnded) {
                    // The whole journal is checked before the snapshot's last piece goes out.
                    if (chain.count() != journal.recordCount || chain.lastHash() != finished.recordHash)
                        throw OperationJournalError(OperationJournalError::Case::corruptJournal);
                    return nullptr;
                }
                buffer.erase(0, lineStart);
                lineStart = 0;
                char chunk[65536];
                const ssize_t n = m_calls.read(log.get(), chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw StoreError::fileOperationFailed("read-log", errno);
                if (n == 0) logEnded = true;
                else buffer.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            const std::string_view line = std::string_view(buffer).substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 1;
            if (line.empty()) continue;
            current = JournalRecordV1::fromJSON(BatchRenameCore::parseJSON(line, BatchRenameCore::JournalCodecV1::kReadLimits));
            if (!logTaken && current.sequence >= 0 && current.sequence < base.recordCount) {
                if (!(base.records[static_cast<std::size_t>(current.sequence)] == current))
                    throw OperationJournalError(OperationJournalError::Case::corruptJournal);
                continue;
            }
            logTaken = true;
            take(current);
            return &current;
        }
    };

    // Written piece by piece as it is encoded; a snapshot that grows past the limit, or whose
    // records do not end with the finishing record, is refused before it replaces anything.
    encodedSize = 0;
    return installSnapshot(journalID, [&](const std::function<void(std::string_view)>& write) {
        BatchRenameCore::JournalCodecV1::writeCanonicalBytes(header, nextRecord, [&](std::string_view piece) {
            if (piece.size() > m_maximumJournalBytes - encodedSize) throw StoreError(StoreCase::journalTooLarge);
            encodedSize += piece.size();
            write(piece);
        });
    });
}

int FoundationOperationJournalStoreV1::installSnapshot(const UUID& journalID, const DurableWritePieces& produce) {
    ensureDirectory();
    ScopedDescriptor directory(m_calls, m_calls.openAt(AT_FDCWD, m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory.valid()) throw StoreError::directorySyncFailed(errno);

    // The temporary snapshot is locked while it is written, so that no sweep takes it for a
    // leftover. A failed sync of the folder comes after the rename: it is answered, not thrown.
    try {
        writeFileDurably(m_calls, directory.get(), snapshotName(journalID), produce,
                         {.mode = 0600,
                          .holdTemporary = [](int fd) { return std::make_shared<StaleTemporaryFiles::WriterLock>(fd); }});
    } catch (const DurableWriteError& error) {
        using Step = DurableWriteError::Step;
        switch (error.step()) {
        case Step::syncFolder: return error.error();
        case Step::write: throw StoreError::fileOperationFailed("write-snapshot", error.error());
        case Step::syncFile: throw StoreError::fileOperationFailed("sync-snapshot", error.error());
        case Step::close:
        case Step::rename: throw StoreError::fileOperationFailed("rename-snapshot", error.error());
        case Step::openFolder:
        case Step::createTemporary: break;
        }
        throw StoreError::fileOperationFailed("create-snapshot", error.error());
    }
    return 0;
}

void FoundationOperationJournalStoreV1::replaceLogBySnapshotLocked(JournalState& journalState,
                                                                   const OperationJournalV1& journal,
                                                                   std::size_t encodedSize) {
    // The snapshot is durable and holds every record of the log. A log whose removal fails, or
    // is undone by a crash, holds only records the snapshot already has; loading skips them.
    closeLogLocked(journalState);
    m_calls.unlinkAt(AT_FDCWD, (m_directory + "/" + logName(journal.journalID)).c_str(), 0);
    if (!journal.records.empty()) {
        journalState.hasCursor = true;
        journalState.recordCount = journal.recordCount;
        journalState.lastRecordHash = journal.records.back().recordHash;
        journalState.encodedBytesBound = encodedSize;
    }
}

std::optional<OperationJournalV1> FoundationOperationJournalStoreV1::storedJournal(const UUID& journalID) {
    return loadJournal(journalID);
}

// MARK: - One record

void FoundationOperationJournalStoreV1::append(const JournalRecordV1& record, const OperationJournalV1& journal) {
    carryingErrno([&] { appendRecord(record, journal, std::nullopt); });
}

void FoundationOperationJournalStoreV1::appendEncoded(const JournalRecordV1& record, const OperationJournalV1& journal,
                                                      std::string_view canonicalRecord) {
    carryingErrno([&] { appendRecord(record, journal, canonicalRecord); });
}

void FoundationOperationJournalStoreV1::appendRecord(const JournalRecordV1& record, const OperationJournalV1& journal,
                                                     std::optional<std::string_view> canonicalRecord) {
    // The session hands over its own last record; a caller's copy is compared whole.
    if (journal.records.empty() || journal.recordCount != record.sequence + 1 ||
        (&journal.records.back() != &record && !(journal.records.back() == record)))
        throw StoreError(StoreCase::journalIdentityMismatch);

    const auto journalState = state(journal.journalID);
    std::scoped_lock lock(journalState->mutex);
    JournalState& current = *journalState;
    current.requestID = journal.requestID;
    if (!current.hasCursor) {
        // First append to this journal in this process: continue what is stored.
        const auto stored = loadLocked(journal.journalID);
        if (!stored || stored->records.empty()) throw StoreError(StoreCase::missingBaseSnapshot);
        current.recordCount = stored->recordCount;
        current.lastRecordHash = stored->records.back().recordHash;
        // Loading verified it: its length is counted, not held.
        current.encodedBytesBound = BatchRenameCore::JournalCodecV1::writeCanonicalBytes(*stored, [](std::string_view) {});
        current.hasCursor = true;
    }
    if (record.sequence != current.recordCount || !record.previousHash || !current.lastRecordHash ||
        !(*record.previousHash == *current.lastRecordHash))
        throw StoreError(StoreCase::nonAppendOnlyReplacement);

    std::string& frame = current.frame;
    frame.clear();
    if (canonicalRecord) frame.append(*canonicalRecord);
    else BatchRenameCore::appendCanonicalJSON(frame, record.toJSON());
    frame.push_back('\n');
    // In the merged encoding the record costs its bytes and a comma (the frame's line feed), and
    // the record count may gain a digit.
    const std::size_t bound = current.encodedBytesBound + frame.size() + 1;
    const bool finishes = record.event.kind == BatchRenameCore::JournalEventKindV1::journalFinished;
    if (bound + roomToKeep(record.event.kind) > m_maximumJournalBytes) throw StoreError(StoreCase::journalTooLarge);


    const std::int64_t frameStart = appendFrameLocked(current, journal.journalID, frame);
    const std::int64_t previousCount = current.recordCount;
    const DigestV1 previousHash = *current.lastRecordHash;
    const std::size_t previousBound = current.encodedBytesBound;
    current.recordCount = journal.recordCount;
    current.lastRecordHash = record.recordHash;
    current.encodedBytesBound = bound;
    if (!finishes) return;

    int syncError = 0;
    std::size_t snapshotSize = 0;
    try {
        // From the records on disk, checked as they are read: a journal that cannot be folded into
        // its snapshot is refused whole.
        syncError = foldIntoSnapshotLocked(journal, snapshotSize);
    } catch (...) {
        // Nothing replaced the snapshot: take the frame back, so that a refusal leaves the
        // journal as it was.
        if (takeBackLocked(current, frameStart)) {
            current.recordCount = previousCount;
            current.lastRecordHash = previousHash;
            current.encodedBytesBound = previousBound;
        }
        throw;
    }
    if (syncError != 0) {
        // The record is durable in the log either way; the new snapshot's name may not be. Keep
        // the log, which loading merges with whichever snapshot survives.
        closeLogLocked(current);
        return;
    }
    replaceLogBySnapshotLocked(current, journal, snapshotSize);
}

std::int64_t FoundationOperationJournalStoreV1::appendFrameLocked(JournalState& journalState, const UUID& journalID,
                                                                  const std::string& frame) {
    if (!journalState.log.valid()) openLogLocked(journalState, journalID);
    const int fd = journalState.log.get();
    const std::int64_t start = journalState.logLength;

    const char* failedStep = nullptr;
    int error = 0;
    std::size_t written = 0;
    while (written < frame.size()) {
        const ssize_t n = m_calls.writeAt(fd, frame.data() + written, frame.size() - written,
                                                static_cast<off_t>(start + static_cast<std::int64_t>(written)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failedStep = "write-log";
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (failedStep == nullptr && m_calls.syncData(fd) != 0) {
        failedStep = "sync-log";
        error = errno;
    }
    if (failedStep != nullptr) {
        // The run that wrote this record stops on the error: its log is closed, and opened again
        // should another record follow.
        if (takeBackLocked(journalState, start)) closeLogLocked(journalState);
        throw StoreError::fileOperationFailed(failedStep, error);
    }
    journalState.logLength = start + static_cast<std::int64_t>(frame.size());
    return start;
}

bool FoundationOperationJournalStoreV1::takeBackLocked(JournalState& journalState, std::int64_t length) {
    const int fd = journalState.log.get();
    if (fd >= 0 && m_calls.truncate(fd, static_cast<off_t>(length)) == 0 && m_calls.syncData(fd) == 0) {
        journalState.logLength = length;
        return true;
    }
    // What the log now holds is unknown: the next append reads the disk again.
    closeLogLocked(journalState);
    journalState.hasCursor = false;
    return false;
}

void FoundationOperationJournalStoreV1::closeLogLocked(JournalState& journalState) {
    if (!journalState.log.valid()) return;
    journalState.log.reset();
    journalState.logLength = 0;
    std::scoped_lock lock(m_mutex);
    std::erase_if(m_openLogs, [&](const auto& open) { return open.get() == &journalState; });
}

void FoundationOperationJournalStoreV1::closeSurplusLogs(const JournalState& opened) {
    std::vector<std::shared_ptr<JournalState>> oldestFirst;
    {
        std::scoped_lock lock(m_mutex);
        if (m_openLogs.size() <= kMaximumOpenLogs) return;
        oldestFirst = m_openLogs;
    }
    for (const auto& candidate : oldestFirst) {
        if (candidate.get() == &opened) continue;
        // Never waits: a journal being written keeps its log (and the caller already holds the
        // lock of `opened`, so waiting here could deadlock).
        std::unique_lock lock(candidate->mutex, std::try_to_lock);
        if (!lock.owns_lock()) continue;
        closeLogLocked(*candidate);
        std::scoped_lock storeLock(m_mutex);
        if (m_openLogs.size() <= kMaximumOpenLogs) return;
    }
}

void FoundationOperationJournalStoreV1::openLogLocked(JournalState& journalState, const UUID& journalID) {
    ensureDirectory();
    ScopedDescriptor directory(m_calls, m_calls.openAt(AT_FDCWD, m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory.valid()) throw StoreError::directorySyncFailed(errno);
    const std::string name = logName(journalID);

    ScopedDescriptor log(m_calls, m_calls.openAt(directory.get(), name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
    if (log.valid()) {
        struct stat status {};
        if (m_calls.statAt(log.get(), "", &status, AT_EMPTY_PATH) != 0) throw StoreError::fileOperationFailed("open-log", errno);
        if (!S_ISREG(status.st_mode)) throw StoreError::fileOperationFailed("open-log", EINVAL);
        if ((status.st_mode & 07777) != 0600 && m_calls.changeMode(log.get(), 0600) != 0)
            throw StoreError::fileOperationFailed("tighten-log", errno);
        // A torn last line (a stop in the middle of a write) is cut off, so that the next frame
        // starts a line of its own. Loading ignores such a line, so this changes nothing it
        // returns.
        const std::int64_t complete = endOfCompleteFrames(m_calls, log.get(), status.st_size);
        if (complete != status.st_size) {
            if (m_calls.truncate(log.get(), static_cast<off_t>(complete)) != 0 ||
                m_calls.syncData(log.get()) != 0)
                throw StoreError::fileOperationFailed("repair-log", errno);
        }
        adoptLog(journalState, std::move(log), complete);
        return;
    }
    if (errno != ENOENT) throw StoreError::fileOperationFailed("open-log", errno);

    log = ScopedDescriptor(
        m_calls, m_calls.openAt(directory.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!log.valid()) throw StoreError(StoreCase::appendLogCreationFailed, errno);
    // Until the folder is synced the new name is not known to be durable: on failure it is
    // removed, so that the next attempt creates and syncs it again.
    const auto discard = [&](StoreError error) {
        log.reset();
        m_calls.unlinkAt(directory.get(), name.c_str(), 0);
        return error;
    };
    if (m_calls.changeMode(log.get(), 0600) != 0) throw discard(StoreError(StoreCase::appendLogCreationFailed, errno));
    if (m_calls.fsync(directory.get()) != 0) throw discard(StoreError::directorySyncFailed(errno));
    adoptLog(journalState, std::move(log), 0);
}

void FoundationOperationJournalStoreV1::adoptLog(JournalState& journalState, ScopedDescriptor log,
                                                 std::int64_t length) {
    journalState.log = std::move(log);
    journalState.logLength = length;
    {
        std::scoped_lock lock(m_mutex);
        m_openLogs.push_back(journalState.shared_from_this());
    }
    closeSurplusLogs(journalState);
}

// MARK: - Reading

std::optional<OperationJournalV1> FoundationOperationJournalStoreV1::loadJournal(const UUID& journalID) {
    const auto journalState = state(journalID);
    std::scoped_lock lock(journalState->mutex);
    return loadLocked(journalID);
}

std::optional<OperationJournalV1> FoundationOperationJournalStoreV1::loadLocked(const UUID& journalID) {
    // Non-blocking, so that something other than a regular file in a journal's place (a FIFO)
    // is refused by the type check instead of blocking the open.
    const std::string snapshotPath = m_directory + "/" + snapshotName(journalID);
    ScopedDescriptor snapshot(m_calls, m_calls.openAt(AT_FDCWD, snapshotPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
    if (!snapshot.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw StoreError::fileOperationFailed("open-snapshot", errno);
    }
    OperationJournalV1 journal = [&] {
        const std::string bytes = readJournalFile(m_calls, snapshot.get(), "read-snapshot");
        snapshot.reset();
        return BatchRenameCore::JournalCodecV1::decode(bytes);
    }();

    const std::string logPath = snapshotPath + std::string(kLogSuffix);
    ScopedDescriptor log(m_calls, m_calls.openAt(AT_FDCWD, logPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
    if (!log.valid()) {
        if (errno == ENOENT) return journal;
        throw StoreError::fileOperationFailed("open-log", errno);
    }
    const std::string frames = readJournalFile(m_calls, log.get(), "read-log");
    log.reset();

    // Complete lines only: a last piece without its line feed is a torn write and is dropped.
    // Records the snapshot already holds come first when a stop fell between a new snapshot and
    // the removal of the log; they must be the snapshot's own and are skipped.
    std::vector<JournalRecordV1> persisted;
    std::size_t lineStart = 0;
    for (std::size_t lineEnd = frames.find('\n'); lineEnd != std::string::npos;
         lineStart = lineEnd + 1, lineEnd = frames.find('\n', lineStart)) {
        if (lineEnd == lineStart) continue;
        JournalRecordV1 record = JournalRecordV1::fromJSON(
            BatchRenameCore::parseJSON(std::string_view(frames).substr(lineStart, lineEnd - lineStart),
                                       BatchRenameCore::JournalCodecV1::kReadLimits));
        if (persisted.empty() && record.sequence >= 0 && record.sequence < journal.recordCount) {
            if (!(journal.records[static_cast<std::size_t>(record.sequence)] == record))
                throw OperationJournalError(OperationJournalError::Case::corruptJournal);
            continue;
        }
        persisted.push_back(std::move(record));
    }
    if (persisted.empty()) return journal;
    return journal.appendingPersistedRecords(persisted);
}

std::optional<OperationJournalV1> FoundationOperationJournalStoreV1::finishedEndsLocked(const UUID& journalID) {
    // How much of each end is read: the header members before the records, and the last record
    // with the members after them ("journal-finished" carries no names, so it is short).
    constexpr std::size_t kHeadBytes = 4096;
    constexpr std::size_t kTailBytes = 16384;
    const std::string snapshotPath = m_directory + "/" + snapshotName(journalID);
    struct stat logStatus {};
    if (m_calls.statAt(AT_FDCWD, (snapshotPath + std::string(kLogSuffix)).c_str(), &logStatus, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
        return std::nullopt;
    ScopedDescriptor snapshot(m_calls, m_calls.openAt(AT_FDCWD, snapshotPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
    if (!snapshot.valid()) return std::nullopt;
    struct stat status {};
    if (m_calls.statAt(snapshot.get(), "", &status, AT_EMPTY_PATH) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uint64_t>(status.st_size) > kCodecLimit)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(status.st_size);
    const auto readAt = [&](std::size_t offset, std::size_t length) -> std::optional<std::string> {
        std::string bytes(length, '\0');
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = m_calls.readAt(snapshot.get(), bytes.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return bytes;
    };
    const auto head = readAt(0, std::min(size, kHeadBytes));
    const auto tail = size <= kHeadBytes ? head : readAt(size - std::min(size, kTailBytes), std::min(size, kTailBytes));
    if (!head || !tail) return std::nullopt;
    return BatchRenameCore::JournalCodecV1::decodeFinishedEnds(*head, *tail);
}

std::vector<OperationJournalListingEntryV1> FoundationOperationJournalStoreV1::journalsNewestFirst(bool finishedByEnds) {
    sweepStaleTemporariesOnce();
    std::vector<std::string> names = folderNames(m_calls, m_directory);
    std::erase_if(names, [](const std::string& name) { return !isSnapshotName(name); });
    std::sort(names.begin(), names.end());

    std::vector<OperationJournalListingEntryV1> entries;
    entries.reserve(names.size());
    for (const std::string& name : names) {
        OperationJournalListingEntryV1 entry;
        entry.fileName = name;
        const auto fail = [&](OperationJournalListingEntryV1::Problem problem, const char* code) {
            entry.problem = problem;
            entry.failureCode = code;
            entry.encodedJournal.clear();
        };

        struct stat status {};
        if (m_calls.statAt(AT_FDCWD, (m_directory + "/" + name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) fail(OperationJournalListingEntryV1::Problem::vanished, "missingBaseSnapshot");
            else fail(OperationJournalListingEntryV1::Problem::unreadable, "fileOperationFailed");
            entries.push_back(std::move(entry));
            continue;
        }
        entry.modifiedAtNanoseconds = modificationNanoseconds(status);

        // The store writes lower-case names only; anything else is not one of its journals.
        const std::string stem = name.substr(0, name.size() - kSnapshotExtension.size());
        const auto journalID = UUID::parse(stem);
        if (!journalID || journalID->lowercaseString() != stem) {
            fail(OperationJournalListingEntryV1::Problem::misnamed, "journalIdentityMismatch");
            entries.push_back(std::move(entry));
            continue;
        }
        entry.journalID = *journalID;

        const auto journalState = state(*journalID);
        std::scoped_lock lock(journalState->mutex);
        struct stat logStatus {};
        if (m_calls.statAt(AT_FDCWD, (m_directory + "/" + logName(*journalID)).c_str(), &logStatus, AT_SYMLINK_NOFOLLOW) == 0)
            entry.modifiedAtNanoseconds = std::max(entry.modifiedAtNanoseconds, modificationNanoseconds(logStatus));
        try {
            if (finishedByEnds) entry.finishedEnds = finishedEndsLocked(*journalID);
            if (entry.finishedEnds && entry.finishedEnds->journalID != *journalID) entry.finishedEnds.reset();
            if (entry.finishedEnds) {
                // Judged by its ends: nothing more is read.
            } else if (const auto journal = loadLocked(*journalID))
                entry.encodedJournal = BatchRenameCore::JournalCodecV1::encode(*journal);
            else
                fail(OperationJournalListingEntryV1::Problem::vanished, "missingBaseSnapshot");
        } catch (const std::bad_alloc&) {
            // This journal did not fit in memory; what it took is released, and the listing
            // goes on with the others.
            entry.finishedEnds.reset();
            fail(OperationJournalListingEntryV1::Problem::outOfMemory, "outOfMemory");
        } catch (const std::exception& error) {
            fail(OperationJournalListingEntryV1::Problem::unreadable, error.what());
        }
        entries.push_back(std::move(entry));
    }

    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.modifiedAtNanoseconds > b.modifiedAtNanoseconds;
    });
    return entries;
}

std::vector<UUID> FoundationOperationJournalStoreV1::removeExpiredJournals(
    std::int64_t nowMilliseconds, const std::function<void(const OperationJournalV1&)>& beforeRemoval,
    std::uint64_t maximumTotalBytes) {
    std::scoped_lock retention(m_retentionMutex);
    sweepStaleTemporariesOnce();
    std::vector<std::string> names = folderNames(m_calls, m_directory);
    std::erase_if(names, [](const std::string& name) { return !isSnapshotName(name); });
    std::map<UUID, RetentionMemo> seen;
    std::vector<UUID> removed;
    for (const std::string& name : names) {
        const std::string stem = name.substr(0, name.size() - kSnapshotExtension.size());
        const auto journalID = UUID::parse(stem);
        if (!journalID || journalID->lowercaseString() != stem) continue;

        RetentionMemo memo;
        struct stat status {};
        if (m_calls.statAt(AT_FDCWD, (m_directory + "/" + name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
        memo.snapshotModified = modificationNanoseconds(status);
        memo.snapshotSize = status.st_size;
        if (m_calls.statAt(AT_FDCWD, (m_directory + "/" + logName(*journalID)).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            memo.logModified = modificationNanoseconds(status);
            memo.logSize = status.st_size;
        }
        const auto known = m_retention.find(*journalID);
        if (known != m_retention.end() && known->second.snapshotModified == memo.snapshotModified &&
            known->second.snapshotSize == memo.snapshotSize && known->second.logModified == memo.logModified &&
            known->second.logSize == memo.logSize) {
            memo.finished = known->second.finished;
            memo.requestID = known->second.requestID;
            if (!memo.finished || memo.finished->retentionDisposition(nowMilliseconds) !=
                                      BatchRenameCore::JournalRetentionDispositionV1::eligibleForRemoval) {
                seen.emplace(*journalID, std::move(memo));
                continue;
            }
        }

        const auto journalState = state(*journalID);
        std::scoped_lock lock(journalState->mutex);
        if (journalState->log.valid()) {
            // Being written by this process: kept, and read at a later pass.
            memo.snapshotModified = -1;
            memo.requestID = journalState->requestID;
            seen.emplace(*journalID, std::move(memo));
            continue;
        }
        std::optional<OperationJournalV1> ends;
        try {
            ends = finishedEndsLocked(*journalID);
        } catch (const std::bad_alloc&) {
            ends.reset();
        }
        if (ends && ends->retentionDisposition(nowMilliseconds) !=
                        BatchRenameCore::JournalRetentionDispositionV1::eligibleForRemoval) {
            // Kept: its last record is all the disposition reads, now and at later passes.
            memo.requestID = ends->requestID;
            memo.finished = std::move(ends);
            seen.emplace(*journalID, std::move(memo));
            continue;
        }
        std::optional<OperationJournalV1> journal;
        try {
            journal = loadLocked(*journalID);
        } catch (const std::exception&) {
            // Unreadable: left for inspection to report; read again once the files change.
            seen.emplace(*journalID, std::move(memo));
            continue;
        }
        if (!journal) continue;
        memo.finished.reset();
        memo.requestID = journal->requestID;
        if (!journal->records.empty() &&
            journal->records.back().event.kind == BatchRenameCore::JournalEventKindV1::journalFinished) {
            // The policy and the last record are all the disposition reads.
            OperationJournalV1 finished = *journal;
            finished.records.erase(finished.records.begin(), finished.records.end() - 1);
            memo.finished = std::move(finished);
        }
        if (journal->retentionDisposition(nowMilliseconds) !=
            BatchRenameCore::JournalRetentionDispositionV1::eligibleForRemoval) {
            seen.emplace(*journalID, std::move(memo));
            continue;
        }
        try {
            if (beforeRemoval) beforeRemoval(*journal);
        } catch (const std::exception&) {
            continue;
        }
        if (m_calls.unlinkAt(AT_FDCWD, (m_directory + "/" + name).c_str(), 0) != 0 && errno != ENOENT) continue;
        m_calls.unlinkAt(AT_FDCWD, (m_directory + "/" + logName(*journalID)).c_str(), 0);
        journalState->hasCursor = false;
        removed.push_back(*journalID);
    }

    // The bound by size: while the journals kept take more than `maximumTotalBytes`, the one that
    // finished first goes, among those that ran to their end: the one whose final snapshot was
    // written first (journal times count the journal's steps from each launch's clock, so across
    // launches only the files' times order them), then by its finish time. A journal that never finished, or
    // that stopped for recovery, is what the next start reports: it stays whatever its size.
    if (maximumTotalBytes > 0) {
        std::uint64_t total = 0;
        std::vector<std::tuple<std::int64_t, std::int64_t, UUID>> finishedFirst;
        for (const auto& [journalID, memo] : seen) {
            total += static_cast<std::uint64_t>(std::max<std::int64_t>(memo.snapshotSize, 0)) +
                     static_cast<std::uint64_t>(std::max<std::int64_t>(memo.logSize, 0));
            if (!memo.finished || memo.finished->records.empty()) continue;
            const auto terminal = memo.finished->terminalState();
            if (!terminal || *terminal == BatchRenameCore::JournalTerminalStateV1::recoveryRequired) continue;
            finishedFirst.emplace_back(memo.snapshotModified, memo.finished->records.back().event.timestampMilliseconds, journalID);
        }
        std::sort(finishedFirst.begin(), finishedFirst.end());
        for (const auto& candidate : finishedFirst) {
            if (total <= maximumTotalBytes) break;
            const UUID& journalID = std::get<2>(candidate);
            const RetentionMemo& memo = seen.at(journalID);
            const auto journalState = state(journalID);
            std::scoped_lock lock(journalState->mutex);
            if (journalState->log.valid()) continue;
            // Judged by its ends, as it was kept: the items are not read again. What evidence of
            // it is still on disk (a stop right after its finish) the next start's sweep removes.
            try {
                if (beforeRemoval) beforeRemoval(*memo.finished);
            } catch (const std::exception&) {
                continue;
            }
            if (m_calls.unlinkAt(AT_FDCWD, (m_directory + "/" + snapshotName(journalID)).c_str(), 0) != 0 && errno != ENOENT) continue;
            m_calls.unlinkAt(AT_FDCWD, (m_directory + "/" + logName(journalID)).c_str(), 0);
            journalState->hasCursor = false;
            total -= std::min<std::uint64_t>(total, static_cast<std::uint64_t>(std::max<std::int64_t>(memo.snapshotSize, 0)) +
                                                        static_cast<std::uint64_t>(std::max<std::int64_t>(memo.logSize, 0)));
            removed.push_back(journalID);
            seen.erase(journalID);
        }
    }
    m_retention = std::move(seen);
    return removed;
}

std::optional<std::set<UUID>> FoundationOperationJournalStoreV1::retainedRequestIDs() {
    std::scoped_lock retention(m_retentionMutex);
    std::set<UUID> requests;
    for (const auto& [journalID, memo] : m_retention) {
        if (!memo.requestID) return std::nullopt;
        requests.insert(*memo.requestID);
    }
    return requests;
}

std::vector<std::string> FoundationOperationJournalStoreV1::encodedJournalsNewestFirst() {
    std::vector<std::string> encoded;
    for (auto& entry : journalsNewestFirst())
        if (entry.loaded()) encoded.push_back(std::move(entry.encodedJournal));
    return encoded;
}

} // namespace LQBatchRename::Infrastructure
