#include "App/Workspace/WorkspaceUndoRowSnapshot.h"

namespace LQBatchRename {

WorkspaceUndoRowSnapshot WorkspaceUndoRowSnapshot::capture(const std::vector<WorkspaceFileRow>& rows) {
    auto byID = std::make_shared<std::unordered_map<std::string, WorkspaceFileRow>>();
    byID->reserve(rows.size());
    for (const auto& row : rows) byID->emplace(row.id(), row);
    WorkspaceUndoRowSnapshot snapshot;
    snapshot.m_rows = std::move(byID);
    return snapshot;
}

std::size_t WorkspaceUndoRowSnapshot::size() const { return m_rows ? m_rows->size() : 0; }

const WorkspaceFileRow* WorkspaceUndoRowSnapshot::find(const std::string& rowID) const {
    if (!m_rows) return nullptr;
    const auto found = m_rows->find(rowID);
    return found == m_rows->end() ? nullptr : &found->second;
}

void WorkspaceUndoRowSnapshot::forEach(const std::function<void(const WorkspaceFileRow&)>& visit) const {
    if (!m_rows) return;
    for (const auto& [id, row] : *m_rows) visit(row);
}

} // namespace LQBatchRename
