#pragma once

#include <QCursor>
#include <QImage>
#include <QSize>

class QWidget;

namespace LQBatchRename {

// The workbench's hover cursors.
namespace WorkbenchCursor {

// The move-in-all-directions cursor of the reorder grips: 48 × 48 with its hot spot in the centre,
// from the picture "WorkbenchMoveCursor" when the resources hold one larger than 1 × 1, otherwise
// drawn by drawnSizeAllImage(). Created once on first use and shared.
const QCursor& sizeAll();
inline constexpr int sizeAllSide = 48;

// The drawn picture: a cross of two bars with an open arrowhead (8-px arms) at each end, inside the
// picture inset by 6, stroked 2.8 px black with round caps and joins over a 5.5-px white halo
// (opacity 0.95), on transparency.
QImage drawnSizeAllImage(const QSize& size, qreal devicePixelRatio = 1.0);

// For regions a delegate paints (a grip, a row button): show `cursor` over `widget` (a list's
// viewport), or no cursor of its own with nullptr. Writes only a change, so it may be called on
// every pointer move.
void showOver(QWidget& widget, const QCursor* cursor);

} // namespace WorkbenchCursor

} // namespace LQBatchRename
