/*
 * Deletes the evidence files that recovery needs only while a journal is unfinished, along with
 * expired journals and the batch records that belong to them. One path is a synchronous sweep that
 * walks the expired journals; the other is a background releaser that takes the items of finished
 * journals. The releaser packs item texts into blocks, spills full blocks to an unnamed file, and
 * queues the batch for one worker, which spreads the removals over a few short-lived threads.
 * Queue, busy flag and released count are shared under one mutex, and a stop flag makes all
 * threads drop what is left. A last function lists the references that an unfinished journal still
 * needs.
 */
#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"

#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <exception>
#include <system_error>
#include <utility>
#include <set>
#include <string>

namespace LQBatchRename::Infrastructure {

namespace {

// Finds the items through their itemPrepared records, which carry the descriptors, and tries to
// remove one evidence record per reference. The result counts records that the store reported as
// removed, so an item adds 0, 1 or 2.
std::size_t removeItemEvidence(FoundationOperationRecoveryEvidenceStoreV1& evidence,
                               const BatchRenameCore::OperationJournalV1& journal) {
    std::size_t removed = 0;
    for (const BatchRenameCore::JournalRecordV1& record : journal.records) {
        if (record.event.kind != BatchRenameCore::JournalEventKindV1::itemPrepared || !record.event.item) continue;
        const BatchRenameCore::JournalItemDescriptorV1& item = *record.event.item;
        for (const std::string* reference : {&item.sourceReference, &item.finalTargetReference}) {
            // When both references are equal they name the same record, so the second pass is
            // skipped. The test compares the pointer first, so the source reference itself is
            // never skipped.
            if (reference == &item.finalTargetReference && item.finalTargetReference == item.sourceReference) continue;
            if (evidence.removeRecord(*reference, item.itemID, item.finalTargetReference)) ++removed;
        }
    }
    return removed;
}

} // namespace

// Runs one retention pass. Either store pointer may be null, which skips that part of the work.
// Any exception ends the pass early, and the outcome then keeps the evidence count reached so far
// while the journal count stays at its initial value, because it is assigned only after the whole
// removal returns.
FoundationOperationRetentionOutcomeV1 applyOperationRetention(FoundationOperationJournalStoreV1& journals,
                                                              FoundationOperationRecoveryEvidenceStoreV1* evidence,
                                                              std::int64_t nowMilliseconds,
                                                              OperationBatchRecordStoreV1* records,
                                                              FoundationOperationRetentionLimitsV1 limits) noexcept {
    FoundationOperationRetentionOutcomeV1 outcome;
    std::set<BatchRenameCore::UUID> requests;
    // Both the evidence references and the request ID are taken from the journal's contents, so
    // they are collected while the store still has the journal in hand. The set folds several
    // journals of one request into one entry.
    const auto beforeRemoval = [&](const BatchRenameCore::OperationJournalV1& journal) {
        if (evidence != nullptr) outcome.removedEvidenceFiles += removeItemEvidence(*evidence, journal);
        requests.insert(journal.requestID);
    };
    try {
        outcome.removedJournals = journals.removeExpiredJournals(nowMilliseconds, beforeRemoval, limits.maximumJournalBytes);
        // A batch's record goes with the last of its journals (a folder batch writes several).
        if (records != nullptr && !requests.empty()) {
            // Asked after the removal, so journals that just went no longer count. If a request
            // had two journals and one expired, its ID is still in `kept` and the record stays;
            // the pass that removes the second journal collects the ID again and removes the
            // record. Without an answer no record is touched.
            if (const auto kept = journals.retainedRequestIDs()) {
                for (const BatchRenameCore::UUID& request : requests)
                    if (!kept->contains(request)) records->removeBatch(request);
            }
        }
    } catch (...) {
        // Nothing could be listed (or memory ran out): the next pass tries again.
    }
    return outcome;
}

// Does the release on the calling thread and returns the number of files removed. A journal
// without a terminal state is left alone, since recovery may still read its evidence.
std::size_t releaseFinishedJournalEvidence(FoundationOperationRecoveryEvidenceStoreV1& evidence,
                                           const BatchRenameCore::OperationJournalV1& journal) noexcept {
    try {
        if (!journal.terminalState()) return 0;
        return removeItemEvidence(evidence, journal);
    } catch (...) {
        // Out of memory: the next start's sweep removes what is left.
        return 0;
    }
}

FinishedJournalEvidenceReleaserV1::FinishedJournalEvidenceReleaserV1(
    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> evidence)
    : m_evidence(std::move(evidence)) {}

// The flag is set under the mutex so that the worker cannot check its condition, miss the change
// and then sleep through the notification. The join waits only for removals already under way:
// batches still queued and items not yet started are dropped.
FinishedJournalEvidenceReleaserV1::~FinishedJournalEvidenceReleaserV1() {
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

// Copies the texts of each prepared item into a packed batch, so the journal need not outlive the
// call, and hands the batch to the worker. Unfinished journals are ignored.
void FinishedJournalEvidenceReleaserV1::release(const BatchRenameCore::OperationJournalV1& journal) noexcept {
    if (!m_evidence) return;
    try {
        if (!journal.terminalState()) return;
        Items items = newItems();
        for (const BatchRenameCore::JournalRecordV1& record : journal.records) {
            if (record.event.kind != BatchRenameCore::JournalEventKindV1::itemPrepared || !record.event.item) continue;
            const BatchRenameCore::JournalItemDescriptorV1& item = *record.event.item;
            items.add({item.itemID, item.sourceReference, item.finalTargetReference});
        }
        release(std::move(items));
    } catch (...) {
        // Out of memory: the next start's sweep removes what is left.
    }
}

namespace {

// How Items holds one text: a tag byte, then either the 16 bytes of a UUID written after one of
// the prefixes below in lower or upper case (tag 1 + 2 * prefix + upper), or (tag 0) the text's
// length and its bytes. An item's identifier and references are mostly such UUIDs: held as bytes,
// a long batch's items take less than half the room their texts would.
constexpr std::array<std::string_view, 3> kUUIDPrefixes{"", "source:", "final:"};
constexpr std::size_t kUUIDTextLength = 36;

// Appends one text in the form readItemText reads back. The three prefixes give total lengths of
// 36, 43 and 42, so at most one can match. An item with a plain UUID and two prefixed ones takes 3
// * 17 = 51 bytes instead of 121 characters of text.
void appendItemText(std::string& out, std::string_view text) {
    for (std::size_t prefix = 0; prefix < kUUIDPrefixes.size(); ++prefix) {
        if (text.size() != kUUIDPrefixes[prefix].size() + kUUIDTextLength || !text.starts_with(kUUIDPrefixes[prefix])) continue;
        const std::string_view rest = text.substr(kUUIDPrefixes[prefix].size());
        const std::optional<BatchRenameCore::UUID> uuid = BatchRenameCore::UUID::parse(rest);
        if (!uuid) break;
        const bool lower = uuid->lowercaseString() == rest;
        // The text must come back exactly as it was, because it is used to look up the record. A
        // UUID in mixed case matches neither spelling and falls through to the raw form.
        if (!lower && uuid->uuidString() != rest) break;
        // For example, "source:" (prefix 1) followed by an upper-case UUID gives 1 + 2 * 1 + 1 =
        // 4. Tags therefore run from 1 to 6, and 0 stays free for raw text.
        out.push_back(static_cast<char>(1 + 2 * prefix + (lower ? 0 : 1)));
        const auto& bytes = uuid->bytes();
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
    }
    out.push_back(0);
    // The length is written in the machine's own byte order, which is enough because only this
    // process reads it back.
    const auto length = static_cast<std::uint32_t>(text.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(text);
}

// The text held at `at` (which moves past it), made in `buffer` when it was held as a UUID;
// nothing when it runs past the end of `held`.
std::optional<std::string_view> readItemText(std::string_view held, std::size_t& at, std::string& buffer) {
    if (at >= held.size()) return std::nullopt;
    const auto tag = static_cast<unsigned char>(held[at++]);
    if (tag == 0) {
        std::uint32_t length = 0;
        if (held.size() - at < sizeof length) return std::nullopt;
        std::memcpy(&length, held.data() + at, sizeof length);
        at += sizeof length;
        if (held.size() - at < length) return std::nullopt;
        const std::string_view text = held.substr(at, length);
        at += length;
        return text;
    }
    // Reverses the tag: 4 gives prefix (4 - 1) / 2 = 1 and remainder 1, so "source:" in upper
    // case. A tag of 7 would give prefix 3, which is past the table and is refused.
    const std::size_t prefix = (tag - 1) / 2;
    std::array<std::uint8_t, 16> bytes{};
    if (prefix >= kUUIDPrefixes.size() || held.size() - at < bytes.size()) return std::nullopt;
    std::memcpy(bytes.data(), held.data() + at, bytes.size());
    at += bytes.size();
    const BatchRenameCore::UUID uuid(bytes);
    buffer.assign(kUUIDPrefixes[prefix]);
    buffer.append((tag - 1) % 2 == 0 ? uuid.lowercaseString() : uuid.uuidString());
    // This view points into `buffer`, while a raw text's view points into `held`. Either is good
    // only until its storage is reused.
    return std::string_view(buffer);
}

} // namespace

FinishedJournalEvidenceReleaserV1::Items::Items(FileSystemCalling& calls, std::string folder)
    : m_calls(&calls), m_folder(std::move(folder)) {}

// The batch keeps a pointer to the store's file system calls, which must therefore outlive it, and
// uses the evidence folder for its spill file.
FinishedJournalEvidenceReleaserV1::Items FinishedJournalEvidenceReleaserV1::newItems() const {
    if (!m_evidence) return {};
    return Items(m_evidence->calls(), m_evidence->directory());
}

void FinishedJournalEvidenceReleaserV1::Items::add(const Item& item) {
    std::string texts;
    for (const std::string_view text : {item.itemID, item.sourceReference, item.finalTargetReference}) appendItemText(texts, text);
    // A block is never grown past its reserved capacity, so its text is not reallocated. An item
    // larger than a normal block gets one of its own size.
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < texts.size()) {
        // Only a lone block is offered to the file. Once a write has been refused, blocks pile up
        // in memory and the file gets no more, so everything in the file is older than everything
        // in memory and the order of items holds.
        if (m_blocks.size() == 1 && keepInFile()) m_blocks.clear();
        // With the string's terminating byte, one allocation of exactly kBlockBytes.
        m_blocks.emplace_back().reserve(std::max(kBlockBytes - 1, texts.size()));
    }
    m_blocks.back().append(texts);
    ++m_count;
}

// Moves the front block to the spill file and returns whether the caller may drop it from memory.
// A single failure sets m_fileRefused for good; blocks written before it remain readable.
bool FinishedJournalEvidenceReleaserV1::Items::keepInFile() {
    if (m_calls == nullptr || m_fileRefused) return false;
    const std::string& block = m_blocks.front();
    if (!m_file.valid()) {
        // O_TMPFILE creates a file without a name, so it vanishes when its descriptor closes, even
        // if the process dies. Where the file system does not support it, the blocks stay in
        // memory.
        const int fd = m_calls->openAt(AT_FDCWD, m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_fileRefused = true;
            return false;
        }
        m_file = ScopedDescriptor(*m_calls, fd);
    }
    // A block written in part leaves bytes after the last whole one, which nothing reads.
    if (!writeFully(*m_calls, m_file.get(), block)) {
        m_fileRefused = true;
        return false;
    }
    m_keptBlockBytes.push_back(static_cast<std::uint32_t>(block.size()));
    return true;
}

// Blocks lie back to back, so a block's offset is the sum of the sizes before it: with sizes 100
// and 80, block 2 starts at 180. Reading at explicit offsets leaves the write position alone.
bool FinishedJournalEvidenceReleaserV1::Items::readKept(std::size_t index, std::string& into) const {
    off_t offset = 0;
    for (std::size_t i = 0; i < index; ++i) offset += m_keptBlockBytes[i];
    into.resize(m_keptBlockBytes[index]);
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = m_calls->readAt(m_file.get(), into.data() + done, into.size() - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ends before the recorded size, which counts as failure just like an
        // error; a partial block is never visited.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Returns false only when the visitor asks to stop. An item that cannot be read whole ends this
// block but returns true, so later blocks are still visited. The views passed to the visitor last
// only for that call.
bool FinishedJournalEvidenceReleaserV1::Items::visitBlock(std::string_view block,
                                                          const std::function<bool(const Item&)>& visit) {
    std::size_t at = 0;
    // One buffer per text, because all three views of an item are in use at the same time.
    std::array<std::string, 3> buffers;
    while (at < block.size()) {
        const auto itemID = readItemText(block, at, buffers[0]);
        const auto sourceReference = itemID ? readItemText(block, at, buffers[1]) : std::nullopt;
        const auto finalTargetReference = sourceReference ? readItemText(block, at, buffers[2]) : std::nullopt;
        if (!finalTargetReference) return true;
        if (!visit(Item{*itemID, *sourceReference, *finalTargetReference})) return false;
    }
    return true;
}

// Visits without consuming, oldest first: file blocks, then those in memory. At most one file
// block is loaded at a time, and one that cannot be read is skipped.
void FinishedJournalEvidenceReleaserV1::Items::forEach(const std::function<void(const Item&)>& visit) const {
    const auto visitAll = [&](const Item& item) {
        visit(item);
        return true;
    };
    std::string kept;
    for (std::size_t index = m_keptReleased; index < m_keptBlockBytes.size(); ++index)
        if (readKept(index, kept)) visitBlock(kept, visitAll);
    for (const std::string& block : m_blocks) visitBlock(block, visitAll);
}

// Visits and consumes the batch, freeing each memory block as soon as it is done so that memory
// shrinks along the way. After the visitor returns false the loops go on without reading or
// visiting, which still leaves the batch empty.
void FinishedJournalEvidenceReleaserV1::Items::release(const std::function<bool(const Item&)>& visit) {
    bool visiting = true;
    std::string kept;
    for (; m_keptReleased < m_keptBlockBytes.size(); ++m_keptReleased) {
        if (visiting && readKept(m_keptReleased, kept)) visiting = visitBlock(kept, visit);
    }
    m_file.reset();
    m_keptBlockBytes.clear();
    m_keptReleased = 0;
    while (!m_blocks.empty()) {
        if (visiting) visiting = visitBlock(m_blocks.front(), visit);
        m_blocks.pop_front();
    }
    m_count = 0;
}

// Queues the batch for the worker, starting the thread with the first batch that has items. If no
// thread can be started, the batch is released here before returning, and the next call tries to
// start one again.
void FinishedJournalEvidenceReleaserV1::release(Items items) noexcept {
    if (!m_evidence) return;
    try {
        if (items.empty()) return;
        {
            std::scoped_lock lock(m_mutex);
            if (!m_worker.joinable()) {
                try {
                    m_worker = std::thread([this] { run(); });
                } catch (const std::system_error&) {
                    // No thread: released on this one, below.
                }
            }
            if (m_worker.joinable()) {
                m_queue.push_back(std::move(items));
                // The worker and the callers of waitUntilIdle sleep on the same condition
                // variable, so waking just one could wake the wrong one.
                m_changed.notify_all();
                return;
            }
        }
        const std::size_t removed = releaseItems(items);
        std::scoped_lock lock(m_mutex);
        m_released += removed;
    } catch (...) {
        // Out of memory: the next start's sweep removes what is left.
    }
}

// An empty queue is not enough, since the worker takes a batch off the queue before releasing it;
// m_busy covers that time. Stopping also ends the wait, even with batches left.
void FinishedJournalEvidenceReleaserV1::waitUntilIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return (m_queue.empty() && !m_busy) || m_stopping; });
}

std::size_t FinishedJournalEvidenceReleaserV1::releasedFiles() const {
    std::scoped_lock lock(m_mutex);
    return m_released;
}

namespace {

// Removes the files of items on a few threads side by side. Removing a file waits for the disk to
// take its freed blocks back (on a mount that discards them, one wait per file): alone, a thread
// would spend most of a long release waiting; side by side the waits overlap. At most kWaiting
// items wait for a thread, so that memory stays bounded whatever the release's length; with no
// thread at all, each item is removed as it is added.
class SideBySideRemoval {
public:
    static constexpr std::size_t kThreads = 4;
    static constexpr std::size_t kWaiting = 256;

    SideBySideRemoval(FoundationOperationRecoveryEvidenceStoreV1& evidence, const std::atomic<bool>& stopping)
        : m_evidence(evidence), m_stopping(stopping) {
        for (std::size_t i = 0; i < kThreads; ++i) {
            try {
                m_threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // Fewer threads than planned are enough; those already started do the work.
                break;
            }
        }
    }
    // Joins the threads when an exception skips the explicit finish(), since destroying a joinable
    // std::thread would end the process. After a normal finish() there is nothing left to join.
    ~SideBySideRemoval() { finish(); }
    SideBySideRemoval(const SideBySideRemoval&) = delete;
    SideBySideRemoval& operator=(const SideBySideRemoval&) = delete;

    void add(const FinishedJournalEvidenceReleaserV1::Item& item) {
        // The item's views end with the visit, so the waiting threads need their own copies.
        std::array<std::string, 3> texts{std::string(item.itemID), std::string(item.sourceReference),
                                         std::string(item.finalTargetReference)};
        if (m_threads.empty()) return remove(texts);
        std::unique_lock lock(m_mutex);
        // Blocks the caller while 256 items wait, which also holds back the reading of further
        // blocks.
        m_room.wait(lock, [&] { return m_waiting.size() < kWaiting; });
        m_waiting.push_back(std::move(texts));
        m_work.notify_one();
    }

    // Waits until every item added is done (once stopping: dropped); how many files went.
    std::size_t finish() {
        {
            std::scoped_lock lock(m_mutex);
            m_closed = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads) thread.join();
        m_threads.clear();
        return m_removed;
    }

private:
    // Tries the record under each distinct reference. Once stopping, it returns at once, so the
    // threads run through the remaining queue without touching the disk.
    void remove(const std::array<std::string, 3>& item) {
        const auto& [itemID, source, finalTarget] = item;
        if (m_stopping) return;
        if (m_evidence.removeRecord(source, itemID, finalTarget)) ++m_removed;
        if (finalTarget != source && m_evidence.removeRecord(finalTarget, itemID, finalTarget)) ++m_removed;
    }

    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [&] { return !m_waiting.empty() || m_closed; });
            // Waking with nothing waiting means the queue is closed. Items added before the close
            // are still taken first.
            if (m_waiting.empty()) return;
            const std::array<std::string, 3> item = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_room.notify_one();
            // The lock is released during the removal; holding it would make the threads take
            // turns and lose the overlap.
            lock.unlock();
            remove(item);
            lock.lock();
        }
    }

    FoundationOperationRecoveryEvidenceStoreV1& m_evidence;
    const std::atomic<bool>& m_stopping;
    std::atomic<std::size_t> m_removed{0};
    std::mutex m_mutex;
    std::condition_variable m_work; // an item waits, or no more come
    std::condition_variable m_room; // an item was taken
    std::deque<std::array<std::string, 3>> m_waiting; // under m_mutex
    bool m_closed = false;                            // under m_mutex
    std::vector<std::thread> m_threads;
};

} // namespace

// Stops reading the batch as soon as m_stopping is set. The count is taken after finish() has
// joined the threads, so it is final.
std::size_t FinishedJournalEvidenceReleaserV1::releaseItems(Items& items) {
    SideBySideRemoval removal(*m_evidence, m_stopping);
    items.release([&](const Item& item) {
        if (m_stopping) return false;
        removal.add(item);
        return true;
    });
    return removal.finish();
}

void FinishedJournalEvidenceReleaserV1::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_stopping; });
        // Checked before the queue, so stopping wins over batches that still wait.
        if (m_stopping) return;
        Items items = std::move(m_queue.front());
        m_queue.pop_front();
        // Set under the same lock as the pop, so waitUntilIdle cannot see an empty queue and an
        // idle worker while a batch is in hand.
        m_busy = true;
        lock.unlock();
        const std::size_t removed = releaseItems(items);
        lock.lock();
        m_busy = false;
        m_released += removed;
        m_changed.notify_all();
    }
}

// Lists the evidence references that must be kept for a journal; a finished one needs none. With a
// projected state, only items that are prepared or executing count: of three items with one
// executing and two in other states, two references are returned. Equal source and final
// references appear twice.
std::vector<std::string> referencesRecoveryMayRead(const BatchRenameCore::OperationJournalV1& journal) {
    std::vector<std::string> references;
    if (journal.terminalState()) return references;
    std::optional<BatchRenameCore::ProjectedJournalState> projected;
    try {
        // If the records cannot be projected, `projected` stays empty and every prepared item's
        // references are returned, which errs on the side of keeping evidence.
        projected = journal.projectState();
    } catch (const std::exception&) {
    }
    for (const BatchRenameCore::JournalRecordV1& record : journal.records) {
        if (record.event.kind != BatchRenameCore::JournalEventKindV1::itemPrepared || !record.event.item) continue;
        const BatchRenameCore::JournalItemDescriptorV1& item = *record.event.item;
        if (projected) {
            const auto state = projected->itemStates.find(item.itemID);
            if (state == projected->itemStates.end() || (state->second != BatchRenameCore::JournalItemStateV1::prepared &&
                                                          state->second != BatchRenameCore::JournalItemStateV1::executing))
                continue;
        }
        references.push_back(item.sourceReference);
        references.push_back(item.finalTargetReference);
    }
    return references;
}

} // namespace LQBatchRename::Infrastructure
