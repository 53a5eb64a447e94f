#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <string_view>

class QPainter;
class QRectF;

namespace LQBatchRename {

// Our own pictures, compiled into the design system's resources:
// - the asset catalogue at ":/assets/<name>.svg": "ProductLogo", "AppIcon", "TrayIcon" and the
//   seven home tiles ("HomeFileRename", … see WorkspaceIconAssets);
// - the result dialogs' title graphics and illustrations at the same place: "CreationSuccessTitle",
//   "CreationSuccessIllustration", "CreationFailureTitle", "CreationFailureIllustration" and the
//   "Extraction…" ones of the success, failure and partial dialogs;
// - the symbols at ":/design/symbols/<file>.svg", reached through one table from the system
//   symbol names the views use; a name the table lacks gets the fallback symbol.
// Symbols are drawn in one colour: their pictures are black shapes on transparency, tinted when drawn.

// Makes the resources available (they live in a static library); safe to call often.
void registerDesignSystemResources();

// The resource path of an asset, empty when the catalogue has no image of that name.
QString designAssetPath(std::string_view assetName);
// The asset drawn at `size` device-independent pixels; a null pixmap when there is no such asset.
QPixmap designAssetPixmap(std::string_view assetName, QSize size, qreal devicePixelRatio = 1.0);
// The application icon ("AppIcon") for windows and the tray's fallback.
QIcon designApplicationIcon();

// The name the fallback symbol stands in for when the table lacks a name.
inline constexpr std::string_view kDesignFallbackSymbol = "questionmark.square.dashed";
// Whether the table maps `systemSymbol` onto a picture of its own.
bool hasDesignSymbol(std::string_view systemSymbol);
// The resource path of the symbol's picture, the fallback's for a name the table lacks.
QString designSymbolPath(std::string_view systemSymbol);
// The symbol drawn in `color`, fitted into `size` device-independent pixels and centred.
QPixmap designSymbolPixmap(std::string_view systemSymbol, QSize size, const QColor& color,
                           qreal devicePixelRatio = 1.0);
// The same, painted into `target` with `painter`.
void paintDesignSymbol(QPainter& painter, const QRectF& target, std::string_view systemSymbol, const QColor& color);

} // namespace LQBatchRename
