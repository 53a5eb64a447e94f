#include "UtilityPackage/UtilityViews/Windows/QtShellWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>

#include <map>

namespace Utility {

namespace {

// The live handles by widget; a handle removes itself when it goes.
std::map<const QWidget*, std::weak_ptr<QtShellWindow>>& handles() {
    static std::map<const QWidget*, std::weak_ptr<QtShellWindow>> map;
    return map;
}

} // namespace

std::shared_ptr<QtShellWindow> QtShellWindow::forWidget(QWidget* widget) {
    if (widget == nullptr) return nullptr;
    QWidget* window = widget->window();
    auto& map = handles();
    if (const auto found = map.find(window); found != map.end()) {
        // A handle whose widget is gone belongs to an earlier widget at the same address.
        if (auto existing = found->second.lock(); existing && existing->widget() == window) return existing;
    }
    std::shared_ptr<QtShellWindow> handle(new QtShellWindow(window));
    map[window] = handle;
    return handle;
}

QtShellWindow::QtShellWindow(QWidget* widget) : m_widget(widget), m_identity(widget) {}

QtShellWindow::~QtShellWindow() {
    auto& map = handles();
    if (const auto found = map.find(static_cast<const QWidget*>(m_identity));
        found != map.end() && found->second.expired()) {
        // Only this handle's own entry: a newer handle of the same address keeps its own.
        map.erase(found);
    }
    if (m_widget && m_isFiltering) m_widget->removeEventFilter(this);
}

const void* QtShellWindow::windowIdentity() const { return m_identity; }

bool QtShellWindow::canBecomeMain() const {
    if (!m_widget || !m_widget->isWindow()) return false;
    return m_widget->windowType() == Qt::Window;
}

bool QtShellWindow::isMiniaturized() const { return m_widget && m_widget->isMinimized(); }

void QtShellWindow::deminiaturize() {
    if (!m_widget) return;
    m_widget->setWindowState(m_widget->windowState() & ~Qt::WindowMinimized);
}

void QtShellWindow::makeKeyAndOrderFront() {
    if (!m_widget) return;
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
}

void QtShellWindow::orderOut() {
    if (m_widget) m_widget->hide();
}

void QtShellWindow::close() {
    if (!m_widget) return;
    m_isClosingFromProgram = true;
    m_widget->close();
    m_isClosingFromProgram = false;
}

void QtShellWindow::setResizeAllowed(bool allowed) {
    if (!m_widget) return;
    QWidget& widget = *m_widget;
    if (allowed && m_isSizeFixed) {
        widget.setMinimumSize(m_freeMinimumSize);
        widget.setMaximumSize(m_freeMaximumSize);
        m_isSizeFixed = false;
    } else if (!allowed && !m_isSizeFixed) {
        m_freeMinimumSize = widget.minimumSize();
        m_freeMaximumSize = widget.maximumSize();
        widget.setFixedSize(widget.size());
        m_isSizeFixed = true;
    }
    // The title bar keeps its other buttons: only the maximise button follows the rule.
    Qt::WindowFlags flags = widget.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    flags.setFlag(Qt::WindowMaximizeButtonHint, allowed);
    if (flags == widget.windowFlags()) return;
    // Changing a shown window's flags hides it; it comes back where it was.
    const bool wasVisible = widget.isVisible();
    widget.setWindowFlags(flags);
    if (wasVisible) widget.show();
}

void QtShellWindow::setCloseDelegate(std::weak_ptr<WindowCloseDelegate> delegate) {
    m_delegate = std::move(delegate);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        application->setQuitOnLastWindowClosed(false);
    }
    if (m_widget && !m_isFiltering) {
        m_widget->installEventFilter(this);
        m_isFiltering = true;
    }
}

bool QtShellWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_widget || event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
    // Held for the call: the delegate's owner may let it go while it answers.
    const auto delegate = m_delegate.lock();
    if (!delegate) return false;
    if (!m_isClosingFromProgram && !delegate->windowShouldClose()) {
        event->ignore();
        return true;
    }
    delegate->windowWillClose();
    return false;
}

} // namespace Utility
