#pragma once

#include <QColor>
#include <QRectF>

#include <functional>

class QPainter;
class QVariantAnimation;
class QWidget;

namespace LQBatchRename {

// The small indeterminate spinner the views draw: a faint ring (a quarter of the colour's opacity)
// and a 100° arc with round caps, both 2 px wide, turning once every 900 ms.
inline constexpr int kDesignSpinnerPeriodMilliseconds = 900;

// A looping animation owned by `owner` that hands each new angle (degrees, 0 to 360) to `onAngle`;
// the owner starts it when shown and stops it when hidden.
QVariantAnimation* makeDesignSpinnerAnimation(QWidget* owner, std::function<void(double angle)> onAngle);

// Draws the spinner's ring into `ring` with the arc at `angle` degrees.
void paintDesignSpinner(QPainter& painter, const QRectF& ring, const QColor& color, double angle);

} // namespace LQBatchRename
