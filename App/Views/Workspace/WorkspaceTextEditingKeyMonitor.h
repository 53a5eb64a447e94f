#pragma once

#include "App/Workspace/WorkspaceWorkbenchHelpers.h"

#include <QObject>

#include <optional>

class QKeyEvent;
class QWidget;

namespace LQBatchRename {

// Ctrl+A, Ctrl+C, Ctrl+V and Ctrl+X in every text widget of the application, whatever the keyboard
// layout: the letter comes from the unmodified text when it is a Latin letter, otherwise from the
// physical key. Select all and copy work in read-only text too; paste and cut only where the text
// is editable. The monitor is installed once per process and stays; a handled key is swallowed,
// every other key passes on unchanged.
class WorkspaceTextEditingKeyMonitor final : public QObject {
public:
    // Installs the process-wide monitor unless it is installed already; true when this call did.
    static bool installIfNeeded();

    // The key as the editing shortcuts see it: Ctrl is the command modifier, Meta the control one,
    // Alt the option one; the physical A, X, C and V keys carry their positions.
    static WorkspaceTextEditingCommands::KeyDown keyDown(const QKeyEvent& key);
    // The command letter of a key press (Ctrl alone with a letter), or none.
    static std::optional<char> commandLetter(const QKeyEvent& key);

    // Performs the shortcut `key` stands for on `target` (a line edit, a text edit, a plain text
    // edit or a read-only selectable name); true when it did.
    static bool perform(const QKeyEvent& key, QWidget& target);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    WorkspaceTextEditingKeyMonitor() = default;
};

} // namespace LQBatchRename
