/*
 * Turns an update answer into the package description for the installer and the texts of the
 * prompt, filling gaps from the launch information, the application's identity and the caller's
 * size. Both results draw on the same helpers for size, version and memo, so they agree with each
 * other. The prompt path leaves a text empty where nothing is found, whereas the hand-off path
 * throws before it builds an item. The functions share no state and work on their arguments alone.
 */
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateState.h"

#include "Packages/Support/TextTrimming.h"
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
    // The list holds pointers, so no text is copied until one is chosen. Each pointer must be
    // non-null and its optional must outlive the call.
    for (const OptionalText candidate : candidates) {
        if (!*candidate) continue;
        const std::string_view text = trimmed(**candidate);
        if (!text.empty()) return std::string(text);
    }
    return {};
}

std::optional<std::int64_t> effectiveFileSize(const ClientUpdateInfo& info, std::optional<std::int64_t> fallback) {
    // A reported size of 0 or less counts as absent: 0 with a fallback of 5000 gives 5000. The
    // fallback is returned unchecked, so callers must still handle a value below 1.
    if (info.briscoFileSize && *info.briscoFileSize >= 1) return info.briscoFileSize;
    return fallback;
}

std::string packageVersion(const ClientUpdateInfo& info, const DoLoadInfoData& launch, const AppIdentity& identity) {
    // A named local optional gives the list an address that stays valid through the call.
    const std::optional<std::string> marketingVersion = identity.marketingVersion;
    return firstNonEmpty({&info.onlineVersion, &launch.olVersion, &launch.version, &marketingVersion});
}

// The launch `version` ranks above the package version here, so the two can differ: with no
// display version, `onlineVersion` "2.1" and launch `version` "2.0", the package is "2.1" and
// "2.0" is shown.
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
    // Without this test whole numbers would lose real zeros, "120" becoming "12". With a point,
    // "12.50" becomes "12.5" and "2.0" becomes "2".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

} // namespace

std::string directUpdatePackageVersion(const ClientUpdateInfo& info, const DoLoadInfoData& fallbackDoLoadInfo,
                                       const AppIdentity& appIdentity) {
    return packageVersion(info, fallbackDoLoadInfo, appIdentity);
}

std::string updateFileSizeText(std::int64_t bytes) {
    if (bytes < 1) return {};
    // Kept apart from the units below, where 400 would round to "0 KB".
    if (bytes < 1000) return std::to_string(bytes) + " 字节";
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
        // Rounding comes before the range test: 999999 gives 1000 in KB, is passed on, and gives
        // 1.0 in MB, so the text is "1 MB".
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
    // Compared without trimming, so "1 " or "true" does not make the update mandatory.
    prompt.isMandatory = info.forceUpdate == "1";
    return prompt;
}

UtilityDirectUpdateState makeDirectUpdateState(const ClientUpdateInfo& info, const DoLoadInfoData& fallbackDoLoadInfo,
                                               const AppIdentity& appIdentity,
                                               const std::optional<std::string>& minimumSystemVersion,
                                               std::optional<std::int64_t> fallbackFileSize) {
    const std::optional<std::int64_t> size = effectiveFileSize(info, fallbackFileSize);
    std::vector<std::string> missing = info.missingDirectUpdateMetadataFields();
    // The list is drawn up from the answer alone and cannot know of the fallback, so the name is
    // removed once either source gives a positive size.
    if (size && *size > 0) std::erase(missing, "fileSize");
    // Must stay ahead of the item: the dereferences below have no checks of their own and rely on
    // this throw.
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
    // The helper returns a plain string, so this optional is always engaged; readers must test for
    // empty text, not just presence.
    item.minimumSystemVersion = firstNonEmpty({&info.briscoMinimumSystemVersion, &minimumSystemVersion});

    // The prompt is worked out again from the same inputs, not from the moved item, so its version
    // and memo equal `shortVersion` and `releaseNotes`.
    return UtilityDirectUpdateState{info, std::move(item),
                                    makeUpdatePromptInfo(info, fallbackDoLoadInfo, appIdentity, fallbackFileSize)};
}

} // namespace Utility
