/*
 * Checks how the user's theme and motion preferences combine with the system's colour scheme,
 * contrast and reduced-motion setting to give one runtime theme. The table runs through
 * DesignRuntimeTheme::resolve; the tests after it build themes directly from a mode, read the
 * environment default and compare themes. Whatever the inputs, the colours have to be the palette
 * of the resulting mode.
 */
#include "DesignSystem/Core/DesignRuntimeTheme.h"

#include <gtest/gtest.h>

#include <string>

namespace LQBatchRename {
namespace {

using DesignTokens::ColorMode;
using Theme = DesignThemePreference;
using Motion = DesignMotionPreference;
using Scheme = DesignColorScheme;
using Contrast = DesignColorSchemeContrast;

// The members from theme to systemReduceMotion are the inputs; mode, reduceMotion and preferred
// are the expected results. Rows fill the members by position, so a new member has to be added to
// each row in the same place.
struct ResolveCase {
    const char* name;
    Theme theme;
    Motion motion;
    Scheme scheme;
    Contrast contrast;
    bool systemReduceMotion;
    ColorMode mode;
    bool reduceMotion;
    // Empty for Theme::system, which leaves the scheme open; it does not echo the system's scheme.
    std::optional<Scheme> preferred;
};

class DesignRuntimeThemeResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(DesignRuntimeThemeResolution, PicksModeMotionAndPreferredScheme) {
    const ResolveCase& c = GetParam();
    const DesignRuntimeTheme theme = DesignRuntimeTheme::resolve(c.theme, c.motion, c.scheme, c.contrast, c.systemReduceMotion);
    EXPECT_EQ(theme.mode, c.mode);
    EXPECT_EQ(theme.reduceMotion, c.reduceMotion);
    // Takes the theme preference alone, so the system's scheme and contrast have no say in the
    // preferred scheme.
    EXPECT_EQ(designPreferredColorScheme(c.theme), c.preferred);
    // The colours are those of the mode's palette.
    EXPECT_EQ(theme.colors, DesignTheme::resolve(c.mode));
}

// An explicit light or dark preference beats the system scheme, and increased contrast then moves
// the result to that side's high-contrast mode: Theme::dark with Scheme::light and
// Contrast::increased gives ColorMode::highContrast. Theme::highContrast gives that same mode even
// at standard contrast. For motion, full and reduced override the system flag, and Motion::system
// follows it.
INSTANTIATE_TEST_SUITE_P(
    Table, DesignRuntimeThemeResolution,
    ::testing::Values(
        ResolveCase{"SystemFollowsDarkSchemeAndReduceMotion", Theme::system, Motion::system, Scheme::dark,
                    Contrast::standard, true, ColorMode::dark, true, std::nullopt},
        ResolveCase{"SystemFollowsLightScheme", Theme::system, Motion::system, Scheme::light, Contrast::standard,
                    false, ColorMode::light, false, std::nullopt},
        ResolveCase{"DarkWithIncreasedContrastIsHighContrast", Theme::dark, Motion::system, Scheme::light,
                    Contrast::increased, false, ColorMode::highContrast, false, Scheme::dark},
        ResolveCase{"LightWithIncreasedContrastIsLightHighContrast", Theme::light, Motion::system,
                    Scheme::dark, Contrast::increased, false, ColorMode::lightHighContrast, false, Scheme::light},
        ResolveCase{"SystemLightWithIncreasedContrastIsLightHighContrast", Theme::system, Motion::system, Scheme::light,
                    Contrast::increased, false, ColorMode::lightHighContrast, false, std::nullopt},
        ResolveCase{"SystemDarkWithIncreasedContrastIsHighContrast", Theme::system, Motion::system, Scheme::dark,
                    Contrast::increased, false, ColorMode::highContrast, false, std::nullopt},
        ResolveCase{"HighContrastOnLightStandardSystem", Theme::highContrast, Motion::system, Scheme::light,
                    Contrast::standard, false, ColorMode::highContrast, false, Scheme::dark},
        ResolveCase{"LightIgnoresDarkSystem", Theme::light, Motion::system, Scheme::dark, Contrast::standard, false,
                    ColorMode::light, false, Scheme::light},
        ResolveCase{"DarkIgnoresLightSystem", Theme::dark, Motion::system, Scheme::light, Contrast::standard, false,
                    ColorMode::dark, false, Scheme::dark},
        ResolveCase{"FullMotionOverridesSystemReduce", Theme::light, Motion::full, Scheme::light, Contrast::standard,
                    true, ColorMode::light, false, Scheme::light},
        ResolveCase{"ReducedMotionWithoutSystemReduce", Theme::light, Motion::reduced, Scheme::light,
                    Contrast::standard, false, ColorMode::light, true, Scheme::light}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesignRuntimeTheme, HighContrastModeHasBlackCanvasAndWhiteInk) {
    const DesignRuntimeTheme theme(ColorMode::highContrast, false);
    EXPECT_EQ(theme.colors.canvas, (DesignColor{0, 0, 0, 255}));
    EXPECT_EQ(theme.colors.ink, (DesignColor{255, 255, 255, 255}));
}

TEST(DesignRuntimeTheme, EnvironmentDefaultIsLightWithMotion) {
    const DesignRuntimeTheme& theme = DesignRuntimeTheme::environmentDefault();
    EXPECT_EQ(theme.mode, ColorMode::light);
    EXPECT_FALSE(theme.reduceMotion);
    // Literals are used here because the table compares colours only with DesignTheme::resolve and
    // would not notice a change in the palette itself.
    EXPECT_EQ(theme.colors.canvas, (DesignColor{0xF5, 0xF5, 0xF6, 255}));
    EXPECT_EQ(theme.colors.ink, (DesignColor{0x5F, 0x5F, 0x64, 255}));
}

TEST(DesignRuntimeTheme, EqualityCoversModeColoursAndMotion) {
    EXPECT_EQ(DesignRuntimeTheme(ColorMode::dark, true), DesignRuntimeTheme(ColorMode::dark, true));
    EXPECT_NE(DesignRuntimeTheme(ColorMode::dark, true), DesignRuntimeTheme(ColorMode::dark, false));
    EXPECT_NE(DesignRuntimeTheme(ColorMode::dark, false), DesignRuntimeTheme(ColorMode::light, false));
    DesignRuntimeTheme altered(ColorMode::dark, false);
    // Mode and motion still match, so only the comparison of colours can tell the two apart; one
    // alpha byte is enough.
    altered.colors.warning.alpha = 0;
    EXPECT_NE(altered, DesignRuntimeTheme(ColorMode::dark, false));
}

TEST(DesignPreferences, RawValuesAreExactAndCaseSensitive) {
    using BatchRenameCore::fromRawValue;
    EXPECT_EQ(fromRawValue<Theme>("high-contrast"), Theme::highContrast);
    EXPECT_EQ(fromRawValue<Motion>("reduced"), Motion::reduced);
    // Each entry is a near miss: enumerator spelling, wrong case, empty text or a trailing space.
    // Decoding neither trims nor folds case, so callers must pass the exact raw value.
    for (const char* text : {"highContrast", "High-Contrast", "System", "", "dark "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fromRawValue<Theme>(text));
    }
    EXPECT_FALSE(fromRawValue<Motion>("Full"));
}

} // namespace
} // namespace LQBatchRename
