#include "UtilityPackage/UtilityViews/Tray/QtStatusIconImages.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QUrl>

#include <cmath>
#include <mutex>

// The symbols live in this library's resources; a static library registers them on first use.
static void registerTrayResources() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(TrayResources); });
}

namespace LQBatchRename::Views {

namespace {

// The image at `path` drawn into a transparent square of `side` pixels, keeping its proportions;
// null when it cannot be read.
QPixmap drawSquare(const QString& path, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) return {};
        QSizeF size = renderer.defaultSize();
        if (size.isEmpty()) size = QSizeF(side, side);
        size.scale(side, side, Qt::KeepAspectRatio);
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF((side - size.width()) / 2, (side - size.height()) / 2), size));
        return pixmap;
    }
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) return {};
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.drawImage(QPointF((side - image.width()) / 2.0, (side - image.height()) / 2.0), image);
    return pixmap;
}

QIcon iconFromFile(const QString& path, double pointSize) {
    const QFileInfo info(path);
    if (!info.isFile()) return {};
    const int side = std::max(1, static_cast<int>(std::lround(pointSize)));
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap = drawSquare(path, side * scale);
        if (pixmap.isNull()) return {};
        icon.addPixmap(pixmap);
    }
    return icon;
}

// "<name>-dark" before "<name>" for a dark status area; SVG before PNG.
QIcon iconFromFolder(const QString& folder, const QString& name, Utility::UtilityStatusBarAppearance appearance,
                     double pointSize) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    QStringList stems;
    if (appearance == Utility::UtilityStatusBarAppearance::dark) stems << name + QLatin1String("-dark");
    stems << name;
    for (const QString& stem : stems) {
        for (const char* suffix : {".svg", ".png"}) {
            const QString path = folder + QLatin1Char('/') + stem + QLatin1String(suffix);
            if (QFileInfo(path).isFile()) return iconFromFile(path, pointSize);
        }
    }
    return {};
}

} // namespace

QString QtStatusIconImages::bundleFolder(const QString& bundleIdentifier) {
    return QStringLiteral(":/bundles/") + bundleIdentifier;
}

QIcon QtStatusIconImages::resolve(const Utility::ImageSource& source, Utility::UtilityStatusBarAppearance appearance,
                                  double pointSize) {
    registerTrayResources();
    const QString value = QString::fromStdString(source.value());
    switch (source.kind()) {
    case Utility::ImageSource::Case::assetName: {
        const QString bundle = QString::fromStdString(source.bundleIdentifier().value_or(std::string())).trimmed();
        if (bundle.isEmpty() || bundle.contains(QLatin1Char('/'))) return {};
        const QString folder = bundleFolder(bundle);
        if (!QDir(folder).exists()) return {};
        return iconFromFolder(folder, value, appearance, pointSize);
    }
    case Utility::ImageSource::Case::fileURL: {
        const QUrl url(value);
        if (!url.isLocalFile()) return {};
        return iconFromFile(url.toLocalFile(), pointSize);
    }
    case Utility::ImageSource::Case::systemSymbolName:
        return iconFromFolder(QString::fromLatin1(symbolFolder), value, appearance, pointSize);
    }
    return {};
}

} // namespace LQBatchRename::Views
