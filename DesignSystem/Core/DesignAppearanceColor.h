#pragma once

#include "DesignSystem/Core/DesignColor.h"
#include "DesignSystem/Core/DesignTokens.h"

namespace LQBatchRename {

// Contrast as the accessibility guidelines measure it: the relative luminance of an sRGB colour
// (0 black … 1 white; opacity ignored) and the ratio of two colours (1 … 21).
double designRelativeLuminance(DesignColor color);
double designContrastRatio(DesignColor first, DesignColor second);

// The least contrast text needs against what is behind it: normal text, and large text (24 px, or
// 18.66 px bold) and symbols.
inline constexpr double designTextContrastMinimum = 4.5;
inline constexpr double designLargeTextContrastMinimum = 3.0;

// What a colour is used for: ink is drawn on something (text, symbols, strokes), fill is drawn
// under something (backgrounds, panels, badges).
enum class DesignColorUse { ink, fill };

// The colour that `lightColor`, chosen for the light appearance, takes in `mode`. A colour of the
// light palette becomes the same role's colour of the mode's palette (white ink is the accent's
// ink, a white fill the surface). Any other colour keeps its hue and colourfulness and takes the
// lightness that keeps its contrast against the surface: against the light surface it had, against
// the mode's surface it gets, raised in the increased-contrast modes; so a text that was readable
// on a panel stays readable on that panel. Opacity is kept. Light returns the colour unchanged.
DesignColor designAppearanceColor(DesignColor lightColor, DesignTokens::ColorMode mode, DesignColorUse use);

// `ink` when it has `minimum` contrast against `background`, else the same hue moved towards black
// or white (whichever reaches further) just far enough, or black or white when nothing less does.
DesignColor designReadableInk(DesignColor ink, DesignColor background, double minimum = designTextContrastMinimum);

} // namespace LQBatchRename
