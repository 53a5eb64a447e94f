#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"

#include <QIcon>
#include <QString>

namespace LQBatchRename::Views {

// Where the status icon's images come from, by source:
// - an asset: only with a bundle identifier (trimmed, not empty) whose folder exists in the Qt
//   resources, ":/bundles/<identifier>/"; the image "<name>.svg" or "<name>.png" there, for a dark
//   status area "<name>-dark.svg" or "<name>-dark.png" first;
// - a file URL: a local file, SVG or any format Qt reads;
// - a symbol: our own symbols under ":/utility/tray/symbols/", with the same dark variants.
// The image is drawn `pointSize` points square, at once and twice the pixel density.
class QtStatusIconImages {
public:
    // Null when the source does not resolve to a readable image.
    static QIcon resolve(const Utility::ImageSource& source, Utility::UtilityStatusBarAppearance appearance,
                         double pointSize);
    // The resource folder of a bundle's assets.
    static QString bundleFolder(const QString& bundleIdentifier);
    static constexpr const char* symbolFolder = ":/utility/tray/symbols";
};

} // namespace LQBatchRename::Views
