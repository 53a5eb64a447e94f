#include "UtilityPackage/Utility/Configuration/UtilityConfigurationValidator.h"

#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/Configuration/ReverseDNSIdentifier.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace Utility {

namespace {

constexpr std::string_view kReverseDNSSuggestion = "Use a reverse-DNS identifier such as com.example.product.";
constexpr std::string_view kAbsoluteURLSuggestion = "Provide an absolute URL with a scheme and host.";
constexpr std::string_view kHTTPSSuggestion = "Use HTTPS for required network endpoints.";
constexpr std::string_view kHTTPOrHTTPSSuggestion = "Use HTTP or HTTPS for legacy service endpoints.";
// The service and its pages carry tokens and signatures: plain HTTP only where it never leaves the machine.
constexpr std::string_view kPlainHTTPSuggestion =
    "Use HTTPS for service endpoints; plain HTTP is allowed only for loopback hosts.";
constexpr std::string_view kFileURLSuggestion = "Provide an absolute file URL.";
constexpr std::string_view kHexColorSuggestion = "Use a 6- or 8-digit hex color such as #1A2B3C.";
constexpr std::string_view kOpacitySuggestion = "Use an opacity value from 0 through 1.";

[[noreturn]] void fail(std::string_view fieldPath, std::string_view suggestion) {
    throw UtilityConfigurationValidationError(std::string(fieldPath), std::string(suggestion));
}

void requireNonEmpty(std::string_view value, std::string_view fieldPath) {
    if (LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(value).empty()) {
        fail(fieldPath, "Provide a non-empty value for " + std::string(fieldPath) + ".");
    }
}

void requireNonEmptyIfSet(const std::optional<std::string>& value, std::string_view fieldPath) {
    if (value) requireNonEmpty(*value, fieldPath);
}

void requireReverseDNS(std::string_view value, std::string_view fieldPath) {
    if (!isReverseDNSIdentifier(value)) fail(fieldPath, kReverseDNSSuggestion);
}

// The parsed address when it has a scheme and a host; else the absolute-URL failure.
UtilityURL requireSchemeAndHost(std::string_view url, std::string_view fieldPath) {
    auto parsed = UtilityURL::parse(url);
    if (!parsed || parsed->scheme.empty() || parsed->host.empty()) fail(fieldPath, kAbsoluteURLSuggestion);
    return *parsed;
}

// HTTPS; plain HTTP only to a loopback host.
void requireAbsoluteHTTPS(std::string_view url, std::string_view fieldPath) {
    const UtilityURL parsed = requireSchemeAndHost(url, fieldPath);
    const std::string scheme = parsed.lowercasedScheme();
    if (scheme == "https") return;
    if (scheme == "http" && isLoopbackHost(parsed.host)) return;
    fail(fieldPath, kHTTPSSuggestion);
}

// The legacy endpoints: HTTPS, or plain HTTP to a loopback host.
void requireAbsoluteHTTPOrHTTPS(std::string_view url, std::string_view fieldPath) {
    const UtilityURL parsed = requireSchemeAndHost(url, fieldPath);
    const std::string scheme = parsed.lowercasedScheme();
    if (scheme == "https") return;
    if (scheme != "http") fail(fieldPath, kHTTPOrHTTPSSuggestion);
    if (!isLoopbackHost(parsed.host)) fail(fieldPath, kPlainHTTPSuggestion);
}

// A "file" URL with an absolute path on this machine (no host, or "localhost").
void requireFileURL(std::string_view url, std::string_view fieldPath) {
    const auto parsed = UtilityURL::parse(url);
    if (!parsed || parsed->lowercasedScheme() != "file" || parsed->path.empty() || parsed->path.front() != '/') {
        fail(fieldPath, kFileURLSuggestion);
    }
    std::string host = parsed->host;
    for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!host.empty() && host != "localhost") fail(fieldPath, kFileURLSuggestion);
}

void validateImageSource(const std::optional<ImageSource>& image, std::string_view fieldPath) {
    if (!image) return;
    switch (image->kind()) {
    case ImageSource::Case::assetName:
        requireNonEmpty(image->value(), fieldPath);
        if (image->bundleIdentifier()) {
            requireNonEmpty(*image->bundleIdentifier(), std::string(fieldPath) + ".bundleIdentifier");
        }
        return;
    case ImageSource::Case::fileURL: requireFileURL(image->value(), fieldPath); return;
    case ImageSource::Case::systemSymbolName: requireNonEmpty(image->value(), fieldPath); return;
    }
}

// Six or eight hexadecimal digits, with or without a leading "#", once trimmed.
bool isHexColor(std::string_view text) {
    text = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(text);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void validateColorSource(const ColorSource& color, std::string_view fieldPath) {
    switch (color.kind()) {
    case ColorSource::Case::assetName: requireNonEmpty(color.value(), fieldPath); return;
    case ColorSource::Case::hex:
        if (!isHexColor(color.value())) fail(fieldPath, kHexColorSuggestion);
        return;
    }
}

void requireOpacity(double value, std::string_view fieldPath) {
    if (!std::isfinite(value) || value < 0.0 || value > 1.0) fail(fieldPath, kOpacitySuggestion);
}

void validateAppIdentity(const AppIdentity& identity) {
    requireNonEmpty(identity.displayName, "appIdentity.displayName");
    requireNonEmpty(identity.bundleIdentifier, "appIdentity.bundleIdentifier");
    requireReverseDNS(identity.bundleIdentifier, "appIdentity.bundleIdentifier");
    requireNonEmpty(identity.marketingVersion, "appIdentity.marketingVersion");
    requireNonEmpty(identity.companyName, "appIdentity.companyName");
    requireNonEmpty(identity.copyright, "appIdentity.copyright");
    requireAbsoluteHTTPS(identity.homepageURL, "appIdentity.homepageURL");
    requireNonEmpty(identity.channel, "appIdentity.channel");
    requireNonEmpty(identity.gID, "appIdentity.gID");
    requireNonEmpty(identity.webViewDev, "appIdentity.webViewDev");
    requireNonEmptyIfSet(identity.buildNumber, "appIdentity.buildNumber");
    requireNonEmptyIfSet(identity.buildName, "appIdentity.buildName");
}

void validateAPIEndpoints(const APIEndpoints& endpoints) {
    requireNonEmpty(endpoints.environmentName, "apiEndpoints.environmentName");
    requireAbsoluteHTTPS(endpoints.baseURL, "apiEndpoints.baseURL");
    requireAbsoluteHTTPS(endpoints.logsURL, "apiEndpoints.logsURL");
    requireAbsoluteHTTPOrHTTPS(endpoints.wssURL, "apiEndpoints.wssURL");
    requireAbsoluteHTTPOrHTTPS(endpoints.trAdviceURL, "apiEndpoints.trAdviceURL");
    requireAbsoluteHTTPS(endpoints.productURL, "apiEndpoints.productURL");
    requireAbsoluteHTTPS(endpoints.supportURL, "apiEndpoints.supportURL");
    if (endpoints.contactURL) requireAbsoluteHTTPS(*endpoints.contactURL, "apiEndpoints.contactURL");
    requireNonEmptyIfSet(endpoints.children, "apiEndpoints.children");
}

void validateSigningKeys(const SigningKeys& keys) {
    requireNonEmpty(keys.wcKey, "signingKeys.wcKey");
    requireNonEmpty(keys.wssKey, "signingKeys.wssKey");
}

void validateAppStore(const AppStoreConfiguration& appStore) {
    if (appStore.allowsExternalUpdateInstall) {
        fail("distribution.appStore.allowsExternalUpdateInstall",
             "Set allowsExternalUpdateInstall to false for App Store mode.");
    }
    requireNonEmptyIfSet(appStore.appStoreAppID, "distribution.appStore.appStoreAppID");
    if (appStore.appStoreURL) requireAbsoluteHTTPS(*appStore.appStoreURL, "distribution.appStore.appStoreURL");
}

// Not the order of the fields: the texts first, then the metadata source.
void validateDirectDistribution(const BriscoDirectConfiguration& direct) {
    requireNonEmptyIfSet(direct.publicEDKey, "distribution.direct.publicEDKey");
    requireNonEmptyIfSet(direct.minimumSystemVersion, "distribution.direct.minimumSystemVersion");
    if (direct.releaseMetadataProvider) {
        requireNonEmpty(direct.releaseMetadataProvider->name, "distribution.direct.releaseMetadataProvider.name");
    }
    if (direct.appcastMetadataSource.kind() == AppcastMetadataSource::Case::hostedAppcast) {
        requireAbsoluteHTTPS(direct.appcastMetadataSource.url(), "distribution.direct.appcastMetadataSource");
    }
}

void validateDistribution(const DistributionConfiguration& distribution) {
    switch (distribution.mode) {
    case DistributionMode::appStore:
        if (!distribution.appStore) {
            fail("distribution.appStore", "Provide App Store configuration when mode is appStore.");
        }
        if (distribution.direct) {
            fail("distribution.direct",
                 "Remove Brisco direct-distribution configuration when App Store mode is active.");
        }
        validateAppStore(*distribution.appStore);
        return;
    case DistributionMode::directDistribution:
        if (!distribution.direct) {
            fail("distribution.direct",
                 "Provide Brisco direct-distribution configuration when mode is directDistribution.");
        }
        if (distribution.appStore) {
            fail("distribution.appStore", "Remove App Store configuration when direct-distribution mode is active.");
        }
        validateDirectDistribution(*distribution.direct);
        return;
    }
}

void validateShellBranding(const ShellBranding& branding) {
    requireNonEmpty(branding.titleText, "shellBranding.titleText");
    validateImageSource(branding.logo, "shellBranding.logo");
    validateImageSource(branding.trayIcon, "shellBranding.trayIcon");
    validateImageSource(branding.aboutIcon, "shellBranding.aboutIcon");
    validateColorSource(branding.titleBarBackgroundColor, "shellBranding.titleBarBackgroundColor");
    requireOpacity(branding.titleBarBackgroundOpacity, "shellBranding.titleBarBackgroundOpacity");
    validateColorSource(branding.bottomBarBackgroundColor, "shellBranding.bottomBarBackgroundColor");
    requireOpacity(branding.bottomBarBackgroundOpacity, "shellBranding.bottomBarBackgroundOpacity");
}

// The one check across sections: the legacy folder is not allowed in the store edition.
void validateStorage(const StorageConfiguration& storage, DistributionMode distributionMode) {
    requireNonEmpty(storage.namespace_, "storage.namespace");
    requireNonEmpty(storage.startupConfigDirectoryName, "storage.startupConfigDirectoryName");
    if (storage.updateCacheDirectory) requireFileURL(*storage.updateCacheDirectory, "storage.updateCacheDirectory");
    if (storage.mode.kind() == StorageMode::Case::appGroupContainer) {
        requireNonEmpty(storage.mode.identifier(), "storage.mode.appGroupContainer.identifier");
        requireReverseDNS(storage.mode.identifier(), "storage.mode.appGroupContainer.identifier");
    }
    if (distributionMode == DistributionMode::appStore &&
        storage.mode.kind() == StorageMode::Case::legacyDirectApplicationSupport) {
        fail("storage.mode", "Use sandboxContainer or appGroupContainer storage for App Store mode.");
    }
}

} // namespace

std::string UtilityConfigurationValidationError::errorDescription() const {
    return "Invalid UtilityConfiguration value at " + fieldPath + ".";
}

void UtilityConfigurationValidator::validate(const UtilityConfiguration& configuration) {
    validateAppIdentity(configuration.appIdentity);
    validateAPIEndpoints(configuration.apiEndpoints);
    validateSigningKeys(configuration.signingKeys);
    validateDistribution(configuration.distribution);
    validateShellBranding(configuration.shellBranding);
    validateStorage(configuration.storage, configuration.distribution.mode);
}

} // namespace Utility
