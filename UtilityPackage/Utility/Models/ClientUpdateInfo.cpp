#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/Models/FlexibleInteger.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace Utility {

namespace {

using BatchRenameCore::JSONValue;
using Keys = std::array<std::string_view, 3>;

constexpr Keys kSignatureKeys{"BriscoEdSignature", "edSignature", "briscoEdSignature"};
constexpr Keys kInstallationTypeKeys{"BriscoInstallationType", "installationType", "briscoInstallationType"};
constexpr Keys kFileSizeKeys{"BriscoFileSize", "fileSize", "briscoFileSize"};
constexpr Keys kMinimumSystemVersionKeys{"BriscoMinimumSystemVersion", "minimumSystemVersion",
                                         "briscoMinimumSystemVersion"};

std::string_view trimmed(std::string_view text) {
    return LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(text);
}

bool isBlank(const std::optional<std::string>& text) { return !text || trimmed(*text).empty(); }

// The first key whose flexible text is present and not empty (untrimmed).
std::optional<std::string> firstNonEmptyText(const BatchRenameCore::JSONObjectReader& reader, const Keys& keys) {
    for (const std::string_view key : keys) {
        auto text = decodeFlexibleStringIfPresent(reader, key);
        if (text && !text->empty()) return text;
    }
    return std::nullopt;
}

// One candidate of the package size: an integer, a number cut toward zero, or a string that is
// exactly a decimal integer (no white space). Booleans and anything else give nothing.
std::optional<std::int64_t> fileSizeCandidate(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::integer:
    case JSONValue::Kind::number: return flexibleIntegerValue(value);
    case JSONValue::Kind::string:
        if (value.asString().empty()) return std::nullopt;
        return parseDecimalInteger(value.asString());
    case JSONValue::Kind::boolean:
    case JSONValue::Kind::null:
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> firstPositiveFileSize(const BatchRenameCore::JSONObjectReader& reader) {
    for (const std::string_view key : kFileSizeKeys) {
        const JSONValue* value = reader.find(key);
        if (value == nullptr) continue;
        const auto size = fileSizeCandidate(*value);
        if (size && *size >= 1) return size;
    }
    return std::nullopt;
}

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

} // namespace

ClientUpdateInfo ClientUpdateInfo::fromJSON(const JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    ClientUpdateInfo info;
    info.productName = decodeFlexibleStringIfPresent(reader, "ProName");
    info.downloadURLString = decodeFlexibleStringIfPresent(reader, "ProUrlDowndLoad");
    info.installType = decodeFlexibleStringIfPresent(reader, "ProInstallType");
    info.appRun = decodeFlexibleStringIfPresent(reader, "ProAppRun");
    info.configFile = decodeFlexibleStringIfPresent(reader, "ProConfigFile");
    info.onlineVersion = decodeFlexibleStringIfPresent(reader, "ProOLVer");
    info.onlineVersionDisplay = decodeFlexibleStringIfPresent(reader, "ProOLVerDot");
    info.updateMemo = decodeFlexibleStringIfPresent(reader, "ProUpdateMemo");
    info.installMD5 = decodeFlexibleStringIfPresent(reader, "ProInstallMD5");
    info.isHighest = decodeFlexibleStringIfPresent(reader, "isHighest");
    info.forceUpdate = decodeFlexibleStringIfPresent(reader, "forceUpdate");
    info.briscoEdSignature = firstNonEmptyText(reader, kSignatureKeys);
    info.briscoInstallationType = firstNonEmptyText(reader, kInstallationTypeKeys);
    info.briscoFileSize = firstPositiveFileSize(reader);
    info.briscoMinimumSystemVersion = firstNonEmptyText(reader, kMinimumSystemVersionKeys);
    return info;
}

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
    if (!isBlank(briscoInstallationType)) return normalizedInstallationType(trimmed(*briscoInstallationType));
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
