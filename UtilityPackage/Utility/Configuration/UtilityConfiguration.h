#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Utility {

// The shell's configuration: plain values built by the host at start and copied to every shell
// service. Nothing here checks or normalises anything: the constructors accept any value and
// UtilityConfigurationValidator rejects the ones that break a rule. Addresses are absolute URL
// texts (see UtilityURL.h); they compare as texts. Equality is member by member in declaration
// order; a `double` compares numerically (NaN equals nothing, -0 equals 0).

// Who the host application is.
struct AppIdentity {
    std::string displayName;
    std::string bundleIdentifier;
    std::string marketingVersion;
    std::optional<std::string> buildNumber;
    std::string companyName;
    std::string copyright;
    std::string homepageURL;
    std::string channel;
    std::string gID;
    std::optional<std::string> buildName;
    std::string webViewDev;

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

// The client service's endpoints and the maker's web pages.
struct APIEndpoints {
    std::string environmentName;
    std::string baseURL;
    std::string logsURL;
    std::string wssURL;
    std::string trAdviceURL;
    std::string productURL;
    std::string supportURL;
    std::optional<std::string> contactURL = std::nullopt;
    std::optional<std::string> children;

    friend bool operator==(const APIEndpoints&, const APIEndpoints&) = default;
};

// The two request-signing keys. Secrets: never written to a log.
struct SigningKeys {
    std::string wcKey;
    std::string wssKey;

    friend bool operator==(const SigningKeys&, const SigningKeys&) = default;
};

// The edition. Hashable through std::hash of the enumeration.
enum class DistributionMode { directDistribution, appStore };

// The case name: "directDistribution" or "appStore".
std::string_view caseName(DistributionMode mode);

// Where the direct edition's update check reads release metadata.
class AppcastMetadataSource {
public:
    enum class Case { hostedAppcast, clientUpdateSet };

    static AppcastMetadataSource hostedAppcast(std::string url) { return {Case::hostedAppcast, std::move(url)}; }
    static AppcastMetadataSource clientUpdateSet() { return {Case::clientUpdateSet, {}}; }

    Case kind() const { return m_kind; }
    // The feed's address for `hostedAppcast`; empty for `clientUpdateSet`.
    const std::string& url() const { return m_url; }

    friend bool operator==(const AppcastMetadataSource&, const AppcastMetadataSource&) = default;

private:
    AppcastMetadataSource(Case kind, std::string url) : m_kind(kind), m_url(std::move(url)) {}
    Case m_kind;
    std::string m_url;
};

struct ReleaseMetadataProvider {
    std::string name;

    friend bool operator==(const ReleaseMetadataProvider&, const ReleaseMetadataProvider&) = default;
};

// The direct edition's update settings.
struct BriscoDirectConfiguration {
    std::optional<std::string> publicEDKey;
    AppcastMetadataSource appcastMetadataSource;
    bool allowsExternalUpdateInstall;
    std::optional<ReleaseMetadataProvider> releaseMetadataProvider;
    std::optional<std::string> minimumSystemVersion;

    friend bool operator==(const BriscoDirectConfiguration&, const BriscoDirectConfiguration&) = default;
};

// The store edition's settings.
struct AppStoreConfiguration {
    std::optional<std::string> appStoreAppID;
    std::optional<std::string> appStoreURL = std::nullopt;
    bool allowsExternalUpdateInstall;

    friend bool operator==(const AppStoreConfiguration&, const AppStoreConfiguration&) = default;
};

// The edition and its settings. Exactly one of `direct` and `appStore` should match `mode`; the
// validator enforces it, the type does not.
struct DistributionConfiguration {
    DistributionMode mode;
    std::optional<BriscoDirectConfiguration> direct = std::nullopt;
    std::optional<AppStoreConfiguration> appStore = std::nullopt;

    friend bool operator==(const DistributionConfiguration&, const DistributionConfiguration&) = default;
};

// Switches of shell behaviour. Built without the last argument, the inspector stays off.
struct FeatureFlags {
    bool isLaunchWindowEnabled;
    bool isQuitConfirmationEnabled;
    bool isTrayIconVisible;
    bool shouldMinimizeToTrayOnWindowClose;
    bool isMainWindowMaximizeButtonVisible;
    bool isWebViewInspectableEnabled = false;

    friend bool operator==(const FeatureFlags&, const FeatureFlags&) = default;
};

// A reference to an image: a named asset (in the bundle with the given identifier, else the
// main one), an image file (a file URL text) or a system symbol.
class ImageSource {
public:
    enum class Case { assetName, fileURL, systemSymbolName };

    static ImageSource assetName(std::string name, std::optional<std::string> bundleIdentifier = std::nullopt) {
        return {Case::assetName, std::move(name), std::move(bundleIdentifier)};
    }
    static ImageSource fileURL(std::string url) { return {Case::fileURL, std::move(url), std::nullopt}; }
    static ImageSource systemSymbolName(std::string name) {
        return {Case::systemSymbolName, std::move(name), std::nullopt};
    }

    Case kind() const { return m_kind; }
    // The asset name, the file URL text or the symbol name, by case.
    const std::string& value() const { return m_value; }
    // Only an asset may carry one; absent for the other cases.
    const std::optional<std::string>& bundleIdentifier() const { return m_bundleIdentifier; }

    friend bool operator==(const ImageSource&, const ImageSource&) = default;

private:
    ImageSource(Case kind, std::string value, std::optional<std::string> bundleIdentifier)
        : m_kind(kind), m_value(std::move(value)), m_bundleIdentifier(std::move(bundleIdentifier)) {}
    Case m_kind;
    std::string m_value;
    std::optional<std::string> m_bundleIdentifier;
};

// A colour: six or eight hexadecimal digits with an optional "#" (the last two of eight are the
// opacity), or a named colour asset. Equal only as the same case with the same text ("#F7F7F8"
// and "F7F7F8" differ).
class ColorSource {
public:
    enum class Case { hex, assetName };

    static ColorSource hex(std::string text) { return {Case::hex, std::move(text)}; }
    static ColorSource assetName(std::string name) { return {Case::assetName, std::move(name)}; }

    Case kind() const { return m_kind; }
    const std::string& value() const { return m_value; }

    friend bool operator==(const ColorSource&, const ColorSource&) = default;

private:
    ColorSource(Case kind, std::string value) : m_kind(kind), m_value(std::move(value)) {}
    Case m_kind;
    std::string m_value;
};

// The look of the shell chrome.
struct ShellBranding {
    std::optional<ImageSource> logo;
    std::optional<ImageSource> trayIcon;
    std::optional<ImageSource> aboutIcon;
    std::string titleText;
    ColorSource titleBarBackgroundColor;
    double titleBarBackgroundOpacity;
    ColorSource bottomBarBackgroundColor;
    double bottomBarBackgroundOpacity;

    // Every field.
    ShellBranding(std::optional<ImageSource> logo, std::optional<ImageSource> trayIcon,
                  std::optional<ImageSource> aboutIcon, std::string titleText, ColorSource titleBarBackgroundColor,
                  double titleBarBackgroundOpacity, ColorSource bottomBarBackgroundColor,
                  double bottomBarBackgroundOpacity);
    // Without `aboutIcon` (left absent).
    ShellBranding(std::optional<ImageSource> logo, std::optional<ImageSource> trayIcon, std::string titleText,
                  ColorSource titleBarBackgroundColor, double titleBarBackgroundOpacity,
                  ColorSource bottomBarBackgroundColor, double bottomBarBackgroundOpacity);
    // Without `trayIcon` and `aboutIcon` (both left absent).
    ShellBranding(std::optional<ImageSource> logo, std::string titleText, ColorSource titleBarBackgroundColor,
                  double titleBarBackgroundOpacity, ColorSource bottomBarBackgroundColor,
                  double bottomBarBackgroundOpacity);

    friend bool operator==(const ShellBranding&, const ShellBranding&) = default;
};

// Which storage root the shell uses.
class StorageMode {
public:
    enum class Case { appGroupContainer, legacyDirectApplicationSupport, sandboxContainer };

    static StorageMode appGroupContainer(std::string identifier) {
        return {Case::appGroupContainer, std::move(identifier)};
    }
    static StorageMode legacyDirectApplicationSupport() { return {Case::legacyDirectApplicationSupport, {}}; }
    static StorageMode sandboxContainer() { return {Case::sandboxContainer, {}}; }

    Case kind() const { return m_kind; }
    // The application group's identifier for `appGroupContainer`; empty for the other cases.
    const std::string& identifier() const { return m_identifier; }

    friend bool operator==(const StorageMode&, const StorageMode&) = default;

private:
    StorageMode(Case kind, std::string identifier) : m_kind(kind), m_identifier(std::move(identifier)) {}
    Case m_kind;
    std::string m_identifier;
};

// The case name: "appGroupContainer", "legacyDirectApplicationSupport" or "sandboxContainer".
std::string_view caseName(StorageMode::Case mode);

// Where the shell keeps its files. `namespace_` is the storage area's name (the keyword
// `namespace` cannot name a member); it takes no part in any path.
struct StorageConfiguration {
    std::string namespace_;
    std::string startupConfigDirectoryName;
    StorageMode mode;
    std::optional<std::string> updateCacheDirectory = std::nullopt;

    friend bool operator==(const StorageConfiguration&, const StorageConfiguration&) = default;
};

// Everything the shell needs to know about its host.
struct UtilityConfiguration {
    AppIdentity appIdentity;
    APIEndpoints apiEndpoints;
    SigningKeys signingKeys;
    DistributionConfiguration distribution;
    ShellBranding shellBranding;
    StorageConfiguration storage;
    FeatureFlags featureFlags;

    friend bool operator==(const UtilityConfiguration&, const UtilityConfiguration&) = default;
};

} // namespace Utility
