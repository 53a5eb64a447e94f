#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;
class QRectF;

namespace LQBatchRename {

// Centred text of the status views, wrapped at word boundaries (anywhere inside a word too long
// for the width, and between CJK characters). Its size: the widest line rounded up by the lines'
// height. With `maximumLines` above 0 the text stops after that many lines, the last one ending in
// an ellipsis when text was left out.
QSizeF workspaceStatusTextSize(const QString& text, const QFont& font, double width, int maximumLines = 0);
// Draws it into `box`, each line centred in the box's width, from the box's top.
void paintWorkspaceStatusText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                              int maximumLines = 0);

} // namespace LQBatchRename
