/*
 * Draws and sizes a filled, rounded button and runs a stored callback when it is clicked. Theme,
 * enabled, hover and pressed state meet in one appearance lookup at paint time, so a change of
 * theme or hover needs only a repaint. Caption and font feed the size hints instead, so a font
 * change must also tell the layout.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspacePrimaryButton.h"

#include "App/Views/WorkspaceStatusAndControls/WorkspaceButtonAppearance.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace LQBatchRename {

WorkspacePrimaryButton::WorkspacePrimaryButton(const QString& title, const DesignTheme& theme, bool fillsWidth,
                                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_theme(theme), m_fillsWidth(fillsWidth), m_action(std::move(action)) {
    setText(title);
    setFont(designFont(WorkspacePrimaryButtonMetrics::captionPixelSize, QFont::Bold));
    // Tab reaches the button but a mouse click does not focus it, so clicking leaves keyboard
    // focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    if (m_fillsWidth) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
    // The callback is read at click time, so setAction takes effect without reconnecting. Calling
    // an empty std::function would throw, hence the test; without an action a click does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

void WorkspacePrimaryButton::setTheme(const DesignTheme& theme) {
    if (theme == m_theme) return;
    m_theme = theme;
    update();
}

void WorkspacePrimaryButton::setAction(std::function<void()> action) { m_action = std::move(action); }

QSize WorkspacePrimaryButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const WorkspacePrimaryButtonMetrics box =
        workspacePrimaryButtonMetrics(m_fillsWidth, metrics.horizontalAdvance(text()), metrics.height());
    // Rounded up, since truncating would lose part of the caption's room: a width of 120.2 becomes
    // 121.
    return {static_cast<int>(std::ceil(box.width)), static_cast<int>(std::ceil(box.height))};
}

// A filling button may shrink to its two side paddings with no room kept for the caption, while
// its height stays that of the size hint. A compact one never goes below its full hint.
QSize WorkspacePrimaryButton::minimumSizeHint() const {
    if (!m_fillsWidth) return sizeHint();
    return {static_cast<int>(2 * WorkspacePrimaryButtonMetrics::fillingPadding), sizeHint().height()};
}

void WorkspacePrimaryButton::paintEvent(QPaintEvent*) {
    const WorkspacePrimaryButtonAppearance appearance =
        workspacePrimaryButtonAppearance(m_theme, isEnabled(), m_hovered, isDown());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(appearance.opacity);
    QPainterPath shape;
    const double radius = WorkspacePrimaryButtonMetrics::cornerRadius;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, designQColor(appearance.fill));
    // Drawn before the clip is set and without a brush, so only the outline is added over the
    // fill.
    if (hasFocus()) {
        painter.setPen(QPen(designQColor(appearance.caption), 1.5));
        painter.drawPath(shape);
    }
    // Keeps a caption too long for the button inside the rounded corners.
    painter.setClipPath(shape);
    painter.setPen(designQColor(appearance.caption));
    painter.setFont(font());
    const double padding = m_fillsWidth ? WorkspacePrimaryButtonMetrics::fillingPadding : 0;
    painter.drawText(QRectF(rect()).adjusted(padding, 0, -padding, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void WorkspacePrimaryButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspacePrimaryButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspacePrimaryButton::changeEvent(QEvent* event) {
    // Layouts cache the size hints, which depend on the font, so they must be told to ask again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

} // namespace LQBatchRename
