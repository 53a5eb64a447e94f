/*
 * Compares the design tokens with values written out by hand: palettes, their JSON form, theme
 * resolution, provenance records, enum raw values, motion and shadows. One key list and one table
 * of hex strings feed the palette tests, both as expected output and as input for decoding.
 * Decoding is checked in both directions: what was encoded must come back equal, and missing keys
 * or unknown levels must throw. A token change therefore has to be made here as well before the
 * tests pass.
 */
#include "DesignSystem/Core/DesignTheme.h"
#include "DesignSystem/Core/DesignTokens.h"

#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using DesignTokens::ColorMode;

// The order must match the rows of kPaletteTable, because the two arrays are joined by index;
// swapping two names here would pair them with the wrong colours.
const char* const kKeys[] = {"accent", "accentInk", "canvas",  "canvasDeep", "danger",        "ink",
                             "inkMuted", "line",    "support", "surface",    "surfaceRaised", "warning"};

// The palette table written out by hand, row by field, columns light / dark / high contrast. The
// light accent and muted ink are the readable ones (4.5:1 as text and under white text).
const char* const kPaletteTable[12][3] = {
    {"#4A64F0", "#8297FF", "#8EA3FF"}, {"#FFFFFF", "#0B1028", "#000000"}, {"#F5F5F6", "#1C1D21", "#000000"},
    {"#E3E3E5", "#141519", "#000000"}, {"#D74747", "#FF8B8B", "#FF9A9A"}, {"#5F5F64", "#F4F5F7", "#FFFFFF"},
    {"#6E6F71", "#A7A8AE", "#F2F2F2"}, {"#E7E7E7", "#3B3D43", "#FFFFFF"}, {"#35C979", "#62D99D", "#7DFFB9"},
    {"#FFFFFF", "#26272C", "#000000"}, {"#FFFFFF", "#303137", "#111111"}, {"#D98B32", "#F4B45E", "#FFD27A"},
};

// Builds the JSON of one palette from a table column, 0 to 2. Column 0 also serves as the complete
// object from which the decoding test removes keys.
JSONObject expectedPaletteJSON(int column) {
    JSONObject object;
    for (int row = 0; row < 12; ++row) object.emplace(kKeys[row], kPaletteTable[row][column]);
    return object;
}

TEST(DesignPalettes, EachModeHoldsItsColumnUnderTheFieldKeys) {
    // The modes stand in the same order as the table's columns. The light high contrast mode has
    // no column and is covered by the theme test instead.
    const ColorMode modes[] = {ColorMode::light, ColorMode::dark, ColorMode::highContrast};
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        const DesignPalette palette = DesignTokens::Color::palette(modes[column]);
        EXPECT_EQ(palette.toJSON(), JSONValue(expectedPaletteJSON(column)));
        // Reading back the encoded palette catches a field that is written under one key and read
        // from another, which the comparison above cannot see.
        EXPECT_EQ(DesignPalette::fromJSON(palette.toJSON()), palette);
    }
}

TEST(DesignPalettes, LightRepeatsTheFlatColourTokens) {
    namespace C = DesignTokens::Color;
    // Nine of the twelve fields have a flat token compared here; accentInk, canvasDeep and
    // surfaceRaised are covered by the table alone.
    const DesignPalette light = C::palette(ColorMode::light);
    EXPECT_EQ(light.accent, C::accentPrimary);
    EXPECT_EQ(light.canvas, C::surfaceCanvas);
    EXPECT_EQ(light.surface, C::surfacePanel);
    EXPECT_EQ(light.ink, C::textPrimary);
    EXPECT_EQ(light.inkMuted, C::textMuted);
    EXPECT_EQ(light.line, C::borderSubtle);
    EXPECT_EQ(light.support, C::statusSuccess);
    EXPECT_EQ(light.warning, C::statusWarning);
    EXPECT_EQ(light.danger, C::statusDanger);
}

TEST(DesignPalettes, DecodingFailsWithoutAnyOneKey) {
    for (const char* key : kKeys) {
        SCOPED_TRACE(key);
        // A fresh object for each key keeps exactly one key missing, so the reported path can be
        // compared with that key.
        JSONObject object = expectedPaletteJSON(0);
        object.erase(key);
        // A try block is used instead of EXPECT_THROW because the error's kind and path matter,
        // not just its type. Reaching ADD_FAILURE means that decoding accepted the incomplete
        // object.
        try {
            DesignPalette::fromJSON(object);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Case::keyNotFound);
            EXPECT_EQ(error.path, key);
        }
    }
}

TEST(DesignTheme, ResolvesThePaletteOfTheSchemeOrHighContrast) {
    const DesignTheme light = DesignTheme::resolve(DesignColorScheme::light, false);
    const DesignTheme dark = DesignTheme::resolve(DesignColorScheme::dark, false);
    // The hex text is split into bytes here, #4A64F0 becoming 0x4A, 0x64, 0xF0, with a full alpha
    // of 255 because the six digits carry none.
    EXPECT_EQ(light.accent, (DesignColor{0x4A, 0x64, 0xF0, 255}));
    EXPECT_EQ(light.warning, (DesignColor{0xD9, 0x8B, 0x32, 255}));
    EXPECT_EQ(dark.canvas, (DesignColor{0x1C, 0x1D, 0x21, 255}));
    EXPECT_EQ(dark.accentInk, (DesignColor{0x0B, 0x10, 0x28, 255}));
    // Increased contrast keeps the scheme: black canvas and white ink on a dark desktop, white
    // canvas and black ink on a light one.
    const DesignTheme hc = DesignTheme::resolve(DesignColorScheme::dark, true);
    EXPECT_EQ(hc.canvas, (DesignColor{0, 0, 0, 255}));
    EXPECT_EQ(hc.ink, (DesignColor{255, 255, 255, 255}));
    EXPECT_EQ(hc.surfaceRaised, (DesignColor{0x11, 0x11, 0x11, 255}));
    EXPECT_EQ(hc.support, (DesignColor{0x7D, 0xFF, 0xB9, 255}));
    const DesignTheme lightHC = DesignTheme::resolve(DesignColorScheme::light, true);
    // The scheme and contrast flag must lead to the same theme as naming the mode directly, so
    // both overloads of resolve stay in step.
    EXPECT_EQ(lightHC, DesignTheme::resolve(ColorMode::lightHighContrast));
    EXPECT_EQ(lightHC.canvas, (DesignColor{255, 255, 255, 255}));
    EXPECT_EQ(lightHC.ink, (DesignColor{0, 0, 0, 255}));
}

TEST(DesignProvenance, HoldsThreeFamiliesAndDecodesOnlyKnownLevels) {
    const auto& table = DesignTokens::provenance();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at("color").level, DesignEvidenceLevel::measured);
    EXPECT_EQ(table.at("spacing-layout-radius-shadow-motion").source,
              "UD-0001/DS-SPACE-001, DS-MOTION-001 and 42-shot measurements");
    EXPECT_EQ(table.at("typography").level, DesignEvidenceLevel::evidenceBackedInference);

    const JSONValue encoded = table.at("typography").toJSON();
    EXPECT_EQ(encoded.asObject().at("level"), JSONValue("evidence-backed-inference"));
    EXPECT_EQ(DesignTokenProvenance::fromJSON(encoded), table.at("typography"));

    // Each string is close to a raw value but not equal to one: wrong case, a trailing space, a
    // shortened name and nothing at all. Matching must be exact, without trimming or case folding.
    for (const char* level : {"Measured", "measured ", "inferred", ""}) {
        SCOPED_TRACE(level);
        // Source and note are present, so the level is the one thing left that can make decoding
        // throw.
        JSONObject object{{"level", level}, {"source", "s"}, {"note", "n"}};
        EXPECT_THROW(DesignTokenProvenance::fromJSON(object), DecodingError);
    }
}

TEST(DesignProvenance, IsAKeyOverAllThreeFields) {
    std::unordered_set<DesignTokenProvenance> set;
    for (const auto& [key, value] : DesignTokens::provenance()) set.insert(value);
    set.insert(DesignTokens::provenance().at("color"));
    // This entry shares typography's note but has a different level, so it must count as a
    // separate key. The total is 3 from the table, 0 for the repeated colour record and 1 for this
    // one, which makes 4.
    set.insert({DesignEvidenceLevel::assumption, "UD-0001/DS-TYPE-001",
                DesignTokens::provenance().at("typography").note});
    EXPECT_EQ(set.size(), 4u);
}

TEST(DesignTokenEnums, RawValuesRoundTrip) {
    // These strings are the stored form of the modes, so they are spelled out; the round trip
    // below would still pass if a raw value were renamed.
    EXPECT_EQ((std::vector<std::string_view>{BatchRenameCore::rawValue(ColorMode::light), BatchRenameCore::rawValue(ColorMode::dark),
                                             BatchRenameCore::rawValue(ColorMode::highContrast),
                                             BatchRenameCore::rawValue(ColorMode::lightHighContrast)}),
              (std::vector<std::string_view>{"light", "dark", "high-contrast", "light-high-contrast"}));
    for (ColorMode mode : BatchRenameCore::allCases<ColorMode>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<ColorMode>(BatchRenameCore::rawValue(mode)), mode);
    }
    for (DesignEvidenceLevel level : BatchRenameCore::allCases<DesignEvidenceLevel>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<DesignEvidenceLevel>(BatchRenameCore::rawValue(level)), level);
    }
    // The raw value is "high-contrast", so the name of the enum case is refused, and so is a
    // capital letter.
    EXPECT_FALSE(BatchRenameCore::fromRawValue<ColorMode>("highContrast"));
    EXPECT_FALSE(BatchRenameCore::fromRawValue<ColorMode>("Light"));
}

TEST(DesignMotion, ReducedMotionZeroesDurationsAndDistance) {
    // Reduced motion replaces any requested duration with 0 instead of shortening it; without it
    // the value passes through unchanged.
    EXPECT_EQ(DesignTokens::Motion::duration(0.14, true), 0.0);
    EXPECT_EQ(DesignTokens::Motion::duration(0.14, false), 0.14);
    EXPECT_EQ(DesignTokens::Motion::entryDistance(true), 0.0);
    EXPECT_EQ(DesignTokens::Motion::entryDistance(false), 2.0);
}

TEST(DesignElevation, ShadowColoursReadAsRGBA) {
    EXPECT_EQ(designHex(DesignTokens::Elevation::control.colorRGBA), (DesignColor{0x16, 0x1C, 0x30, 26}));
    // Alpha is the last pair of the eight digits: in #161C3024 it is 0x24, which is 36. Reading
    // the text as alpha first would shift all four channels.
    EXPECT_EQ(designHex(DesignTokens::Elevation::surface.colorRGBA), (DesignColor{0x16, 0x1C, 0x30, 36}));
    EXPECT_EQ(DesignTokens::Elevation::surface.toJSON(),
              JSONValue(JSONObject{{"x", 0.0}, {"y", 12.0}, {"blur", 32.0}, {"colorRGBA", "#161C3024"}}));
}

TEST(DesignIdentity, ApprovalDigestIs64LowerCaseHexDigits) {
    // The length is asserted first because the loop below would accept an empty or shortened
    // digest.
    ASSERT_EQ(DesignTokens::approvalSHA256.size(), 64u);
    for (char c : DesignTokens::approvalSHA256) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
}

} // namespace
} // namespace LQBatchRename
