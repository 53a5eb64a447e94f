/*
 * Supplies the fonts, colours, resource registration and image painting that the shell's panels
 * share. An image is drawn either in its own colours or as a silhouette in one flat colour, and
 * LogoView picks between the two each time it paints.
 */
#include "UtilityPackage/UtilityViews/Shell/ShellPanelDrawing.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Stands outside the namespace because Q_INIT_RESOURCE declares an external function and does not
// work inside one.
static void initialiseUtilityShellViewsResources() { Q_INIT_RESOURCE(UtilityShellViewsResources); }

namespace Utility::ShellPanelDrawing {

// Qt tries the families in order. The size is in pixels, so it does not follow the screen's font
// DPI.
QFont font(int pixelSize, QFont::Weight weight) {
    QFont result;
    result.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QColor srgb(double red, double green, double blue, double opacity) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(opacity));
}

void registerResources() {
    registerUtilityWindowsResources();
    // The initialiser of a local static runs once, however often the function is called.
    static const bool registered = (initialiseUtilityShellViewsResources(), true);
    (void)registered;
}

void paintFitted(QPainter& painter, const UtilityImage& image, const QRectF& box) {
    if (image.isNull()) return;
    image.paint(painter, image.fittedRect(box));
}

// Paints the image into an off-screen mask, replaces its colour while keeping its alpha, then
// draws the mask at the fitted place.
void paintTinted(QPainter& painter, const UtilityImage& image, const QRectF& box, const QColor& color) {
    if (image.isNull()) return;
    const QRectF target = image.fittedRect(box);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels to stay sharp: a width of 15.2 at ratio 2 gives 30.4, rounded up to
    // 31. The minimum of 1 avoids a null QImage, which cannot be painted on.
    const QSize pixels(std::max(1, int(std::ceil(target.width() * ratio))), std::max(1, int(std::ceil(target.height() * ratio))));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        image.paint(maskPainter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // SourceIn multiplies the fill by the alpha already there, so soft edges stay soft and
        // empty pixels stay empty.
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(mask.rect(), color);
    }
    // Set after the painting, because the mask painter works in raw pixels and a ratio set earlier
    // would scale its coordinates.
    mask.setDevicePixelRatio(ratio);
    painter.drawImage(target.topLeft(), mask);
}

LogoView::LogoView(const UtilityImage& image, bool placeholder, QWidget* parent)
    : QWidget(parent), m_image(image), m_placeholder(placeholder) {}

void LogoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_placeholder) {
        paintTinted(painter, m_image, QRectF(rect()), palette().color(QPalette::PlaceholderText));
    } else {
        paintFitted(painter, m_image, QRectF(rect()));
    }
}

} // namespace Utility::ShellPanelDrawing
