// Stand-ins for the local feed's item checks and the direct-distribution error, until their own
// sources land.

#include "UtilityPackage/UtilityDirectDistribution/BriscoAppcastItem.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateAdapterError.h"

namespace Utility {

namespace {

using Error = BriscoUpdateAdapterError;

// Checks the fields of an update item and gives each refusal a typed error with a readable
// message. validate() relies on urlScheme(), blank() and lowercased(), and throws through the
// factories, which start from make() and add the payload of their case. errorDescription() later
// turns that payload into text, and operator== compares it.
Error make(Error::Case kind) {
    Error error;
    error.kind = kind;
    return error;
}

std::string lowercased(std::string text) {
    // Changes ASCII letters only, so the result does not depend on the locale.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

} // namespace

std::optional<std::string> urlScheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(url[0])) return std::nullopt;
    // Starts at 1 because the first character has passed the stricter letter test.
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::string(url.substr(0, colon));
}

// Absent fields are gathered and reported together; a wrong scheme or type is looked at only when
// nothing is missing, and the scheme is judged first.
void BriscoUpdateMetadataValidator::validate(const BriscoAppcastItem& item) {
    std::vector<std::string> missing;
    if (!urlScheme(item.downloadURL)) missing.push_back("downloadURL");
    if (blank(item.edSignature)) missing.push_back("edSignature");
    if (blank(item.installationType)) missing.push_back("installationType");
    // A size of zero counts as missing.
    if (item.fileSize < 1) missing.push_back("fileSize");
    if (!missing.empty()) throw Error::missingBriscoMetadata(missing);
    // The dereference relies on the throw above: a URL without a scheme has already been listed as
    // missing.
    const std::string scheme = lowercased(*urlScheme(item.downloadURL));
    if (scheme != "http" && scheme != "https") throw Error::unsupportedURLScheme("downloadURL", scheme);
    const std::string type = lowercased(item.installationType);
    // "Package" is accepted because the lower-case copy is compared, while the error keeps the
    // item's own spelling.
    if (type != "application" && type != "package") throw Error::unsupportedInstallationType(item.installationType);
}

Error Error::missingBriscoMetadata(std::vector<std::string> missingFields) {
    Error error = make(Case::missingBriscoMetadata);
    error.missingFields = std::move(missingFields);
    return error;
}
Error Error::unsupportedInstallationType(std::string installationType) {
    Error error = make(Case::unsupportedInstallationType);
    error.installationType = std::move(installationType);
    return error;
}
Error Error::unsupportedURLScheme(std::string field, std::optional<std::string> scheme) {
    Error error = make(Case::unsupportedURLScheme);
    error.field = std::move(field);
    error.scheme = std::move(scheme);
    return error;
}
Error Error::missingBriscoPublicKey() { return make(Case::missingBriscoPublicKey); }
Error Error::unresolvedPlaceholderPublicKey() { return make(Case::unresolvedPlaceholderPublicKey); }
Error Error::privateSigningKeyMaterialRejected() { return make(Case::privateSigningKeyMaterialRejected); }
Error Error::localAppcastUnavailable() { return make(Case::localAppcastUnavailable); }
Error Error::updateCycleAlreadyInProgress() { return make(Case::updateCycleAlreadyInProgress); }

// The same text for every case; messages for people come from errorDescription().
const char* Error::what() const noexcept { return "briscoUpdateAdapterError"; }

std::string Error::errorDescription() const {
    switch (kind) {
    case Case::missingBriscoMetadata: {
        std::string names;
        // The separator is added only once names has content, so edSignature and fileSize become
        // "edSignature, fileSize".
        for (const auto& name : missingFields) names += (names.empty() ? "" : ", ") + name;
        // An error built with an empty list names all four fields that validate() can report, so
        // the sentence is never left without names.
        if (missingFields.empty()) names = "downloadURL, edSignature, installationType, fileSize";
        return "Missing Brisco metadata: " + names + ".";
    }
    case Case::unsupportedInstallationType:
        return "Unsupported Brisco installationType: " + installationType + ". Use application or package.";
    case Case::unsupportedURLScheme:
        // The scheme is optional because a URL may have none; the text then shows "(nil)".
        return "Unsupported Brisco URL scheme for " + field + ": " + scheme.value_or("(nil)") + ". Use http or https.";
    case Case::missingBriscoPublicKey:
        return "Missing Brisco public key. Configure BriscoPublicEDKey/publicEDKey in the host app for direct distribution.";
    case Case::unresolvedPlaceholderPublicKey: return "Brisco public key is an unresolved placeholder.";
    case Case::privateSigningKeyMaterialRejected:
        return "Brisco private signing key material is not allowed in Package or client configuration.";
    case Case::localAppcastUnavailable: return "Unable to create local Brisco appcast.xml.";
    case Case::updateCycleAlreadyInProgress: return "A Brisco update cycle is already in progress.";
    }
    // Reached only if kind holds a value outside the cases above. With no default label, compilers
    // can warn when a new case lacks a text.
    return {};
}

// Payload fields that a case does not use keep their defaults, so comparing all of them is right
// for every kind.
bool operator==(const Error& a, const Error& b) noexcept {
    return a.kind == b.kind && a.missingFields == b.missingFields && a.installationType == b.installationType &&
           a.field == b.field && a.scheme == b.scheme;
}

} // namespace Utility
