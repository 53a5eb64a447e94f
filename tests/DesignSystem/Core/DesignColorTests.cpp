/*
 * Pins how designHex turns text into a colour, malformed text included, and how a colour's bytes
 * become fractions. The table feeds one parameterised test, so a new reading rule needs only a new
 * row.
 */
#include "DesignSystem/Core/DesignColor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace LQBatchRename {

// Stays outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup.
// The casts to int make the channels print as numbers rather than characters.
void PrintTo(const DesignColor& c, std::ostream* os) {
    *os << "rgba(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ", " << int(c.alpha) << ")";
}

namespace {

struct HexCase {
    const char* name;
    std::string text;
    DesignColor expected;
};

class DesignHexReading : public ::testing::TestWithParam<HexCase> {};

TEST_P(DesignHexReading, YieldsTheColour) {
    EXPECT_EQ(designHex(GetParam().text), GetParam().expected);
}

// Length and value are judged apart. Eight code points, hashes trimmed, mean RRGGBBAA; other
// lengths take the low 24 bits with alpha 255. So #FFF reads as 0x000FFF, giving 0, 15, 255, and
// 123456é8 stops at 0x123456 but still counts eight, giving 0, 0x12, 0x34 and alpha 0x56.
// Saturation matters too: wrapping the twenty digits would leave FFFF00 instead of white. Row
// names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, DesignHexReading,
    ::testing::Values(
        HexCase{"AccentToken", "#637CFF", {99, 124, 255, 255}},
        HexCase{"EightDigitsAreRGBA", "161C301A", {0x16, 0x1C, 0x30, 26}},
        HexCase{"EightDigitsWithHash", "#161C3024", {0x16, 0x1C, 0x30, 36}},
        HexCase{"NoShorthandExpansion", "#FFF", {0, 15, 255, 255}},
        HexCase{"HashesOnlyTrimmedAtTheEnds", "##A1B2C3#", {0xA1, 0xB2, 0xC3, 255}},
        HexCase{"LowerCaseDigits", "#a1b2c3", {0xA1, 0xB2, 0xC3, 255}},
        HexCase{"Empty", "", {0, 0, 0, 255}},
        HexCase{"LoneHash", "#", {0, 0, 0, 255}},
        HexCase{"EightNonHexCharactersAreTransparent", "GGGGGGGG", {0, 0, 0, 0}},
        HexCase{"TenDigitsTakeTheLowest24Bits", "#FF000080FF", {0, 128, 255, 255}},
        HexCase{"ReadingStopsAtANonHexCharacter", "#12G456", {0, 0, 0x12, 255}},
        HexCase{"InnerHashStopsReading", "#12#456", {0, 0, 0x12, 255}},
        HexCase{"HexPrefixIsRead", "0x12AB", {0, 0x12, 0xAB, 255}},
        HexCase{"LeadingSpaceSkipped", " 00FF00", {0, 255, 0, 255}},
        HexCase{"SevenDigits", "#1234567", {0x23, 0x45, 0x67, 255}},
        HexCase{"OverflowSaturates", "#FFFFFFFFFFFFFFFFFF00", {255, 255, 255, 255}},
        // Eight code points, not eight bytes: "é" is two bytes and the text is still RRGGBBAA.
        HexCase{"CountsCodePoints", "123456é8", {0, 0x12, 0x34, 0x56}},
        HexCase{"StrayBytesCountOneEach", "12345\x80\x80\x80", {0, 0x01, 0x23, 0x45}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesignColor, ComponentsAreBytesOver255) {
    const DesignColor c = designHex("#637CFF");
    EXPECT_DOUBLE_EQ(c.redComponent(), 99.0 / 255.0);
    EXPECT_DOUBLE_EQ(c.greenComponent(), 124.0 / 255.0);
    EXPECT_DOUBLE_EQ(c.blueComponent(), 1.0);
    EXPECT_DOUBLE_EQ(designHex("#161C301A").opacity(), 26.0 / 255.0);
}

} // namespace
} // namespace LQBatchRename
