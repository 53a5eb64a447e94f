// Stand-in for the read-only name selection until its owner's implementation is merged.
#include "App/Views/Workspace/WorkspaceTableNameSelection.h"

#include "App/Views/Workspace/WorkspaceClipboard.h"

#include <QAbstractItemView>

namespace LQBatchRename {

// Keeps at most one name in a table selected for copying, as a row id and column with the text it
// had when clicked. WorkspaceNameSelection holds this state and decides;
// WorkspaceTableNameSelection passes clicks, new texts and copies to it, then repaints the
// viewport and emits selectionChanged.
WorkspaceNameSelection::ClickOutcome WorkspaceNameSelection::click(const Key& key, std::string source) {
    // Clicking the selected name again clears it, and so does clicking an empty one.
    if (source.empty() || isSelected(key)) {
        clear();
        return ClickOutcome::cleared;
    }
    m_key = key;
    m_source = std::move(source);
    return ClickOutcome::selected;
}

// Tells whether anything was selected, so the caller can stay quiet when nothing changed.
bool WorkspaceNameSelection::clear() {
    const bool had = m_key.has_value();
    m_key.reset();
    m_source.clear();
    return had;
}

// Drops the selection once its cell shows another text, so copy cannot hand out a stale name.
bool WorkspaceNameSelection::noteText(const Key& key, const std::string& source) {
    if (isSelected(key) && source != m_source) return clear();
    return false;
}

std::optional<std::string> WorkspaceNameSelection::textToCopy() const {
    if (!m_key) return std::nullopt;
    return m_source;
}

WorkspaceTableNameSelection::WorkspaceTableNameSelection(QAbstractItemView& view, WorkspaceClipboard* clipboard)
    : QObject(&view), m_view(&view), m_clipboard(clipboard) {}
WorkspaceTableNameSelection::~WorkspaceTableNameSelection() = default;
void WorkspaceTableNameSelection::setClipboard(WorkspaceClipboard* clipboard) { m_clipboard = clipboard; }
WorkspaceNameSelection::ClickOutcome WorkspaceTableNameSelection::nameClicked(const std::string& rowID, int column,
                                                                              const std::string& source) {
    const auto outcome = m_state.click({rowID, column}, source);
    changed();
    return outcome;
}
void WorkspaceTableNameSelection::noteText(const std::string& rowID, int column, const std::string& source) {
    if (m_state.noteText({rowID, column}, source)) changed();
}
void WorkspaceTableNameSelection::clear() {
    if (m_state.clear()) changed();
}
bool WorkspaceTableNameSelection::isSelected(const std::string& rowID, int column) const {
    return m_state.isSelected({rowID, column});
}
// True means that a name was selected; without a clipboard nothing is written.
bool WorkspaceTableNameSelection::copy() {
    const auto text = m_state.textToCopy();
    if (!text) return false;
    if (m_clipboard) m_clipboard->setText(QString::fromStdString(*text));
    return true;
}
bool WorkspaceTableNameSelection::eventFilter(QObject* watched, QEvent* event) {
    return QObject::eventFilter(watched, event);
}
void WorkspaceTableNameSelection::changed() {
    // view() gives null when there is no view to cast to, and then only the signal goes out.
    if (auto* v = view()) v->viewport()->update();
    Q_EMIT selectionChanged();
}
QAbstractItemView* WorkspaceTableNameSelection::view() const { return qobject_cast<QAbstractItemView*>(m_view.data()); }
void WorkspaceTableNameSelection::watchModel() {}

} // namespace LQBatchRename
#include "moc_WorkspaceTableNameSelection.cpp"
