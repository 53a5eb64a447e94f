#include "App/Views/Settings/SettingsSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace LQBatchRename::SettingsSymbols {

void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.save();
    const QPointF c = box.center();
    const double s = std::min(box.width(), box.height()) / 16.0;
    QPainterPath mark;
    mark.moveTo(c + QPointF(-4.6 * s, 0.2 * s));
    mark.lineTo(c + QPointF(-1.4 * s, 3.6 * s));
    mark.lineTo(c + QPointF(4.8 * s, -3.8 * s));
    painter.setPen(QPen(colour, 2.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
    painter.restore();
}

void drawFolder(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.save();
    const double w = box.width();
    const double h = box.height() * 0.78;
    const double left = box.left();
    const double top = box.top() + (box.height() - h) / 2;
    QPainterPath folder;
    folder.moveTo(left + 1, top + 2);
    folder.lineTo(left + w * 0.38, top + 2);
    folder.lineTo(left + w * 0.48, top + h * 0.2);
    folder.lineTo(left + w - 1, top + h * 0.2);
    folder.lineTo(left + w - 1, top + h - 1);
    folder.lineTo(left + 1, top + h - 1);
    folder.closeSubpath();
    painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(folder);
    painter.drawLine(QPointF(left + 1, top + h * 0.36), QPointF(left + w - 1, top + h * 0.36));
    painter.restore();
}

} // namespace LQBatchRename::SettingsSymbols
