#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Windows/UtilityHexColor.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <string_view>

class QPainter;
class QSvgRenderer;

namespace Utility {

// Where the shell finds named images (Linux stands in for bundles with Qt resource folders):
// - the application's own assets, the main bundle: ":/assets/<name>.svg" or ".png";
// - the assets of the bundle with identifier B: ":/bundles/B/<name>.svg" or ".png", when that
//   folder exists, else the main bundle's;
// - system symbols: ":/utility/symbols/<name>.svg", else the icon theme's icon of that name;
// - the shell's own images: ":/utility/shell/<name>.svg".
// SVG images are drawn as vectors at the size they are given.
class UtilityImage {
public:
    UtilityImage() = default;

    // A configured image; never fails: a missing asset or symbol is a null image, an unreadable
    // image file (or an address that is not a local file) the symbol "app".
    static UtilityImage fromSource(const ImageSource& source);
    static UtilityImage asset(const QString& name, const std::optional<std::string>& bundleIdentifier = std::nullopt);
    static UtilityImage systemSymbol(const QString& name);
    static UtilityImage shellImage(const QString& name);
    // An SVG or raster image file; null when it cannot be read.
    static UtilityImage file(const QString& path);

    bool isNull() const { return !m_svg && m_raster.isNull(); }
    // Its own size (an SVG's default size); empty when null.
    QSizeF size() const;
    // The resource or file path it came from (a theme icon: "theme:<name>").
    const QString& origin() const { return m_origin; }

    // Drawn stretched into `target` with smooth scaling; nothing when null.
    void paint(QPainter& painter, const QRectF& target) const;
    // The largest rectangle of the image's proportions inside `box`, centred in it.
    QRectF fittedRect(const QRectF& box) const;

private:
    std::shared_ptr<QSvgRenderer> m_svg;
    QImage m_raster;
    QString m_origin;
};

// A configured colour text as a Qt colour (8 digits are RRGGBBAA; see utilityColorFromHex).
QColor utilityColor(std::string_view hex);
QColor utilityColor(const UtilitySRGBColor& color);

// Makes the shell's resources (its images, the default "AppLogo") available; safe to call often.
void registerUtilityWindowsResources();

} // namespace Utility
