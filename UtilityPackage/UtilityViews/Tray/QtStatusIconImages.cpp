/*
 * Turns a configured image source into a QIcon for the status area. The source's kind selects the
 * lookup and its checks, and the image found is then drawn into square pixmaps. Asset and symbol
 * names go through the lookup of the dark variant, files do not. A refused source and a failed
 * lookup both end as a null icon.
 */
#include "UtilityPackage/UtilityViews/Tray/QtStatusIconImages.h"

#include "UtilityPackage/Utility/Windows/UtilityImageSourceLookup.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace LQBatchRename::Views {

namespace {

QIcon iconOf(const Utility::UtilityImage& image, double pointSize) {
    if (image.isNull()) return {};
    // Kept at 1 or more so that a size of 0 still gives a pixmap that can be painted on. A size of
    // 17.5 rounds to 18 and gives pixmaps of 18 and 36 pixels a side.
    const int side = std::max(1, static_cast<int>(std::lround(pointSize)));
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(side * scale, side * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        image.paint(painter, image.fittedRect(QRectF(0, 0, side * scale, side * scale)));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The image `find` gives for `name`, for a dark status area its "-dark" variant first.
template <class Find>
Utility::UtilityImage forAppearance(Find find, const QString& name, Utility::UtilityStatusBarAppearance appearance) {
    if (appearance == Utility::UtilityStatusBarAppearance::dark) {
        Utility::UtilityImage dark = find(name + QStringLiteral("-dark"));
        if (!dark.isNull()) return dark;
    }
    return find(name);
}

} // namespace

QIcon QtStatusIconImages::resolve(const Utility::ImageSource& source, Utility::UtilityStatusBarAppearance appearance,
                                  double pointSize) {
    const QString value = QString::fromStdString(source.value());
    switch (source.kind()) {
    case Utility::ImageSource::Case::assetName: {
        const std::optional<std::string> bundle = Utility::assetBundleIdentifier(source);
        // A name is a single path component: "a/b" is refused before any lookup.
        if (!bundle || value.isEmpty() || value.contains(QLatin1Char('/'))) return {};
        Utility::registerUtilityWindowsResources();
        if (!QDir(QStringLiteral(":/bundles/") + QString::fromStdString(*bundle)).exists()) return {};
        return iconOf(forAppearance([&](const QString& name) { return Utility::UtilityImage::asset(name, bundle); },
                                    value, appearance),
                      pointSize);
    }
    case Utility::ImageSource::Case::fileURL: {
        const QUrl url(value);
        if (!url.isValid() || !url.isLocalFile()) return {};
        return iconOf(Utility::UtilityImage::file(url.toLocalFile()), pointSize);
    }
    case Utility::ImageSource::Case::systemSymbolName:
        if (value.isEmpty() || value.contains(QLatin1Char('/'))) return {};
        return iconOf(forAppearance([](const QString& name) { return Utility::UtilityImage::systemSymbol(name); }, value,
                                    appearance),
                      pointSize);
    }
    return {};
}

} // namespace LQBatchRename::Views
