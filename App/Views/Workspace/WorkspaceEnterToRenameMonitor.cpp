#include "App/Views/Workspace/WorkspaceEnterToRenameMonitor.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "App/Workspace/WorkspaceWorkbenchHelpers.h"
#include "DesignSystem/Views/WorkbenchKeyboardFocus.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <optional>
#include <vector>

namespace LQBatchRename {

namespace {

// The text-editing widget that holds the focus, walking up from it: what would take Return.
std::vector<WorkspaceEnterToRenamePolicy::Responder> responderChain(QWidget* window) {
    using Responder = WorkspaceEnterToRenamePolicy::Responder;
    std::vector<Responder> chain;
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            chain.push_back({Responder::Kind::textField, !line->isReadOnly()});
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
            chain.push_back({Responder::Kind::textField, !spin->isReadOnly()});
        } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
            chain.push_back({Responder::Kind::textView, !text->isReadOnly()});
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            chain.push_back({Responder::Kind::textView, !plain->isReadOnly()});
        } else if (qobject_cast<QComboBox*>(widget)) {
            chain.push_back({Responder::Kind::comboBox, false});
        } else {
            chain.push_back({Responder::Kind::other, false});
        }
        if (widget == window) break;
    }
    return chain;
}

std::optional<WorkspaceEnterToRenamePolicy::WindowFacts> windowFacts(QWidget* window) {
    if (!window) return std::nullopt;
    WorkspaceEnterToRenamePolicy::WindowFacts facts;
    for (QWidget* topLevel : QApplication::topLevelWidgets()) {
        if (topLevel == window || !topLevel->isVisible() || !qobject_cast<QDialog*>(topLevel)) continue;
        if (topLevel->parentWidget() && topLevel->parentWidget()->window() == window) {
            facts.hasSheets = true;
            if (topLevel->windowModality() == Qt::WindowModal) facts.hasAttachedSheet = true;
        }
    }
    // An in-window panel that asks a question counts as a sheet of the window.
    if (workbenchHasModalOverlay(*window)) facts.hasSheets = true;
    facts.isSheet = qobject_cast<QDialog*>(window) && window->windowModality() == Qt::WindowModal;
    facts.isKey = window->isActiveWindow();
    return facts;
}

} // namespace

WorkspaceEnterToRenameMonitor::WorkspaceEnterToRenameMonitor(QWidget& host, const WorkspaceWorkbenchState& workbench,
                                                             WorkspaceWorkbenchCommands& commands, bool isEnabled,
                                                             bool isBlocked)
    : m_host(&host), m_workbench(workbench), m_commands(commands), m_isEnabled(isEnabled), m_isBlocked(isBlocked) {
    qApp->installEventFilter(this);
}

WorkspaceEnterToRenameMonitor::~WorkspaceEnterToRenameMonitor() {
    if (qApp) qApp->removeEventFilter(this);
}

bool WorkspaceEnterToRenameMonitor::isEnterKey(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Return) return key.modifiers() == Qt::NoModifier;
    if (key.key() == Qt::Key_Enter) return key.modifiers() == Qt::KeypadModifier;
    return false;
}

bool WorkspaceEnterToRenameMonitor::handle(QWidget& receiver, const QKeyEvent& key) {
    if (!isEnterKey(key) || !m_isEnabled || m_isBlocked) return false;
    QWidget* window = m_host ? m_host->window() : nullptr;
    if (window && receiver.window() != window) return false;
    // The key goes to the focused control first and on to its parents while each leaves it: it
    // reaches the window itself only when no control took it (an open dropdown, a panel, a button
    // that answers Return all take it).
    if (!receiver.isWindow()) return false;
    // A focused button takes Return as a press, whether or not it answers the key itself (the
    // shell's top-bar buttons do not): the key presses what the focus ring shows.
    if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        button && button->window() == window && button->isVisible()) {
        if (button->isEnabled()) button->click();
        return true;
    }
    const WorkspaceEnterToRenamePolicy::ApplicationFacts application{
        .hasModalWindow = QApplication::activeModalWidget() != nullptr,
        .hasKeyWindow = QApplication::activeWindow() != nullptr,
    };
    if (WorkspaceEnterToRenamePolicy::hasBlockingSurface(windowFacts(window), application)) return false;
    if (WorkspaceEnterToRenamePolicy::isEditingText(responderChain(window))) return false;
    const auto feature = m_workbench.selectedFeature();
    if (m_workbench.isHomeVisible() || m_workbench.isBusy() || m_workbench.rows().empty() ||
        (feature != WorkspaceFeature::fileRename && feature != WorkspaceFeature::folderRename)) {
        return false;
    }
    m_commands.startPrimaryAction();
    return true;
}

bool WorkspaceEnterToRenameMonitor::eventFilter(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    // The key reaches the platform window first and the widgets next, from the focused one up to
    // the window; act at the window, once every widget on the way has left the key.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) return false;
    return handle(*widget, *static_cast<QKeyEvent*>(event));
}

} // namespace LQBatchRename
