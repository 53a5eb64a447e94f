/*
 * Ends text editing or selection when the left or right mouse button goes down elsewhere in the
 * same window. An application-wide event filter passes each such press to the dismissal routine,
 * which looks up the focused text widget, tests whether the press belongs to it, and if not
 * collapses the selection, drops the focus and posts the shared notice. The filter never consumes
 * the press, so the clicked widget still reacts to it.
 */
#include "App/Views/Workspace/WorkspaceTextSelectionDismissalMonitor.h"

#include "App/Views/Workspace/WorkspaceReadOnlySelectableName.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace LQBatchRename {

WorkspaceFilenameEditingNotice& WorkspaceFilenameEditingNotice::shared() {
    static WorkspaceFilenameEditingNotice notice;
    return notice;
}

void WorkspaceFilenameEditingNotice::post(QWidget* window) { Q_EMIT editingDidEnd(window); }

// An application object must already exist here, since the filter is installed on it.
WorkspaceTextSelectionDismissalMonitor::WorkspaceTextSelectionDismissalMonitor(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

WorkspaceTextSelectionDismissalMonitor::~WorkspaceTextSelectionDismissalMonitor() {
    // The monitor can outlive the application object, in which case qApp is null and there is
    // nothing to detach from.
    if (qApp) qApp->removeEventFilter(this);
}

QWidget* WorkspaceTextSelectionDismissalMonitor::editingSurface(QWidget& window) {
    QWidget* focus = window.focusWidget();
    // A window remembers its last focused child even while it is inactive, so hasFocus() is needed
    // to rule out a stale one.
    if (!focus || focus->window() != &window || !focus->hasFocus()) return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
        qobject_cast<WorkspaceReadOnlySelectableName*>(focus)) {
        return focus;
    }
    return nullptr;
}

bool WorkspaceTextSelectionDismissalMonitor::isEventInsideEditingSurface(const QPoint& globalPosition,
                                                                         QWidget& surface, QWidget& window) {
    QWidget* hit = window.childAt(window.mapFromGlobal(globalPosition));
    // No child under the point means bare window background; the window then stands in, and the
    // holder test below excludes it, because it holds every surface.
    if (!hit) hit = &window;
    if (hit == &surface || surface.isAncestorOf(hit)) return true;
    // A press on a widget that holds the text (its frame, the list it is edited in) is the
    // holder's to handle.
    if (hit != &window && hit->isAncestorOf(&surface)) return true;
    // Catches a point over a sibling that overlaps the text. For a 100 by 20 surface, local (99,
    // 19) is inside and (100, 19) is not.
    return surface.rect().contains(surface.mapFromGlobal(globalPosition));
}

bool WorkspaceTextSelectionDismissalMonitor::dismissSelectionIfNeeded(QWidget& receiver, const QPoint& globalPosition) {
    QWidget* window = receiver.window();
    if (!window) return false;
    QWidget* surface = editingSurface(*window);
    if (!surface) return false;
    if (isEventInsideEditingSurface(globalPosition, *surface, *window)) return false;

    if (auto* name = qobject_cast<WorkspaceReadOnlySelectableName*>(surface)) {
        name->clearSelection();
    } else if (auto* text = qobject_cast<QTextEdit*>(surface)) {
        // textCursor() returns a copy, so the move takes effect only through setTextCursor().
        // Moving without keeping the anchor drops the selection: 3 to 7 in a 12-character text
        // becomes a bare cursor at 12.
        QTextCursor cursor = text->textCursor();
        cursor.movePosition(QTextCursor::End);
        text->setTextCursor(cursor);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(surface)) {
        QTextCursor cursor = plain->textCursor();
        cursor.movePosition(QTextCursor::End);
        plain->setTextCursor(cursor);
    }
    // Giving the focus up ends the editing: an open editor commits on losing it.
    if (surface->hasFocus()) surface->clearFocus();
    // Posted after the focus is gone, so directly connected listeners run once the editor has had
    // its chance to commit.
    WorkspaceFilenameEditingNotice::shared().post(window);
    return true;
}

bool WorkspaceTextSelectionDismissalMonitor::eventFilter(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
    const auto& mouse = *static_cast<QMouseEvent*>(event);
    if (mouse.button() != Qt::LeftButton && mouse.button() != Qt::RightButton) return false;
    // The press reaches the platform window first and widgets next; act at the first widget (a
    // press passed on to a parent finds nothing left to end).
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) return false;
    dismissSelectionIfNeeded(*widget, mouse.globalPosition().toPoint());
    return false;
}

} // namespace LQBatchRename
