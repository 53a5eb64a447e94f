/*
 * Checks that an update item has what an install needs and reports the first failing stage as a
 * BriscoUpdateAdapterError. The stages run from missing fields to URL scheme to installation type,
 * and returning normally means that all of them passed. The letter tests cover ASCII alone, so
 * they do not depend on the locale.
 */
#include "UtilityPackage/Updater/BriscoAppcastItem.h"

#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"

#include <vector>

namespace Utility {

namespace {

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

std::string asciiLowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isBlank(std::string_view text) { return LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(text).empty(); }

} // namespace

std::optional<std::string> urlScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isASCIILetter(url[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isASCIILetter(c) && !isASCIIDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::string(url.substr(0, colon));
}

void BriscoUpdateMetadataValidator::validate(const BriscoAppcastItem& item) {
    const auto scheme = urlScheme(item.downloadURL);
    std::vector<std::string> missing;
    if (!scheme) missing.emplace_back("downloadURL");
    if (isBlank(item.edSignature)) missing.emplace_back("edSignature");
    if (isBlank(item.installationType)) missing.emplace_back("installationType");
    if (item.fileSize < 1) missing.emplace_back("fileSize");
    // All gaps are collected before throwing, so one error names them together. This throw also
    // guarantees that scheme holds a value when it is dereferenced below.
    if (!missing.empty()) throw BriscoUpdateAdapterError::missingBriscoMetadata(std::move(missing));

    const auto lowered = asciiLowercased(*scheme);
    if (lowered != "http" && lowered != "https")
        throw BriscoUpdateAdapterError::unsupportedURLScheme("downloadURL", lowered);

    const auto type = asciiLowercased(item.installationType);
    if (type != "application" && type != "package")
        throw BriscoUpdateAdapterError::unsupportedInstallationType(item.installationType);
}

} // namespace Utility
