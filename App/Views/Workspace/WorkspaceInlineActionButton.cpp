/*
 * Draws and sizes a small button with an optional icon before its title. sizeHint and paintEvent
 * build on the same font, icon extent, padding and spacing, so a change to one calculation has to
 * be made in the other too. Enter and leave events only record the hover flag and ask for a
 * repaint; painting combines that flag with the enabled state and the stored theme.
 */
#include "App/Views/Workspace/WorkspaceInlineActionButton.h"

#include "DesignSystem/Views/WorkbenchCursorHover.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace LQBatchRename {

namespace {

constexpr int kHorizontalPadding = 6;
constexpr int kMinimumHeight = 28;
constexpr int kSpacing = 4;
constexpr int kAssetSide = 16;
constexpr int kSymbolSide = 11;
constexpr double kTitleSize = 13;
constexpr double kDisabledOpacity = 0.45;
constexpr double kCornerRadius = 4;
constexpr const char* kHoverFillHex = "#ECEDEF";

} // namespace

WorkspaceInlineActionButton::WorkspaceInlineActionButton(const QString& title, Icon icon, const DesignTheme& theme,
                                                         QWidget* parent)
    : QAbstractButton(parent), m_icon(std::move(icon)), m_theme(theme) {
    setTitle(title);
    setAttribute(Qt::WA_Hover, true);
    WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
}

// The early return saves a relayout when nothing changed. Since the size hint is measured from the
// text, a new title needs updateGeometry so a surrounding layout asks for the size again, besides
// the repaint.
void WorkspaceInlineActionButton::setTitle(const QString& title) {
    if (title == text()) return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void WorkspaceInlineActionButton::setTheme(const DesignTheme& theme) {
    m_theme = theme;
    update();
}

QFont WorkspaceInlineActionButton::titleFont() const { return designFont(kTitleSize); }

// An asset name wins when both icon fields are set. Zero means no icon, and callers then drop the
// spacing as well.
int WorkspaceInlineActionButton::iconExtent() const {
    if (m_icon.assetName) return kAssetSide;
    if (m_icon.systemImage) return kSymbolSide;
    return 0;
}

QSize WorkspaceInlineActionButton::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    const int icon = iconExtent();
    // With a title 40 px wide, an asset icon gives 12 + 16 + 4 + 40 = 72, a symbol 67 and no icon
    // 52. Fractions are rounded up below so the text isn't cut.
    const double width = 2 * kHorizontalPadding + icon + (icon > 0 ? kSpacing : 0) + metrics.horizontalAdvance(text());
    const double height = std::max<double>({kMinimumHeight, metrics.height(), static_cast<double>(icon)});
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize WorkspaceInlineActionButton::minimumSizeHint() const { return sizeHint(); }

void WorkspaceInlineActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool enabled = isEnabled();
    // Opacity applies to everything drawn after this line, so a disabled button fades its icon and
    // title together.
    painter.setOpacity(enabled ? 1.0 : kDisabledOpacity);
    const QRectF bounds = rect();
    if (m_isHovered && enabled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(designQColor(kHoverFillHex));
        painter.drawRoundedRect(bounds, kCornerRadius, kCornerRadius);
    }

    const QColor ink = designQColor(enabled ? m_theme.ink : m_theme.inkMuted);
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const int icon = iconExtent();
    const double contentWidth = icon + (icon > 0 ? kSpacing : 0) + metrics.horizontalAdvance(text());
    // The label is centred as a whole when the button is wider than it needs.
    double x = std::max<double>(kHorizontalPadding, (bounds.width() - contentWidth) / 2);
    if (icon > 0) {
        const QRectF target(x, (bounds.height() - icon) / 2, icon, icon);
        if (m_icon.assetName) {
            const QPixmap pixmap = designAssetPixmap(*m_icon.assetName, QSize(icon, icon), devicePixelRatioF());
            // The source rectangle spans the whole pixmap in its own pixels, so a high-resolution
            // picture is scaled into the 16 px target. A null pixmap leaves its space empty and
            // the title keeps its place.
            if (!pixmap.isNull()) painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
        } else {
            // Dereferencing is valid here: a non-zero extent without an asset name means
            // systemImage is set.
            paintDesignSymbol(painter, target, *m_icon.systemImage, ink);
        }
        x += icon + kSpacing;
    }
    painter.setFont(font);
    painter.setPen(ink);
    // In a 100 px button with 60 px of content including a 16 px icon, x starts at 20, the text at
    // 40, and 54 px remain for it. The clamp keeps the width from going negative in a very narrow
    // button.
    painter.drawText(QRectF(x, 0, std::max(bounds.width() - x - kHorizontalPadding, 0.0), bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void WorkspaceInlineActionButton::enterEvent(QEnterEvent* event) {
    // Set even while disabled; paintEvent checks both, so the fill can appear as soon as the
    // button is enabled under the pointer.
    m_isHovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceInlineActionButton::leaveEvent(QEvent* event) {
    m_isHovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceInlineActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

} // namespace LQBatchRename
