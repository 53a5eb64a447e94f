/*
 * Shows the tray panel's content in a frameless popup placed at the status icon. The window is
 * made hidden and at a fixed size, setContent() fills it, and showBelowIcon() works out its
 * position anew on each call. close() only hides the window, so the content is kept for the next
 * showing.
 */
#include "UtilityPackage/UtilityViews/Tray/QtStatusPanel.h"

#include "UtilityPackage/UtilityViews/QtSupport/QtTrayPanelContent.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace LQBatchRename::Views {

QtStatusPanel::QtStatusPanel(Utility::UtilitySize contentSize, std::function<QRect()> iconGeometry)
    : m_window(new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)), m_iconGeometry(std::move(iconGeometry)) {
    m_window->setObjectName(QString::fromLatin1(objectName));
    // Qt closes a popup when the user clicks outside it; the window has to survive that to be
    // shown again.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setFixedSize(std::max(1, static_cast<int>(std::lround(contentSize.width))),
                           std::max(1, static_cast<int>(std::lround(contentSize.height))));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QtStatusPanel::~QtStatusPanel() {
    if (!m_window) return;
    m_window->hide();
    // The panel may go from inside one of its own widgets' signals (a button that switches the
    // presentation): the widgets are deleted once that signal has returned.
    m_window->deleteLater();
}

bool QtStatusPanel::isShown() const { return m_window && m_window->isVisible(); }

void QtStatusPanel::close() {
    if (m_window) m_window->hide();
}

bool QtStatusPanel::setContent(Utility::UtilityTrayPanelHandle content) {
    // Taken before the old content is touched: a handle that yields no widget returns false and
    // leaves the present content in place.
    std::unique_ptr<QWidget> widget = takeQtTrayPanelWidget(std::move(content));
    if (!widget || !m_window) return false;
    QLayout* layout = m_window->layout();
    while (QLayoutItem* old = layout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget is disposed of
        // separately, and later, as its own signal may have led here.
        if (QWidget* oldWidget = old->widget()) oldWidget->deleteLater();
        delete old;
    }
    widget->setFixedSize(m_window->size());
    layout->addWidget(widget.release());
    return true;
}

void QtStatusPanel::showBelowIcon() {
    if (!m_window) return;
    const QRect icon = m_iconGeometry ? m_iconGeometry() : QRect();
    // bottom() is the icon's last row, so + 1 is the first row beneath it. Without a valid icon
    // rectangle the panel opens at the pointer.
    const QPoint anchor = icon.isValid() ? QPoint(icon.center().x(), icon.bottom() + 1) : QCursor::pos();
    QPoint topLeft(anchor.x() - m_window->width() / 2, anchor.y());
    if (QScreen* screen = QGuiApplication::screenAt(anchor) ? QGuiApplication::screenAt(anchor)
                                                            : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Above the icon when the status area sits at the bottom of the screen.
        if (topLeft.y() + m_window->height() > area.bottom() && icon.isValid()) topLeft.setY(icon.top() - m_window->height());
        // right() is the last column inside the area, hence the + 1. With an area 1920 wide from x
        // 0 and an icon 24 wide at x 1800, a panel 300 wide would start at 1811 - 150 = 1661 and
        // is moved to 1620. The inner max keeps the bounds in order for a panel wider than the
        // area, which then starts at the left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - m_window->width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - m_window->height())));
    }
    m_window->move(topLeft);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace LQBatchRename::Views
