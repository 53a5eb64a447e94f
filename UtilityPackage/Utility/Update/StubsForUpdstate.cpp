// Stand-ins for the update-state branch's definitions, to link against its headers until it is
// merged (taken from that branch as they are). Deleted at merge.

// ---- AppStoreRouteOpening
#include "UtilityPackage/Utility/Update/AppStoreRouteOpening.h"

#include "Infrastructure/Bundle/TextTrimming.h"
#include "UtilityPackage/Utility/App/UtilityBrowser.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

#include <memory>
#include <utility>

namespace Utility {

namespace {

constexpr std::string_view kDebugTopic = "update.appStore";

} // namespace

std::optional<std::string> AppStoreRouteOpening::macAppStoreURL(const AppStoreUpdateRoute& route) {
    if (!route.appStoreAppID) return std::nullopt;
    const std::string_view identifier = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*route.appStoreAppID);
    if (identifier.empty()) return std::nullopt;
    std::string url = "macappstore://" + std::string(kAppStoreWebHost) + "/app/id" + std::string(identifier);
    if (!UtilityURL::parse(url)) return std::nullopt;
    return url;
}

void AppStoreRouteOpening::open(const AppStoreUpdateRoute& route, std::string source,
                                ApplicationForURL applicationForURL, OpenURL openURL,
                                std::function<void()> completion, DebugLog debugLog) {
    auto finish = [completion](bool) {
        if (completion) completion();
    };
    const std::optional<std::string> storeURL = macAppStoreURL(route);
    if (!storeURL || !applicationForURL || !applicationForURL(*storeURL)) {
        openURL(route.url, source, std::move(finish));
        return;
    }
    auto fallback = [pageURL = route.url, source, openURL, completion = std::move(completion),
                     debugLog = std::move(debugLog), finish](bool accepted) {
        if (accepted) {
            if (completion) completion();
            return;
        }
        const std::string line = "appStore scheme open failed fallback=" + pageURL;
        if (debugLog) {
            debugLog(kDebugTopic, line);
        } else {
            UtilityDebugLogger::package(kDebugTopic, line);
        }
        openURL(pageURL, source, finish);
    };
    openURL(*storeURL, source, std::move(fallback));
}

void AppStoreRouteOpening::open(const AppStoreUpdateRoute& route, std::string source, UtilityBrowser& browser,
                                std::function<void()> completion) {
    open(route, std::move(source), &AppStoreRouteOpening::noStoreApplication,
         [&browser](const std::string& url, std::string_view tag, std::function<void(bool)> done) {
             browser.openAsync(url, tag, std::move(done));
         },
         std::move(completion));
}

std::optional<std::string> AppStoreRouteOpening::noStoreApplication(const std::string&) { return std::nullopt; }

} // namespace Utility

// ---- AppStoreUpdateRoute
#include "UtilityPackage/Utility/Update/AppStoreUpdateRoute.h"

#include "Infrastructure/Bundle/TextTrimming.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

namespace Utility {

std::optional<AppStoreUpdateRoute>
AppStoreUpdateRoute::fromConfiguration(const std::optional<AppStoreConfiguration>& configuration) {
    if (!configuration) return std::nullopt;
    std::optional<std::string> identifier;
    if (configuration->appStoreAppID) {
        const std::string_view trimmed =
            LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*configuration->appStoreAppID);
        if (!trimmed.empty()) identifier = std::string(trimmed);
    }
    if (configuration->appStoreURL) return AppStoreUpdateRoute{*configuration->appStoreURL, identifier, Source::appStoreURL};
    if (!identifier) return std::nullopt;
    const std::string page = "https://" + std::string(kAppStoreWebHost) + "/app/id" + *identifier;
    if (!UtilityURL::parse(page)) return std::nullopt;
    return AppStoreUpdateRoute{page, identifier, Source::appStoreAppID};
}

} // namespace Utility

// ---- UtilityDirectUpdateEventRelay
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateEventRelay.h"

namespace Utility {

void UtilityDirectUpdateEventRelay::publish(const UtilityUpdateProcessState& state) const {
    if (!stateHandler) return;
    // A copy, so that a handler that resets or replaces itself finishes its own call.
    const StateHandler handler = stateHandler;
    handler(state);
}

} // namespace Utility

// ---- UtilityDirectUpdateState
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateState.h"

#include "Infrastructure/Bundle/TextTrimming.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateServiceError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace Utility {

namespace {

using OptionalText = const std::optional<std::string>*;

std::string_view trimmed(std::string_view text) {
    return LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(text);
}

// The first candidate that is present and not blank, trimmed; empty text when there is none.
std::string firstNonEmpty(std::initializer_list<OptionalText> candidates) {
    for (const OptionalText candidate : candidates) {
        if (!*candidate) continue;
        const std::string_view text = trimmed(**candidate);
        if (!text.empty()) return std::string(text);
    }
    return {};
}

std::optional<std::int64_t> effectiveFileSize(const ClientUpdateInfo& info, std::optional<std::int64_t> fallback) {
    if (info.briscoFileSize && *info.briscoFileSize >= 1) return info.briscoFileSize;
    return fallback;
}

std::string packageVersion(const ClientUpdateInfo& info, const DoLoadInfoData& launch, const AppIdentity& identity) {
    const std::optional<std::string> marketingVersion = identity.marketingVersion;
    return firstNonEmpty({&info.onlineVersion, &launch.olVersion, &launch.version, &marketingVersion});
}

std::string shownVersion(const ClientUpdateInfo& info, const DoLoadInfoData& launch, const std::string& package) {
    const std::optional<std::string> packageText = package;
    return firstNonEmpty({&info.onlineVersionDisplay, &launch.version, &packageText});
}

// `value` with `digits` fraction digits, trailing zeros (and a bare point) dropped.
std::string decimalText(double value, int digits) {
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
    std::string text(buffer.data(), result.ptr);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

} // namespace

std::string updateFileSizeText(std::int64_t bytes) {
    if (bytes < 1) return {};
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    struct Unit {
        std::string_view name;
        int fractionDigits;
    };
    static constexpr std::array kUnits{Unit{"KB", 0}, Unit{"MB", 1}, Unit{"GB", 2},
                                       Unit{"TB", 2}, Unit{"PB", 2}, Unit{"EB", 2}};
    double scaled = static_cast<double>(bytes);
    for (std::size_t index = 0; index < kUnits.size(); ++index) {
        scaled /= 1000.0;
        const double factor = std::pow(10.0, kUnits[index].fractionDigits);
        const double rounded = std::round(scaled * factor) / factor;
        // A value that rounds up to a thousand reads as one of the next unit.
        if (rounded < 1000.0 || index + 1 == kUnits.size()) {
            return decimalText(rounded, kUnits[index].fractionDigits) + " " + std::string(kUnits[index].name);
        }
    }
    return {};
}

UtilityUpdatePromptInfo makeUpdatePromptInfo(const ClientUpdateInfo& info, const DoLoadInfoData& fallbackDoLoadInfo,
                                             const AppIdentity& appIdentity,
                                             std::optional<std::int64_t> fallbackFileSize) {
    const std::optional<std::int64_t> size = effectiveFileSize(info, fallbackFileSize);
    const std::string package = packageVersion(info, fallbackDoLoadInfo, appIdentity);
    UtilityUpdatePromptInfo prompt;
    prompt.version = shownVersion(info, fallbackDoLoadInfo, package);
    prompt.memo = firstNonEmpty({&info.updateMemo, &fallbackDoLoadInfo.updateMemo});
    prompt.fileSizeText = size ? updateFileSizeText(*size) : std::string();
    prompt.isMandatory = info.forceUpdate == "1";
    return prompt;
}

UtilityDirectUpdateState makeDirectUpdateState(const ClientUpdateInfo& info, const DoLoadInfoData& fallbackDoLoadInfo,
                                               const AppIdentity& appIdentity,
                                               const std::optional<std::string>& minimumSystemVersion,
                                               std::optional<std::int64_t> fallbackFileSize) {
    const std::optional<std::int64_t> size = effectiveFileSize(info, fallbackFileSize);
    std::vector<std::string> missing = info.missingDirectUpdateMetadataFields();
    if (size && *size > 0) std::erase(missing, "fileSize");
    if (!missing.empty()) throw UtilityUpdateServiceError::missingBriscoMetadata(std::move(missing));

    const std::string package = packageVersion(info, fallbackDoLoadInfo, appIdentity);
    UtilityDirectUpdateAppcastItem item;
    item.downloadURL = *info.downloadURL();
    item.version = package;
    item.shortVersion = shownVersion(info, fallbackDoLoadInfo, package);
    item.releaseNotes = firstNonEmpty({&info.updateMemo, &fallbackDoLoadInfo.updateMemo});
    item.edSignature = std::string(trimmed(*info.briscoEdSignature));
    item.installationType = *info.resolvedInstallationType();
    item.fileSize = *size;
    item.minimumSystemVersion = firstNonEmpty({&info.briscoMinimumSystemVersion, &minimumSystemVersion});

    return UtilityDirectUpdateState{info, std::move(item),
                                    makeUpdatePromptInfo(info, fallbackDoLoadInfo, appIdentity, fallbackFileSize)};
}

} // namespace Utility

// ---- UtilityUpdateCheckResult
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"

#include <utility>

namespace Utility {

UtilityUpdateCheckResult UtilityUpdateCheckResult::updateAvailable(std::optional<UtilityUpdatePromptInfo> info) {
    UtilityUpdateCheckResult result(Kind::updateAvailable);
    result.m_promptInfo = std::move(info);
    return result;
}

UtilityUpdateCheckResult UtilityUpdateCheckResult::appStoreRoute(AppStoreUpdateRoute route) {
    UtilityUpdateCheckResult result(Kind::appStoreRoute);
    result.m_route = std::move(route);
    return result;
}

UtilityUpdateCheckResult UtilityUpdateCheckResult::appStoreUnavailable(std::string message) {
    UtilityUpdateCheckResult result(Kind::appStoreUnavailable);
    result.m_message = std::move(message);
    return result;
}

UtilityUpdateCheckResult UtilityUpdateCheckResult::failed(std::string message) {
    UtilityUpdateCheckResult result(Kind::failed);
    result.m_message = std::move(message);
    return result;
}

UtilityUpdateCheckResult UtilityUpdateCheckResult::noUpdateAvailable() {
    return UtilityUpdateCheckResult(Kind::noUpdateAvailable);
}

} // namespace Utility

// ---- UtilityUpdateProcessState
#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace Utility {

using Kind = UtilityUpdateProcessState::Kind;

UtilityUpdateProcessState UtilityUpdateProcessState::downloading(double progress) {
    UtilityUpdateProcessState state(Kind::downloading);
    state.m_downloadProgress = progress;
    return state;
}

UtilityUpdateProcessState UtilityUpdateProcessState::extracting(std::optional<double> progress) {
    UtilityUpdateProcessState state(Kind::extracting);
    state.m_extractProgress = progress;
    return state;
}

UtilityUpdateProcessState UtilityUpdateProcessState::failed(std::string message) {
    UtilityUpdateProcessState state(Kind::failed);
    state.m_message = std::move(message);
    return state;
}

UtilityUpdateProcessState UtilityUpdateProcessState::available() { return UtilityUpdateProcessState(Kind::available); }
UtilityUpdateProcessState UtilityUpdateProcessState::preparing() { return UtilityUpdateProcessState(Kind::preparing); }
UtilityUpdateProcessState UtilityUpdateProcessState::checking() { return UtilityUpdateProcessState(Kind::checking); }
UtilityUpdateProcessState UtilityUpdateProcessState::readyToInstall() {
    return UtilityUpdateProcessState(Kind::readyToInstall);
}
UtilityUpdateProcessState UtilityUpdateProcessState::installing() { return UtilityUpdateProcessState(Kind::installing); }
UtilityUpdateProcessState UtilityUpdateProcessState::cancelling() { return UtilityUpdateProcessState(Kind::cancelling); }

bool UtilityUpdateProcessState::isInProgress() const { return m_kind != Kind::failed && m_kind != Kind::available; }

double UtilityUpdateProcessState::progress() const {
    switch (m_kind) {
    case Kind::downloading:
        // Written as "not above 0" so that a NaN fraction shows the start of the bar.
        if (!(m_downloadProgress > 0)) return 0.1;
        return 0.1 + 0.7 * std::min(m_downloadProgress, 1.0);
    case Kind::extracting:
        if (!m_extractProgress || !(*m_extractProgress > 0)) return 0.8;
        return 0.8 + 0.18 * std::min(*m_extractProgress, 1.0);
    case Kind::failed:
    case Kind::available: return 0;
    case Kind::preparing: return 0.04;
    case Kind::checking:
    case Kind::cancelling: return 0.08;
    case Kind::readyToInstall:
    case Kind::installing: return 1.0;
    }
    return 0;
}

std::string UtilityUpdateProcessState::debugDescription() const {
    std::ostringstream text;
    switch (m_kind) {
    case Kind::downloading: text << "downloading(" << m_downloadProgress << ")"; break;
    case Kind::extracting:
        text << "extracting(";
        if (m_extractProgress) text << *m_extractProgress;
        text << ")";
        break;
    case Kind::failed: text << "failed(" << m_message << ")"; break;
    case Kind::available: text << "available"; break;
    case Kind::preparing: text << "preparing"; break;
    case Kind::checking: text << "checking"; break;
    case Kind::readyToInstall: text << "readyToInstall"; break;
    case Kind::installing: text << "installing"; break;
    case Kind::cancelling: text << "cancelling"; break;
    }
    return text.str();
}

bool operator==(const UtilityUpdateProcessState& a, const UtilityUpdateProcessState& b) {
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
    case Kind::downloading: return a.m_downloadProgress == b.m_downloadProgress;
    case Kind::extracting: return a.m_extractProgress == b.m_extractProgress;
    case Kind::failed: return a.m_message == b.m_message;
    default: return true;
    }
}

} // namespace Utility

// ---- UtilityUpdateServiceError
#include "UtilityPackage/Utility/Update/UtilityUpdateServiceError.h"

#include <utility>

namespace Utility {

UtilityUpdateServiceError UtilityUpdateServiceError::missingBriscoMetadata(std::vector<std::string> fields) {
    UtilityUpdateServiceError error;
    error.kind = Case::missingBriscoMetadata;
    error.fields = std::move(fields);
    return error;
}

UtilityUpdateServiceError UtilityUpdateServiceError::clientUpdateSetFailed(std::string message) {
    UtilityUpdateServiceError error;
    error.kind = Case::clientUpdateSetFailed;
    error.message = std::move(message);
    return error;
}

const char* UtilityUpdateServiceError::what() const noexcept {
    switch (kind) {
    case Case::missingBriscoMetadata: return "missingBriscoMetadata";
    case Case::clientUpdateSetFailed: return "clientUpdateSetFailed";
    }
    return "UtilityUpdateServiceError";
}

std::string UtilityUpdateServiceError::errorDescription() const {
    switch (kind) {
    case Case::missingBriscoMetadata: {
        if (fields.empty()) return "Missing Brisco metadata: downloadURL, edSignature, installationType, fileSize.";
        std::string text = "Missing Brisco metadata: ";
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (index > 0) text += ", ";
            text += fields[index];
        }
        return text + ".";
    }
    case Case::clientUpdateSetFailed: return message;
    }
    return message;
}

bool operator==(const UtilityUpdateServiceError& a, const UtilityUpdateServiceError& b) noexcept {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case UtilityUpdateServiceError::Case::missingBriscoMetadata: return a.fields == b.fields;
    case UtilityUpdateServiceError::Case::clientUpdateSetFailed: return a.message == b.message;
    }
    return false;
}

} // namespace Utility

// ---- UtilityUpdateState
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

#include <utility>

namespace Utility {

using Property = UtilityUpdateStateProperty;
using Phase = UtilityUpdateStateChangePhase;
using ResultKind = UtilityUpdateCheckResult::Kind;

template <class T>
void UtilityUpdateState::publish(Property property, T& field, T value) {
    m_observers.notify({property, Phase::willChange});
    field = std::move(value);
    m_observers.notify({property, Phase::didChange});
}

UtilityObservationToken UtilityUpdateState::observe(UtilityUpdateStateObserver observer) {
    return m_observers.add(std::move(observer));
}

void UtilityUpdateState::setIsUpdateAvailable(bool value) {
    publish(Property::isUpdateAvailable, m_isUpdateAvailable, value);
}
void UtilityUpdateState::setLatestVersion(std::optional<std::string> value) {
    publish(Property::latestVersion, m_latestVersion, std::move(value));
}
void UtilityUpdateState::setUpdatePromptInfo(std::optional<UtilityUpdatePromptInfo> value) {
    publish(Property::updatePromptInfo, m_updatePromptInfo, std::move(value));
}
void UtilityUpdateState::setLastCheckFailed(bool value) { publish(Property::lastCheckFailed, m_lastCheckFailed, value); }
void UtilityUpdateState::setProcessState(UtilityUpdateProcessState value) {
    publish(Property::processState, m_processState, std::move(value));
}

void UtilityUpdateState::recordCheckResult(const UtilityUpdateCheckResult& result) {
    const bool available = result.kind() == ResultKind::updateAvailable;
    const auto& info = result.promptInfo();
    setIsUpdateAvailable(available);
    setLatestVersion(info ? std::optional<std::string>(info->version) : std::nullopt);
    setUpdatePromptInfo(info);
    setLastCheckFailed(result.kind() == ResultKind::appStoreUnavailable || result.kind() == ResultKind::failed);
    setProcessState(UtilityUpdateProcessState::available());
}

bool UtilityUpdateState::beginDirectUpdateExecution() {
    if (!m_isUpdateAvailable || m_processState.isInProgress()) return false;
    setProcessState(UtilityUpdateProcessState::preparing());
    return true;
}

void UtilityUpdateState::recordDirectUpdateFinished() {
    if (m_processState.kind() == UtilityUpdateProcessState::Kind::failed) {
        setIsUpdateAvailable(false);
        setLastCheckFailed(true);
        return;
    }
    setIsUpdateAvailable(false);
    setLatestVersion(std::nullopt);
    setUpdatePromptInfo(std::nullopt);
    setLastCheckFailed(false);
    setProcessState(UtilityUpdateProcessState::available());
}

} // namespace Utility

// ---- UtilityVersionComparison
#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <vector>

namespace Utility {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The runs of ASCII digits, each without its leading zeros ("007" gives "7", "0" gives "").
std::vector<std::string_view> numericParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t index = 0;
    while (index < text.size()) {
        if (!isDigit(text[index])) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        while (index < text.size() && isDigit(text[index])) ++index;
        std::string_view part = text.substr(start, index - start);
        while (!part.empty() && part.front() == '0') part.remove_prefix(1);
        parts.push_back(part);
    }
    return parts;
}

// Two digit runs without leading zeros, compared as whole numbers of any length.
std::strong_ordering compareParts(std::string_view lhs, std::string_view rhs) {
    if (lhs.size() != rhs.size()) return lhs.size() <=> rhs.size();
    return lhs.compare(rhs) <=> 0;
}

} // namespace

std::optional<std::strong_ordering> compareVersionTexts(std::string_view lhs, std::string_view rhs) {
    const auto left = numericParts(lhs);
    const auto right = numericParts(rhs);
    if (left.empty() || right.empty()) return std::nullopt;
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view a = index < left.size() ? left[index] : std::string_view{};
        const std::string_view b = index < right.size() ? right[index] : std::string_view{};
        if (const auto order = compareParts(a, b); order != 0) return order;
    }
    return std::strong_ordering::equal;
}

bool isRemoteVersionNewer(const std::optional<std::string>& remote, std::string_view current) {
    if (!remote) return false;
    const auto order = compareVersionTexts(*remote, current);
    return order && *order == std::strong_ordering::greater;
}

} // namespace Utility

// ---- ClientUpdateInfo's derived values (its decoding stays the least form of main here)
#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"
#include "Infrastructure/Bundle/TextTrimming.h"
#include <cctype>
namespace Utility {
namespace clientUpdateInfoStub {
std::string_view trimmedText(std::string_view text) {
    return LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(text);
}

bool isBlank(const std::optional<std::string>& text) { return !text || trimmedText(*text).empty(); }

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

std::string normalizedInstallationType(std::string_view text) {
    const std::string lowered = asciiLowercased(text);
    if (lowered == "pkg" || lowered == "package") return "package";
    if (lowered == "dmg" || lowered == "zip" || lowered == "app" || lowered == "application") return "application";
    return std::string(text);
}

// The extension of the path's last segment: the text after its last ".", when that dot is neither
// the segment's first character nor its last.
std::string_view pathExtension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return segment.substr(dot + 1);
}
} // namespace clientUpdateInfoStub
using namespace clientUpdateInfoStub;
std::string ClientUpdateInfo::displayVersion() const {
    if (onlineVersionDisplay && !onlineVersionDisplay->empty()) return *onlineVersionDisplay;
    if (onlineVersion && !onlineVersion->empty()) return *onlineVersion;
    return {};
}

std::optional<UtilityURL> ClientUpdateInfo::downloadURL() const {
    if (isBlank(downloadURLString)) return std::nullopt;
    auto url = UtilityURL::parse(*downloadURLString);
    if (!url || url->scheme.empty()) return std::nullopt;
    return url;
}

std::optional<std::string> ClientUpdateInfo::resolvedInstallationType() const {
    if (!isBlank(briscoInstallationType)) return normalizedInstallationType(trimmedText(*briscoInstallationType));
    const auto url = downloadURL();
    if (!url) return std::nullopt;
    return asciiLowercased(pathExtension(url->path)) == "pkg" ? "package" : "application";
}

std::vector<std::string> ClientUpdateInfo::missingDirectUpdateMetadataFields() const {
    std::vector<std::string> missing;
    if (!downloadURL()) missing.emplace_back("downloadURL");
    if (isBlank(briscoEdSignature)) missing.emplace_back("edSignature");
    if (!resolvedInstallationType()) missing.emplace_back("installationType");
    if (!briscoFileSize || *briscoFileSize < 1) missing.emplace_back("fileSize");
    return missing;
}

bool ClientUpdateInfo::hasUsableDirectUpdateMetadata() const { return missingDirectUpdateMetadataFields().empty(); }

} // namespace Utility
