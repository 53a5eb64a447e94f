#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/Bundle/TextTrimming.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/Utility/Configuration/UtilityShellOverrides.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Update/AppStoreUpdateRoute.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateAdapterError.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace LQBatchRename {

namespace {

using Utility::UtilityConfiguration;

constexpr std::string_view kDefaultBundleIdentifier = "com.qm.lqbatchrename";
constexpr std::string_view kDefaultDisplayName = "LQBatchRename";
constexpr std::string_view kDefaultMarketingVersion = "0.1.0";
constexpr std::string_view kDefaultCompanyName = "岚桥软件有限公司";
constexpr std::string_view kDefaultCopyright = "Copyright © 岚桥软件有限公司。保留所有权利。";
constexpr std::string_view kDefaultHomepageURL = "https://www.lqbatchrename.com";
constexpr std::string_view kDefaultProductURL = "https://www.lqbatchrename.com/product";
constexpr std::string_view kDefaultSupportURL = "https://www.lqbatchrename.com/tutorial";
constexpr std::string_view kDefaultGID = "131";
// The package name's prefix the service knows this edition by.
constexpr std::string_view kDefaultBuildName = "LQBatchRenameForLinux_";
// The development tag the shell sends to its web pages: this client's kind.
constexpr std::string_view kWebViewDev = "linuxapp";
// Placeholders of the service's request-signing keys, in their forms (20 and 28 letters and
// digits). They sign nothing of value: the embedded service does not check them, and a real
// service's keys come from the user's private shell.json.
constexpr std::string_view kPlaceholderWCKey = "LQBRPlaceholderWC020";
constexpr std::string_view kPlaceholderWSSKey = "LQBRPlaceholderWSSKey0000028";
// The lowest Linux kernel release the program runs on: it reads file identities with statx(2).
constexpr std::string_view kDefaultMinimumSystemVersion = "4.11";
constexpr std::string_view kReleaseMetadataProviderName = "LQBatchRename releases";
constexpr std::string_view kDefaultStorageName = "LQBatchRename";
constexpr std::string_view kShellBarColor = "#F7F7F8";
constexpr double kShellBarOpacity = 0.96;

// The lookups of one make(): shell.json first, then the information table.
class Lookup {
public:
    Lookup(const Infrastructure::BundleInformation& bundle, const Utility::UtilityShellOverrides& overrides)
        : m_bundle(bundle), m_overrides(overrides) {}

    std::optional<std::string> info(std::string_view key) const {
        if (auto value = m_overrides.value(key)) return value;
        return LQBatchRenameUtilityConfiguration::normalizedInfoValue(m_bundle.string(key));
    }
    std::string info(std::string_view key, std::string_view fallback) const {
        auto value = info(key);
        return value ? std::move(*value) : std::string(fallback);
    }
    // Values that may be secret: shell.json only.
    std::string privateValue(std::string_view key, std::string_view fallback) const {
        return m_overrides.value(key, fallback);
    }
    // An address: the text when it parses as a URL; otherwise start-up ends here.
    std::string url(std::string_view key, std::string_view fallback) const { return checkedURL(info(key, fallback)); }

    static std::string checkedURL(std::string text) {
        if (!Utility::UtilityURL::parse(text)) {
            std::fprintf(stderr, "%.*s%s\n", static_cast<int>(LQBatchRenameUtilityConfiguration::invalidURLMessage.size()),
                         LQBatchRenameUtilityConfiguration::invalidURLMessage.data(), text.c_str());
            std::fflush(stderr);
            std::exit(1);
        }
        return text;
    }

private:
    const Infrastructure::BundleInformation& m_bundle;
    const Utility::UtilityShellOverrides& m_overrides;
};

std::string displayName(const Lookup& lookup) {
    if (auto name = lookup.info("CFBundleName")) return *name;
    return lookup.info("CFBundleDisplayName", kDefaultDisplayName);
}

// The build's key unless the user's configuration names one.
std::optional<std::string> updatePublicKey(const Lookup& lookup) {
    if (auto key = lookup.info(Utility::kBriscoPublicEDKeyPropertyName)) return key;
    return LQBatchRenameUtilityConfiguration::normalizedInfoValue(std::string(LQ_UPDATE_PUBLIC_KEY));
}

Utility::DistributionConfiguration distribution(LQBatchRenameUtilityConfiguration::Channel channel,
                                                const Lookup& lookup) {
    using Channel = LQBatchRenameUtilityConfiguration::Channel;
    if (channel == Channel::appStore) {
        const std::optional<std::string> appStoreID = lookup.info(LQBatchRenameUtilityConfiguration::appStoreAppIDKey);
        std::optional<std::string> page;
        if (appStoreID) page = Lookup::checkedURL("https://" + std::string(Utility::kAppStoreWebHost) + "/app/id" + *appStoreID);
        return Utility::DistributionConfiguration{
            .mode = Utility::DistributionMode::appStore,
            .direct = std::nullopt,
            .appStore = Utility::AppStoreConfiguration{appStoreID, std::move(page), false},
        };
    }
    return Utility::DistributionConfiguration{
        .mode = Utility::DistributionMode::directDistribution,
        .direct =
            Utility::BriscoDirectConfiguration{
                .publicEDKey = updatePublicKey(lookup),
                .appcastMetadataSource = Utility::AppcastMetadataSource::clientUpdateSet(),
                .allowsExternalUpdateInstall = true,
                .releaseMetadataProvider = Utility::ReleaseMetadataProvider{std::string(kReleaseMetadataProviderName)},
                .minimumSystemVersion = lookup.info("LSMinimumSystemVersion", kDefaultMinimumSystemVersion),
            },
        .appStore = std::nullopt,
    };
}

} // namespace

std::optional<std::string> LQBatchRenameUtilityConfiguration::normalizedInfoValue(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    const std::string_view trimmed = Infrastructure::trimmedWhiteSpaceAndLineBreaks(*value);
    if (trimmed.empty() || trimmed.find("$(") != std::string_view::npos) return std::nullopt;
    return std::string(trimmed);
}

UtilityConfiguration LQBatchRenameUtilityConfiguration::make(Channel channel,
                                                             const Infrastructure::BundleInformation& bundle,
                                                             const Utility::UtilityShellOverrides& overrides) {
    const Lookup lookup(bundle, overrides);
    const std::optional<std::string> bundleIdentifier =
        bundle.identifier().empty() ? std::nullopt : std::optional<std::string>(bundle.identifier());
    const std::string name = displayName(lookup);
    const std::string embeddedService(Utility::kEmbeddedClientServiceBaseURL);

    Utility::AppIdentity identity{
        .displayName = name,
        .bundleIdentifier = bundleIdentifier.value_or(std::string(kDefaultBundleIdentifier)),
        .marketingVersion = lookup.info("CFBundleShortVersionString", kDefaultMarketingVersion),
        .buildNumber = std::nullopt,
        .companyName = lookup.info("UtilityCompanyName", kDefaultCompanyName),
        .copyright = lookup.info("NSHumanReadableCopyright", kDefaultCopyright),
        .homepageURL = lookup.url(homepageURLKey, kDefaultHomepageURL),
        .channel = lookup.info("Channel", channel == Channel::appStore ? "300" : "301"),
        .gID = lookup.info("UtilityGID", kDefaultGID),
        .buildName = lookup.info("UtilityBuildName", kDefaultBuildName),
        .webViewDev = std::string(kWebViewDev),
    };
    Utility::APIEndpoints endpoints{
        .environmentName = "prod",
        .baseURL = lookup.url(baseURLKey, embeddedService),
        .logsURL = lookup.url(logsURLKey, embeddedService),
        .wssURL = lookup.url(wssURLKey, embeddedService),
        .trAdviceURL = lookup.url(trAdviceURLKey, embeddedService),
        .productURL = lookup.url(productURLKey, kDefaultProductURL),
        .supportURL = lookup.url(supportURLKey, kDefaultSupportURL),
        .contactURL = std::nullopt,
        .children = std::nullopt,
    };
    Utility::SigningKeys keys{
        .wcKey = lookup.privateValue(wcKeyKey, kPlaceholderWCKey),
        .wssKey = lookup.privateValue(wssKeyKey, kPlaceholderWSSKey),
    };
    Utility::ShellBranding branding(Utility::ImageSource::assetName("ProductLogo", bundleIdentifier),
                                    Utility::ImageSource::assetName("TrayIcon", bundleIdentifier),
                                    Utility::ImageSource::assetName("ProductLogo", bundleIdentifier), name,
                                    Utility::ColorSource::hex(std::string(kShellBarColor)), kShellBarOpacity,
                                    Utility::ColorSource::hex(std::string(kShellBarColor)), kShellBarOpacity);
    Utility::StorageConfiguration storage{
        .namespace_ = lookup.info("UtilityStorageNamespace", kDefaultStorageName),
        .startupConfigDirectoryName = lookup.info("UtilityStartupConfigDirectoryName", kDefaultStorageName),
        .mode = channel == Channel::appStore ? Utility::StorageMode::sandboxContainer()
                                             : Utility::StorageMode::legacyDirectApplicationSupport(),
        .updateCacheDirectory = std::nullopt,
    };
    Utility::FeatureFlags flags{
        .isLaunchWindowEnabled = false,
        .isQuitConfirmationEnabled = true,
        .isTrayIconVisible = true,
        .shouldMinimizeToTrayOnWindowClose = false,
        .isMainWindowMaximizeButtonVisible = true,
        .isWebViewInspectableEnabled = false,
    };
    return UtilityConfiguration{
        .appIdentity = std::move(identity),
        .apiEndpoints = std::move(endpoints),
        .signingKeys = std::move(keys),
        .distribution = distribution(channel, lookup),
        .shellBranding = std::move(branding),
        .storage = std::move(storage),
        .featureFlags = flags,
    };
}

UtilityConfiguration LQBatchRenameUtilityConfiguration::make(Channel channel) {
    const Infrastructure::BundleInformation bundle = Infrastructure::BundleInformation::application();
    return make(channel, bundle, Utility::UtilityShellOverrides::readDefault());
}

} // namespace LQBatchRename
