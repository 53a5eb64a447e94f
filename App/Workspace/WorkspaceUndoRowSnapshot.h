#pragma once

#include "App/Workspace/WorkspaceFileRow.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BatchRenameCore {
class ColdBytes;
class ColdByteStore;
} // namespace BatchRenameCore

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

    friend bool operator==(const WorkspaceUndoRowRecord&, const WorkspaceUndoRowRecord&) = default;
};

// The rows of the list as they were when a request was previewed, kept so that an undo can put
// every row back where it was. Immutable once captured; copies share everything. Only what an undo
// reads is kept of each row (`WorkspaceUndoRowRecord`), never its names, status or selection.
//
// The rows are stored densely in blocks of `kRowsPerBlock` rows in list order: each block is one
// array of fixed-size entries (the dates inline) and one text holding its rows' identifiers and
// locations, each location stored as the length it shares with the row before's plus its own tail
// (rows of one folder store the folder once). A record is rebuilt when it is read, which an undo
// does once per row.
//
// Snapshots of one list taken one after another share what did not change between them: a block
// whose rows record the same as the block at its place in the snapshot captured before is that
// block, and the order by row identifier is reused when the list holds the same rows in the same
// order. Many requests over a long list that changes little so cost about one set of blocks.
//
// A snapshot read rarely (that of a batch older than the newest one) can be set aside: its rows are
// then kept as ColdBytes (on disk) and only its size stays in memory. A set-aside snapshot shares
// nothing with other captures; `loaded()` reads its rows back, and only a loaded snapshot is
// searched or visited.
class WorkspaceUndoRowSnapshot {
    struct Block;
    struct Storage;

public:
    // Rows stored together and shared as a whole.
    static constexpr std::size_t kRowsPerBlock = 512;

    // The record of one row read back from a snapshot, used like a pointer to it: null when the row
    // was not listed. The entry owns its rebuilt record, so it stays readable after the snapshot is
    // gone. Two entries are equal when they were read from the same stored row (two snapshots that
    // share a block give equal entries for its rows), or when both are null.
    class Entry {
    public:
        Entry() = default;

        explicit operator bool() const { return m_record.has_value(); }
        const WorkspaceUndoRowRecord& operator*() const { return *m_record; }
        const WorkspaceUndoRowRecord* operator->() const { return &*m_record; }

        friend bool operator==(const Entry& a, const Entry& b) { return a.m_stored == b.m_stored; }
        friend bool operator==(const Entry& a, std::nullptr_t) { return !a; }

    private:
        friend class WorkspaceUndoRowSnapshot;
        const void* m_stored = nullptr;
        std::optional<WorkspaceUndoRowRecord> m_record;
    };

    WorkspaceUndoRowSnapshot() = default;

    // The rows as they are now, keyed by row identifier (of two rows with one identifier the first
    // is kept).
    static WorkspaceUndoRowSnapshot capture(const std::vector<WorkspaceFileRow>& rows);
    // The same, sharing with `previous` what is unchanged since it was captured.
    static WorkspaceUndoRowSnapshot capture(const std::vector<WorkspaceFileRow>& rows,
                                            const WorkspaceUndoRowSnapshot& previous);

    bool empty() const { return size() == 0; }
    std::size_t size() const;
    // The record of `rowID`; a null entry when it was not listed. Not for a set-aside snapshot.
    Entry find(std::string_view rowID) const;
    // Every record, in list order. The record visited is valid during its call only. Not for a
    // set-aside snapshot.
    void forEach(const std::function<void(const WorkspaceUndoRowRecord&)>& visit) const;

    // Appends the snapshot's bytes to `out`: its blocks as stored and its order by identifier. A
    // set-aside snapshot appends the bytes it kept (and throws as `loaded()` does).
    void appendTo(std::string& out) const;
    // The snapshot whose bytes `appendTo` wrote; throws std::invalid_argument when `bytes` are not
    // such bytes whole (truncated, garbled), never reading past them.
    static WorkspaceUndoRowSnapshot readFrom(std::string_view bytes);

    // This snapshot with its rows kept in `store` and dropped from memory; nullopt when the store
    // cannot keep them (the caller keeps this one). Safe on any thread: captured rows never change.
    std::optional<WorkspaceUndoRowSnapshot> setAside(BatchRenameCore::ColdByteStore& store) const;
    bool isSetAside() const { return m_setAside != nullptr; }
    // The snapshot with its rows in memory: this one, or the rows of a set-aside one read back.
    // Throws BatchRenameCore::ColdBytesUnreadable when they cannot be read back whole and unchanged.
    WorkspaceUndoRowSnapshot loaded() const;
    // True when both are copies of one capture, or of one set-aside form of it.
    bool isCopyOf(const WorkspaceUndoRowSnapshot& other) const {
        return m_storage == other.m_storage && m_setAside == other.m_setAside;
    }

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
    // In memory: the rows. Set aside: the kept bytes and how many rows they hold.
    std::shared_ptr<const Storage> m_storage;
    std::shared_ptr<const BatchRenameCore::ColdBytes> m_setAside;
    std::size_t m_setAsideSize = 0;
};

} // namespace LQBatchRename
