#pragma once

#include "DesignSystem/Core/DesignColor.h"
#include "DesignSystem/Core/DesignTheme.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>

#include <string_view>

namespace LQBatchRename {

// The design colour as a QColor (sRGB, exact bytes).
QColor designQColor(DesignColor color);
// A design colour text read with designHex() ("#RRGGBBAA" is red, green, blue, opacity, unlike
// QColor's own "#AARRGGBB"). The views write their colours for the light appearance: the colour
// is the one the application's appearance in force draws for it (designAppearanceColor of the
// theme every window is under, as a fill; unchanged in the light appearance and before any theme
// is set). designQColor(designHex(text)) is the colour exactly as written.
QColor designQColor(std::string_view hexText);
// A colour chosen for the light appearance as the application's appearance in force draws it (the
// rule of designQColor(hexText)).
QColor designLightQColor(DesignColor lightColor);

// The desktop's families in order of preference: "Noto Sans CJK SC", "WenQuanYi Micro Hei",
// "sans-serif".
const QStringList& designFontFamilies();
// A font of the design families at `pixelSize` device-independent pixels (set by pixel size, never
// by point size).
QFont designFont(double pixelSize, QFont::Weight weight = QFont::Normal);
// designFont at DesignTokens::Typography::bodySize, controlSize, titleSize.
QFont designBodyFont();
QFont designControlFont();
QFont designTitleFont();

// A palette drawn from the theme: Window canvas, Base surface, AlternateBase canvasDeep, Button
// surfaceRaised, WindowText/Text/ButtonText ink, PlaceholderText inkMuted, Highlight accent,
// HighlightedText accentInk, Link accent, Mid line; the Disabled group's texts inkMuted.
QPalette designQPalette(const DesignTheme& theme);

} // namespace LQBatchRename
