/*
 * Pins the card's size rules and path abbreviation with literal expected values; both are plain
 * functions, so no widgets or application object are needed.
 */
#include "App/Views/Settings/SettingsCardLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace LQBatchRename::SettingsCardLayout {
namespace {

TEST(SettingsCardLayout, CardSizeFollowsTheGrantSection) {
    EXPECT_EQ(cardSize(true), (CardSize{420, 456}));
    EXPECT_EQ(cardSize(false), (CardSize{320, 324}));
}

TEST(SettingsCardLayout, GrantListGrowsByRowAndGapUpToEightyFour) {
    struct Case {
        std::size_t count;
        int height;
    };
    // n rows take n × 34 + (n - 1) × 8, capped at 84: two give 76, three would give 118 and are
    // cut to 84. Zero rows must give 0, not the -8 of the bare formula.
    for (const Case& c : {Case{0, 0}, Case{1, 34}, Case{2, 76}, Case{3, 84}, Case{5, 84}, Case{100000, 84}})
        EXPECT_EQ(grantListHeight(c.count), c.height) << c.count;
}

struct TildeCase {
    const char* name;
    const char* path;
    const char* home;
    const char* expected;
};

class TildeAbbreviation : public ::testing::TestWithParam<TildeCase> {};

TEST_P(TildeAbbreviation, WritesTheHomeFolderAsTilde) {
    EXPECT_EQ(abbreviatingWithTildeInPath(GetParam().path, GetParam().home), GetParam().expected);
}

// The home matches only as whole leading folders, so /home/anna stays as it is for /home/ann. A
// root, empty or relative home abbreviates nothing. The names become test name suffixes, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, TildeAbbreviation,
    ::testing::Values(TildeCase{"Inside", "/home/ann/Pictures/2026", "/home/ann", "~/Pictures/2026"},
                      TildeCase{"HomeItself", "/home/ann", "/home/ann", "~"},
                      TildeCase{"HomeWithTrailingSlash", "/home/ann/Music", "/home/ann/", "~/Music"},
                      TildeCase{"SiblingWithSamePrefix", "/home/anna/Music", "/home/ann", "/home/anna/Music"},
                      TildeCase{"Outside", "/srv/data", "/home/ann", "/srv/data"},
                      TildeCase{"RootHome", "/srv/data", "/", "/srv/data"},
                      TildeCase{"NoHome", "/home/ann/x", "", "/home/ann/x"},
                      TildeCase{"RelativeHome", "ann/x", "ann", "ann/x"},
                      TildeCase{"HomeInTheMiddle", "/mnt/home/ann/x", "/home/ann", "/mnt/home/ann/x"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename::SettingsCardLayout
