#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <limits>
#include <string>
#include <unordered_set>

namespace Utility {
namespace {

TEST(UtilityConfigurationModel, ShorterConstructorsLeaveTheLaterFieldsOff) {
    const FeatureFlags flags{true, false, true, false, true};
    EXPECT_FALSE(flags.isWebViewInspectableEnabled);
    EXPECT_TRUE((FeatureFlags{false, false, false, false, false, true}.isWebViewInspectableEnabled));

    const ShellBranding twoIcons(ImageSource::assetName("ProductLogo"), ImageSource::assetName("TrayIcon"), "LQ",
                                 ColorSource::hex("#F7F7F8"), 0.96, ColorSource::hex("#F7F7F8"), 0.5);
    EXPECT_EQ(twoIcons.trayIcon, ImageSource::assetName("TrayIcon"));
    EXPECT_EQ(twoIcons.aboutIcon, std::nullopt);
    EXPECT_EQ(twoIcons.titleText, "LQ");
    EXPECT_EQ(twoIcons.bottomBarBackgroundOpacity, 0.5);

    const ShellBranding logoOnly(ImageSource::assetName("ProductLogo"), "LQ", ColorSource::hex("#F7F7F8"), 0.96,
                                 ColorSource::assetName("Bar"), 0.25);
    EXPECT_EQ(logoOnly.logo, ImageSource::assetName("ProductLogo"));
    EXPECT_EQ(logoOnly.trayIcon, std::nullopt);
    EXPECT_EQ(logoOnly.aboutIcon, std::nullopt);
    EXPECT_EQ(logoOnly.bottomBarBackgroundColor, ColorSource::assetName("Bar"));
}

TEST(UtilityConfigurationModel, CaseNamesAreTheTextForms) {
    EXPECT_EQ(caseName(DistributionMode::appStore), "appStore");
    EXPECT_EQ(caseName(DistributionMode::directDistribution), "directDistribution");
    EXPECT_EQ(caseName(StorageMode::Case::appGroupContainer), "appGroupContainer");
    EXPECT_EQ(caseName(StorageMode::Case::legacyDirectApplicationSupport), "legacyDirectApplicationSupport");
    EXPECT_EQ(caseName(StorageMode::Case::sandboxContainer), "sandboxContainer");
    const std::unordered_set<DistributionMode> modes{DistributionMode::appStore, DistributionMode::appStore};
    EXPECT_EQ(modes.size(), 1u);
}

// Pairs of values that differ in one way that a careless comparison would miss.
struct UnequalCase {
    const char* name;
    std::function<void(UtilityConfiguration&)> change;
};

void PrintTo(const UnequalCase& c, std::ostream* out) { *out << c.name; }

class UnequalConfigurations : public ::testing::TestWithParam<UnequalCase> {};

TEST_P(UnequalConfigurations, DifferInOneMember) {
    const UtilityConfiguration base = TestSupport::validDirectConfiguration();
    UtilityConfiguration changed = base;
    GetParam().change(changed);
    EXPECT_FALSE(changed == base);
    EXPECT_TRUE(changed != base);
    EXPECT_TRUE(UtilityConfiguration(changed) == changed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnequalConfigurations,
    ::testing::Values(
        UnequalCase{"AssetVersusSymbolOfTheSameName",
                    [](auto& c) { c.shellBranding.logo = ImageSource::systemSymbolName("ProductLogo"); }},
        UnequalCase{"HexWithAndWithoutHash",
                    [](auto& c) { c.shellBranding.titleBarBackgroundColor = ColorSource::hex("F7F7F8"); }},
        UnequalCase{"HexVersusAssetOfTheSameText",
                    [](auto& c) { c.shellBranding.titleBarBackgroundColor = ColorSource::assetName("#F7F7F8"); }},
        UnequalCase{"Opacity", [](auto& c) { c.shellBranding.bottomBarBackgroundOpacity = 0.9600001; }},
        UnequalCase{"HostedFeedVersusServiceSet",
                    [](auto& c) {
                        c.distribution.direct->appcastMetadataSource =
                            AppcastMetadataSource::hostedAppcast("https://u.example.com/a.xml");
                    }},
        UnequalCase{"LegacyVersusSandboxStorage", [](auto& c) { c.storage.mode = StorageMode::sandboxContainer(); }},
        UnequalCase{"UpdateCacheGiven", [](auto& c) { c.storage.updateCacheDirectory = "file:///var/tmp/u"; }},
        UnequalCase{"OneFeatureFlag", [](auto& c) { c.featureFlags.isWebViewInspectableEnabled = true; }},
        UnequalCase{"StorePartBesideDirectPart",
                    [](auto& c) { c.distribution.appStore = AppStoreConfiguration{std::nullopt, std::nullopt, false}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityConfigurationModel, EnumerationPayloadsDecideEquality) {
    EXPECT_EQ(AppcastMetadataSource::clientUpdateSet(), AppcastMetadataSource::clientUpdateSet());
    EXPECT_EQ(AppcastMetadataSource::hostedAppcast("https://u.example.com/a.xml"),
              AppcastMetadataSource::hostedAppcast("https://u.example.com/a.xml"));
    EXPECT_NE(AppcastMetadataSource::hostedAppcast("https://u.example.com/a.xml"),
              AppcastMetadataSource::hostedAppcast("https://u.example.com/b.xml"));
    EXPECT_EQ(StorageMode::appGroupContainer("group.com.qm.a"), StorageMode::appGroupContainer("group.com.qm.a"));
    EXPECT_NE(StorageMode::appGroupContainer("group.com.qm.a"), StorageMode::appGroupContainer("group.com.qm.b"));
    EXPECT_NE(StorageMode::appGroupContainer(""), StorageMode::sandboxContainer());
    EXPECT_NE(StorageMode::legacyDirectApplicationSupport(), StorageMode::sandboxContainer());
    EXPECT_EQ(ImageSource::assetName("ProductLogo", "com.qm.a"), ImageSource::assetName("ProductLogo", "com.qm.a"));
    EXPECT_NE(ImageSource::assetName("ProductLogo", "com.qm.a"), ImageSource::assetName("ProductLogo", "com.qm.b"));
    EXPECT_NE(ImageSource::fileURL("file:///a.png"), ImageSource::systemSymbolName("file:///a.png"));
    // Both look the image up in the main bundle, yet an empty identifier is not an absent one.
    EXPECT_NE(ImageSource::assetName("ProductLogo"), ImageSource::assetName("ProductLogo", ""));
    EXPECT_EQ(ImageSource::assetName("ProductLogo"), ImageSource::assetName("ProductLogo", std::nullopt));
}

TEST(UtilityConfigurationModel, AbsentBuildNumberDiffersFromEmpty) {
    AppIdentity absent = TestSupport::validDirectConfiguration().appIdentity;
    absent.buildNumber.reset();
    AppIdentity empty = absent;
    empty.buildNumber = "";
    EXPECT_NE(absent, empty);
    EXPECT_NE(empty, absent);
}

TEST(UtilityConfigurationModel, OpacitiesCompareAsNumbers) {
    UtilityConfiguration a = TestSupport::validDirectConfiguration();
    UtilityConfiguration b = a;
    a.shellBranding.titleBarBackgroundOpacity = 0.0;
    b.shellBranding.titleBarBackgroundOpacity = -0.0;
    EXPECT_EQ(a, b);
    a.shellBranding.titleBarBackgroundOpacity = b.shellBranding.titleBarBackgroundOpacity =
        std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, b);
}

} // namespace
} // namespace Utility
