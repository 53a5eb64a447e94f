#pragma once

#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UUID.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace BatchRenameCore {
struct OperationJournalV1;
}

namespace LQBatchRename::Infrastructure {

class FoundationOperationJournalStoreV1;
class FoundationOperationRecoveryEvidenceStoreV1;
class OperationBatchRecordStoreV1;

// How large the journal folder may grow besides the journals' own retention by age.
struct FoundationOperationRetentionLimitsV1 {
    // 256 MiB: the journals of about twenty batches of 10,000 items (two of 100,000).
    static constexpr std::uint64_t defaultMaximumJournalBytes = 256ull * 1024 * 1024;

    // Snapshots and logs together; 0: no bound by size.
    std::uint64_t maximumJournalBytes = defaultMaximumJournalBytes;
};

// What one retention pass removed.
struct FoundationOperationRetentionOutcomeV1 {
    std::vector<BatchRenameCore::UUID> removedJournals;
    std::size_t removedEvidenceFiles = 0;

    friend bool operator==(const FoundationOperationRetentionOutcomeV1&, const FoundationOperationRetentionOutcomeV1&) = default;
};

// Applies the journals' own retention at `nowMilliseconds`, and the bound by size of `limits`
// (see FoundationOperationJournalStoreV1::removeExpiredJournals): each journal removed for its
// age takes the recovery evidence of its items with it (both references of every prepared item,
// where the file still holds that item's record), removed before the journal so that a stop
// between the two leaves the journal to be removed again; one removed for size has had its
// evidence removed when it finished. Each removed journal takes the record and answer its batch
// left in `records` too. `evidence` and `records` may be null. Never throws: a folder that cannot
// be listed removes nothing.
FoundationOperationRetentionOutcomeV1 applyOperationRetention(FoundationOperationJournalStoreV1& journals,
                                                              FoundationOperationRecoveryEvidenceStoreV1* evidence,
                                                              std::int64_t nowMilliseconds,
                                                              OperationBatchRecordStoreV1* records = nullptr,
                                                              FoundationOperationRetentionLimitsV1 limits = {}) noexcept;

// Removes the recovery evidence of the items of `journal` once it has finished: after its
// "journal-finished" record no item is open, and relaunch recovery asks for evidence only of an
// item that was open when the process stopped, so none of it is read again. Both references of
// every prepared item go, where the file still holds that item's record (a later batch's record
// under a shared reference stays). Returns how many files went. Never throws.
std::size_t releaseFinishedJournalEvidence(FoundationOperationRecoveryEvidenceStoreV1& evidence,
                                           const BatchRenameCore::OperationJournalV1& journal) noexcept;

// Releases the evidence of finished journals (releaseFinishedJournalEvidence) on a thread of its
// own, so that the end of a batch does not wait for its items' files to go (two per item, about
// 1.3 s for 10,000 items): release() takes the journal's item references and returns at once.
// Releases run one at a time, in the order given; the files of one are removed by a few threads
// side by side, in no set order. Destroying the releaser stops the one under way
// at its next item and drops the rest: what is left is removed by the next start's sweep
// (FoundationOperationRecoveryEvidenceStoreV1::removeRecordsExcept). Thread-safe.
class FinishedJournalEvidenceReleaserV1 {
public:
    explicit FinishedJournalEvidenceReleaserV1(std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> evidence);
    ~FinishedJournalEvidenceReleaserV1();
    FinishedJournalEvidenceReleaserV1(const FinishedJournalEvidenceReleaserV1&) = delete;
    FinishedJournalEvidenceReleaserV1& operator=(const FinishedJournalEvidenceReleaserV1&) = delete;

    // What is released of one prepared item: its identifier and the references its evidence is
    // filed under.
    struct Item {
        std::string_view itemID;
        std::string_view sourceReference;
        std::string_view finalTargetReference;
    };

    // The items of one journal, their texts one after the other (a UUID, with or without a
    // reference's prefix, as its 16 bytes; any other text after its length) in blocks of a fixed
    // room, so that a long batch gathers a few large allocations rather than three small ones per
    // item. A block is given its whole room when it is started and is never grown. Items made with
    // a folder keep each full block in one unnamed file there (O_TMPFILE: it vanishes when the
    // items are released or dropped, or with the process), so memory holds only the block being
    // filled, however long the journal; without one, or when that file cannot be made or written,
    // the blocks stay in memory. A release lets go of each block as soon as its items are done.
    class Items {
    public:
        // The room of a block; an item whose texts are longer than that has a block of its own.
        static constexpr std::size_t kBlockBytes = 64 * 1024;

        // Every block in memory.
        Items() = default;
        // Full blocks in an unnamed file in `folder`, made when the first block is full.
        Items(FileSystemCalling& calls, std::string folder);

        void add(const Item& item);
        std::size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        // How many blocks hold the items not yet released, in the file and in memory.
        std::size_t blockCount() const { return m_keptBlockBytes.size() - m_keptReleased + m_blocks.size(); }
        // How many of them are in memory.
        std::size_t blocksInMemory() const { return m_blocks.size(); }
        // Calls `visit(item)` for every item, in the order added.
        void forEach(const std::function<void(const Item&)>& visit) const;
        // The same, letting go of each block once its items have been visited; empty afterwards.
        // `visit` answers false to stop: the rest is let go of unvisited. A block that cannot be
        // read back from the file is let go of unvisited (its evidence waits for the next
        // start's sweep).
        void release(const std::function<bool(const Item&)>& visit);

    private:
        // Visits the items of `block` in order while `visit` answers true; false once it stopped.
        // Stops at a text that runs past the end of the block.
        static bool visitBlock(std::string_view block, const std::function<bool(const Item&)>& visit);
        // Writes the one block in memory to the file (made at the first); false when it stays in
        // memory, as every later block then does.
        bool keepInFile();
        // The `index`th block of the file, into `into`; false when it cannot be read.
        bool readKept(std::size_t index, std::string& into) const;

        FileSystemCalling* m_calls = nullptr;
        std::string m_folder;
        bool m_fileRefused = false;              // the file could not be made or written: memory only
        ScopedDescriptor m_file;                 // the unnamed file, once made
        std::vector<std::uint32_t> m_keptBlockBytes; // the size of each block in the file, in order
        std::size_t m_keptReleased = 0;          // the file's blocks already released
        std::deque<std::string> m_blocks;        // the blocks after the file's, in memory
        std::size_t m_count = 0;
    };

    // Items that keep their full blocks in a file in the evidence folder (see Items).
    Items newItems() const;

    // Queues the release of `journal`'s items; nothing for a journal that has not finished. When
    // no thread can be started, releases before it returns. Never throws.
    void release(const BatchRenameCore::OperationJournalV1& journal) noexcept;
    // The same for the prepared items of a finished journal, gathered by the caller (one that does
    // not hold the journal whole).
    void release(Items items) noexcept;
    // Blocks until every release queued so far is done.
    void waitUntilIdle();
    // Evidence files removed so far.
    std::size_t releasedFiles() const;

private:
    void run();
    std::size_t releaseItems(Items& items);

    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> m_evidence;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Items> m_queue;             // under m_mutex
    bool m_busy = false;                   // under m_mutex: a release is under way
    std::size_t m_released = 0;            // under m_mutex
    std::atomic<bool> m_stopping{false};
    std::thread m_worker; // started by the first release
};

// The references whose evidence relaunch recovery may still read in `journal`: both references
// of each item that is prepared or executing while the journal has not finished (none once it
// has). A journal that cannot be replayed keeps the references of all its prepared items.
std::vector<std::string> referencesRecoveryMayRead(const BatchRenameCore::OperationJournalV1& journal);

} // namespace LQBatchRename::Infrastructure
