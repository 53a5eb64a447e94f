/*
 * Picks a colour mode from the scheme and the contrast setting, then parses that mode's palette
 * texts into colours.
 */
#include "DesignSystem/Core/DesignTheme.h"

#include "DesignSystem/Core/DesignTokens.h"

namespace LQBatchRename {

DesignTheme DesignTheme::resolve(DesignColorScheme colorScheme, bool highContrast) {
    using DesignTokens::ColorMode;
    const bool dark = colorScheme == DesignColorScheme::dark;
    const ColorMode mode = highContrast ? (dark ? ColorMode::highContrast : ColorMode::lightHighContrast)
                           : dark       ? ColorMode::dark
                                        : ColorMode::light;
    return resolve(mode);
}

DesignTheme DesignTheme::resolve(DesignTokens::ColorMode mode) {
    const DesignPalette p = DesignTokens::Color::palette(mode);
    // The values are matched to fields by position, so this order must follow the declaration
    // order in DesignTheme. All twelve have the same type, so a swapped pair would still compile
    // and only show as wrong colours.
    return DesignTheme{designHex(p.accent),  designHex(p.accentInk), designHex(p.canvas),
                       designHex(p.canvasDeep), designHex(p.danger), designHex(p.ink),
                       designHex(p.inkMuted), designHex(p.line),      designHex(p.support),
                       designHex(p.surface), designHex(p.surfaceRaised), designHex(p.warning)};
}

} // namespace LQBatchRename
