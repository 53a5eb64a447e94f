/*
 * Checks how a component state, a theme and optional detail, progress and action flags turn into
 * the colours, widths, opacity, progress bar and button list of a state card. The two tone
 * functions are checked first, because the card's tone and border colours are expected to agree
 * with them. Most card tests go through one helper that rebuilds the same artificial theme, so a
 * theme made separately in a test body can be compared with the result. Progress handling is table
 * driven, and the compact button look is checked at the end against that theme, with motion
 * allowed and reduced.
 */
#include "DesignSystem/Core/DesignStateSurfaceStyle.h"

#include <gtest/gtest.h>

#include <limits>

namespace LQBatchRename {
namespace {

using S = DesignComponentState;
using Button = DesignStateSurfaceStyle::Button;

// A theme whose twelve colours are all different, so each role can be told apart.
DesignRuntimeTheme distinctTheme(bool reduceMotion = false) {
    DesignRuntimeTheme theme(DesignTokens::ColorMode::light, reduceMotion);
    // A role left out of this list would keep its light palette value, which could equal another
    // role's colour and let a mixed-up role pass.
    DesignColor* roles[] = {&theme.colors.accent,  &theme.colors.accentInk, &theme.colors.canvas,
                            &theme.colors.canvasDeep, &theme.colors.danger, &theme.colors.ink,
                            &theme.colors.inkMuted, &theme.colors.line,    &theme.colors.support,
                            &theme.colors.surface, &theme.colors.surfaceRaised, &theme.colors.warning};
    std::uint8_t value = 10;
    // Red runs from 10 for accent to 120 for warning in steps of ten, and green is one higher, so
    // no two roles match and nothing overflows a byte. The comma keeps the increment inside the
    // loop body, which has no braces.
    for (DesignColor* role : roles) *role = DesignColor{value, static_cast<std::uint8_t>(value + 1), 200, 255}, value += 10;
    return theme;
}

// The defaults describe a bare card with no detail, no progress and no actions, so a test names
// just the input it is about. Motion is not reduced here.
DesignStateSurfaceStyle styleOf(S state, std::optional<std::string> detail = std::nullopt,
                                std::optional<double> progress = std::nullopt, bool retry = false, bool undo = false) {
    return DesignStateSurfaceStyle::make(distinctTheme(), state, detail, progress, retry, undo);
}

TEST(DesignStateTone, PicksTheThemeColourOfEachTone) {
    const DesignTheme colors = distinctTheme().colors;
    EXPECT_EQ(designToneColor(colors, DesignStateTone::neutral), colors.inkMuted);
    EXPECT_EQ(designToneColor(colors, DesignStateTone::accent), colors.accent);
    EXPECT_EQ(designToneColor(colors, DesignStateTone::warning), colors.warning);
    EXPECT_EQ(designToneColor(colors, DesignStateTone::danger), colors.danger);
    EXPECT_EQ(designToneColor(colors, DesignStateTone::success), colors.support);
}

TEST(DesignStateBorder, IsTheLineForNeutralAndTheToneAtSeventyTwoPercentOtherwise) {
    const DesignTheme colors = distinctTheme().colors;
    EXPECT_EQ(designStateBorderColor(colors, DesignStateTone::neutral), colors.line);
    // Starting from the theme colour, which has alpha 255, means that only alpha may differ; a
    // border with changed red, green or blue fails too.
    DesignColor expected = colors.danger;
    expected.alpha = 184; // 0.72 × 255 = 183.6
    EXPECT_EQ(designStateBorderColor(colors, DesignStateTone::danger), expected);
}

TEST(DesignStateSurfaceStyle, DrawsTheCardFromTheCatalogueAndTheTheme) {
    const DesignTheme colors = distinctTheme().colors;
    const DesignStateSurfaceStyle error = styleOf(S::error);
    EXPECT_EQ(error.presentation.label, "处理失败");
    EXPECT_FALSE(error.showsSpinner);
    EXPECT_EQ(error.toneColor, colors.danger);
    EXPECT_EQ(error.background, colors.surfaceRaised);
    EXPECT_EQ(error.borderWidth, 1);
    EXPECT_EQ(error.opacity, 1);
    EXPECT_EQ(error.detailColor, colors.inkMuted);

    EXPECT_EQ(styleOf(S::focus).borderWidth, 2);
    // The fade of a disabled card is carried by opacity alone. Its border colour keeps alpha 255,
    // as checked below, so the two do not multiply into a fainter line.
    EXPECT_EQ(styleOf(S::disabled).opacity, 0.62);
    EXPECT_EQ(styleOf(S::disabled).borderColor, colors.line);
    EXPECT_EQ(styleOf(S::disabled).borderColor.alpha, 255);
}

TEST(DesignStateSurfaceStyle, ShowsTheSpinnerOnlyWhileLoading) {
    const DesignTheme colors = distinctTheme().colors;
    const DesignStateSurfaceStyle loading = styleOf(S::loading);
    EXPECT_TRUE(loading.showsSpinner);
    EXPECT_EQ(loading.toneColor, colors.accent);
    // Walking the catalogue's own order means a state added there is covered without editing this
    // test.
    for (S state : DesignStateCatalog::orderedStates()) {
        if (state == S::loading) continue;
        EXPECT_FALSE(styleOf(state).showsSpinner) << BatchRenameCore::rawValue(state);
    }
}

TEST(DesignStateSurfaceStyle, DropsAnEmptyDetail) {
    // An empty string and a missing detail must give the same result, so a view can test for
    // presence alone and not lay out a blank line.
    EXPECT_EQ(styleOf(S::error, std::string()).detail, std::nullopt);
    EXPECT_EQ(styleOf(S::error, std::nullopt).detail, std::nullopt);
    EXPECT_EQ(styleOf(S::error, std::string("3 项失败")).detail, std::optional<std::string>("3 项失败"));
}

// One row of the progress table: progress is the input, value the expected bar position. A value
// of nullopt means that no bar is expected, and readout is then not looked at.
struct ProgressCase {
    const char* name;
    S state;
    std::optional<double> progress;
    std::optional<double> value;
    const char* readout;
};

class DesignStateSurfaceProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(DesignStateSurfaceProgress, ShowsAClampedBarOnlyForTheProgressState) {
    const ProgressCase& c = GetParam();
    const auto bar = styleOf(c.state, std::nullopt, c.progress).progressBar;
    if (!c.value) {
        EXPECT_EQ(bar, std::nullopt);
        return;
    }
    // A missing bar must end the test here, since the next lines dereference the optional.
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(bar->value, *c.value);
    EXPECT_EQ(bar->accessibilityValue, c.readout);
}

// The readout drops the fraction instead of rounding: 0.456 gives 45.6 and reads "45%". NaN counts
// as 0 and positive infinity as 1, so neither reaches the bar's width or text. The last row shows
// that a number supplied for another state is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, DesignStateSurfaceProgress,
    ::testing::Values(ProgressCase{"Fraction", S::progress, 0.456, 0.456, "45%"},
                      ProgressCase{"AboveOne", S::progress, 1.7, 1.0, "100%"},
                      ProgressCase{"BelowZero", S::progress, -0.2, 0.0, "0%"},
                      ProgressCase{"NotANumber", S::progress, std::numeric_limits<double>::quiet_NaN(), 0.0, "0%"},
                      ProgressCase{"Infinite", S::progress, std::numeric_limits<double>::infinity(), 1.0, "100%"},
                      ProgressCase{"NoValue", S::progress, std::nullopt, std::nullopt, ""},
                      ProgressCase{"OtherState", S::loading, 0.5, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesignStateSurfaceStyle, ListsRetryBeforeUndoAndNoRowWithoutActions) {
    EXPECT_TRUE(styleOf(S::error).buttons.empty());
    // Both flags are set, so this fixes the order as well as the contents; comparing vectors would
    // fail for undo before retry.
    EXPECT_EQ(styleOf(S::error, std::nullopt, std::nullopt, true, true).buttons,
              (std::vector<Button>{Button::retry, Button::undo}));
    EXPECT_EQ(styleOf(S::success, std::nullopt, std::nullopt, false, true).buttons, std::vector<Button>{Button::undo});
}

TEST(DesignCompactActionButtonLook, ProminentIsAccentFilledAndPlainIsASurfaceWithALine) {
    const DesignRuntimeTheme theme = distinctTheme();
    // The second argument selects the prominent look and the third the pressed one. The prominent
    // button is taken at rest with opacity 1, the plain one pressed with 0.78.
    const auto prominent = DesignCompactActionButtonLook::make(theme, true, false);
    EXPECT_EQ(prominent.foreground, theme.colors.accentInk);
    EXPECT_EQ(prominent.background, theme.colors.accent);
    EXPECT_EQ(prominent.border, theme.colors.accent);
    EXPECT_EQ(prominent.opacity, 1);
    const auto plain = DesignCompactActionButtonLook::make(theme, false, true);
    EXPECT_EQ(plain.foreground, theme.colors.ink);
    EXPECT_EQ(plain.background, theme.colors.surface);
    EXPECT_EQ(plain.border, theme.colors.line);
    EXPECT_EQ(plain.opacity, 0.78);
}

TEST(DesignCompactActionButtonLook, AnimatesThePressUnlessMotionIsReduced) {
    EXPECT_EQ(DesignCompactActionButtonLook::make(distinctTheme(false), true, true).pressAnimationDuration, 0.07);
    // With motion reduced the duration is exactly 0, so the press still changes the look but
    // without a transition.
    EXPECT_EQ(DesignCompactActionButtonLook::make(distinctTheme(true), true, true).pressAnimationDuration, 0.0);
}

} // namespace
} // namespace LQBatchRename
