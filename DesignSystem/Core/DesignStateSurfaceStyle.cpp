/*
 * Turns a theme and a component state into plain values for a card and its small buttons, so that
 * painting code has no choices left to make. The tone comes from the state catalogue,
 * designToneColor() maps it to a theme colour, and the border colour builds on that result. Both
 * make() functions start from a default-constructed struct, fill it from their arguments and keep
 * nothing between calls.
 */
#include "DesignSystem/Core/DesignStateSurfaceStyle.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {

constexpr double kBorderOpacity = 0.72;
constexpr double kDisabledOpacity = 0.62;
constexpr double kPressedOpacity = 0.78;

// Scales the alpha the colour already has instead of replacing it, so a translucent colour stays
// proportionally translucent: 255 × 0.72 = 183.6 becomes 184. The opacity must lie in 0 to 1, or
// the result may not fit the eight bits.
DesignColor withOpacity(DesignColor color, double opacity) {
    color.alpha = static_cast<std::uint8_t>(std::lround(color.alpha * opacity));
    return color;
}

} // namespace

DesignColor designToneColor(const DesignTheme& colors, DesignStateTone tone) {
    switch (tone) {
    case DesignStateTone::neutral: return colors.inkMuted;
    case DesignStateTone::accent: return colors.accent;
    case DesignStateTone::warning: return colors.warning;
    case DesignStateTone::danger: return colors.danger;
    case DesignStateTone::success: return colors.support;
    }
    // Catches a tone value that no case lists and treats it like neutral.
    return colors.inkMuted;
}

DesignColor designStateBorderColor(const DesignTheme& colors, DesignStateTone tone) {
    if (tone == DesignStateTone::neutral) return colors.line;
    return withOpacity(designToneColor(colors, tone), kBorderOpacity);
}

DesignStateSurfaceStyle DesignStateSurfaceStyle::make(const DesignRuntimeTheme& theme, DesignComponentState state,
                                                      const std::optional<std::string>& detail,
                                                      std::optional<double> progress, bool hasRetryAction,
                                                      bool hasUndoAction) {
    const DesignTheme& colors = theme.colors;
    DesignStateSurfaceStyle style;
    style.presentation = DesignStateCatalog::presentation(state);
    style.showsSpinner = state == DesignComponentState::loading;
    style.toneColor = style.showsSpinner ? colors.accent : designToneColor(colors, style.presentation.tone);
    style.background = colors.surfaceRaised;
    // Uses the catalogue's tone even while loading, when toneColor is forced to the accent.
    style.borderColor = designStateBorderColor(colors, style.presentation.tone);
    style.borderWidth = state == DesignComponentState::focus ? 2 : 1;
    style.opacity = state == DesignComponentState::disabled ? kDisabledOpacity : 1;
    // The label keeps the text colour the subtree inherits: the theme's ink.
    style.labelColor = colors.ink;
    if (detail && !detail->empty()) style.detail = detail;
    style.detailColor = colors.inkMuted;
    if (state == DesignComponentState::progress && progress) {
        // The NaN test has to come first, because std::clamp hands NaN back and converting that to
        // int is undefined. 1.7 is clamped to 1 and reads "100%", 0.999 reads "99%".
        const double value = std::isnan(*progress) ? 0 : std::clamp(*progress, 0.0, 1.0);
        style.progressBar = ProgressBar{value, std::to_string(static_cast<int>(value * 100)) + "%"};
    }
    style.progressTint = colors.accent;
    if (hasRetryAction) style.buttons.push_back(Button::retry);
    if (hasUndoAction) style.buttons.push_back(Button::undo);
    return style;
}

DesignCompactActionButtonLook DesignCompactActionButtonLook::make(const DesignRuntimeTheme& theme, bool prominent,
                                                                  bool pressed) {
    const DesignTheme& colors = theme.colors;
    DesignCompactActionButtonLook look;
    look.foreground = prominent ? colors.accentInk : colors.ink;
    look.background = prominent ? colors.accent : colors.surface;
    look.border = prominent ? colors.accent : colors.line;
    look.opacity = pressed ? kPressedOpacity : 1;
    look.pressAnimationDuration = DesignTokens::Motion::duration(DesignTokens::Motion::durationFast, theme.reduceMotion);
    return look;
}

} // namespace LQBatchRename
