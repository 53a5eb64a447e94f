/*
 * Checks the functions that turn a button's state into colours, opacity, icon kind and size,
 * without building a widget. The table-driven cases keep inputs and expected results in one row,
 * and a shared body calls the function and compares. Colour checks run on markedTheme(), whose
 * replaced roles all differ, so a function that picks the wrong role returns a visibly wrong
 * colour. The accent and muted ink constants repeat that theme's values and have to change
 * together with them.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceButtonAppearance.h"

#include <gtest/gtest.h>

#include <string>

namespace LQBatchRename {
namespace {

// A theme whose roles are told apart at a glance.
DesignTheme markedTheme() {
    // Starting from a resolved theme keeps the remaining roles filled in; just the four roles
    // compared here are replaced.
    DesignTheme theme = DesignTheme::resolve(DesignColorScheme::light, false);
    theme.accent = {1, 2, 3, 255};
    theme.accentInk = {4, 5, 6, 255};
    theme.ink = {7, 8, 9, 255};
    theme.inkMuted = {10, 11, 12, 255};
    return theme;
}

struct PrimaryCase {
    // Becomes the last part of the generated test name, so it must be unique in its table and use
    // only letters, digits and underscores.
    const char* name;
    bool enabled;
    bool hovered;
    bool pressed;
    DesignColor fill;
    DesignColor caption;
    double opacity;
};

class PrimaryButtonAppearance : public ::testing::TestWithParam<PrimaryCase> {};

TEST_P(PrimaryButtonAppearance, FillCaptionAndOpacityFollowTheState) {
    const PrimaryCase& c = GetParam();
    const auto appearance = workspacePrimaryButtonAppearance(markedTheme(), c.enabled, c.hovered, c.pressed);
    EXPECT_EQ(appearance.fill, c.fill);
    EXPECT_EQ(appearance.caption, c.caption);
    EXPECT_DOUBLE_EQ(appearance.opacity, c.opacity);
}

// Same values as the accent, accentInk and inkMuted set in markedTheme(). They are written out
// again because the table needs them as plain constants.
constexpr DesignColor kAccent{1, 2, 3, 255};
constexpr DesignColor kAccentInk{4, 5, 6, 255};
constexpr DesignColor kInkMuted{10, 11, 12, 255};
// The hover and disabled fills are expected as fixed colours, not as one of the roles that
// markedTheme() replaces.
constexpr DesignColor kHoverFill{0x72, 0x89, 0xFE, 255};
constexpr DesignColor kDisabledFill{0xD5, 0xDB, 0xFC, 255};

// Disabled beats hover, so a disabled button under the pointer keeps its disabled fill. Pressing
// changes the opacity to 0.82 and leaves the fill to the hover state: pressed and hovered still
// gives the hover fill.
INSTANTIATE_TEST_SUITE_P(
    States, PrimaryButtonAppearance,
    ::testing::Values(PrimaryCase{"Enabled", true, false, false, kAccent, kAccentInk, 1.0},
                      PrimaryCase{"EnabledHovered", true, true, false, kHoverFill, kAccentInk, 1.0},
                      PrimaryCase{"Disabled", false, false, false, kDisabledFill, kInkMuted, 1.0},
                      PrimaryCase{"DisabledHoveredKeepsDisabledFill", false, true, false, kDisabledFill, kInkMuted, 1.0},
                      PrimaryCase{"PressedHovered", true, true, true, kHoverFill, kAccentInk, 0.82},
                      PrimaryCase{"Pressed", true, false, true, kAccent, kAccentInk, 0.82}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrimaryButtonMetrics, CompactIsFixedAndFillingPadsTheCaption) {
    // Caption widths of 12 and 400 give the same compact size, so the caption has no say in it.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(workspacePrimaryButtonMetrics(false, 12, 18), (WorkspacePrimaryButtonMetrics{110, 40}));
    EXPECT_EQ(workspacePrimaryButtonMetrics(false, 400, 18), (WorkspacePrimaryButtonMetrics{110, 40}));
    // The width is the caption plus 16 on either side: 100 + 32 = 132. The 18 high caption is
    // below the minimum height of 32, so the minimum applies.
    EXPECT_EQ(workspacePrimaryButtonMetrics(true, 100, 18), (WorkspacePrimaryButtonMetrics{132, 32}));
    // A caption taller than the minimum sets the height.
    EXPECT_EQ(workspacePrimaryButtonMetrics(true, 100, 36), (WorkspacePrimaryButtonMetrics{132, 36}));
}

struct ToolbarCase {
    const char* name;
    bool asset;
    bool symbol;
    WorkspaceToolbarIconKind kind;
    // Expected width for a caption of 50. Padding of 10 on both sides gives 70 without an icon; an
    // asset adds 26 to make 96, a system symbol adds 24 to make 94.
    double width;
};

class ToolbarTextButtonIcon : public ::testing::TestWithParam<ToolbarCase> {};

TEST_P(ToolbarTextButtonIcon, AnAssetWinsAndTheRowIsPaddedTen) {
    const ToolbarCase& c = GetParam();
    const auto kind = workspaceToolbarIconKind(c.asset, c.symbol);
    EXPECT_EQ(kind, c.kind);
    EXPECT_DOUBLE_EQ(workspaceToolbarTextButtonWidth(kind, 50), c.width);
}

// All four combinations of the two flags are listed; the row with both shows that the asset is
// preferred, in kind and in width.
INSTANTIATE_TEST_SUITE_P(Icons, ToolbarTextButtonIcon,
                         ::testing::Values(ToolbarCase{"Both", true, true, WorkspaceToolbarIconKind::asset, 96},
                                           ToolbarCase{"Asset", true, false, WorkspaceToolbarIconKind::asset, 96},
                                           ToolbarCase{"Symbol", false, true, WorkspaceToolbarIconKind::systemSymbol, 94},
                                           ToolbarCase{"Neither", false, false, WorkspaceToolbarIconKind::none, 70}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolbarTextButtonAppearance, HoverFillOnlyWhileEnabledAndDisabledIsMuted) {
    const DesignTheme theme = markedTheme();
    const auto hovered = workspaceToolbarTextButtonAppearance(theme, true, true);
    EXPECT_EQ(hovered.caption, theme.ink);
    // An alpha of 102 out of 255 is 40 % opacity.
    EXPECT_EQ(hovered.background, (DesignColor{217, 217, 217, 102}));
    EXPECT_DOUBLE_EQ(hovered.opacity, 1.0);

    // Only alpha is compared, since the other channels of a fully transparent background are never
    // seen.
    EXPECT_EQ(workspaceToolbarTextButtonAppearance(theme, true, false).background.alpha, 0);

    const auto disabledHovered = workspaceToolbarTextButtonAppearance(theme, false, true);
    EXPECT_EQ(disabledHovered.caption, theme.inkMuted);
    EXPECT_EQ(disabledHovered.background.alpha, 0);
    EXPECT_DOUBLE_EQ(disabledHovered.opacity, 0.52);
}

} // namespace
} // namespace LQBatchRename
