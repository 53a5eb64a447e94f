#pragma once

#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace Utility::ShellPanelDrawing {

// The shell's text font at a pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// An sRGB colour from components 0...1 and an opacity.
QColor srgb(double red, double green, double blue, double opacity = 1);
// Makes the panels' symbols (and the shell's images) available; safe to call often.
void registerResources();
// Draws `image` fitted into `box` (aspect kept, centred) in one flat colour, as symbols are drawn.
void paintTinted(QPainter& painter, const UtilityImage& image, const QRectF& box, const QColor& color);
// Draws `image` fitted into `box`, aspect kept, centred.
void paintFitted(QPainter& painter, const UtilityImage& image, const QRectF& box);

} // namespace Utility::ShellPanelDrawing
