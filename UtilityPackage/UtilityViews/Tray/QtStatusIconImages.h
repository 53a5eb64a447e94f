#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"

#include <QIcon>

namespace LQBatchRename::Views {

// The status icon's image for a configured source, found where the shell's images live
// (Utility::UtilityImage) under the status icon's own rules:
// - an asset only from the bundle its source names (the identifier trimmed, not empty, its
//   resource folder present); never the main bundle's;
// - a file URL only when it is a local file that reads as an image;
// - a symbol by name, the shell's own first (the fallback "app" among them);
// for a dark status area the image named "<name>-dark" first where there is one. The image is drawn
// `pointSize` points square, keeping its proportions, at once and twice the pixel density.
class QtStatusIconImages {
public:
    // Null when the source does not resolve to a readable image.
    static QIcon resolve(const Utility::ImageSource& source, Utility::UtilityStatusBarAppearance appearance,
                         double pointSize);
};

} // namespace LQBatchRename::Views
