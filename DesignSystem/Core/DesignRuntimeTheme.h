#pragma once

#include "DesignSystem/Core/DesignTheme.h"
#include "DesignSystem/Core/DesignThemePreference.h"
#include "DesignSystem/Core/DesignTokens.h"

#include <optional>

namespace LQBatchRename {

// The colour mode, colours and motion flag in force for a view.
struct DesignRuntimeTheme {
    DesignTokens::ColorMode mode = DesignTokens::ColorMode::light;
    DesignTheme colors;
    // Animations are replaced by instant changes.
    bool reduceMotion = false;

    // The colours of `mode`: each mode has its own palette.
    DesignRuntimeTheme(DesignTokens::ColorMode mode, bool reduceMotion);

    // Mode: the highContrast preference (the dark high-contrast palette), then increased system
    // contrast (the light or dark high-contrast palette, by the preferred scheme, else the
    // system's), then light or dark as preferred, then the system scheme. Motion: system → the system's
    // setting, full → false, reduced → true.
    static DesignRuntimeTheme resolve(DesignThemePreference themePreference,
                                      DesignMotionPreference motionPreference,
                                      DesignColorScheme systemColorScheme,
                                      DesignColorSchemeContrast systemContrast, bool systemReduceMotion);

    // What a view outside any themed subtree reads: light, motion not reduced. Built once.
    static const DesignRuntimeTheme& environmentDefault();

    friend bool operator==(const DesignRuntimeTheme&, const DesignRuntimeTheme&) = default;
};

// The colour scheme a themed subtree asks the presentation for, from the theme preference alone:
// none for system (the system decides), light for light, dark for dark and highContrast.
std::optional<DesignColorScheme> designPreferredColorScheme(DesignThemePreference themePreference);

} // namespace LQBatchRename
