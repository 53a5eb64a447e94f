#pragma once

#include "App/Workspace/WorkspaceFileRow.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {

// The rows of the list as they were when a request was previewed, kept so that an undo can put
// every row back where it was. Immutable once captured; copies share everything.
//
// Snapshots of one list taken one after another share what did not change between them: every
// row is held as an immutable value of its own, and a snapshot captured after another reuses the
// other's value of each row that is equal to it; blocks of rows that are unchanged as a whole, and
// the index by row identifier when the list holds the same rows in the same order, are reused
// too. Many requests over a long list so cost about one copy of the rows plus the rows that
// really changed.
class WorkspaceUndoRowSnapshot {
    struct Storage;

public:
    WorkspaceUndoRowSnapshot() = default;

    // The rows as they are now, keyed by row identifier (of two rows with one identifier the first
    // is kept).
    static WorkspaceUndoRowSnapshot capture(const std::vector<WorkspaceFileRow>& rows);
    // The same, sharing with `previous` what is unchanged since it was captured.
    static WorkspaceUndoRowSnapshot capture(const std::vector<WorkspaceFileRow>& rows,
                                            const WorkspaceUndoRowSnapshot& previous);

    bool empty() const { return size() == 0; }
    std::size_t size() const;
    // The recorded row of `rowID`; nullptr when it was not listed. The row lives as long as any
    // snapshot that holds it.
    const WorkspaceFileRow* find(const std::string& rowID) const;
    // Every recorded row, in list order.
    void forEach(const std::function<void(const WorkspaceFileRow&)>& visit) const;

    // A reference that does not keep the snapshot's rows alive, for sharing with a later capture.
    class WeakReference {
    public:
        WeakReference() = default;
        // The snapshot while some copy of it still exists, else an empty one.
        WorkspaceUndoRowSnapshot lock() const;

    private:
        friend class WorkspaceUndoRowSnapshot;
        std::weak_ptr<const Storage> m_storage;
    };
    WeakReference weakReference() const;

private:
    std::shared_ptr<const Storage> m_storage;
};

} // namespace LQBatchRename
