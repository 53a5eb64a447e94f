/*
 * Checks that the Qt values built from the design system come out exactly: colours parsed from hex
 * text, fonts, and the palette made from a resolved theme. The expected values are literals, so a
 * change to a design colour or font size has to be made here too. The font and palette tests first
 * ask for the shared application; the colour test does without it.
 */
#include "DesignSystem/Views/DesignQt.h"

#include "DesignSystem/Core/DesignTheme.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

TEST(DesignQColor, EightDigitsAreRedGreenBlueOpacity) {
    // QColor itself would read "#161C301A" as alpha 0x16.
    EXPECT_EQ(designQColor("#161C301A"), QColor(0x16, 0x1C, 0x30, 0x1A));
    EXPECT_EQ(designQColor("#637CFF"), QColor(99, 124, 255, 255));
    // The digits are read as one number, not as CSS shorthand: FFF is 0x000FFF, which gives red
    // 0x00, green 0x0F and blue 0xFF.
    EXPECT_EQ(designQColor("#FFF"), QColor(0, 0x0F, 0xFF));
    EXPECT_EQ(designQColor(""), QColor(0, 0, 0, 255));
}

TEST(DesignFont, IsSetByPixelSizeWithTheDesktopFamilies) {
    Testing::qtTestApplication();
    const QFont body = designBodyFont();
    EXPECT_EQ(body.pixelSize(), 14);
    // Qt reports -1 as the point size of a font that was sized in pixels.
    EXPECT_EQ(body.pointSize(), -1);
    EXPECT_EQ(body.families(), (QStringList{"Noto Sans CJK SC", "WenQuanYi Micro Hei", "sans-serif"}));
    EXPECT_EQ(designTitleFont().pixelSize(), 16);
    EXPECT_EQ(designFont(13, QFont::DemiBold).weight(), QFont::DemiBold);
}

TEST(DesignQPalette, MapsTheThemeOntoTheRoles) {
    Testing::qtTestApplication();
    const DesignTheme dark = DesignTheme::resolve(DesignColorScheme::dark, false);
    const QPalette palette = designQPalette(dark);
    struct Row {
        QPalette::ColorRole role;
        QColor expected;
    };
    const Row rows[] = {
        {QPalette::Window, QColor(0x1C, 0x1D, 0x21)},   {QPalette::Base, QColor(0x26, 0x27, 0x2C)},
        {QPalette::Button, QColor(0x30, 0x31, 0x37)},   {QPalette::WindowText, QColor(0xF4, 0xF5, 0xF7)},
        {QPalette::Text, QColor(0xF4, 0xF5, 0xF7)},     {QPalette::Highlight, QColor(0x82, 0x97, 0xFF)},
        {QPalette::HighlightedText, QColor(0x0B, 0x10, 0x28)}, {QPalette::PlaceholderText, QColor(0xA7, 0xA8, 0xAE)},
        {QPalette::Mid, QColor(0x3B, 0x3D, 0x43)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role);
        EXPECT_EQ(palette.color(QPalette::Active, row.role), row.expected);
        // A window that loses focus must keep its colours.
        EXPECT_EQ(palette.color(QPalette::Inactive, row.role), row.expected);
    }
    // Disabled text takes the same colour as the placeholder row above.
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), QColor(0xA7, 0xA8, 0xAE));
}

} // namespace
} // namespace LQBatchRename
