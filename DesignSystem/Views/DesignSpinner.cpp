#include "DesignSystem/Views/DesignSpinner.h"

#include <QPainter>
#include <QPen>
#include <QVariantAnimation>
#include <QWidget>

#include <utility>

namespace LQBatchRename {

QVariantAnimation* makeDesignSpinnerAnimation(QWidget* owner, std::function<void(double angle)> onAngle) {
    auto* spin = new QVariantAnimation(owner);
    spin->setStartValue(0.0);
    spin->setEndValue(360.0);
    spin->setDuration(kDesignSpinnerPeriodMilliseconds);
    spin->setLoopCount(-1);
    QObject::connect(spin, &QVariantAnimation::valueChanged, owner,
                     [onAngle = std::move(onAngle)](const QVariant& angle) { onAngle(angle.toDouble()); });
    return spin;
}

void paintDesignSpinner(QPainter& painter, const QRectF& ring, const QColor& color, double angle) {
    QColor track = color;
    track.setAlphaF(track.alphaF() * 0.25);
    // The ring as four quarter arcs: drawn whole, its antialiased outline makes enough spans for the
    // raster engine to split the fill over its thread pool, and the painting thread waits for those
    // threads, however busy the machine keeps them. A quarter stays under that, with the same pixels.
    painter.setPen(QPen(track, 2, Qt::SolidLine, Qt::FlatCap));
    for (int quarter = 0; quarter < 4; ++quarter) painter.drawArc(ring, quarter * 90 * 16, 90 * 16);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, static_cast<int>(-angle * 16), 100 * 16);
}

} // namespace LQBatchRename
