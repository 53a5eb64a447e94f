/*
 * Draws a named symbol in the middle of a rectangle, scaled to a glyph's pixel size. Chevrons, the
 * check mark and the circled question mark are built here from the centre point and fixed
 * fractions of that size, sharing one round-ended pen; other names are passed to the design
 * system's painter. The public entry point brackets the helpers with save and restore, so they may
 * change pen, brush and font freely.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchSymbols.h"

#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QPainter>
#include <QPainterPath>

namespace LQBatchRename {

namespace {

// Round caps and joins keep the open ends and the corner of a chevron or check mark soft at small
// sizes.
QPen strokePen(const QColor& color, double width) {
    QPen pen(color);
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A chevron pointing up or down: as wide as 0.8 of the glyph size, half as high.
void paintChevron(QPainter& painter, const QPointF& centre, double pixelSize, bool up, bool bold, const QColor& color) {
    const double halfWidth = pixelSize * 0.4;
    const double halfHeight = pixelSize * 0.22;
    // Widget y grows downward, so sign 1 puts the ends below the centre and the tip above it. At
    // size 10 an upward chevron has its ends 4 px to each side and 2.2 px down, its tip 2.2 px up.
    const double sign = up ? 1 : -1;
    QPainterPath path;
    path.moveTo(centre.x() - halfWidth, centre.y() + sign * halfHeight);
    path.lineTo(centre.x(), centre.y() - sign * halfHeight);
    path.lineTo(centre.x() + halfWidth, centre.y() + sign * halfHeight);
    painter.setPen(strokePen(color, pixelSize * (bold ? 0.2 : 0.13)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// The three points are offsets from the centre: at size 10 the stroke runs from (-3.8, 0.2)
// through the low corner (-1.2, 3) to (4, -3.2).
void paintCheckmark(QPainter& painter, const QPointF& centre, double pixelSize, bool bold, const QColor& color) {
    const double s = pixelSize;
    QPainterPath path;
    path.moveTo(centre.x() - 0.38 * s, centre.y() + 0.02 * s);
    path.lineTo(centre.x() - 0.12 * s, centre.y() + 0.3 * s);
    path.lineTo(centre.x() + 0.4 * s, centre.y() - 0.32 * s);
    painter.setPen(strokePen(color, s * (bold ? 0.18 : 0.12)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void paintQuestionCircle(QPainter& painter, const QPointF& centre, double pixelSize, bool bold, const QColor& color) {
    // The ring plus its regular stroke just fills the glyph size: at size 10 the diameter is 9.2
    // and the stroke 0.8.
    const double radius = pixelSize * 0.46;
    painter.setPen(strokePen(color, pixelSize * (bold ? 0.12 : 0.08)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
    painter.setFont(designFont(pixelSize * 0.68, QFont::DemiBold));
    // Text takes its colour from the pen; setting a plain one replaces the ring's wide stroke pen.
    painter.setPen(color);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
}

} // namespace

void paintFormalWorkbenchSymbol(QPainter& painter, const QRectF& area, std::string_view systemName, double pixelSize,
                                bool bold, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre = area.center();
    if (systemName == "chevron.up" || systemName == "chevron.down") {
        paintChevron(painter, centre, pixelSize, systemName == "chevron.up", bold, color);
    } else if (systemName == "checkmark") {
        paintCheckmark(painter, centre, pixelSize, bold, color);
    } else if (systemName == "questionmark.circle") {
        paintQuestionCircle(painter, centre, pixelSize, bold, color);
    } else {
        // A picture of the design system, in a square as large as the glyph would be.
        const double side = pixelSize * 1.2;
        // The square is centred like the drawn glyphs, 12 px wide at size 10. `bold` is not handed
        // on, so it has no effect on these pictures.
        paintDesignSymbol(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), systemName, color);
    }
    painter.restore();
}

} // namespace LQBatchRename
