#pragma once

#include "App/Workspace/WorkspaceFileRow.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace LQBatchRename {

// The rows of the list as they were when a request was previewed, kept so that an undo can put
// every row back where it was. Immutable once captured; copies share the rows.
class WorkspaceUndoRowSnapshot {
public:
    WorkspaceUndoRowSnapshot() = default;

    // The rows as they are now, keyed by row identifier.
    static WorkspaceUndoRowSnapshot capture(const std::vector<WorkspaceFileRow>& rows);

    bool empty() const { return size() == 0; }
    std::size_t size() const;
    // The recorded row of `rowID`; nullptr when it was not listed.
    const WorkspaceFileRow* find(const std::string& rowID) const;
    // Every recorded row, in no particular order.
    void forEach(const std::function<void(const WorkspaceFileRow&)>& visit) const;

private:
    std::shared_ptr<const std::unordered_map<std::string, WorkspaceFileRow>> m_rows;
};

} // namespace LQBatchRename
