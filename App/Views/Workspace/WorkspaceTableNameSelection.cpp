/*
 * Ties a name selection, kept in m_state under a row ID and a column, to one item view. Clicks and
 * text updates come in through nameClicked() and noteText(); scrolling, a model reset, removed
 * rows, a press outside the table, Escape and certain losses of focus end it through clear(). When
 * the state reports a change, changed() repaints the view and emits the signal. The event filter
 * sits on both the view and the application, because presses on other widgets can be seen only
 * from there.
 */
#include "App/Views/Workspace/WorkspaceTableNameSelection.h"

#include "App/Views/Workspace/WorkspaceClipboard.h"
#include "App/Views/Workspace/WorkspaceReadOnlySelectableName.h"
#include "App/Views/Workspace/WorkspaceTextEditingKeyMonitor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace LQBatchRename {

WorkspaceTableNameSelection::WorkspaceTableNameSelection(QAbstractItemView& view, WorkspaceClipboard* clipboard)
    : QObject(&view), m_view(&view), m_clipboard(clipboard) {
    // Events for the view meet the filter twice, first through the application. A key handled
    // there returns true and goes no further.
    view.installEventFilter(this);
    qApp->installEventFilter(this);
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, &WorkspaceTableNameSelection::clear);
    connect(view.horizontalScrollBar(), &QScrollBar::valueChanged, this, &WorkspaceTableNameSelection::clear);
}

WorkspaceTableNameSelection::~WorkspaceTableNameSelection() {
    // The application object may already be gone when the view and its children are destroyed.
    if (qApp) qApp->removeEventFilter(this);
}

// Can be null once the view is going away, so the result is tested before each use.
QAbstractItemView* WorkspaceTableNameSelection::view() const {
    return qobject_cast<QAbstractItemView*>(m_view.data());
}

void WorkspaceTableNameSelection::setClipboard(WorkspaceClipboard* clipboard) { m_clipboard = clipboard; }

WorkspaceNameSelection::ClickOutcome WorkspaceTableNameSelection::nameClicked(const std::string& rowID, int column,
                                                                              const std::string& source) {
    // The view may have been given a model since the last click, so the connections are brought up
    // to date before a selection can depend on them.
    watchModel();
    const auto outcome = m_state.click({rowID, column}, source);
    // A selected name takes the keyboard so Ctrl+C reaches it.
    if (outcome == WorkspaceNameSelection::ClickOutcome::selected && view() && !view()->hasFocus()) {
        view()->setFocus(Qt::MouseFocusReason);
    }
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

bool WorkspaceTableNameSelection::copy() {
    const auto text = m_state.textToCopy();
    if (!text) return false;
    (m_clipboard ? *m_clipboard : systemWorkspaceClipboard()).setText(QString::fromStdString(*text));
    return true;
}

void WorkspaceTableNameSelection::watchModel() {
    QAbstractItemModel* model = view() ? view()->model() : nullptr;
    // The usual case: the same model is still watched, and connecting again would make each signal
    // clear twice.
    if (model == m_model) return;
    // Without this, a model the view no longer shows could still clear the selection.
    for (const auto& connection : m_modelConnections) disconnect(connection);
    m_modelConnections.clear();
    m_model = model;
    if (!model) return;
    const auto clearSelection = [this] { clear(); };
    // Removing any rows clears the selection, even if the selected one stays. Insertions need no
    // handler, as the key is a row ID and not a position.
    m_modelConnections = {
        connect(model, &QAbstractItemModel::modelReset, this, clearSelection),
        connect(model, &QAbstractItemModel::rowsRemoved, this, clearSelection),
    };
}

void WorkspaceTableNameSelection::changed() {
    if (auto* live = view()) live->viewport()->update();
    Q_EMIT selectionChanged();
}

bool WorkspaceTableNameSelection::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* table = view();
    if (!table) return false;
    const bool selected = m_state.selectedKey().has_value();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A press anywhere outside the table ends the selection; presses inside are the
        // delegate's to judge.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Application filters also see events sent to windows, which are not widgets; the cast
        // skips those. Returning false lets the press still reach its target.
        if (selected && widget && widget != table && !table->isAncestorOf(widget)) clear();
        return false;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        // Keys sent to other widgets, such as an editor inside the table, are left alone.
        if (watched != table) return false;
        auto& key = *static_cast<QKeyEvent*>(event);
        const bool copies = WorkspaceTextEditingKeyMonitor::commandLetter(key) == 'c';
        // Escape counts only while a name is selected; otherwise it goes on to whatever else
        // handles it.
        const bool escapes = selected && key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier;
        if (!copies && !escapes) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // A selected name takes the key before any application shortcut.
            if (!selected) return false;
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of a
            // shortcut, and that second event does the copy or the clear.
            event->accept();
            return true;
        }
        // Ctrl+C copies the selected name's source or nothing: never the table's own copy of the
        // current cell's display text (a name wrapped for display).
        if (copies) {
            copy();
        } else {
            clear();
        }
        // Taken even when copy() found nothing, so the view's own copy does not run.
        return true;
    }
    case QEvent::FocusOut:
        if (selected && watched == table && workspaceNameSelectionEndsOnFocusOut(*static_cast<QFocusEvent*>(event))) {
            clear();
        }
        return false;
    default: return false;
    }
}

} // namespace LQBatchRename
