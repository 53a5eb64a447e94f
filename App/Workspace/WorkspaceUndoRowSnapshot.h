#pragma once

#include "App/Workspace/WorkspaceFileRow.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// What an undo reads of one row as it was when a request was previewed: its identifier, where its
// item was, and its two dates. A rename undo moves a row back to `sourceURL`; an attribute undo
// puts its dates back.
struct WorkspaceUndoRowRecord {
    std::string rowID;
    std::string sourceURL;
    std::optional<BatchRenameCore::RuleDate> createdAt{};
    std::optional<BatchRenameCore::RuleDate> modifiedAt{};

    const std::string& id() const { return rowID; }
    // The record `row` would be recorded as.
    static WorkspaceUndoRowRecord of(const WorkspaceFileRow& row);
    // True when recording `row` would give this record.
    bool records(const WorkspaceFileRow& row) const;

    friend bool operator==(const WorkspaceUndoRowRecord&, const WorkspaceUndoRowRecord&) = default;
};

// The rows of the list as they were when a request was previewed, kept so that an undo can put
// every row back where it was. Immutable once captured; copies share everything. Only what an undo
// reads is kept of each row (`WorkspaceUndoRowRecord`), never its names, status or selection.
//
// Snapshots of one list taken one after another share what did not change between them: every
// record is an immutable value of its own, and a snapshot captured after another reuses the
// other's record of each row that records the same; blocks of rows that are unchanged as a whole,
// and the order by row identifier when the list holds the same rows in the same order, are reused
// too. Many requests over a long list so cost about one set of records plus the rows that really
// changed.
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
    // The record of `rowID`; nullptr when it was not listed. The record lives as long as any
    // snapshot that holds it.
    const WorkspaceUndoRowRecord* find(const std::string& rowID) const;
    // Every record, in list order.
    void forEach(const std::function<void(const WorkspaceUndoRowRecord&)>& visit) const;

    // A reference that does not keep the snapshot's records alive, for sharing with a later capture.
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
