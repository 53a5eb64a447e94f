// Version texts compare part by part as whole numbers, never as one run of digits.

#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Utility {
namespace {

TEST(UtilityVersionComparison, ComparesNumericPartsOneByOne) {
    struct Case {
        std::optional<std::string> remote;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        // Digits run together would get each of the next four wrong (1100 < 1910, 210 < 2010,
        // 100 > 10 twice).
        {"1.10.0", "1.9.10", true},
        {"2.1.0", "2.0.10", true},
        {"1.0.0", "1.0", false},
        {"1.10.0", "1.9.3", true},
        {"1.9.3", "1.10.0", false},
        {"2.0.10", "2.1.0", false},
        {"1.0", "1.0.0", false},
        {"1.0.1", "1.0", true},
        {"1.2", "1.2", false},
        {"v1.02", "1.1", true}, // leading zeros do not count; letters separate
        {"1.1", "v1.02", false},
        {"3", "2.99.99", true},
        {"1.0.0.1", "1.0.0", true},
        {"100000000000000000000000.1", "99999999999999999999999.9", true}, // beyond 64 bits
        {"2.0 (build 7)", "2.0 (build 12)", false},
        {std::nullopt, "1.0", false},
        {"beta", "1.0", false},
        {"2.0", "unknown", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRemoteVersionNewer(c.remote, c.current), c.newer) << c.remote.value_or("(nil)") << " vs " << c.current;
}

TEST(UtilityVersionComparison, APreReleaseOrdersBeforeItsRelease) {
    struct Case {
        const char* lhs;
        const char* rhs;
        std::strong_ordering order;
    };
    const Case cases[] = {
        {"1.2.0-rc1", "1.2.0", std::strong_ordering::less},
        {"1.2.0", "1.2.0-rc1", std::strong_ordering::greater},
        {"1.2-rc1", "1.2.0", std::strong_ordering::less},
        {"1.2.0-rc1", "1.1.9", std::strong_ordering::greater},
        {"1.2.0-rc1", "1.2.0-rc2", std::strong_ordering::less},
        {"1.2.0-rc10", "1.2.0-rc9", std::strong_ordering::greater}, // numbers inside the tag as numbers
        {"1.2.0-alpha", "1.2.0-beta", std::strong_ordering::less},
        {"1.2.0-beta.2", "1.2.0-beta", std::strong_ordering::greater},
        {"1.2.0-RC1", "1.2.0-rc1", std::strong_ordering::equal},
        {"1.2.0-rc1", "1.2.0-rc1", std::strong_ordering::equal},
    };
    for (const auto& c : cases) EXPECT_EQ(compareVersionTexts(c.lhs, c.rhs), c.order) << c.lhs << " vs " << c.rhs;
    EXPECT_FALSE(isRemoteVersionNewer("1.2.0-rc1", "1.2.0"));
    EXPECT_TRUE(isRemoteVersionNewer("1.2.0", "1.2.0-rc1"));
}

// Every way of writing a release candidate or a beta orders before the release and after the one
// before it; build metadata is neither newer nor older. The offer, the engine, the installer and
// the start all use this one order.
TEST(UtilityVersionComparison, PreReleasesInEveryNotationOrderBeforeTheirReleaseAndBuildMetadataDoesNotCount) {
    using std::strong_ordering;
    struct Case {
        const char* lhs;
        const char* rhs;
        std::optional<strong_ordering> order;
    };
    const Case cases[] = {
        {"1.2.0rc1", "1.2.0", strong_ordering::less},
        {"1.2.0.rc1", "1.2.0", strong_ordering::less},
        {"1.2.0~rc1", "1.2.0", strong_ordering::less},
        {"1.2.0 beta 1", "1.2.0", strong_ordering::less},
        {"1.2.0_beta1", "1.2.0", strong_ordering::less},
        {"1.2.0rc1", "1.1.9", strong_ordering::greater},
        {"1.2.0 beta 1", "1.2.0 beta 2", strong_ordering::less},
        {"1.2.0 beta 1", "1.2.0rc1", strong_ordering::less},
        {"1.2.0rc1", "1.2.0-RC.1", strong_ordering::equal}, // separators and case do not count
        {"1.2.0~rc1", "1.2.0.rc1", strong_ordering::equal},
        {"1.2.0-1", "1.2.0-alpha", strong_ordering::less}, // a number before a word
        {"1.2.0.1", "1.2.0", strong_ordering::greater},    // a fourth number is a later release
        {"1.2.0+build5", "1.2.0", strong_ordering::equal},
        {"1.2.0+build5", "1.2.0+build6", strong_ordering::equal},
        {"1.2.0-rc1+build5", "1.2.0", strong_ordering::less},
        {"v1.2.0", "1.2.0", strong_ordering::equal},
        {" 1.2.0\n", "1.2.0", strong_ordering::equal},
        {"1.2.0-", "1.2.0", std::nullopt},
        {"1.2.0+", "1.2.0", std::nullopt},
        {"1.2.0--rc1", "1.2.0", std::nullopt},
        {"1.2.0 (build 7)", "1.2.0", std::nullopt},
        {"1..2", "1.2", std::nullopt},
        {"1.2.0rc1!", "1.2.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersionTexts(c.lhs, c.rhs), c.order) << c.lhs << " vs " << c.rhs;
        EXPECT_EQ(isOrderedVersionText(c.lhs), c.order.has_value()) << c.lhs;
    }
    EXPECT_FALSE(isRemoteVersionNewer("1.2.0+build5", "1.2.0"));
    EXPECT_FALSE(isRemoteVersionNewer("1.2.0rc1", "1.2.0"));
    EXPECT_TRUE(isRemoteVersionNewer("1.2.0", "1.2.0 beta 1"));
}

TEST(UtilityVersionComparison, GivesAFullOrderOrNoneWithoutDigits) {
    EXPECT_EQ(compareVersionTexts("1.10", "1.9"), std::strong_ordering::greater);
    EXPECT_EQ(compareVersionTexts("1.9", "1.10"), std::strong_ordering::less);
    EXPECT_EQ(compareVersionTexts("1.0.0", "1"), std::strong_ordering::equal);
    EXPECT_EQ(compareVersionTexts("x", "1"), std::nullopt);
    EXPECT_EQ(compareVersionTexts("1", ""), std::nullopt);
}

} // namespace
} // namespace Utility
