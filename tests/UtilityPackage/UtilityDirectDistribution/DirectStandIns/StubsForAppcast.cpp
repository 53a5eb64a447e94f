// Stand-ins for the local feed's item checks, the direct-distribution error and the loopback
// update server, as their headers describe them, until their sources are merged (then this file goes).

#include "UtilityPackage/UtilityDirectDistribution/BriscoAppcastItem.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateAdapterError.h"
#include "UtilityPackage/UtilityDirectDistribution/LocalUpdateHTTPServer.h"

namespace Utility {

// Vets an update item and builds the typed errors that report a refusal. validate() takes the
// scheme from urlScheme(), collects the absent fields, and only then judges the values that are
// present. The named factories start from adapterError() and fill just the payload of their own
// case, which errorDescription() and operator== read back later. The update server at the end
// refuses to start and to register files, so callers always meet its failure path.
std::optional<std::string> urlScheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    // A missing colon, as in "feed.xml", or a leading one means there is no scheme. The colon == 0
    // test also keeps url[0] below within bounds.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(url[0])) return std::nullopt;
    for (char c : url.substr(0, colon))
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    return std::string(url.substr(0, colon));
}

void BriscoUpdateMetadataValidator::validate(const BriscoAppcastItem& item) {
    const auto blank = [](const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; };
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    };
    // Kept as an optional so that an unparsable URL is reported together with the other missing
    // fields instead of ending the check early.
    const std::optional<std::string> scheme = urlScheme(item.downloadURL);
    std::vector<std::string> missing;
    if (!scheme) missing.emplace_back("downloadURL");
    if (blank(item.edSignature)) missing.emplace_back("edSignature");
    if (blank(item.installationType)) missing.emplace_back("installationType");
    if (item.fileSize < 1) missing.emplace_back("fileSize");
    // Must come before the scheme is dereferenced: an empty scheme has put downloadURL in the
    // list, so past this throw *scheme holds a value.
    if (!missing.empty()) throw BriscoUpdateAdapterError::missingBriscoMetadata(std::move(missing));
    if (lower(*scheme) != "http" && lower(*scheme) != "https")
        throw BriscoUpdateAdapterError::unsupportedURLScheme("downloadURL", lower(*scheme));
    const std::string type = lower(item.installationType);
    // Matching ignores case, but the error carries the type as the item spelled it.
    if (type != "application" && type != "package")
        throw BriscoUpdateAdapterError::unsupportedInstallationType(item.installationType);
}

namespace {
// Sets only the kind. The payload fields keep their default values, which lets operator== compare
// all of them for any case.
BriscoUpdateAdapterError adapterError(BriscoUpdateAdapterError::Case kind) {
    BriscoUpdateAdapterError error;
    error.kind = kind;
    return error;
}
} // namespace

BriscoUpdateAdapterError BriscoUpdateAdapterError::missingBriscoMetadata(std::vector<std::string> fields) {
    BriscoUpdateAdapterError error = adapterError(Case::missingBriscoMetadata);
    error.missingFields = std::move(fields);
    return error;
}
BriscoUpdateAdapterError BriscoUpdateAdapterError::unsupportedInstallationType(std::string type) {
    BriscoUpdateAdapterError error = adapterError(Case::unsupportedInstallationType);
    error.installationType = std::move(type);
    return error;
}
BriscoUpdateAdapterError BriscoUpdateAdapterError::unsupportedURLScheme(std::string field, std::optional<std::string> scheme) {
    BriscoUpdateAdapterError error = adapterError(Case::unsupportedURLScheme);
    error.field = std::move(field);
    error.scheme = std::move(scheme);
    return error;
}
BriscoUpdateAdapterError BriscoUpdateAdapterError::missingBriscoPublicKey() { return adapterError(Case::missingBriscoPublicKey); }
BriscoUpdateAdapterError BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey() {
    return adapterError(Case::unresolvedPlaceholderPublicKey);
}
BriscoUpdateAdapterError BriscoUpdateAdapterError::privateSigningKeyMaterialRejected() {
    return adapterError(Case::privateSigningKeyMaterialRejected);
}
BriscoUpdateAdapterError BriscoUpdateAdapterError::localAppcastUnavailable() { return adapterError(Case::localAppcastUnavailable); }
BriscoUpdateAdapterError BriscoUpdateAdapterError::updateCycleAlreadyInProgress() {
    return adapterError(Case::updateCycleAlreadyInProgress);
}

// A fixed literal, since what() is noexcept and building the detailed text could throw; the
// details come from errorDescription().
const char* BriscoUpdateAdapterError::what() const noexcept { return "BriscoUpdateAdapterError"; }

std::string BriscoUpdateAdapterError::errorDescription() const {
    switch (kind) {
    case Case::unsupportedInstallationType:
        return "Unsupported Brisco installationType: " + installationType + ". Use application or package.";
    case Case::unsupportedURLScheme:
        return "Unsupported Brisco URL scheme for " + field + ": " + scheme.value_or("(nil)") + ". Use http or https.";
    case Case::missingBriscoPublicKey:
        return "Missing Brisco public key. Configure BriscoPublicEDKey/publicEDKey in the host app for direct "
               "distribution.";
    case Case::updateCycleAlreadyInProgress: return "A Brisco update cycle is already in progress.";
    // Cases without a text of their own, missingBriscoMetadata among them, give just the type
    // name; the field names must then be read from missingFields.
    default: return "BriscoUpdateAdapterError";
    }
}

// Compares the payload as well as the kind, so two unsupportedURLScheme errors for different
// fields are unequal.
bool operator==(const BriscoUpdateAdapterError& a, const BriscoUpdateAdapterError& b) noexcept {
    return a.kind == b.kind && a.missingFields == b.missingFields && a.installationType == b.installationType &&
           a.field == b.field && a.scheme == b.scheme;
}

LocalUpdateHTTPServerError LocalUpdateHTTPServerError::failedToStart(std::string message) {
    LocalUpdateHTTPServerError error;
    error.kind = Case::failedToStart;
    error.message = std::move(message);
    return error;
}

const char* LocalUpdateHTTPServerError::what() const noexcept { return "LocalUpdateHTTPServerError"; }

std::string LocalUpdateHTTPServerError::errorDescription() const {
    if (kind == Case::failedToStart) return "The local update HTTP server failed to start: " + message;
    return "The local update HTTP server has not started.";
}

// Empty, but a complete type ahead of the constructor and destructor, as an owning std::unique_ptr
// to it would require.
struct LocalUpdateHTTPServer::Listener {};

LocalUpdateHTTPServer::LocalUpdateHTTPServer() : m_limits(), m_accessToken("stand-in") {}
LocalUpdateHTTPServer::~LocalUpdateHTTPServer() = default;
void LocalUpdateHTTPServer::start() { throw LocalUpdateHTTPServerError::failedToStart("stand-in"); }
// Throws the same error as start(), so no caller ever receives a URL for a file.
std::string LocalUpdateHTTPServer::registerFile(const std::string&, ContentType) {
    throw LocalUpdateHTTPServerError::failedToStart("stand-in");
}

} // namespace Utility
