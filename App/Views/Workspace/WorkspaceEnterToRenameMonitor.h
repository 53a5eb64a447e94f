#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace LQBatchRename {

class WorkspaceWorkbenchCommands;
class WorkspaceWorkbenchState;

// Return and keypad Enter, pressed without other modifiers in the host's window, start the listed
// rename batch (the workbench's primary action) while the monitor is enabled and not blocked,
// no dialog, sheet, in-window panel or other window is in the way, no editable text has the focus,
// no control on the way from the focus to the window took the key, the home screen is hidden, the
// workbench is idle, rows are listed and a rename feature is selected. The monitor watches the
// whole application while it exists and swallows only a key it acted on.
class WorkspaceEnterToRenameMonitor final : public QObject {
public:
    WorkspaceEnterToRenameMonitor(QWidget& host, const WorkspaceWorkbenchState& workbench,
                                  WorkspaceWorkbenchCommands& commands, bool isEnabled = false, bool isBlocked = false);
    ~WorkspaceEnterToRenameMonitor() override;

    void setEnabled(bool enabled) { m_isEnabled = enabled; }
    void setBlocked(bool blocked) { m_isBlocked = blocked; }
    bool isEnabled() const { return m_isEnabled; }
    bool isBlocked() const { return m_isBlocked; }

    // Return with no modifier, or keypad Enter with only the keypad modifier.
    static bool isEnterKey(const QKeyEvent& key);

    // Acts on a key that reached `receiver` (only the window itself acts: the key got there because
    // no control took it); true when it started the batch (the key is swallowed).
    bool handle(QWidget& receiver, const QKeyEvent& key);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    QPointer<QWidget> m_host;
    const WorkspaceWorkbenchState& m_workbench;
    WorkspaceWorkbenchCommands& m_commands;
    bool m_isEnabled;
    bool m_isBlocked;
};

} // namespace LQBatchRename
