/*
 * Stores each flushed journal through the persistence adapter first and then in memory, where it
 * can be looked up by journal or by request. A map holds the journals and a vector holds their
 * order; both are guarded by one mutex and must name the same ids, because the loops over the
 * vector use `at()`, which throws for an id the map lacks. Every flush ends by pruning under that
 * same lock.
 */
#include "Infrastructure/Journal/JournalActor.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::OperationJournalV1;
using BatchRenameCore::UUID;

JournalActor::JournalActor(std::shared_ptr<JournalPersistenceAdapter> persistence,
                           std::int64_t maximumRetainedTerminalJournals)
    : m_persistence(std::move(persistence)),
      m_maximumRetainedTerminalJournals(std::max<std::int64_t>(0, maximumRetainedTerminalJournals)) {
    // Checked in debug builds only; `flush` dereferences the pointer without a test.
    assert(m_persistence);
}

void JournalActor::flush(const OperationJournalV1& journal) {
    journal.verify();
    // The journal codec's bytes: canonical JSON of the verified journal.
    const std::string encoded = BatchRenameCore::JournalHashChain::canonicalData(journal.toJSON());
    m_persistence->persist(encoded, journal.journalID);

    // Locked only now, so a slow write does not hold up callers of the snapshot methods.
    std::scoped_lock lock(m_mutex);
    const auto [position, inserted] = m_journals.insert_or_assign(journal.journalID, journal);
    (void)position;
    // A repeated flush replaces the journal but keeps its place; a second entry would make
    // `snapshots` return it twice.
    if (inserted) m_insertionOrder.push_back(journal.journalID);
    pruneTerminalJournals();
}

std::optional<OperationJournalV1> JournalActor::snapshot(const UUID& journalID) const {
    std::scoped_lock lock(m_mutex);
    if (const auto found = m_journals.find(journalID); found != m_journals.end()) return found->second;
    return std::nullopt;
}

std::vector<OperationJournalV1> JournalActor::snapshots(const UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    std::vector<OperationJournalV1> result;
    for (const UUID& id : m_insertionOrder) {
        const OperationJournalV1& journal = m_journals.at(id);
        if (journal.requestID == requestID) result.push_back(journal);
    }
    return result;
}

namespace {

// A verified journal carries "journal-finished" as its last record or not at all.
bool isFinished(const OperationJournalV1& journal) {
    return !journal.records.empty() &&
           journal.records.back().event.kind == BatchRenameCore::JournalEventKindV1::journalFinished;
}

} // namespace

// Age counts from the first flush, not from finishing. With a limit of 2 and A, B, C finished in
// that order, the excess is 1 and A goes.
void JournalActor::pruneTerminalJournals() {
    std::vector<UUID> finished;
    for (const UUID& id : m_insertionOrder)
        if (isFinished(m_journals.at(id))) finished.push_back(id);
    // Signed arithmetic lets the result go negative when fewer are finished than allowed.
    const auto excess = static_cast<std::int64_t>(finished.size()) - m_maximumRetainedTerminalJournals;
    if (excess < 1) return;
    finished.resize(static_cast<std::size_t>(excess));
    for (const UUID& id : finished) m_journals.erase(id);
    // Relies on the map having been erased first.
    std::erase_if(m_insertionOrder, [&](const UUID& id) { return !m_journals.contains(id); });
}

} // namespace LQBatchRename::Infrastructure
