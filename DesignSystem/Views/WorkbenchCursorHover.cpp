/*
 * Keeps one widget's cursor in step with a condition: an event filter evaluates it again when the
 * pointer enters or the enabled state changes, and passes the result to
 * WorkbenchCursor::showOver().
 */
#include "DesignSystem/Views/WorkbenchCursorHover.h"

#include "DesignSystem/Views/WorkbenchCursor.h"

#include <QEvent>
#include <QWidget>

namespace LQBatchRename {

WorkbenchCursorHover* WorkbenchCursorHover::install(QWidget* widget, const QCursor& cursor,
                                                    std::function<bool()> isEnabled) {
    auto* hover = new WorkbenchCursorHover(widget, cursor, std::move(isEnabled));
    widget->installEventFilter(hover);
    hover->refresh();
    return hover;
}

// The widget is the QObject parent and deletes this object, so the plain m_widget pointer needs no
// guard.
WorkbenchCursorHover::WorkbenchCursorHover(QWidget* widget, const QCursor& cursor, std::function<bool()> isEnabled)
    : QObject(widget), m_widget(widget), m_cursor(cursor), m_isEnabled(std::move(isEnabled)) {}

bool WorkbenchCursorHover::showsCursor() const {
    // An empty function counts as yes, and a disabled widget never has its function called.
    return m_widget->isEnabled() && (!m_isEnabled || m_isEnabled());
}

void WorkbenchCursorHover::refresh() { WorkbenchCursor::showOver(*m_widget, showsCursor() ? &m_cursor : nullptr); }

bool WorkbenchCursorHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_widget) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::EnabledChange: refresh(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace LQBatchRename
