/*
 * Resolves configured sources, names and paths to an image held either as an SVG renderer or as a
 * raster, and draws it; it also converts colours. Lookups by name register the Qt resources, build
 * candidate paths and load them through file(). Failure is passed along as a null image, which
 * paint() accepts and ignores.
 */
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include "UtilityPackage/Utility/Windows/UtilityImageSourceLookup.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

#include <algorithm>

// The resource must be pulled in by name: it lives in a static library.
static void initialiseUtilityWindowsResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // Utility.
    Q_INIT_RESOURCE(UtilityWindowsResources);
}

namespace Utility {
namespace {

constexpr int themeIconSide = 64;

// The first of the given resource or file paths that exists and reads as an image.
UtilityImage firstReadable(const QStringList& paths) {
    // The list order is the priority. A file that exists but cannot be decoded is passed over, so
    // a broken SVG gives way to the PNG beside it.
    for (const QString& path : paths) {
        if (!QFile::exists(path)) continue;
        UtilityImage image = UtilityImage::file(path);
        if (!image.isNull()) return image;
    }
    return {};
}

QStringList imagePaths(const QString& folder, const QString& name) {
    return {folder + name + QStringLiteral(".svg"), folder + name + QStringLiteral(".png")};
}

} // namespace

void registerUtilityWindowsResources() {
    // The static's initialiser runs once, on the first call; the comma expression only gives it a
    // value.
    static const bool registered = (initialiseUtilityWindowsResources(), true);
    (void)registered;
}

UtilityImage UtilityImage::fromSource(const ImageSource& source) {
    const QString value = QString::fromStdString(source.value());
    switch (source.kind()) {
    case ImageSource::Case::assetName:
        return asset(value, assetBundleIdentifier(source));
    case ImageSource::Case::fileURL: {
        const QUrl url(value);
        // The text must carry the file scheme: "/tmp/a.png" is a valid URL but not a local file,
        // so it ends in the fallback symbol.
        UtilityImage image = url.isValid() && url.isLocalFile() ? file(url.toLocalFile()) : UtilityImage{};
        return image.isNull() ? systemSymbol(QString::fromLatin1(unreadableImageSymbolName)) : image;
    }
    case ImageSource::Case::systemSymbolName:
        return systemSymbol(value);
    }
    return {};
}

UtilityImage UtilityImage::asset(const QString& name, const std::optional<std::string>& bundleIdentifier) {
    registerUtilityWindowsResources();
    QString folder = QStringLiteral(":/assets/");
    if (bundleIdentifier) {
        const QString bundleFolder = QStringLiteral(":/bundles/") + QString::fromStdString(*bundleIdentifier);
        // The folder decides, not the image: once the bundle's folder exists, a name missing from
        // it gives a null image and the main bundle is not tried.
        if (QDir(bundleFolder).exists()) folder = bundleFolder + QLatin1Char('/');
    }
    return firstReadable(imagePaths(folder, name));
}

UtilityImage UtilityImage::systemSymbol(const QString& name) {
    registerUtilityWindowsResources();
    UtilityImage image = firstReadable({QStringLiteral(":/utility/symbols/") + name + QStringLiteral(".svg")});
    // An empty name stops here, before the icon theme is asked.
    if (!image.isNull() || name.isEmpty()) return image;
    const QIcon themed = QIcon::fromTheme(name);
    if (themed.isNull()) return {};
    // Theme icons become a raster of the requested side, so they are scaled rather than redrawn
    // when painted larger.
    image.m_raster = themed.pixmap(themeIconSide, themeIconSide).toImage();
    image.m_origin = QStringLiteral("theme:") + name;
    return image;
}

UtilityImage UtilityImage::shellImage(const QString& name) {
    registerUtilityWindowsResources();
    return firstReadable({QStringLiteral(":/utility/shell/") + name + QStringLiteral(".svg")});
}

UtilityImage UtilityImage::file(const QString& path) {
    UtilityImage image;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        auto renderer = std::make_shared<QSvgRenderer>(path);
        // An SVG without a default size is refused too, because size() and fittedRect() need its
        // proportions.
        if (!renderer->isValid() || renderer->defaultSize().isEmpty()) return image;
        image.m_svg = std::move(renderer);
    } else {
        QImageReader reader(path);
        image.m_raster = reader.read();
        if (image.m_raster.isNull()) return image;
    }
    // Set only after a successful load, so a null image has an empty origin.
    image.m_origin = path;
    return image;
}

QSizeF UtilityImage::size() const {
    if (m_svg) return QSizeF(m_svg->defaultSize());
    // Converts pixels to logical units: 128 pixels at a ratio of 2 give 64. The lower bound of 1
    // keeps the divisor from being zero.
    return QSizeF(m_raster.size()) / std::max<qreal>(m_raster.devicePixelRatio(), 1);
}

void UtilityImage::paint(QPainter& painter, const QRectF& target) const {
    if (isNull() || target.isEmpty()) return;
    // Saved and restored so that the render hints do not leak into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_svg) {
        m_svg->render(&painter, target);
    } else {
        painter.drawImage(target, m_raster);
    }
    painter.restore();
}

QRectF UtilityImage::fittedRect(const QRectF& box) const {
    const QSizeF own = size();
    // A null image has no proportions and gets the whole box; this also avoids dividing by zero
    // below.
    if (own.isEmpty()) return box;
    // The smaller ratio makes both sides fit: a 200 × 100 image in a 100 × 100 box scales by
    // min(0.5, 1) = 0.5 to 100 × 50, leaving 25 above and below.
    const qreal scale = std::min(box.width() / own.width(), box.height() / own.height());
    const QSizeF fitted = own * scale;
    return QRectF(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2, fitted.width(),
                  fitted.height());
}

QColor utilityColor(std::string_view hex) {
    return utilityColor(utilityColorFromHex(hex));
}

QColor utilityColor(const UtilitySRGBColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
                            static_cast<float>(color.opacity));
}

} // namespace Utility
