#pragma once

#include "DesignSystem/Core/DesignColor.h"
#include "DesignSystem/Core/DesignTokens.h"

namespace LQBatchRename {

// The system's colour scheme as the desktop reports it.
enum class DesignColorScheme { light, dark };
// The system's contrast setting.
enum class DesignColorSchemeContrast { standard, increased };

// The twelve colours of one palette, read from its texts with designHex(). Roles: accent the
// accent fill, accentInk text and symbols on it, canvas the window background, canvasDeep a deeper
// background, danger destructive and failure, ink primary text, inkMuted secondary text, line
// borders and separators, support success and confirmation, surface panels, surfaceRaised raised
// panels, warning caution.
struct DesignTheme {
    DesignColor accent;
    DesignColor accentInk;
    DesignColor canvas;
    DesignColor canvasDeep;
    DesignColor danger;
    DesignColor ink;
    DesignColor inkMuted;
    DesignColor line;
    DesignColor support;
    DesignColor surface;
    DesignColor surfaceRaised;
    DesignColor warning;

    // With `highContrast` set the increased-contrast palette of the scheme (the dark one for the dark
    // scheme, the light one otherwise), else the dark palette for the dark scheme and the light
    // palette otherwise.
    static DesignTheme resolve(DesignColorScheme colorScheme, bool highContrast);
    // The palette of `mode`, colour by colour.
    static DesignTheme resolve(DesignTokens::ColorMode mode);

    friend bool operator==(const DesignTheme&, const DesignTheme&) = default;
};

} // namespace LQBatchRename
