#include "App/Views/Workspace/WorkspaceTextEditingKeyMonitor.h"

#include "App/Views/Workspace/WorkspaceReadOnlySelectableName.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <memory>

namespace LQBatchRename {

namespace {

using WorkspaceTextEditingCommands::EditingAction;

// The physical A, X, C and V keys (X11 key codes, also what Wayland reports) as the positions the
// shortcut rules know.
int keyPosition(quint32 nativeScanCode) {
    switch (nativeScanCode) {
    case 38: return 0;
    case 53: return 7;
    case 54: return 8;
    case 55: return 9;
    default: return -1;
    }
}

// The Latin letter of a key whose text Ctrl turned into a control character, or whose Qt key is a
// letter.
std::string unmodifiedCharacters(const QKeyEvent& key) {
    if (key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) {
        return std::string(1, static_cast<char>('a' + (key.key() - Qt::Key_A)));
    }
    const QString text = key.text();
    if (text.isEmpty() || text.front().unicode() < 0x20) return {};
    return text.toLower().toStdString();
}

// What `target` does for the command letter: text widgets answer select all and copy, and paste
// and cut only where they are editable; other widgets answer nothing.
std::optional<EditingAction> actionFor(char letter, QWidget& target) {
    if (auto* line = qobject_cast<QLineEdit*>(&target)) {
        return WorkspaceTextEditingCommands::textViewAction(letter, !line->isReadOnly());
    }
    if (auto* text = qobject_cast<QTextEdit*>(&target)) {
        return WorkspaceTextEditingCommands::textViewAction(letter, !text->isReadOnly());
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&target)) {
        return WorkspaceTextEditingCommands::textViewAction(letter, !plain->isReadOnly());
    }
    if (qobject_cast<WorkspaceReadOnlySelectableName*>(&target)) {
        return WorkspaceTextEditingCommands::textViewAction(letter, false);
    }
    return std::nullopt;
}

template <typename Edit>
void performOnText(Edit& edit, EditingAction action) {
    switch (action) {
    case EditingAction::selectAll: edit.selectAll(); break;
    case EditingAction::copy: edit.copy(); break;
    case EditingAction::paste: edit.paste(); break;
    case EditingAction::cut: edit.cut(); break;
    }
}

} // namespace

bool WorkspaceTextEditingKeyMonitor::installIfNeeded() {
    return WorkspaceTextEditingCommands::installLocalMonitorIfNeeded([]() -> std::shared_ptr<void> {
        // The monitor lives as long as the application object; the process keeps the handle.
        auto* monitor = new WorkspaceTextEditingKeyMonitor();
        monitor->setParent(qApp);
        qApp->installEventFilter(monitor);
        return std::make_shared<QPointer<QObject>>(monitor);
    });
}

WorkspaceTextEditingCommands::KeyDown WorkspaceTextEditingKeyMonitor::keyDown(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    return {
        .command = modifiers.testFlag(Qt::ControlModifier),
        .shift = modifiers.testFlag(Qt::ShiftModifier),
        .option = modifiers.testFlag(Qt::AltModifier),
        .control = modifiers.testFlag(Qt::MetaModifier),
        .charactersIgnoringModifiers = unmodifiedCharacters(key),
        .keyCode = keyPosition(key.nativeScanCode()),
    };
}

std::optional<char> WorkspaceTextEditingKeyMonitor::commandLetter(const QKeyEvent& key) {
    return WorkspaceTextEditingCommands::commandLetter(keyDown(key));
}

bool WorkspaceTextEditingKeyMonitor::perform(const QKeyEvent& key, QWidget& target) {
    const auto letter = commandLetter(key);
    const auto action = letter ? actionFor(*letter, target) : std::nullopt;
    if (!action) return false;
    if (auto* line = qobject_cast<QLineEdit*>(&target)) {
        performOnText(*line, *action);
    } else if (auto* text = qobject_cast<QTextEdit*>(&target)) {
        performOnText(*text, *action);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(&target)) {
        performOnText(*plain, *action);
    } else if (auto* name = qobject_cast<WorkspaceReadOnlySelectableName*>(&target)) {
        if (*action == EditingAction::selectAll) name->selectAll();
        if (*action == EditingAction::copy) return name->copy();
    }
    return true;
}

bool WorkspaceTextEditingKeyMonitor::eventFilter(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    // The key reaches the platform window first and the focused widget next; act there, once.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || widget != QApplication::focusWidget()) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // A shortcut the text answers comes to it as a key press, before any application
        // shortcut on the same keys (Latin or not).
        const auto letter = commandLetter(key);
        if (!letter || !actionFor(*letter, *widget)) return false;
        event->accept();
        return true;
    }
    return perform(key, *widget);
}

} // namespace LQBatchRename
