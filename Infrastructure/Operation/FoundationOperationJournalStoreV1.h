#pragma once

#include "Infrastructure/Operation/FoundationOperationJournalStoreErrorV1.h"
#include "Infrastructure/Operation/JournalPersistenceAdapter.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {


// One snapshot found in the journal folder. A file that cannot be named or loaded is listed
// with its problem instead of failing the listing.
struct OperationJournalListingEntryV1 {
    enum class Problem {
        misnamed,   // the name less ".journal" is not UUID text
        vanished,   // the snapshot was gone when it was loaded
        unreadable, // reading or decoding the snapshot or its log failed
        outOfMemory, // loading ran out of memory: says nothing about the files themselves
    };

    std::string fileName;                         // the snapshot's name in the folder
    std::optional<BatchRenameCore::UUID> journalID; // absent when misnamed
    std::int64_t modifiedAtNanoseconds = 0;       // later of snapshot and log; 0 when unknown
    std::string encodedJournal;                   // loaded: snapshot and log merged, encoded again
    std::optional<Problem> problem;               // absent when loaded
    std::string failureCode;                      // ASCII case name of the error behind `problem`
    // Listed by its ends (journalsNewestFirst(true)): a finished journal's header with its
    // "journal-finished" record alone; `encodedJournal` is then empty (loadJournal reads it whole).
    std::optional<BatchRenameCore::OperationJournalV1> finishedEnds;

    bool loaded() const { return !problem.has_value(); }
    friend bool operator==(const OperationJournalListingEntryV1&, const OperationJournalListingEntryV1&) = default;
};

// The durable store of operation journals. Each journal has a snapshot `<uuid>.journal`
// (canonical JSON, written atomically: temporary file O_EXCL 0600, write, fsync, renameat, fsync
// of the folder) and, between its first and last record, an append log `<uuid>.journal.records`
// (0600) holding one canonical-JSON record per line. Names use the lower-case journal ID.
//
// Per record: one write and one fdatasync of the log, whose descriptor stays open between
// records, after an O(1) check against what this process last made durable (sequence and hash).
// A write or sync that fails is taken back by truncating the log to its previous length, and the
// log is closed. At most kMaximumOpenLogs logs stay open: opening one more closes the log that
// was opened first (one that is being written at that moment is left to its writer). A closed
// log is opened again by the journal's next record, so a journal that never finishes holds no
// descriptor for the life of the process. The "journal-finished" record folds the log into one
// new snapshot and removes it; when that snapshot cannot be written, the record is taken back
// and the error thrown. Nothing else rereads the journal: only the first append after a relaunch
// loads it.
//
// No journal grows past what the codec reads back (journalTooLarge, checked in O(1) against a
// running bound); an item record leaves room to close its item and finish, a closing record
// room to finish.
//
// Loading reads the snapshot and the log each only up to the codec's read limit (a larger file is
// journalTooLarge, refused before it is read), skips empty lines, drops a torn last line and
// skips log records the snapshot already holds (a stop between the final snapshot and the
// removal of the log). The folder (0700) and the files (0600) are created or tightened by the
// store; the folder (and each missing parent) is created on first write and synced into its
// parent. A snapshot's temporary file is locked by its writer while it exists; the first write or
// listing of a store removes the temporary files that earlier processes left (see
// StaleTemporaryFiles).
//
// A write that fails on a system call throws the store's error with the errno nested in it as a
// std::system_error, so callers can read the errno without knowing this store.
//
// Thread-safe. Calls for one journal run one at a time; calls for different journals run side
// by side.
class FoundationOperationJournalStoreV1 final : public BatchRenameCore::OperationJournalIncrementalDurableStore,
                                                public JournalPersistenceAdapter {
public:
    // `directory`: the journal folder (normally OperationStorageLocations::operationJournalsDirectory());
    // made absolute and lexically normal; nothing is touched on disk. `calls`: every system call
    // of the store (folders, snapshots, the per-record write and sync, reading); they must
    // outlive the store. `maximumJournalBytes`: the largest encoded journal the store writes; 0,
    // or anything above the codec's read limit, means that limit (tests lower it).
    FoundationOperationJournalStoreV1(std::string directory, FileSystemCalling& calls,
                                      std::size_t maximumJournalBytes = 0);
    ~FoundationOperationJournalStoreV1() override;
    FoundationOperationJournalStoreV1(const FoundationOperationJournalStoreV1&) = delete;
    FoundationOperationJournalStoreV1& operator=(const FoundationOperationJournalStoreV1&) = delete;

    const std::string& directory() const { return m_directory; }

    // Whole journal: verified; must extend the stored journal (same request, same plan digest,
    // stored records as its prefix), else nonAppendOnlyReplacement; then a full snapshot that
    // replaces the log.
    void flush(const BatchRenameCore::OperationJournalV1& journal) override;
    // Every record is on disk, and a finished journal's snapshot is made from there: a session
    // keeps only the chain's head and hands append() journals holding the latest records only.
    bool holdsEveryRecord() const override { return true; }
    // loadJournal.
    std::optional<BatchRenameCore::OperationJournalV1> storedJournal(const BatchRenameCore::UUID& journalID) override;

    // One record: `journal` ends with `record` (it may hold only the latest records; its record
    // count is the whole journal's). Durable when it returns; nothing is left of it on disk when
    // it throws (where the truncation itself succeeds). The "journal-finished" record folds the
    // log into the snapshot from the records on disk.
    void append(const BatchRenameCore::JournalRecordV1& record,
                const BatchRenameCore::OperationJournalV1& journal) override;
    // append, writing `canonicalRecord` as the record's frame instead of encoding the record.
    void appendEncoded(const BatchRenameCore::JournalRecordV1& record, const BatchRenameCore::OperationJournalV1& journal,
                       std::string_view canonicalRecord) override;
    // Decodes the bytes (codec errors pass through), refuses another journal's bytes
    // (journalIdentityMismatch), then flushes.
    void persist(std::string_view encodedJournal, const BatchRenameCore::UUID& journalID) override;

    // Writes the whole journal as the snapshot and removes the log. Refuses (journalTooLarge) a
    // snapshot that the codec could not read back.
    void writeFullSnapshot(const BatchRenameCore::OperationJournalV1& journal);

    // The stored journal, snapshot and log merged; absent when there is no snapshot.
    std::optional<BatchRenameCore::OperationJournalV1> loadJournal(const BatchRenameCore::UUID& journalID);

    // Every `*.journal` of the folder (hidden files skipped), newest first by the later of the
    // snapshot's and the log's modification times, ties by name. A missing folder lists nothing.
    // Only a failure to read the folder itself throws: a journal that cannot be loaded, for want
    // of memory included, is listed with its problem.
    // `finishedByEnds`: a journal without an append log whose snapshot ends with a sound
    // "journal-finished" record is judged by that record and its header (read from the two ends
    // of the snapshot), not read whole: it is listed with `finishedEnds` and no encoded bytes.
    std::vector<OperationJournalListingEntryV1> journalsNewestFirst(bool finishedByEnds = false);
    // The loaded entries of journalsNewestFirst(), encoded; files with a problem are left out.
    std::vector<std::string> encodedJournalsNewestFirst();

    // Applies the journals' own retention at `nowMilliseconds`: removes every journal whose
    // retention disposition is eligibleForRemoval (a finished journal past its terminal or
    // recovery retention; one without "journal-finished" never is) and whose log this store does
    // not hold open. `beforeRemoval` runs first with the journal; when it throws, the journal
    // stays. The snapshot goes first, then the log. A journal that cannot be read is left for
    // inspection to report. A journal whose snapshot ends with a sound "journal-finished" record
    // and that has no log is judged by that record; only one to be removed is read whole. What each file said is remembered with its size and modification
    // time, so a later call reads again only the files that changed.
    // `maximumTotalBytes` (0: no bound) bounds the folder by size as well: while the journals
    // kept (snapshots and logs) take more, the journal that finished first (its final snapshot
    // written first) among those that ran to their end (not recovery-required) goes too, whatever
    // its age; `beforeRemoval` then gets
    // its header and "journal-finished" record only. Unfinished and recovery-required journals
    // are never removed. Returns the removed IDs; only a failure to list the folder throws.
    std::vector<BatchRenameCore::UUID>
    removeExpiredJournals(std::int64_t nowMilliseconds,
                          const std::function<void(const BatchRenameCore::OperationJournalV1&)>& beforeRemoval = {},
                          std::uint64_t maximumTotalBytes = 0);

    // The requests of the journals the last removeExpiredJournals() kept; absent before the first
    // pass, or when one of them could not be read (its request is then unknown).
    std::optional<std::set<BatchRenameCore::UUID>> retainedRequestIDs();

    // The largest encoded journal the store writes (at most the codec's read limit).
    std::size_t maximumJournalBytes() const { return m_maximumJournalBytes; }
    std::optional<std::size_t> journalByteLimit() const override { return m_maximumJournalBytes; }

    // How many append logs the store keeps open at once, beyond the ones being written.
    static constexpr std::size_t kMaximumOpenLogs = 8;

private:
    struct JournalState;
    struct RetentionMemo;

    std::shared_ptr<JournalState> state(const BatchRenameCore::UUID& journalID);
    // `canonicalRecord`: the record's canonical bytes when the caller has them, else encoded here.
    void appendRecord(const BatchRenameCore::JournalRecordV1& record, const BatchRenameCore::OperationJournalV1& journal,
                      std::optional<std::string_view> canonicalRecord);
    std::optional<BatchRenameCore::OperationJournalV1> loadLocked(const BatchRenameCore::UUID& journalID);
    // The finished journal's header and last record from the ends of its snapshot; absent when it
    // has an append log, when the ends do not show a sound "journal-finished" record, or when
    // the snapshot cannot be read (the caller loads it whole and meets the error there).
    std::optional<BatchRenameCore::OperationJournalV1> finishedEndsLocked(const BatchRenameCore::UUID& journalID);
    // Temporary file, fsync, rename over the snapshot. Throws when the rename did not happen;
    // returns the errno of a failed folder sync after it, else 0.
    int installSnapshot(const BatchRenameCore::UUID& journalID, const std::string& encoded);
    // The same, the journal's canonical bytes encoded while they are written (never held whole);
    // `encodedSize` receives their length.
    // The final snapshot of `journal`, whose last record is the "journal-finished" record just
    // appended to the log: the stored records (snapshot, then log) are read one at a time,
    // checked (chain, replay, the count and the last hash of `journal`) and encoded while they are
    // written, so that no journal is held whole. `encodedSize` receives the snapshot's length.
    int foldIntoSnapshotLocked(const BatchRenameCore::OperationJournalV1& journal, std::size_t& encodedSize);
    int installSnapshot(const BatchRenameCore::UUID& journalID, const DurableWritePieces& produce);
    void writeFullSnapshotLocked(JournalState& state, const BatchRenameCore::OperationJournalV1& journal,
                                 const std::string& encoded);
    // After a durable snapshot: the log goes, the cursor follows the snapshot.
    void replaceLogBySnapshotLocked(JournalState& state, const BatchRenameCore::OperationJournalV1& journal,
                                    std::size_t encodedSize);
    // Writes and syncs one frame at the end of the log; returns where it starts.
    std::int64_t appendFrameLocked(JournalState& state, const BatchRenameCore::UUID& journalID,
                                   const std::string& frame);
    void openLogLocked(JournalState& state, const BatchRenameCore::UUID& journalID);
    // Takes `log` (complete frames up to `length`) as the journal's open log.
    void adoptLog(JournalState& state, ScopedDescriptor log, std::int64_t length);
    // Closes the journal's log; what this process made durable (the cursor) is kept.
    void closeLogLocked(JournalState& state);
    // Closes the logs opened first while more than kMaximumOpenLogs are open, `opened` excepted.
    void closeSurplusLogs(const JournalState& opened);
    // Cuts the log back to `length`; on failure forgets the log and the cursor.
    bool takeBackLocked(JournalState& state, std::int64_t length);
    void ensureDirectory();
    // Removes the temporary snapshots that earlier processes left (once per store).
    void sweepStaleTemporariesOnce();

    std::string m_directory;
    FileSystemCalling& m_calls;
    std::size_t m_maximumJournalBytes;
    std::mutex m_mutex; // guards m_states and m_openLogs (not the states: each has its own lock)
    std::map<BatchRenameCore::UUID, std::shared_ptr<JournalState>> m_states;
    // The states whose log is open, in the order the logs were opened.
    std::vector<std::shared_ptr<JournalState>> m_openLogs;
    std::once_flag m_swept;
    std::mutex m_retentionMutex; // guards m_retention; one retention pass at a time
    std::map<BatchRenameCore::UUID, RetentionMemo> m_retention;
};

} // namespace LQBatchRename::Infrastructure
