#include "DesignSystem/Core/DesignAppearanceColor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace LQBatchRename {

namespace {

using DesignTokens::ColorMode;

double appearanceLinearChannel(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Hue (0…6), chroma and lightness of the HSL model, each 0…1 but the hue.
struct AppearanceHueChroma {
    double hue = 0;
    double chroma = 0;
    double lightness = 0;
};

AppearanceHueChroma appearanceHueChroma(DesignColor color) {
    const double r = color.redComponent();
    const double g = color.greenComponent();
    const double b = color.blueComponent();
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    AppearanceHueChroma result;
    result.chroma = high - low;
    result.lightness = (high + low) / 2;
    if (result.chroma <= 0) return result;
    if (high == r) result.hue = std::fmod((g - b) / result.chroma + 6, 6);
    else if (high == g) result.hue = (b - r) / result.chroma + 2;
    else result.hue = (r - g) / result.chroma + 4;
    return result;
}

std::uint8_t appearanceByte(double component) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}

// The colour of `hue` and at most `chroma` (less where the lightness leaves no room) at `lightness`.
DesignColor appearanceAtLightness(const AppearanceHueChroma& shape, double lightness, std::uint8_t alpha) {
    const double room = 1 - std::abs(2 * lightness - 1);
    const double chroma = std::min(shape.chroma, room);
    const double x = chroma * (1 - std::abs(std::fmod(shape.hue, 2) - 1));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(shape.hue) % 6) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    const double m = lightness - chroma / 2;
    return DesignColor{appearanceByte(r + m), appearanceByte(g + m), appearanceByte(b + m), alpha};
}

// The colour of the same hue and chroma whose relative luminance is `luminance` (bisection over
// the lightness; luminance grows with it).
DesignColor appearanceWithLuminance(DesignColor color, double luminance) {
    const AppearanceHueChroma shape = appearanceHueChroma(color);
    double low = 0;
    double high = 1;
    for (int step = 0; step < 24; ++step) {
        const double middle = (low + high) / 2;
        if (designRelativeLuminance(appearanceAtLightness(shape, middle, color.alpha)) < luminance) low = middle;
        else high = middle;
    }
    return appearanceAtLightness(shape, (low + high) / 2, color.alpha);
}

bool appearanceSameRGB(DesignColor a, DesignColor b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// The light palette's colour equal to `color` (its RGB), as the field of the palette, preferring
// the field that suits `use` where two fields share a colour.
std::optional<std::string DesignPalette::*> appearanceLightPaletteRole(DesignColor color, DesignColorUse use) {
    static const DesignPalette light = DesignTokens::Color::palette(ColorMode::light);
    // Ink roles first for ink, fill roles first for fills: white is the accent's ink and the surface.
    static constexpr std::array inkOrder{&DesignPalette::ink,     &DesignPalette::inkMuted,   &DesignPalette::accentInk,
                                         &DesignPalette::accent,  &DesignPalette::danger,     &DesignPalette::support,
                                         &DesignPalette::warning, &DesignPalette::line,       &DesignPalette::canvas,
                                         &DesignPalette::canvasDeep, &DesignPalette::surface, &DesignPalette::surfaceRaised};
    static constexpr std::array fillOrder{&DesignPalette::surface,  &DesignPalette::canvas,   &DesignPalette::canvasDeep,
                                          &DesignPalette::surfaceRaised, &DesignPalette::line, &DesignPalette::accent,
                                          &DesignPalette::danger,   &DesignPalette::support,  &DesignPalette::warning,
                                          &DesignPalette::ink,      &DesignPalette::inkMuted, &DesignPalette::accentInk};
    for (auto field : use == DesignColorUse::ink ? inkOrder : fillOrder) {
        if (appearanceSameRGB(designHex(light.*field), color)) return field;
    }
    return std::nullopt;
}

// How far each mode raises the contrast a colour had against the light surface.
double appearanceContrastGain(ColorMode mode) {
    switch (mode) {
    case ColorMode::light: return 1.0;
    case ColorMode::dark: return 1.15;
    case ColorMode::highContrast:
    case ColorMode::lightHighContrast: return 1.6;
    }
    return 1.0;
}

} // namespace

double designRelativeLuminance(DesignColor color) {
    return 0.2126 * appearanceLinearChannel(color.red) + 0.7152 * appearanceLinearChannel(color.green) + 0.0722 * appearanceLinearChannel(color.blue);
}

double designContrastRatio(DesignColor first, DesignColor second) {
    const double a = designRelativeLuminance(first);
    const double b = designRelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

DesignColor designAppearanceColor(DesignColor lightColor, ColorMode mode, DesignColorUse use) {
    if (mode == ColorMode::light) return lightColor;
    if (const auto role = appearanceLightPaletteRole(lightColor, use)) {
        DesignColor mapped = designHex(DesignTokens::Color::palette(mode).**role);
        mapped.alpha = lightColor.alpha;
        return mapped;
    }
    // The contrast against the light surface (white), raised by the mode's gain (a contrast of 1
    // stays 1: the surface stays the surface) and laid against the mode's surface.
    const double lightRatio = 1.05 / (designRelativeLuminance(lightColor) + 0.05);
    const double ratio = std::min(21.0, std::pow(lightRatio, appearanceContrastGain(mode)));
    const double surface = designRelativeLuminance(designHex(DesignTokens::Color::palette(mode).surface));
    const double luminance = DesignTokens::isDark(mode) ? ratio * (surface + 0.05) - 0.05
                                                        : (surface + 0.05) / ratio - 0.05;
    return appearanceWithLuminance(lightColor, std::clamp(luminance, 0.0, 1.0));
}

DesignColor designReadableInk(DesignColor ink, DesignColor background, double minimum) {
    if (designContrastRatio(ink, background) >= minimum) return ink;
    const double behind = designRelativeLuminance(background);
    const double own = designRelativeLuminance(ink);
    // The luminances that just reach the contrast, darker and lighter than the background (a hair
    // past it, so that rounding to bytes does not fall short).
    const double darker = (behind + 0.05) / minimum - 0.05 - 0.002;
    const double lighter = minimum * (behind + 0.05) - 0.05 + 0.002;
    const bool canDarken = darker >= 0;
    const bool canLighten = lighter <= 1;
    if (canDarken || canLighten) {
        const bool darken = canDarken && (!canLighten || std::abs(own - darker) <= std::abs(lighter - own));
        const DesignColor result = appearanceWithLuminance(ink, darken ? darker : lighter);
        if (designContrastRatio(result, background) >= minimum) return result;
    }
    const DesignColor black{0, 0, 0, ink.alpha};
    const DesignColor white{255, 255, 255, ink.alpha};
    return designContrastRatio(black, background) >= designContrastRatio(white, background) ? black : white;
}

} // namespace LQBatchRename
