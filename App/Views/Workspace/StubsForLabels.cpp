// Stand-in for the row affordances until their owner's implementation is merged.
#include "App/Views/Workspace/WorkspaceRowAffordancePainters.h"

#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QPainter>

namespace LQBatchRename {

// Works out where a row's grip dots, buttons and status label lie, and paints them. The geometry
// uses plain WorkspaceRowRect values and needs no painter; the functions in
// WorkspaceRowAffordances convert to and from Qt's rectangles around it. Painting functions that
// change the painter save and restore it, so no pen, brush or opacity leaks into the next cell.
std::array<WorkspaceRowRect, 8> WorkspaceGripDots::dotRects(const WorkspaceRowRect& grip) {
    std::array<WorkspaceRowRect, 8> dots{};
    const double x0 = grip.x + (grip.width - blockWidth) / 2;
    const double y0 = grip.y + (grip.height - blockHeight) / 2;
    // Two columns of four, filled row by row: dot 5 lands in column 1, row 2. The block as a whole
    // is centred in the grip.
    for (int i = 0; i < 8; ++i) dots[i] = {x0 + (i % 2) * dotPitch, y0 + (i / 2) * dotPitch, dotDiameter, dotDiameter};
    return dots;
}

WorkspaceRowRect WorkspaceRowButtons::rect(WorkspaceRowButtonKind kind, const WorkspaceRowRect& column) {
    const double leading = kind == WorkspaceRowButtonKind::reveal ? revealLeading : removeLeading;
    return {column.x + leading, column.y + (column.height - side) / 2, side, side};
}

// Tests the same squares that rect returns, so moving a button moves its hit area too. Reveal is
// tried first and would win where the two overlap; a point outside both gives no value.
std::optional<WorkspaceRowButtonKind> WorkspaceRowButtons::hit(const WorkspaceRowRect& column, double px, double py) {
    for (auto kind : {WorkspaceRowButtonKind::reveal, WorkspaceRowButtonKind::remove}) {
        if (rect(kind, column).contains(px, py)) return kind;
    }
    return std::nullopt;
}

// The icon spans 20 to 34 and the text then starts at 38; without an icon it starts at 20. The
// text ends at 110 either way, so it is 72 or 90 wide.
WorkspaceStatusLabelLayout WorkspaceStatusLabelGeometry::layout(const WorkspaceRowRect& column, bool hasIcon) {
    WorkspaceStatusLabelLayout result;
    if (hasIcon) result.icon = WorkspaceRowRect{column.x + 20, column.y + (column.height - 14) / 2, 14, 14};
    const double left = hasIcon ? 38 : 20;
    result.text = {column.x + left, column.y + 5, 110 - left, column.height - 10};
    return result;
}

WorkspaceRowStatusPresentation WorkspaceRowStatusLabel::presentation(const WorkspaceRowStatus& status,
                                                                     WorkspaceListKind kind) {
    WorkspaceRowStatusPresentation result;
    result.text = status.statusColumnLabel(kind);
    result.detail = status.taskListLabel(kind);
    // Failed and blocked share one icon, warning and cancelled have their own, and any other kind
    // leaves iconAsset as it was constructed.
    if (status.kind == WorkspaceRowStatus::Case::failed || status.kind == WorkspaceRowStatus::Case::blocked)
        result.iconAsset = std::string(noticeAsset);
    if (status.kind == WorkspaceRowStatus::Case::warning) result.iconAsset = std::string(warningAsset);
    if (status.kind == WorkspaceRowStatus::Case::cancelled) result.iconAsset = std::string(cancelAsset);
    return result;
}

namespace WorkspaceRowAffordances {

QFont listFont() { return designFont(14); }
QColor listInk() { return QColor(0x5F, 0x5F, 0x64); }
QColor accent() { return QColor(0x72, 0x89, 0xFE); }

void paintGripDots(QPainter& painter, const QRectF& grip, bool isEnabled) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xB0, 0xB1, 0xB2));
    // A disabled grip keeps its colour and is only faded.
    painter.setOpacity(isEnabled ? 1.0 : 0.45);
    for (const auto& dot : WorkspaceGripDots::dotRects(toRowRect(grip))) painter.drawEllipse(toQRectF(dot));
    painter.restore();
}

void paintFilenameHoverChrome(QPainter& painter, const QRectF& box, bool isActive) {
    if (!isActive) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(accent(), 1.5));
    // The inset is half the pen's width of 1.5, which keeps the whole stroke inside the box.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    painter.restore();
}

// Draws one line, cut at the right with an ellipsis if needed, and returns true when the text did
// not fit.
bool paintFastListLabel(QPainter& painter, const QRectF& rect, const QString& text, std::optional<int>,
                        const QFont& font) {
    painter.save();
    painter.setFont(font);
    painter.setPen(listInk());
    // Measured with the font given to the painter; another font would cut at the wrong place.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter.restore();
    return shown != text;
}

RowIconButtonLook rowButtonLook(WorkspaceRowButtonKind kind, bool disabled) {
    RowIconButtonLook look;
    const bool reveal = kind == WorkspaceRowButtonKind::reveal;
    look.assetName = reveal ? "WorkspaceListOpenDirectory" : "WorkspaceListDelete";
    look.hoverAssetName = reveal ? "WorkspaceListOpenDirectoryHover" : "WorkspaceListDeleteHover";
    look.help = QString::fromUtf8(reveal ? revealHelp : removeHelp);
    look.disabled = disabled;
    return look;
}

void paintRowIconButton(QPainter& painter, const QRectF& square, const RowIconButtonLook& look, bool isHovered) {
    painter.save();
    // A disabled button keeps its resting colour under the pointer.
    painter.setPen(QPen(isHovered && !look.disabled ? QColor(0x25, 0x26, 0x2C) : QColor(0x62, 0x62, 0x66), 1.5));
    painter.drawRect(square.adjusted(8, 8, -8, -8));
    painter.restore();
}

void paintStatusLabel(QPainter& painter, const QRectF& column, const WorkspaceRowStatusPresentation& status,
                      const QFont& font) {
    // Whether the status has an icon decides how far right its text begins.
    const auto layout = WorkspaceStatusLabelGeometry::layout(toRowRect(column), status.hasIcon());
    paintFastListLabel(painter, toQRectF(layout.text), QString::fromStdString(status.text), 1, font);
}

} // namespace WorkspaceRowAffordances

} // namespace LQBatchRename
