#pragma once

// The symbols the workbench's controls draw. The few the control kit alone uses (the stepper's
// chevrons, the check mark, the help question mark) are drawn here as strokes sized like a glyph of
// the given pixel size; any other name comes from the design system's symbol pictures.

#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace LQBatchRename {

// Draws `systemName` centred in `area` at the size of a glyph of `pixelSize`, in `color`; `bold`
// thickens the drawn strokes.
void paintFormalWorkbenchSymbol(QPainter& painter, const QRectF& area, std::string_view systemName, double pixelSize,
                                bool bold, const QColor& color);

} // namespace LQBatchRename
