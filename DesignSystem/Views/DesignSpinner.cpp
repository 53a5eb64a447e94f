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
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, static_cast<int>(-angle * 16), 100 * 16);
}

} // namespace LQBatchRename
