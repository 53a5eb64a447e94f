/*
 * Checks the contrast measure first and then uses it to judge the palettes, the mapping of light
 * colours to other modes and the ink adjustment. Palette colours are compared exactly with
 * DesignTheme, while colours outside the palette are held to contrast bounds, so their mapping may
 * be tuned within them. The later tests lean on designContrastRatio, so when several fail
 * together, look at the first one before the rest.
 */
#include "DesignSystem/Core/DesignAppearanceColor.h"

#include "DesignSystem/Core/DesignTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace LQBatchRename {
namespace {

using DesignTokens::ColorMode;

// Listed by hand, so a new mode is not covered until it is added here.
constexpr ColorMode kModes[] = {ColorMode::light, ColorMode::dark, ColorMode::highContrast,
                                ColorMode::lightHighContrast};

// Seven characters and the terminator fit in the buffer. Alpha is left out, so colours that differ
// only in opacity print alike in failure messages.
std::string hexOf(DesignColor c) {
    char text[10];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.red, c.green, c.blue);
    return text;
}

// Figures worked out by hand from the guidelines' formula.
TEST(DesignContrast, MeasuresAsTheGuidelinesDo) {
    // Black has luminance 0 and white 1, and the formula adds 0.05 to each: 1.05 / 0.05 = 21, the
    // largest ratio there is.
    EXPECT_NEAR(designContrastRatio(designHex("#000000"), designHex("#FFFFFF")), 21.0, 1e-9);
    EXPECT_NEAR(designContrastRatio(designHex("#777777"), designHex("#777777")), 1.0, 1e-9);
    EXPECT_NEAR(designContrastRatio(designHex("#5F5F64"), designHex("#FFFFFF")), 6.35, 0.01);
    EXPECT_NEAR(designContrastRatio(designHex("#FFFFFF"), designHex("#637CFF")), 3.59, 0.01);
    // Order does not matter; opacity is not looked at.
    EXPECT_EQ(designContrastRatio(designHex("#FFFFFF"), designHex("#5F5F64")),
              designContrastRatio(designHex("#5F5F64"), designHex("#FFFFFF80")));
}

// Each palette's text colours are readable on its surfaces, the increased-contrast ones at 7:1.
TEST(DesignContrast, EveryPalettesInkReadsOnItsSurfaces) {
    for (ColorMode mode : kModes) {
        SCOPED_TRACE(std::string(BatchRenameCore::rawValue(mode)));
        const DesignTheme theme = DesignTheme::resolve(mode);
        // 4.5:1 and 7:1 are the WCAG AA and AAA thresholds for normal text; the accent below is
        // held to 3:1 in each mode.
        const double needed = mode == ColorMode::highContrast || mode == ColorMode::lightHighContrast ? 7.0 : 4.5;
        for (DesignColor behind : {theme.canvas, theme.canvasDeep, theme.surface, theme.surfaceRaised}) {
            EXPECT_GE(designContrastRatio(theme.ink, behind), needed) << hexOf(behind);
        }
        for (DesignColor behind : {theme.canvas, theme.surface}) {
            EXPECT_GE(designContrastRatio(theme.accent, behind), 3.0) << "accent on " << hexOf(behind);
        }
    }
}

TEST(DesignAppearanceColor, LightKeepsEveryColourAndPaletteColoursTakeTheirRole) {
    // The translucent entry shows that light mode hands back alpha unchanged too.
    for (const char* text : {"#5F5F64", "#FFFFFF", "#D9D9D933", "#25262C"}) {
        for (DesignColorUse use : {DesignColorUse::ink, DesignColorUse::fill}) {
            EXPECT_EQ(designAppearanceColor(designHex(text), ColorMode::light, use), designHex(text));
        }
    }
    for (ColorMode mode : kModes) {
        SCOPED_TRACE(std::string(BatchRenameCore::rawValue(mode)));
        const DesignTheme theme = DesignTheme::resolve(mode);
        const DesignTheme light = DesignTheme::resolve(ColorMode::light);
        EXPECT_EQ(designAppearanceColor(light.ink, mode, DesignColorUse::ink), theme.ink);
        EXPECT_EQ(designAppearanceColor(light.canvas, mode, DesignColorUse::fill), theme.canvas);
        EXPECT_EQ(designAppearanceColor(light.accent, mode, DesignColorUse::fill), theme.accent);
        // White is the surface under things and the accent's ink on it.
        EXPECT_EQ(designAppearanceColor(designHex("#FFFFFF"), mode, DesignColorUse::fill), theme.surface);
        // White maps by use, so passing the wrong use gives a different role. In light mode, where
        // white stays white, both theme.surface and theme.accentInk have to be white.
        EXPECT_EQ(designAppearanceColor(designHex("#FFFFFF"), mode, DesignColorUse::ink), theme.accentInk);
    }
}

// Colours outside the palette keep their hue and opacity; a pair keeps the contrast it had in the
// light appearance (up to 7:1, past which white or black ink leaves no more room); a light tint
// stays a faint tint.
TEST(DesignAppearanceColor, OtherColoursKeepHueOpacityAndContrast) {
    struct Pair {
        const char* ink;
        const char* fill;
    };
    for (ColorMode mode : {ColorMode::dark, ColorMode::highContrast, ColorMode::lightHighContrast}) {
        SCOPED_TRACE(std::string(BatchRenameCore::rawValue(mode)));
        const DesignColor surface = DesignTheme::resolve(mode).surface;
        for (Pair pair : {Pair{"#25262C", "#F6F6F7"}, Pair{"#626266", "#F2F3F8"}, Pair{"#999999", "#FFFFFF"},
                          Pair{"#0C55E8", "#F0F2FF"}}) {
            SCOPED_TRACE(std::string(pair.ink) + " on " + pair.fill);
            const DesignColor ink = designAppearanceColor(designHex(pair.ink), mode, DesignColorUse::ink);
            const DesignColor fill = designAppearanceColor(designHex(pair.fill), mode, DesignColorUse::fill);
            // The 0.05 leaves room for rounding channels to bytes. #999999 on white is about
            // 2.85:1 in light, so 2.80 is enough here; #25262C on #F6F6F7 is about 14:1, so the
            // cap of 7 applies and 6.95 is enough.
            EXPECT_GE(designContrastRatio(ink, fill) + 0.05,
                      std::min(7.0, designContrastRatio(designHex(pair.ink), designHex(pair.fill))))
                << hexOf(ink) << " on " << hexOf(fill);
            EXPECT_LT(designContrastRatio(fill, surface), 1.5) << hexOf(fill) << " is no faint tint";
        }
        const DesignColor blue = designAppearanceColor(designHex("#0C55E8"), mode, DesignColorUse::ink);
        EXPECT_GT(blue.blue, blue.red);
        EXPECT_GT(blue.blue, blue.green);
        EXPECT_EQ(designAppearanceColor(designHex("#D9D9D933"), mode, DesignColorUse::fill).alpha, 0x33);
    }
}

TEST(DesignReadableInk, MovesInkJustFarEnoughAndLeavesReadableInkAlone) {
    struct Case {
        const char* ink;
        const char* behind;
        double minimum;
    };
    for (Case c : {Case{"#B0B1B2", "#FFFFFF", 4.5}, Case{"#FFFFFF", "#637CFF", 4.5}, Case{"#3B3D43", "#26272C", 4.5},
                   Case{"#777777", "#F0F0F0", 7.0}, Case{"#8297FF", "#F4F5F7", 3.0}}) {
        SCOPED_TRACE(std::string(c.ink) + " on " + c.behind);
        const DesignColor readable = designReadableInk(designHex(c.ink), designHex(c.behind), c.minimum);
        // The two bounds work together: the ink must reach the minimum but not overshoot. Turning
        // #B0B1B2 on white into black would give 21:1, well past the limit of 6. On the dark
        // #26272C the ink has to get lighter, as black reaches only about 1.4:1 there.
        EXPECT_GE(designContrastRatio(readable, designHex(c.behind)), c.minimum) << hexOf(readable);
        EXPECT_LT(designContrastRatio(readable, designHex(c.behind)), c.minimum + 1.5) << hexOf(readable);
    }
    // No minimum is passed, so the default applies; at about 6.35:1 this ink has to come back
    // exactly as it was.
    EXPECT_EQ(designReadableInk(designHex("#5F5F64"), designHex("#FFFFFF")), designHex("#5F5F64"));
}

} // namespace
} // namespace LQBatchRename
