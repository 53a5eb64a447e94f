#pragma once

#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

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

// A logo fitted into the widget, aspect kept and centred; the placeholder symbol drawn dimmed in the
// palette's placeholder colour. `image` must outlive the widget.
class LogoView : public QWidget {
public:
    LogoView(const UtilityImage& image, bool placeholder, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const UtilityImage& m_image;
    bool m_placeholder;
};

} // namespace Utility::ShellPanelDrawing
