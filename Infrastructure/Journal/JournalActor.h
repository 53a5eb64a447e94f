#pragma once

#include "Infrastructure/Operation/JournalPersistenceAdapter.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace LQBatchRename::Infrastructure {

// Keeps the latest flushed version of each journal in memory and persists every flush through a
// byte-level adapter. Bounded: beyond `maximumRetainedTerminalJournals` finished journals, the
// oldest by first flush are dropped from memory (what the adapter wrote stays). Unfinished
// journals are never dropped. Nothing is read back from storage.
//
// Thread-safe; the lock is not held while the adapter persists, so when two flushes of one
// journal overlap, the one whose adapter call returns last is held.
class JournalActor final : public BatchRenameCore::OperationJournalDurableStore {
public:
    // A negative limit counts as 0. `persistence` must not be null.
    JournalActor(std::shared_ptr<JournalPersistenceAdapter> persistence, std::int64_t maximumRetainedTerminalJournals);

    // Verifies, encodes (the journal codec's bytes), persists, then holds the journal. Errors of
    // each step pass through unchanged and leave the actor as it was.
    void flush(const BatchRenameCore::OperationJournalV1& journal) override;

    std::optional<BatchRenameCore::OperationJournalV1> snapshot(const BatchRenameCore::UUID& journalID) const;
    // The held journals of the request, oldest first flush first.
    std::vector<BatchRenameCore::OperationJournalV1> snapshots(const BatchRenameCore::UUID& requestID) const;

    std::int64_t maximumRetainedTerminalJournals() const { return m_maximumRetainedTerminalJournals; }

private:
    void pruneTerminalJournals(); // with m_mutex held

    const std::shared_ptr<JournalPersistenceAdapter> m_persistence;
    const std::int64_t m_maximumRetainedTerminalJournals;
    mutable std::mutex m_mutex;
    std::map<BatchRenameCore::UUID, BatchRenameCore::OperationJournalV1> m_journals;
    std::vector<BatchRenameCore::UUID> m_insertionOrder; // first successful flush, oldest first
};

} // namespace LQBatchRename::Infrastructure
