/*
 * Paints two symbols from the design system's table into a box, with a hand-drawn stroke standing
 * in for a missing checkmark.
 */
#include "App/Views/Settings/SettingsSymbols.h"

#include "DesignSystem/Views/DesignAssets.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace LQBatchRename::SettingsSymbols {

void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& colour) {
    registerDesignSystemResources();
    if (hasDesignSymbol("checkmark")) {
        paintDesignSymbol(painter, box, "checkmark", colour);
        return;
    }
    // The caller gets its own pen, brush and render hints back at restore().
    painter.save();
    const QPointF c = box.center();
    // The stroke is laid out for a box of 16 and scales with the shorter side: 32 × 24 gives 1.5,
    // so the pen is 3.6 wide.
    const double s = std::min(box.width(), box.height()) / 16.0;
    QPainterPath mark;
    mark.moveTo(c + QPointF(-4.6 * s, 0.2 * s));
    mark.lineTo(c + QPointF(-1.4 * s, 3.6 * s));
    mark.lineTo(c + QPointF(4.8 * s, -3.8 * s));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
    painter.restore();
}

void drawFolder(QPainter& painter, const QRectF& box, const QColor& colour) {
    registerDesignSystemResources();
    paintDesignSymbol(painter, box, "folder", colour);
}

} // namespace LQBatchRename::SettingsSymbols
