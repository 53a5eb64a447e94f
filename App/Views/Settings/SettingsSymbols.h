#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace LQBatchRename::SettingsSymbols {

// The card's two symbols from the design system's symbol table: "checkmark" centred on `box`
// (drawn as a bold stroke of our own while the table has no picture for it), and "folder" fitted
// into `box`.
void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& colour);
void drawFolder(QPainter& painter, const QRectF& box, const QColor& colour);

} // namespace LQBatchRename::SettingsSymbols
