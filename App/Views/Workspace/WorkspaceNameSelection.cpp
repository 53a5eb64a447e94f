/*
 * Holds at most one selected name, keeping its key and source text together: click() sets both and
 * clear() drops both.
 */
#include "App/Views/Workspace/WorkspaceNameSelection.h"

namespace LQBatchRename {

WorkspaceNameSelection::ClickOutcome WorkspaceNameSelection::click(const Key& key, std::string source) {
    // An empty source clears the selection even when another name holds it.
    if (source.empty() || isSelected(key)) {
        clear();
        return ClickOutcome::cleared;
    }
    m_key = key;
    m_source = std::move(source);
    return ClickOutcome::selected;
}

bool WorkspaceNameSelection::clear() {
    if (!m_key) return false;
    m_key.reset();
    m_source.clear();
    return true;
}

bool WorkspaceNameSelection::noteText(const Key& key, const std::string& source) {
    // Text reported for an unselected name is ignored.
    if (!isSelected(key) || source == m_source) return false;
    return clear();
}

std::optional<std::string> WorkspaceNameSelection::textToCopy() const {
    if (!m_key) return std::nullopt;
    return m_source;
}

} // namespace LQBatchRename
