/*
 * Checks the functions behind the ad strip one at a time: reading a colour, choosing between the
 * host's items and the runtime state's, deriving a bounded style from an item, and deciding which
 * address a click opens. The tests build items with item() and overwrite just the fields they care
 * about. Rejected colours and addresses come back as an empty optional, so a caller can tell them
 * from a value such as opaque black.
 */
#include "UtilityPackage/Utility/Shell/UtilityClientAdStripModel.h"

#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace Utility {
namespace {

UtilityClientAdInfo item(std::string name, std::string url = "https://ads.test/a") {
    UtilityClientAdInfo info;
    info.goodsName = std::move(name);
    info.url = std::move(url);
    return info;
}

struct ColorCase {
    const char* name;
    std::optional<std::string> text;
    std::optional<UtilitySRGBColor> expected; // none: the caller's fallback

    friend void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }
};

class ClientAdColor : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ClientAdColor, TakesHashColoursAndFallsBackForTheRest) {
    EXPECT_EQ(clientAdColor(GetParam().text), GetParam().expected);
}

// The two hex digits 80 are 128 of 255, about 0.502 and not 0.5. The colours are compared exactly,
// so the expectation has to use the same division.
constexpr double half = 128 / 255.0;

// Eight digits carry the alpha last, so #FF000080 is red with alpha 128/255. #FFF is read as the
// number 0x000FFF, which gives red 0, green 0x0F = 15 and blue 255. Unreadable digits count as 0,
// and the length then settles the alpha: #zz gives opaque black, eight characters give alpha 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientAdColor,
    ::testing::Values(
        ColorCase{"NoText", std::nullopt, std::nullopt},
        ColorCase{"Blank", " \n\t", std::nullopt},
        ColorCase{"TransparentInCapitals", "TRANSPARENT", std::nullopt},
        ColorCase{"TransparentPadded", "  transparent\n", std::nullopt},
        ColorCase{"ColourName", "red", std::nullopt},
        ColorCase{"FunctionalNotation", "rgb(255,0,0)", std::nullopt},
        ColorCase{"HexWithoutHash", "FF0000", std::nullopt},
        ColorCase{"OpaqueRed", "#FF0000", UtilitySRGBColor{1, 0, 0, 1}},
        ColorCase{"PaddedRed", "  #FF0000 \n", UtilitySRGBColor{1, 0, 0, 1}},
        ColorCase{"HalfRed", "#FF000080", UtilitySRGBColor{1, 0, 0, half}},
        ColorCase{"ThreeDigitsAreNotExpanded", "#FFF", UtilitySRGBColor{0, 15 / 255.0, 1, 1}},
        ColorCase{"UnreadableHashIsBlack", "#zz", UtilitySRGBColor{0, 0, 0, 1}},
        ColorCase{"UnreadableEightIsTransparentBlack", "#zzzzzzzz", UtilitySRGBColor{0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientAdStripItems, TheHostsListWinsUnlessItIsEmpty) {
    UtilityRuntimeState state;
    EXPECT_TRUE(clientAdStripItems(std::nullopt, state).empty());
    EXPECT_TRUE(clientAdStripItems(std::vector<UtilityClientAdInfo>{}, state).empty());

    state.setClientAdInfo({item("from service")});
    // An empty host list falls through to the state's items just like a missing one. at(0) throws
    // on an empty result, so a wrong choice fails the test instead of reading past the end.
    EXPECT_EQ(clientAdStripItems(std::vector<UtilityClientAdInfo>{}, state).at(0).goodsName, "from service");
    const std::optional<std::vector<UtilityClientAdInfo>> hostItems = std::vector{item("from host")};
    EXPECT_EQ(clientAdStripItems(hostItems, state).at(0).goodsName, "from host");
}

TEST(ClientAdStripStyle, ComesFromTheFirstItemAndStaysBounded) {
    UtilityClientAdInfo first = item("a");
    first.fontSize = 14;
    first.fontColor = "#FF0000";
    first.gradientColor = "#00FF00";
    first.backgroundColor = "transparent";
    first.fillet = 6;
    first.trumpet = "https://ads.test/icon.png";
    const auto style = clientAdStripStyle(first);
    EXPECT_EQ(style.fontSize, 14);
    EXPECT_EQ(style.textColor, (UtilitySRGBColor{1, 0, 0, 1}));
    EXPECT_EQ(style.bodyColor, (UtilitySRGBColor{0, 1, 0, 1}));
    EXPECT_EQ(style.backgroundColor, std::nullopt);
    EXPECT_EQ(style.cornerRadius, 6);
    EXPECT_EQ(style.iconURL, "https://ads.test/icon.png");

    // Numbers out of range are clamped, not rejected: a font size of 1'000'000 becomes 200 and 0
    // becomes 1, and a corner radius of -5 becomes 0. An unusable icon address is dropped instead.
    UtilityClientAdInfo hostile = item("b");
    hostile.fontSize = 1'000'000;
    hostile.fillet = -5;
    hostile.trumpet = "not an address";
    const auto bounded = clientAdStripStyle(hostile);
    EXPECT_EQ(bounded.fontSize, 200);
    EXPECT_EQ(bounded.cornerRadius, 0);
    EXPECT_EQ(bounded.iconURL, std::nullopt);
    hostile.fontSize = 0;
    EXPECT_EQ(clientAdStripStyle(hostile).fontSize, 1);
}

TEST(ClientAdClick, InertItemsAndBadAddressesOpenNothing) {
    struct Case {
        std::int64_t type;
        std::string url;
        std::optional<std::string> expected;
    };
    // Types 0 and 2 open their address; type 1 does not, even with a good one. An accepted address
    // comes back unchanged, its %20 not escaped again. A space, a line break, non-ASCII text, a
    // second # or a % without two hex digits after it makes the click open nothing.
    const std::vector<Case> cases{
        {0, "https://ads.test/a?x=1&y=%20#top", "https://ads.test/a?x=1&y=%20#top"},
        {2, "https://ads.test/a", "https://ads.test/a"},
        {1, "https://ads.test/a", std::nullopt},
        {0, "", std::nullopt},
        {0, "https://ads.test/a b", std::nullopt},
        {0, "https://ads.test/%zz", std::nullopt},
        {0, "https://ads.test/%4", std::nullopt},
        {0, "https://ads.test/#a#b", std::nullopt},
        {0, "https://ads.test/\n", std::nullopt},
        {0, "https://ads.test/推荐", std::nullopt},
    };
    for (const auto& c : cases) {
        UtilityClientAdInfo info = item("x", c.url);
        info.type = c.type;
        EXPECT_EQ(clientAdClickURL(info), c.expected) << c.type << " " << c.url;
    }
}

} // namespace
} // namespace Utility
