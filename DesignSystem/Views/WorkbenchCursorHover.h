#pragma once

#include <QCursor>
#include <QObject>

#include <functional>

class QWidget;

namespace LQBatchRename {

// Shows `cursor` over `widget` while `isEnabled()` holds and the widget is enabled; otherwise the
// widget shows no cursor of its own (the arrow, or whatever its parent shows). Only the widget's own
// cursor is touched, never the application's override cursor, so the cursor a row reorder drag
// shows survives hovering anything. Lives as a child of the widget; call refresh() when the
// caller's own condition changes.
class WorkbenchCursorHover : public QObject {
    Q_OBJECT
public:
    static WorkbenchCursorHover* install(QWidget* widget, const QCursor& cursor, std::function<bool()> isEnabled = {});

    void refresh();
    bool showsCursor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WorkbenchCursorHover(QWidget* widget, const QCursor& cursor, std::function<bool()> isEnabled);

    QWidget* m_widget;
    QCursor m_cursor;
    std::function<bool()> m_isEnabled;
};

} // namespace LQBatchRename
