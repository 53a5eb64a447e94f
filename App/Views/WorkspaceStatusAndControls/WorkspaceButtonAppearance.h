#pragma once

#include "DesignSystem/Core/DesignColor.h"
#include "DesignSystem/Core/DesignTheme.h"

namespace LQBatchRename {

// What the workspace's primary button looks like in one state: the fill behind the caption, the
// caption's colour and the whole button's opacity.
struct WorkspacePrimaryButtonAppearance {
    DesignColor fill;
    DesignColor caption;
    double opacity = 1.0;

    friend bool operator==(const WorkspacePrimaryButtonAppearance&, const WorkspacePrimaryButtonAppearance&) = default;
};

// Enabled: the caption in accentInk on accent, "#7289FE" while hovered; disabled: inkMuted on
// "#D5DBFC" whether hovered or not. Pressed draws the whole button at 0.82.
WorkspacePrimaryButtonAppearance workspacePrimaryButtonAppearance(const DesignTheme& theme, bool isEnabled,
                                                                  bool isHovered, bool isPressed);

// The primary button's box around a caption `captionWidth` wide and `captionHeight` high: a compact
// button is 110 × 40 whatever its caption; a filling one keeps 16 either side of the caption and is
// at least 32 high (its width then grows with its container).
struct WorkspacePrimaryButtonMetrics {
    static constexpr double compactWidth = 110;
    static constexpr double compactHeight = 40;
    static constexpr double fillingPadding = 16;
    static constexpr double fillingMinimumHeight = 32;
    static constexpr double cornerRadius = 6;
    static constexpr double captionPixelSize = 14;

    double width = 0;
    double height = 0;

    friend bool operator==(const WorkspacePrimaryButtonMetrics&, const WorkspacePrimaryButtonMetrics&) = default;
};
WorkspacePrimaryButtonMetrics workspacePrimaryButtonMetrics(bool fillsWidth, double captionWidth, double captionHeight);

// The flat toolbar button: which icon it shows (an asset wins over a system symbol), its colours
// and its natural size.
enum class WorkspaceToolbarIconKind { none, asset, systemSymbol };

struct WorkspaceToolbarTextButtonMetrics {
    static constexpr double height = 32;
    static constexpr double horizontalPadding = 10;
    static constexpr double spacing = 6;
    static constexpr double assetIconSide = 20;
    static constexpr double symbolFrameWidth = 18;
    static constexpr double symbolPixelSize = 12;
    static constexpr double captionPixelSize = 12;
    static constexpr double cornerRadius = 6;
    static constexpr double disabledOpacity = 0.52;
    // The hover fill: a grey of white level 217/255 at opacity 0.4.
    static constexpr DesignColor hoverFill{217, 217, 217, 102};
};

WorkspaceToolbarIconKind workspaceToolbarIconKind(bool hasAssetName, bool hasSystemImage);
// The icon's width in the row (0 without an icon).
double workspaceToolbarIconWidth(WorkspaceToolbarIconKind kind);
// Padding, icon, spacing (only with an icon) and caption, by 32.
double workspaceToolbarTextButtonWidth(WorkspaceToolbarIconKind kind, double captionWidth);

struct WorkspaceToolbarTextButtonAppearance {
    DesignColor caption;
    // Empty (fully transparent) unless the button is hovered and enabled.
    DesignColor background;
    double opacity = 1.0;

    friend bool operator==(const WorkspaceToolbarTextButtonAppearance&,
                           const WorkspaceToolbarTextButtonAppearance&) = default;
};
WorkspaceToolbarTextButtonAppearance workspaceToolbarTextButtonAppearance(const DesignTheme& theme, bool isEnabled,
                                                                          bool isHovered);

} // namespace LQBatchRename
