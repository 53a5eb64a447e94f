#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace LQBatchRename::SettingsSymbols {

// The card's two symbols, drawn as our own paths so they need no image: a bold checkmark centred
// on `box`, and a folder fitted into `box`.
void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& colour);
void drawFolder(QPainter& painter, const QRectF& box, const QColor& colour);

} // namespace LQBatchRename::SettingsSymbols
