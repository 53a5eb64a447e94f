/*
 * Works out the looks and sizes of the primary and the flat toolbar button from plain values,
 * without touching a widget. Every function depends on its arguments and constants alone. For a
 * toolbar button, workspaceToolbarIconKind() picks the icon kind, which the width functions then
 * take.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceButtonAppearance.h"

#include <algorithm>

namespace LQBatchRename {

namespace {
constexpr double kPressedOpacity = 0.82;
} // namespace

WorkspacePrimaryButtonAppearance workspacePrimaryButtonAppearance(const DesignTheme& theme, bool isEnabled,
                                                                  bool isHovered, bool isPressed) {
    WorkspacePrimaryButtonAppearance appearance;
    if (!isEnabled) {
        appearance.fill = designHex("#D5DBFC");
        appearance.caption = theme.inkMuted;
    } else {
        appearance.fill = isHovered ? designHex("#7289FE") : theme.accent;
        appearance.caption = theme.accentInk;
    }
    // Applied separately from the colours, so a disabled button passed as pressed is dimmed as
    // well.
    appearance.opacity = isPressed ? kPressedOpacity : 1.0;
    return appearance;
}

WorkspacePrimaryButtonMetrics workspacePrimaryButtonMetrics(bool fillsWidth, double captionWidth, double captionHeight) {
    using Metrics = WorkspacePrimaryButtonMetrics;
    if (!fillsWidth) return {Metrics::compactWidth, Metrics::compactHeight};
    // A caption 60 by 17 gives 60 + 2 × 16 = 92 by 32. A negative caption width counts as 0,
    // leaving the padding alone.
    return {std::max(captionWidth, 0.0) + 2 * Metrics::fillingPadding,
            std::max(captionHeight, Metrics::fillingMinimumHeight)};
}

WorkspaceToolbarIconKind workspaceToolbarIconKind(bool hasAssetName, bool hasSystemImage) {
    if (hasAssetName) return WorkspaceToolbarIconKind::asset;
    if (hasSystemImage) return WorkspaceToolbarIconKind::systemSymbol;
    return WorkspaceToolbarIconKind::none;
}

double workspaceToolbarIconWidth(WorkspaceToolbarIconKind kind) {
    switch (kind) {
    case WorkspaceToolbarIconKind::asset: return WorkspaceToolbarTextButtonMetrics::assetIconSide;
    case WorkspaceToolbarIconKind::systemSymbol: return WorkspaceToolbarTextButtonMetrics::symbolFrameWidth;
    case WorkspaceToolbarIconKind::none: break;
    }
    return 0;
}

double workspaceToolbarTextButtonWidth(WorkspaceToolbarIconKind kind, double captionWidth) {
    using Metrics = WorkspaceToolbarTextButtonMetrics;
    const double icon = workspaceToolbarIconWidth(kind);
    // The gap belongs to the icon: without one, the caption follows the padding directly.
    const double iconAndGap = kind == WorkspaceToolbarIconKind::none ? 0 : icon + Metrics::spacing;
    // For a caption 40 wide: 20 + (20 + 6) + 40 = 86 with an asset, 84 with a system symbol, 60
    // without an icon.
    return 2 * Metrics::horizontalPadding + iconAndGap + std::max(captionWidth, 0.0);
}

WorkspaceToolbarTextButtonAppearance workspaceToolbarTextButtonAppearance(const DesignTheme& theme, bool isEnabled,
                                                                          bool isHovered) {
    WorkspaceToolbarTextButtonAppearance appearance;
    appearance.caption = isEnabled ? theme.ink : theme.inkMuted;
    // Hovering has no effect on a disabled button, which keeps the transparent background.
    appearance.background = isEnabled && isHovered ? WorkspaceToolbarTextButtonMetrics::hoverFill
                                                   : DesignColor{0, 0, 0, 0};
    appearance.opacity = isEnabled ? 1.0 : WorkspaceToolbarTextButtonMetrics::disabledOpacity;
    return appearance;
}

} // namespace LQBatchRename
