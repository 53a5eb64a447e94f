/*
 * Draws a flat toolbar button by hand and sizes it to its icon and caption. The size hint and the
 * painting derive the icon kind from the same two optionals, so the room reserved matches what is
 * drawn. Hover events only flip a flag and ask for a repaint; the colours and opacity are worked
 * out afresh in each paint from the theme, the enabled state and that flag. A click runs the
 * stored action.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceToolbarTextButton.h"

#include "App/Views/WorkspaceStatusAndControls/WorkspaceAssetIconView.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceButtonAppearance.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace LQBatchRename {

namespace {
} // namespace

WorkspaceToolbarTextButton::WorkspaceToolbarTextButton(const QString& title, std::optional<std::string> systemImage,
                                                       std::optional<std::string> assetName, const DesignTheme& theme,
                                                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      m_systemImage(std::move(systemImage)),
      m_assetName(std::move(assetName)),
      m_theme(theme),
      m_action(std::move(action)) {
    setText(title);
    setFont(designFont(WorkspaceToolbarTextButtonMetrics::captionPixelSize));
    // Tab moves the focus here but a mouse click does not, so clicking does not bring up the
    // outline that paintEvent draws for focus.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
    // The lambda reads m_action at the time of the click, so setAction takes effect without a new
    // connection, and an empty action makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

void WorkspaceToolbarTextButton::setTheme(const DesignTheme& theme) {
    if (theme == m_theme) return;
    m_theme = theme;
    update();
}

void WorkspaceToolbarTextButton::setAction(std::function<void()> action) { m_action = std::move(action); }

QSize WorkspaceToolbarTextButton::sizeHint() const {
    const WorkspaceToolbarIconKind kind = workspaceToolbarIconKind(m_assetName.has_value(), m_systemImage.has_value());
    const double width = workspaceToolbarTextButtonWidth(kind, QFontMetricsF(font()).horizontalAdvance(text()));
    // Rounded up because a widget has whole-pixel sizes: a width of 71.2 becomes 72, where plain
    // truncation would leave the caption short of room.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(WorkspaceToolbarTextButtonMetrics::height)};
}

QSize WorkspaceToolbarTextButton::minimumSizeHint() const { return sizeHint(); }

void WorkspaceToolbarTextButton::paintEvent(QPaintEvent*) {
    const WorkspaceToolbarTextButtonAppearance appearance =
        workspaceToolbarTextButtonAppearance(m_theme, isEnabled(), m_hovered);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so the fill, the focus outline, the icon and the caption all fade
    // together.
    painter.setOpacity(appearance.opacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), WorkspaceToolbarTextButtonMetrics::cornerRadius, WorkspaceToolbarTextButtonMetrics::cornerRadius);
    if (appearance.background.alpha > 0) painter.fillPath(shape, designQColor(appearance.background));
    const QColor caption = designQColor(appearance.caption);
    if (hasFocus()) {
        painter.setPen(QPen(designQColor(m_theme.accent), 1));
        painter.drawPath(shape);
    }

    const WorkspaceToolbarIconKind kind = workspaceToolbarIconKind(m_assetName.has_value(), m_systemImage.has_value());
    double x = WorkspaceToolbarTextButtonMetrics::horizontalPadding;
    const double iconWidth = workspaceToolbarIconWidth(kind);
    if (kind == WorkspaceToolbarIconKind::asset) {
        // In a button 32 high, a picture 20 wide starts (32 − 20) / 2 = 6 from the top.
        const QRectF square(x, (height() - iconWidth) / 2.0, iconWidth, iconWidth);
        WorkspaceAssetIconView::paint(painter, square, *m_assetName);
    } else if (kind == WorkspaceToolbarIconKind::systemSymbol) {
        // The symbol at the 12-px text size, centred in its 18-wide frame.
        const double side = WorkspaceToolbarTextButtonMetrics::symbolPixelSize;
        // A side of 12 in a frame of 18 sits 3 in from the frame's left edge, and 10 from the top
        // of a button 32 high.
        const QRectF target(x + (iconWidth - side) / 2.0, (height() - side) / 2.0, side, side);
        paintDesignSymbol(painter, target, *m_systemImage, caption);
    }
    // The gap belongs to the icon: a picture of 20 puts the caption at 10 + 20 + 6 = 36, while
    // without an icon it starts right at the padding, 10.
    if (kind != WorkspaceToolbarIconKind::none) x += iconWidth + WorkspaceToolbarTextButtonMetrics::spacing;

    painter.setPen(caption);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, width() - x - WorkspaceToolbarTextButtonMetrics::horizontalPadding, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void WorkspaceToolbarTextButton::enterEvent(QEnterEvent* event) {
    // Recorded even while the button is disabled; paintEvent passes the enabled state separately
    // when it asks for the appearance.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceToolbarTextButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceToolbarTextButton::changeEvent(QEvent* event) {
    // The size hint measures the caption in the current font, so the parent layout must be told to
    // ask for it again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

} // namespace LQBatchRename
