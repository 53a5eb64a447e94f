/*
 * Builds a fixed-size titled button and paints it by hand in its given colours, reading the
 * pressed and focus state afresh on each paint.
 */
#include "App/Views/Settings/SettingsDialogButton.h"

#include "DesignSystem/Views/DesignQt.h"

#include <QPainter>
#include <QPainterPath>

namespace LQBatchRename {

namespace {
constexpr double kCornerRadius = 6;
constexpr double kPressedOpacity = 0.84;
constexpr int kSettingsDialogButtonTitlePixelSize = 14;
} // namespace

SettingsDialogButton::SettingsDialogButton(const QString& title, Style style, QWidget* parent)
    : QAbstractButton(parent), m_style(std::move(style)) {
    setText(title);
    setAccessibleName(title);
    setFont(designFont(kSettingsDialogButtonTitlePixelSize));
    // Tab reaches the button but a click does not focus it, so clicking leaves the outline thin.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kWidth, kHeight);
}

void SettingsDialogButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in from each edge, 58 × 32 becomes 57 × 31, so a 1 px line centred on the path
    // fills whole pixels.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    QColor fill = m_style.background;
    // Scales the colour's own alpha: a background at 0.5 is painted at 0.42.
    if (isDown()) fill.setAlphaF(static_cast<float>(fill.alphaF() * kPressedOpacity));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(m_style.border, hasFocus() ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.setPen(m_style.foreground);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace LQBatchRename
