/*
 * Decides whether an announced update may be offered at all. Each check returns the first reason
 * for refusal it meets, or nothing when the offer passes, so the order of the tests decides which
 * text the user reads. The package name is worked out here too, because an address that yields no
 * usable file name is itself a reason to refuse. Nothing is stored between calls.
 */
#include "UtilityPackage/Utility/Update/UtilityUpdateOfferCheck.h"

#include "UtilityPackage/Utility/Update/UtilityDirectUpdateAppcastItem.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"
#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <cstdint>

namespace Utility {

namespace {

using Refusal = UtilityUpdateOfferRefusal;

constexpr std::size_t kMaximumVersionCharacters = 64;
constexpr std::size_t kMaximumReleaseNotesBytes = 10'000;
constexpr std::size_t kMaximumAddressBytes = 2048;
constexpr std::size_t kMaximumSignatureBytes = 200;
constexpr std::size_t kMaximumInstallationTypeCharacters = 32;
// The shift is done in 64 bits because 2 << 30 is 2,147,483,648, one more than a 32-bit int can
// hold.
constexpr std::int64_t kMaximumPackageBytes = std::int64_t{2} << 30;

// Characters of UTF-8 text (continuation bytes not counted).
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    // A UTF-8 continuation byte has the bits 10xxxxxx, so the mask leaves 0x80 and it adds
    // nothing: the 6 bytes of 更新 count as 2.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Returns 0 to 15, or -1 for anything that is not a hex digit, which callers must test before
// using the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The URL's path: after "scheme://authority", before "?" or "#".
std::string_view urlPath(std::string_view url) {
    // A missing mark gives npos, the largest size_t, so min picks the earlier mark present or
    // keeps the whole text. The cut comes first so that a slash in a query is not taken for part
    // of the path.
    url = url.substr(0, std::min(url.find('?'), url.find('#')));
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    const std::string_view rest = url.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
}

// Tests length and alphabet without decoding. Both the standard letters (+ and /) and the URL-safe
// ones (- and _) pass.
bool isBase64(std::string_view text) {
    if (text.empty() || text.size() > kMaximumSignatureBytes) return false;
    for (char c : text) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || c == '=' || c == '-' || c == '_';
        if (!letter) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> updatePackageFileName(std::string_view address, std::string_view fallback) {
    std::string_view path = urlPath(address);
    if (path.empty()) return std::string(fallback);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // With no slash in the path, rfind gives npos and adding 1 wraps to 0, so the whole path is
    // the component. A bare "/" is kept as it is and refused below for its slash.
    const std::string_view component = path == "/" ? path : path.substr(path.rfind('/') + 1);
    std::string name;
    for (std::size_t i = 0; i < component.size(); ++i) {
        // Decoding follows the split, so "a%2Fb" stays one component, becomes "a/b" and is refused
        // below. An incomplete or non-hex escape, as in "50%", is copied literally.
        if (component[i] == '%' && i + 2 < component.size() && hexValue(component[i + 1]) >= 0 &&
            hexValue(component[i + 2]) >= 0) {
            name.push_back(static_cast<char>(hexValue(component[i + 1]) * 16 + hexValue(component[i + 2])));
            i += 2;
        } else {
            name.push_back(component[i]);
        }
    }
    const bool refused = name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
                         name.find('\0') != std::string::npos || name.size() > 255;
    if (refused) return std::nullopt;
    return name;
}

std::optional<Refusal> updatePromptRefusal(const UtilityUpdatePromptInfo& prompt) {
    if (characters(prompt.version) > kMaximumVersionCharacters) return Refusal::displayVersionTooLong;
    // Release notes are measured in bytes, unlike the version above, so Chinese notes at three
    // bytes a character reach the limit after about 3,333 characters.
    if (prompt.memo.size() > kMaximumReleaseNotesBytes) return Refusal::releaseNotesTooLong;
    return std::nullopt;
}

std::optional<Refusal> directUpdateOfferRefusal(const UtilityDirectUpdateAppcastItem& item,
                                                const UtilityUpdatePromptInfo& prompt) {
    if (item.version.empty() || item.version.size() > kMaximumVersionCharacters || !isOrderedVersionText(item.version))
        return Refusal::versionUnusable;
    if (characters(item.shortVersion) > kMaximumVersionCharacters) return Refusal::displayVersionTooLong;
    if (item.releaseNotes.size() > kMaximumReleaseNotesBytes) return Refusal::releaseNotesTooLong;
    // The prompt carries its own copy of version and notes, so it is checked besides the item's
    // fields.
    if (const auto refusal = updatePromptRefusal(prompt)) return refusal;
    const std::string address = item.downloadURL.text();
    const std::string scheme = item.downloadURL.lowercasedScheme();
    if ((scheme != "https" && scheme != "http") || item.downloadURL.host.empty() || address.size() > kMaximumAddressBytes)
        return Refusal::downloadAddressUnusable;
    // An address without a path passes here, because the fallback name is used for it. Only a path
    // that yields an unusable name is refused.
    if (!updatePackageFileName(address, "package")) return Refusal::packageNameUnusable;
    if (!isBase64(item.edSignature)) return Refusal::signatureUnusable;
    if (characters(item.installationType) > kMaximumInstallationTypeCharacters) return Refusal::installationTypeTooLong;
    if (item.fileSize < 1 || item.fileSize > kMaximumPackageBytes) return Refusal::packageSizeUnusable;
    // An absent minimum system version is acceptable; only one that is present is measured.
    if (item.minimumSystemVersion && characters(*item.minimumSystemVersion) > kMaximumVersionCharacters)
        return Refusal::minimumSystemVersionTooLong;
    return std::nullopt;
}

std::string_view updateOfferRefusalUserText(Refusal refusal) {
    switch (refusal) {
    case Refusal::versionUnusable: return "更新信息中的版本号无法识别，无法提供此更新。请前往官网下载新版本。";
    case Refusal::displayVersionTooLong: return "更新信息中的版本名称过长（超过 64 个字符），无法提供此更新。请前往官网下载新版本。";
    case Refusal::releaseNotesTooLong: return "更新信息中的更新说明过长，无法提供此更新。请前往官网下载新版本。";
    case Refusal::downloadAddressUnusable:
        return "更新信息中的下载地址不是可用的网络地址，无法提供此更新。请前往官网下载新版本。";
    case Refusal::packageNameUnusable: return "更新信息中的下载地址没有可用的文件名，无法提供此更新。请前往官网下载新版本。";
    case Refusal::signatureUnusable: return "更新信息中的签名格式无效，无法提供此更新。请前往官网下载新版本。";
    case Refusal::installationTypeTooLong: return "更新信息中的安装方式无法识别，无法提供此更新。请前往官网下载新版本。";
    case Refusal::packageSizeUnusable: return "更新信息中的更新包大小无效（须在 1 字节到 2 GB 之间），无法提供此更新。请前往官网下载新版本。";
    case Refusal::minimumSystemVersionTooLong: return "更新信息中的系统版本要求无法识别，无法提供此更新。请前往官网下载新版本。";
    }
    return "更新信息无效，无法提供此更新。请前往官网下载新版本。";
}

} // namespace Utility
