#include "DesignSystem/Core/DesignRuntimeTheme.h"

namespace LQBatchRename {

using DesignTokens::ColorMode;

DesignRuntimeTheme::DesignRuntimeTheme(ColorMode mode, bool reduceMotion)
    : mode(mode),
      colors(DesignTheme::resolve(mode == ColorMode::light ? DesignColorScheme::light : DesignColorScheme::dark,
                                  mode == ColorMode::highContrast)),
      reduceMotion(reduceMotion) {}

DesignRuntimeTheme DesignRuntimeTheme::resolve(DesignThemePreference themePreference,
                                               DesignMotionPreference motionPreference,
                                               DesignColorScheme systemColorScheme,
                                               DesignColorSchemeContrast systemContrast, bool systemReduceMotion) {
    ColorMode mode = ColorMode::light;
    if (themePreference == DesignThemePreference::highContrast ||
        systemContrast == DesignColorSchemeContrast::increased) {
        mode = ColorMode::highContrast;
    } else if (themePreference == DesignThemePreference::light) {
        mode = ColorMode::light;
    } else if (themePreference == DesignThemePreference::dark) {
        mode = ColorMode::dark;
    } else {
        mode = systemColorScheme == DesignColorScheme::dark ? ColorMode::dark : ColorMode::light;
    }
    bool reduceMotion = systemReduceMotion;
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
    return std::nullopt;
}

} // namespace LQBatchRename
