/*
 * Follows the keyboard focus through an application-wide event filter and marks the focused
 * control with an overlay child. FocusIn and KeyPress go through focusChanged(), which decides
 * whether a ring is due, and on to showOn(). FocusOut removes the ring but may leave m_target set,
 * so that the same control gets its ring back after a popup or a window switch. Both are guarded
 * pointers and turn null when the control is deleted.
 */
#include "DesignSystem/Views/WorkbenchKeyboardFocus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace LQBatchRename {

namespace {

constexpr double kRingWidth = 2;
constexpr double kRingRadius = 4;
constexpr double kFocusRingInnerLineWidth = 2;

// A read-only editor counts as an ordinary control here, so a click on it brings no ring.
bool takesTextInput(const QWidget& widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(&widget)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QPlainTextEdit*>(&widget)) return !text->isReadOnly();
    if (auto* rich = qobject_cast<const QTextEdit*>(&widget)) return !rich->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr;
}

bool isKeyboardReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Comes back to the control it left for a popup or another window: the ring it had comes back too.
bool isReturnReason(Qt::FocusReason reason) {
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

class FocusRingOverlay final : public QWidget {
public:
    FocusRingOverlay(QWidget* target, const QColor& color, const QColor& inner)
        : QWidget(target), m_color(color), m_inner(inner) {
        setObjectName(QStringLiteral("workbench-focus-ring"));
        // The overlay covers the whole control, so clicks have to pass through to what lies
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
    }
    void setColor(const QColor& color, const QColor& inner) {
        m_color = color;
        m_inner = inner;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_color, kRingWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path: with width 2, an inset of 1 keeps the stroke between 0 and
        // 2 px from the edge, so none of it is clipped.
        const double inset = kRingWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRingRadius, kRingRadius);
        // A thin line in the inner colour just inside: the ring shows on a control filled with
        // the ring's own colour too.
        painter.setPen(QPen(m_inner, kFocusRingInnerLineWidth));
        // 2 + 2 / 2 = 3, so the inner line covers 2 to 4 px from the edge and touches the outer
        // ring without overlapping it.
        const double innerInset = kRingWidth + kFocusRingInnerLineWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(innerInset, innerInset, -innerInset, -innerInset),
                                kRingRadius - kRingWidth / 2, kRingRadius - kRingWidth / 2);
    }

private:
    QColor m_color;
    QColor m_inner;
};

} // namespace

bool workbenchHasModalOverlay(const QWidget& window) {
    const auto children = window.findChildren<QWidget*>();
    // The search is recursive, and isVisible() is false for a panel whose ancestor is hidden. The
    // window's own property is not looked at.
    for (const QWidget* child : children) {
        if (child->isVisible() && child->property(kWorkbenchModalOverlayProperty).toBool()) return true;
    }
    return false;
}

WorkbenchFocusRing* WorkbenchFocusRing::install(QWidget& window, const QColor& color, const QColor& inner) {
    return new WorkbenchFocusRing(window, color, inner);
}

WorkbenchFocusRing::WorkbenchFocusRing(QWidget& window, const QColor& color, const QColor& inner)
    : QObject(&window), m_window(&window), m_color(color), m_inner(inner) {
    // On the application the filter sees the events of every widget, including controls created
    // later, so each handler has to check whom the event is for.
    qApp->installEventFilter(this);
}

void WorkbenchFocusRing::setColor(const QColor& color, const QColor& inner) {
    m_color = color;
    m_inner = inner;
    // The cast holds because showOn() is the one place that assigns a widget to m_ring, and it
    // creates a FocusRingOverlay.
    if (auto* ring = static_cast<FocusRingOverlay*>(m_ring.data())) ring->setColor(color, inner);
}

bool WorkbenchFocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) break;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A return is not a keyboard reason in itself; it brings a ring only to the control that
        // m_target still remembers.
        const bool keepsRing = isReturnReason(reason) && widget == m_target;
        focusChanged(widget, isKeyboardReason(reason) || keepsRing);
        break;
    }
    case QEvent::FocusOut:
        if (watched == m_target.data()) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // The control keeps its place as the ringed one while a popup or another window has the
            // keyboard; the ring itself goes.
            dropRing();
            // For other reasons the focus has moved on, and a remembered target would wrongly
            // regain its ring at the next return.
            if (!isReturnReason(reason)) m_target = nullptr;
        }
        break;
    case QEvent::KeyPress:
        // A key pressed on the focused control shows where the keyboard is.
        if (watched == QApplication::focusWidget() && !m_ring) focusChanged(static_cast<QWidget*>(watched), true);
        break;
    case QEvent::Resize:
        // No layout manages the overlay, so its size has to be copied by hand.
        if (watched == m_target.data() && m_ring) m_ring->setGeometry(m_target->rect());
        break;
    default: break;
    }
    // The filter only watches; returning true would keep the event from its receiver.
    return false;
}

void WorkbenchFocusRing::focusChanged(QWidget* now, bool byKeyboard) {
    // Every control of the window that holds the root, its in-window panels included.
    QWidget* window = m_window ? m_window->window() : nullptr;
    // isAncestorOf() stops at window borders, so controls in separate dialogs get no ring from
    // here, nor does the window itself.
    if (!window || !now || !window->isAncestorOf(now)) return;
    // A widget with a focus proxy hands its focus on, so the ring belongs to the proxy.
    if (now->property(kWorkbenchDrawsOwnFocusProperty).toBool() || now->focusProxy() != nullptr) return;
    if (m_ring && m_target == now) return;
    // Clearing also forgets m_target, so a button focused by mouse stays without a ring after a
    // window switch.
    if (!byKeyboard && !takesTextInput(*now)) {
        clear();
        return;
    }
    showOn(now);
}

// Clears first, which keeps it to one ring at a time; m_target has to be set afterwards because
// clear() resets it.
void WorkbenchFocusRing::showOn(QWidget* widget) {
    clear();
    m_target = widget;
    auto* ring = new FocusRingOverlay(widget, m_color, m_inner);
    ring->show();
    ring->raise();
    m_ring = ring;
}

void WorkbenchFocusRing::dropRing() {
    if (!m_ring) return;
    m_ring->hide();
    // Deletion waits for the event loop, since this can run while an event for the parent control
    // is being delivered. m_ring is reset at once, so a new ring can be made in the meantime.
    m_ring->deleteLater();
    m_ring = nullptr;
}

void WorkbenchFocusRing::clear() {
    dropRing();
    m_target = nullptr;
}

} // namespace LQBatchRename
