/*
 * Works out which colour mode and motion setting apply by weighing the user's preferences against
 * the system's settings. The result is a plain value whose colours are resolved from its mode on
 * construction, so changing the mode afterwards would leave the colours behind.
 */
#include "DesignSystem/Core/DesignRuntimeTheme.h"

namespace LQBatchRename {

using DesignTokens::ColorMode;

DesignRuntimeTheme::DesignRuntimeTheme(ColorMode mode, bool reduceMotion)
    : mode(mode),
      colors(DesignTheme::resolve(mode)),
      reduceMotion(reduceMotion) {}

DesignRuntimeTheme DesignRuntimeTheme::resolve(DesignThemePreference themePreference,
                                               DesignMotionPreference motionPreference,
                                               DesignColorScheme systemColorScheme,
                                               DesignColorSchemeContrast systemContrast, bool systemReduceMotion) {
    ColorMode mode = ColorMode::light;
    // Only the increased-contrast branch below uses this. A light preference makes it false even
    // on a dark system, so that case ends in lightHighContrast.
    const bool darkScheme = themePreference == DesignThemePreference::dark ||
                            (themePreference == DesignThemePreference::system &&
                             systemColorScheme == DesignColorScheme::dark);
    if (themePreference == DesignThemePreference::highContrast) {
        mode = ColorMode::highContrast;
    } else if (systemContrast == DesignColorSchemeContrast::increased) {
        // Contrast is tested before the plain light and dark preferences; were it tested after
        // them, an explicit dark preference would give dark instead of highContrast.
        mode = darkScheme ? ColorMode::highContrast : ColorMode::lightHighContrast;
    } else if (themePreference == DesignThemePreference::light) {
        mode = ColorMode::light;
    } else if (themePreference == DesignThemePreference::dark) {
        mode = ColorMode::dark;
    } else {
        mode = systemColorScheme == DesignColorScheme::dark ? ColorMode::dark : ColorMode::light;
    }
    bool reduceMotion = systemReduceMotion;
    // The system preference matches neither test and keeps the system's flag.
    if (motionPreference == DesignMotionPreference::full) reduceMotion = false;
    if (motionPreference == DesignMotionPreference::reduced) reduceMotion = true;
    return DesignRuntimeTheme(mode, reduceMotion);
}

const DesignRuntimeTheme& DesignRuntimeTheme::environmentDefault() {
    static const DesignRuntimeTheme theme(ColorMode::light, false);
    return theme;
}

std::optional<DesignColorScheme> designPreferredColorScheme(DesignThemePreference themePreference) {
    switch (themePreference) {
    case DesignThemePreference::system:
        return std::nullopt;
    case DesignThemePreference::light:
        return DesignColorScheme::light;
    case DesignThemePreference::dark:
    case DesignThemePreference::highContrast:
        return DesignColorScheme::dark;
    }
    // Reached only by a value outside the enumerators, which is treated like the system
    // preference.
    return std::nullopt;
}

} // namespace LQBatchRename
