#include "UtilityPackage/Utility/Configuration/UtilityConfigurationValidator.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace Utility {
namespace {

using TestSupport::validAppStoreConfiguration;
using TestSupport::validDirectConfiguration;

constexpr const char* kHTTPS = "Use HTTPS for required network endpoints.";
constexpr const char* kAbsolute = "Provide an absolute URL with a scheme and host.";
constexpr const char* kLegacy = "Use HTTP or HTTPS for legacy service endpoints.";
constexpr const char* kPlainHTTP = "Use HTTPS for service endpoints; plain HTTP is allowed only for loopback hosts.";
constexpr const char* kReverseDNS = "Use a reverse-DNS identifier such as com.example.product.";
constexpr const char* kHex = "Use a 6- or 8-digit hex color such as #1A2B3C.";
constexpr const char* kOpacity = "Use an opacity value from 0 through 1.";
constexpr const char* kFile = "Provide an absolute file URL.";

std::optional<UtilityConfigurationValidationError> firstFailure(const UtilityConfiguration& configuration) {
    try {
        UtilityConfigurationValidator::validate(configuration);
    } catch (const UtilityConfigurationValidationError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(UtilityConfigurationValidator, AcceptsBothEditions) {
    EXPECT_EQ(firstFailure(validDirectConfiguration()), std::nullopt);
    EXPECT_EQ(firstFailure(validAppStoreConfiguration()), std::nullopt);
}

TEST(UtilityConfigurationValidator, ReportsOnlyTheFirstBrokenRuleWithItsDescription) {
    UtilityConfiguration configuration = validDirectConfiguration();
    configuration.appIdentity.displayName = "   ";
    configuration.appIdentity.homepageURL = "ftp://example.com";
    configuration.storage.namespace_ = "";
    const auto error = firstFailure(configuration);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->fieldPath, "appIdentity.displayName");
    EXPECT_EQ(error->recoverySuggestion, "Provide a non-empty value for appIdentity.displayName.");
    EXPECT_EQ(error->errorDescription(), "Invalid UtilityConfiguration value at appIdentity.displayName.");
}

// One changed field of a valid configuration, and the failure it must give (none: it passes).
struct Case {
    const char* name;
    std::function<void(UtilityConfiguration&)> change;
    const char* fieldPath; // nullptr: the configuration passes
    std::string suggestion;
    std::function<UtilityConfiguration()> base = validDirectConfiguration;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ValidatorRules : public ::testing::TestWithParam<Case> {};

TEST_P(ValidatorRules, NamesTheOffendingKey) {
    const Case& c = GetParam();
    UtilityConfiguration configuration = c.base();
    c.change(configuration);
    const auto error = firstFailure(configuration);
    if (c.fieldPath == nullptr) {
        EXPECT_EQ(error, std::nullopt) << error->fieldPath << ": " << error->recoverySuggestion;
        return;
    }
    ASSERT_TRUE(error) << "expected a failure at " << c.fieldPath;
    EXPECT_EQ(error->fieldPath, c.fieldPath);
    EXPECT_EQ(error->recoverySuggestion, c.suggestion);
}

std::string nonEmpty(const char* path) { return std::string("Provide a non-empty value for ") + path + "."; }

INSTANTIATE_TEST_SUITE_P(
    Table, ValidatorRules,
    ::testing::Values(
        // Texts: every Unicode white space counts as empty; optional texts only when present.
        Case{"BlankMarketingVersion", [](auto& c) { c.appIdentity.marketingVersion = "\t\n"; },
             "appIdentity.marketingVersion", nonEmpty("appIdentity.marketingVersion")},
        Case{"IdeographicSpaceCompanyName", [](auto& c) { c.appIdentity.companyName = "\u3000\u00A0"; },
             "appIdentity.companyName", nonEmpty("appIdentity.companyName")},
        Case{"EmptyBuildNumberIsNotAbsent", [](auto& c) { c.appIdentity.buildNumber = ""; },
             "appIdentity.buildNumber", nonEmpty("appIdentity.buildNumber")},
        Case{"BlankBuildName", [](auto& c) { c.appIdentity.buildName = " "; }, "appIdentity.buildName",
             nonEmpty("appIdentity.buildName")},
        Case{"AbsentOptionalTexts",
             [](auto& c) {
                 c.appIdentity.buildNumber.reset();
                 c.appIdentity.buildName.reset();
                 c.apiEndpoints.contactURL.reset();
                 c.apiEndpoints.children.reset();
             },
             nullptr, ""},
        Case{"BlankChildren", [](auto& c) { c.apiEndpoints.children = "\n"; }, "apiEndpoints.children",
             nonEmpty("apiEndpoints.children")},
        Case{"BlankWssKey", [](auto& c) { c.signingKeys.wssKey = " "; }, "signingKeys.wssKey",
             nonEmpty("signingKeys.wssKey")},
        // Bundle identifiers.
        Case{"OnePieceIdentifier", [](auto& c) { c.appIdentity.bundleIdentifier = "lqbatchrename"; },
             "appIdentity.bundleIdentifier", kReverseDNS},
        Case{"UnderscoreInPiece", [](auto& c) { c.appIdentity.bundleIdentifier = "com.qm.lq_batch"; },
             "appIdentity.bundleIdentifier", kReverseDNS},
        Case{"PieceStartsWithHyphen", [](auto& c) { c.appIdentity.bundleIdentifier = "com.-qm.app"; },
             "appIdentity.bundleIdentifier", kReverseDNS},
        Case{"NotTrimmedForReverseDNS", [](auto& c) { c.appIdentity.bundleIdentifier = " com.qm.app"; },
             "appIdentity.bundleIdentifier", kReverseDNS},
        Case{"InnerHyphensAndEmptyPiecesPass", [](auto& c) { c.appIdentity.bundleIdentifier = "com..q-m.app-2."; },
             nullptr, ""},
        Case{"EmptyIdentifierFailsAsEmptyFirst", [](auto& c) { c.appIdentity.bundleIdentifier = " "; },
             "appIdentity.bundleIdentifier", nonEmpty("appIdentity.bundleIdentifier")},
        // Required HTTPS addresses.
        Case{"HomepageOverHTTP", [](auto& c) { c.appIdentity.homepageURL = "http://www.example.com"; },
             "appIdentity.homepageURL", kHTTPS},
        Case{"CapitalHTTPSPasses", [](auto& c) { c.appIdentity.homepageURL = "HTTPS://www.example.com"; }, nullptr, ""},
        Case{"SchemeWithoutHost", [](auto& c) { c.appIdentity.homepageURL = "https:/www.example.com"; },
             "appIdentity.homepageURL", kAbsolute},
        Case{"NotAURLAtAll", [](auto& c) { c.apiEndpoints.baseURL = "api.example.com"; }, "apiEndpoints.baseURL",
             kAbsolute},
        Case{"SpaceInsideAddress", [](auto& c) { c.apiEndpoints.logsURL = "https://logs.example.com/a b"; },
             "apiEndpoints.logsURL", kAbsolute},
        Case{"UserInformationHidesTheHost", [](auto& c) { c.apiEndpoints.baseURL = "https://127.0.0.1@example.com"; },
             "apiEndpoints.baseURL", kAbsolute},
        Case{"PresentContactMustBeHTTPS", [](auto& c) { c.apiEndpoints.contactURL = "mailto:help@example.com"; },
             "apiEndpoints.contactURL", kAbsolute},
        Case{"ContactOverHTTP", [](auto& c) { c.apiEndpoints.contactURL = "http://www.example.com/contact"; },
             "apiEndpoints.contactURL", kHTTPS},
        Case{"SupportOverFTP", [](auto& c) { c.apiEndpoints.supportURL = "ftp://www.example.com"; },
             "apiEndpoints.supportURL", kHTTPS},
        // Plain HTTP reaches only this machine.
        Case{"BaseOverHTTPToLoopbackAddress", [](auto& c) { c.apiEndpoints.baseURL = "http://127.0.0.1:8123/api"; },
             nullptr, ""},
        Case{"LogsOverHTTPToLocalhost", [](auto& c) { c.apiEndpoints.logsURL = "http://LOCALHOST:9/"; }, nullptr, ""},
        Case{"BaseOverHTTPToIPv6Loopback", [](auto& c) { c.apiEndpoints.baseURL = "http://[::1]:8123"; }, nullptr, ""},
        Case{"BaseOverHTTPToAnotherHost", [](auto& c) { c.apiEndpoints.baseURL = "http://api.example.com"; },
             "apiEndpoints.baseURL", kHTTPS},
        Case{"LoopbackLookalikeName", [](auto& c) { c.apiEndpoints.baseURL = "http://127.0.0.1.example.com"; },
             "apiEndpoints.baseURL", kHTTPS},
        Case{"OctalLoopbackLookalike", [](auto& c) { c.apiEndpoints.baseURL = "http://0127.0.0.1"; },
             "apiEndpoints.baseURL", kHTTPS},
        Case{"LegacyOverHTTPToAnotherHost", [](auto& c) { c.apiEndpoints.wssURL = "http://ads.example.com"; },
             "apiEndpoints.wssURL", kPlainHTTP},
        Case{"FeedbackOverHTTPToAnotherHost", [](auto& c) { c.apiEndpoints.trAdviceURL = "http://10.0.0.1/advice"; },
             "apiEndpoints.trAdviceURL", kPlainHTTP},
        Case{"LegacyOverHTTPToLoopback", [](auto& c) { c.apiEndpoints.wssURL = "http://127.1.2.3:80/ads"; }, nullptr,
             ""},
        Case{"LegacyOverFTP", [](auto& c) { c.apiEndpoints.trAdviceURL = "ftp://advice.example.com"; },
             "apiEndpoints.trAdviceURL", kLegacy},
        Case{"LegacyWithoutHost", [](auto& c) { c.apiEndpoints.wssURL = "http:ads"; }, "apiEndpoints.wssURL",
             kAbsolute},
        // Branding.
        Case{"BlankBundleIdentifierOfTrayIcon",
             [](auto& c) { c.shellBranding.trayIcon = ImageSource::assetName("TrayIcon", " "); },
             "shellBranding.trayIcon.bundleIdentifier", nonEmpty("shellBranding.trayIcon.bundleIdentifier")},
        Case{"BlankAssetName", [](auto& c) { c.shellBranding.logo = ImageSource::assetName(""); },
             "shellBranding.logo", nonEmpty("shellBranding.logo")},
        Case{"AbsentImagesPass",
             [](auto& c) { c.shellBranding = ShellBranding(std::nullopt, "LQ", ColorSource::hex("F7F7F8"), 1.0,
                                                           ColorSource::assetName("Bar"), 0.0); },
             nullptr, ""},
        Case{"ImageFileAsWebAddress",
             [](auto& c) { c.shellBranding.aboutIcon = ImageSource::fileURL("https://www.example.com/logo.png"); },
             "shellBranding.aboutIcon", kFile},
        Case{"ImageFilePasses", [](auto& c) { c.shellBranding.aboutIcon = ImageSource::fileURL("file:///opt/logo.png"); },
             nullptr, ""},
        Case{"BlankSymbolName", [](auto& c) { c.shellBranding.aboutIcon = ImageSource::systemSymbolName(" "); },
             "shellBranding.aboutIcon", nonEmpty("shellBranding.aboutIcon")},
        Case{"BlankTitle", [](auto& c) { c.shellBranding.titleText = ""; }, "shellBranding.titleText",
             nonEmpty("shellBranding.titleText")},
        Case{"EightDigitHexWithSpacesPasses",
             [](auto& c) { c.shellBranding.titleBarBackgroundColor = ColorSource::hex("  #F7F7F8CC\n"); }, nullptr, ""},
        Case{"ThreeDigitHex", [](auto& c) { c.shellBranding.titleBarBackgroundColor = ColorSource::hex("#FFF"); },
             "shellBranding.titleBarBackgroundColor", kHex},
        Case{"SevenDigitHex", [](auto& c) { c.shellBranding.titleBarBackgroundColor = ColorSource::hex("F7F7F8C"); },
             "shellBranding.titleBarBackgroundColor", kHex},
        Case{"EmptyHex", [](auto& c) { c.shellBranding.bottomBarBackgroundColor = ColorSource::hex(""); },
             "shellBranding.bottomBarBackgroundColor", kHex},
        Case{"NotHexDigits", [](auto& c) { c.shellBranding.bottomBarBackgroundColor = ColorSource::hex("#GGGGGG"); },
             "shellBranding.bottomBarBackgroundColor", kHex},
        Case{"BlankColorAsset", [](auto& c) { c.shellBranding.bottomBarBackgroundColor = ColorSource::assetName(" "); },
             "shellBranding.bottomBarBackgroundColor", nonEmpty("shellBranding.bottomBarBackgroundColor")},
        Case{"OpacityEndsPass",
             [](auto& c) {
                 c.shellBranding.titleBarBackgroundOpacity = 0.0;
                 c.shellBranding.bottomBarBackgroundOpacity = 1.0;
             },
             nullptr, ""},
        Case{"NegativeZeroOpacityPasses", [](auto& c) { c.shellBranding.titleBarBackgroundOpacity = -0.0; }, nullptr,
             ""},
        Case{"OpacityJustAboveOne", [](auto& c) { c.shellBranding.titleBarBackgroundOpacity = 1.0000001; },
             "shellBranding.titleBarBackgroundOpacity", kOpacity},
        Case{"NegativeOpacity", [](auto& c) { c.shellBranding.bottomBarBackgroundOpacity = -0.01; },
             "shellBranding.bottomBarBackgroundOpacity", kOpacity},
        Case{"NaNOpacity",
             [](auto& c) { c.shellBranding.bottomBarBackgroundOpacity = std::numeric_limits<double>::quiet_NaN(); },
             "shellBranding.bottomBarBackgroundOpacity", kOpacity},
        Case{"InfiniteOpacity",
             [](auto& c) { c.shellBranding.titleBarBackgroundOpacity = std::numeric_limits<double>::infinity(); },
             "shellBranding.titleBarBackgroundOpacity", kOpacity},
        // Storage.
        Case{"BlankNamespace", [](auto& c) { c.storage.namespace_ = " "; }, "storage.namespace",
             nonEmpty("storage.namespace")},
        Case{"BlankStartupFolder", [](auto& c) { c.storage.startupConfigDirectoryName = ""; },
             "storage.startupConfigDirectoryName", nonEmpty("storage.startupConfigDirectoryName")},
        Case{"UpdateCacheAsWebAddress", [](auto& c) { c.storage.updateCacheDirectory = "https://example.com/cache"; },
             "storage.updateCacheDirectory", kFile},
        Case{"UpdateCacheWithoutPath", [](auto& c) { c.storage.updateCacheDirectory = "file://"; },
             "storage.updateCacheDirectory", kFile},
        Case{"UpdateCacheOnAnotherHost", [](auto& c) { c.storage.updateCacheDirectory = "file://server/cache"; },
             "storage.updateCacheDirectory", kFile},
        Case{"UpdateCachePasses", [](auto& c) { c.storage.updateCacheDirectory = "file:///var/tmp/lq-update"; },
             nullptr, ""},
        Case{"OnePieceAppGroup", [](auto& c) { c.storage.mode = StorageMode::appGroupContainer("group"); },
             "storage.mode.appGroupContainer.identifier", kReverseDNS},
        Case{"BlankAppGroup", [](auto& c) { c.storage.mode = StorageMode::appGroupContainer(" "); },
             "storage.mode.appGroupContainer.identifier", nonEmpty("storage.mode.appGroupContainer.identifier")},
        Case{"AppGroupPasses", [](auto& c) { c.storage.mode = StorageMode::appGroupContainer("group.com.qm.lq"); },
             nullptr, ""},
        Case{"LegacyStorageInStoreEdition",
             [](auto& c) { c.storage.mode = StorageMode::legacyDirectApplicationSupport(); }, "storage.mode",
             "Use sandboxContainer or appGroupContainer storage for App Store mode.", validAppStoreConfiguration},
        Case{"SandboxStorageInDirectEdition", [](auto& c) { c.storage.mode = StorageMode::sandboxContainer(); },
             nullptr, ""},
        // Distribution: the part that matches the mode must be there, the other must not.
        Case{"StoreWithBothParts",
             [](auto& c) { c.distribution.direct = validDirectConfiguration().distribution.direct; },
             "distribution.direct", "Remove Brisco direct-distribution configuration when App Store mode is active.",
             validAppStoreConfiguration},
        Case{"StoreWithNeitherPart", [](auto& c) { c.distribution.appStore.reset(); }, "distribution.appStore",
             "Provide App Store configuration when mode is appStore.", validAppStoreConfiguration},
        Case{"DirectWithNeitherPart", [](auto& c) { c.distribution.direct.reset(); }, "distribution.direct",
             "Provide Brisco direct-distribution configuration when mode is directDistribution."},
        Case{"DirectWithBothParts",
             [](auto& c) { c.distribution.appStore = validAppStoreConfiguration().distribution.appStore; },
             "distribution.appStore", "Remove App Store configuration when direct-distribution mode is active."},
        Case{"StoreAllowsExternalInstallBeforeIdentifier",
             [](auto& c) {
                 c.distribution.appStore->allowsExternalUpdateInstall = true;
                 c.distribution.appStore->appStoreAppID = " ";
             },
             "distribution.appStore.allowsExternalUpdateInstall",
             "Set allowsExternalUpdateInstall to false for App Store mode.", validAppStoreConfiguration},
        Case{"BlankStoreIdentifier", [](auto& c) { c.distribution.appStore->appStoreAppID = ""; },
             "distribution.appStore.appStoreAppID", nonEmpty("distribution.appStore.appStoreAppID"),
             validAppStoreConfiguration},
        Case{"StorePageOverHTTP",
             [](auto& c) { c.distribution.appStore->appStoreURL = "http://apps.example.com/app/id1"; },
             "distribution.appStore.appStoreURL", kHTTPS, validAppStoreConfiguration},
        Case{"StoreWithoutOptionalParts",
             [](auto& c) {
                 c.distribution.appStore->appStoreAppID.reset();
                 c.distribution.appStore->appStoreURL.reset();
             },
             nullptr, "", validAppStoreConfiguration},
        Case{"KeyCheckedBeforeFeedProvider",
             [](auto& c) {
                 c.distribution.direct->publicEDKey = " ";
                 c.distribution.direct->minimumSystemVersion = " ";
             },
             "distribution.direct.publicEDKey", nonEmpty("distribution.direct.publicEDKey")},
        Case{"MinimumVersionCheckedBeforeProvider",
             [](auto& c) {
                 c.distribution.direct->minimumSystemVersion = "";
                 c.distribution.direct->releaseMetadataProvider = ReleaseMetadataProvider{""};
             },
             "distribution.direct.minimumSystemVersion", nonEmpty("distribution.direct.minimumSystemVersion")},
        Case{"BlankProviderName",
             [](auto& c) { c.distribution.direct->releaseMetadataProvider = ReleaseMetadataProvider{" "}; },
             "distribution.direct.releaseMetadataProvider.name",
             nonEmpty("distribution.direct.releaseMetadataProvider.name")},
        Case{"FeedOverHTTP",
             [](auto& c) {
                 c.distribution.direct->appcastMetadataSource =
                     AppcastMetadataSource::hostedAppcast("http://updates.example.com/appcast.xml");
             },
             "distribution.direct.appcastMetadataSource", kHTTPS},
        Case{"FeedOverHTTPSPasses",
             [](auto& c) {
                 c.distribution.direct->appcastMetadataSource =
                     AppcastMetadataSource::hostedAppcast("https://updates.example.com/appcast.xml");
                 c.distribution.direct->publicEDKey.reset();
                 c.distribution.direct->releaseMetadataProvider.reset();
                 c.distribution.direct->minimumSystemVersion.reset();
             },
             nullptr, ""},
        // Sections run in order: identity, endpoints, keys, distribution, branding, storage.
        Case{"KeysBeforeDistribution",
             [](auto& c) {
                 c.signingKeys.wcKey = "";
                 c.distribution.direct.reset();
             },
             "signingKeys.wcKey", nonEmpty("signingKeys.wcKey")},
        Case{"DistributionBeforeBranding",
             [](auto& c) {
                 c.distribution.direct.reset();
                 c.shellBranding.titleText = "";
             },
             "distribution.direct", "Provide Brisco direct-distribution configuration when mode is directDistribution."},
        Case{"BrandingBeforeStorage",
             [](auto& c) {
                 c.shellBranding.bottomBarBackgroundOpacity = 2;
                 c.storage.namespace_ = "";
             },
             "shellBranding.bottomBarBackgroundOpacity", kOpacity}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility
