/*
 * Pins how colour text is read, including malformed text, which still yields a colour instead of
 * an error. A second test covers how the bundle identifier of an image source is cleaned up.
 */
#include "UtilityPackage/Utility/Windows/UtilityHexColor.h"
#include "UtilityPackage/Utility/Windows/UtilityImageSourceLookup.h"

#include <gtest/gtest.h>

#include <string>

namespace Utility {
namespace {

struct HexCase {
    const char* name;
    std::string text;
    int red, green, blue, opacity; // bytes, 0 to 255
};

class ColorFromHex : public ::testing::TestWithParam<HexCase> {};

// Expected bytes are divided by 255 because the parsed components are fractions: an opacity of 128
// is about 0.502.
TEST_P(ColorFromHex, ReadsSixDigitsAsRGBAndEightAsRGBA) {
    const auto& c = GetParam();
    const UtilitySRGBColor expected{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.opacity / 255.0};
    EXPECT_EQ(utilityColorFromHex(c.text), expected);
}

// Two independent results combine here: the character count after trimming hashes picks the
// layout, and a hex scan supplies the number. Exactly eight characters mean RGBA; other lengths
// take the low 24 bits as RGB. "FF0000zz" counts eight but scans as 0x00FF0000, so red is 0, green
// 255, and blue and opacity 0. "#FFF" scans as 0x000FFF, giving 0, 15, 255.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorFromHex,
    ::testing::Values(
        HexCase{"OpaqueRed", "#FF0000", 255, 0, 0, 255},
        HexCase{"LowerCaseDigits", "3681ff", 0x36, 0x81, 0xFF, 255},
        HexCase{"EightDigitsEndWithTheOpacity", "FF000080", 255, 0, 0, 128},
        HexCase{"HashesAtBothEndsAreDropped", "##00FF00##", 0, 255, 0, 255},
        HexCase{"HashDroppedBeforeCounting", "#12345678", 0x12, 0x34, 0x56, 0x78},
        HexCase{"NoShortForm", "#FFF", 0, 15, 255, 255},
        HexCase{"FourDigitsAreRGBToo", "F0F8", 0, 0xF0, 0xF8, 255},
        HexCase{"Empty", "", 0, 0, 0, 255},
        HexCase{"NoDigits", "zz", 0, 0, 0, 255},
        HexCase{"EightCharactersWithoutDigitsAreTransparent", "zzzzzzzz", 0, 0, 0, 0},
        HexCase{"PrefixCountsAsCharacters", "0x123456", 0, 0x12, 0x34, 0x56},
        HexCase{"ScanStopsAtTheFirstNonDigit", "FF0000zz", 0, 0xFF, 0, 0},
        HexCase{"LeadingWhiteSpaceIsSkippedByTheScanButCounted", " FF00FF", 255, 0, 255, 255},
        HexCase{"WhiteSpaceKeepsAHashInside", " #FF0000", 0, 0, 0, 0},
        HexCase{"TrailingWhiteSpaceCounts", "00FF00\t\t", 0, 0, 255, 0},
        HexCase{"HigherBitsIgnored", "ABCFF8000", 0xFF, 0x80, 0, 255},
        HexCase{"SevenDigitsAreRGB", "1FF8000", 0xFF, 0x80, 0, 255},
        HexCase{"OverflowSaturates", "123456789ABCDEF0123", 255, 255, 255, 255},
        HexCase{"NonASCIICountsAsOneCharacter", "FF0000é8", 0, 0xFF, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// White space is trimmed before the emptiness check, so a blank identifier gives nullopt just like
// a source with no identifier.
TEST(AssetBundleIdentifier, TrimsTheIdentifierAndFallsBackToTheMainBundle) {
    EXPECT_EQ(assetBundleIdentifier(ImageSource::assetName("Logo", " \n com.example.brand\t")), "com.example.brand");
    EXPECT_EQ(assetBundleIdentifier(ImageSource::assetName("Logo", "   ")), std::nullopt);
    EXPECT_EQ(assetBundleIdentifier(ImageSource::assetName("Logo", "")), std::nullopt);
    EXPECT_EQ(assetBundleIdentifier(ImageSource::assetName("Logo")), std::nullopt);
    EXPECT_EQ(assetBundleIdentifier(ImageSource::fileURL("file:///tmp/a.png")), std::nullopt);
}

} // namespace
} // namespace Utility
