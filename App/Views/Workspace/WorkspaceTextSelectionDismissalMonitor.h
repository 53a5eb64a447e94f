#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

namespace LQBatchRename {

// The application-wide notice that a click outside an edited or selected name ended the editing.
// Views that keep an edit open (the task table) commit it when the notice names their window.
class WorkspaceFilenameEditingNotice final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* name = "LQBatchRename.workspaceFilenameEditingDidEnd";

    static WorkspaceFilenameEditingNotice& shared();
    void post(QWidget* window);

Q_SIGNALS:
    void editingDidEnd(QWidget* window);

private:
    WorkspaceFilenameEditingNotice() = default;
};

// While it exists, a left or right press outside the text that has the focus (a line edit, a text
// edit, a read-only selectable name) ends that editing or selection: a selection is collapsed, the
// focus is given up (which commits an open editor) and `WorkspaceFilenameEditingNotice` is posted
// with the window. A press inside the text, or in a widget that holds it, changes nothing; every
// press passes on unchanged.
class WorkspaceTextSelectionDismissalMonitor final : public QObject {
public:
    explicit WorkspaceTextSelectionDismissalMonitor(QObject* parent = nullptr);
    ~WorkspaceTextSelectionDismissalMonitor() override;

    // A press at `globalPosition` delivered to `receiver`; true when it ended an editing.
    static bool dismissSelectionIfNeeded(QWidget& receiver, const QPoint& globalPosition);
    // Whether a press at `globalPosition` belongs to `surface`: the widget under it is the surface
    // or lies inside it, or is a widget (not the window) that holds the surface, or the point lies
    // within the surface's bounds.
    static bool isEventInsideEditingSurface(const QPoint& globalPosition, QWidget& surface, QWidget& window);
    // The text widget that holds the focus in `window`, or null.
    static QWidget* editingSurface(QWidget& window);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;
};

} // namespace LQBatchRename
