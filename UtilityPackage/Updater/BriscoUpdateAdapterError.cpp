/*
 * Builds, names, describes and compares the errors of direct distribution. The factories set a
 * case and fill in only the payload that belongs to it; what(), errorDescription() and the
 * equality operator then choose by that case. A new case therefore needs a factory, a row in the
 * name table and a sentence, and also a comparison if it carries a payload.
 */
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include <utility>

namespace Utility {

namespace {

// Shared start of the factories: it replaces the default kind and leaves the payload members
// empty, so a factory sets only what its case uses.
BriscoUpdateAdapterError make(BriscoUpdateAdapterError::Case kind) {
    BriscoUpdateAdapterError error;
    error.kind = kind;
    return error;
}

} // namespace

// The order of the names is kept, and it shows in the message and counts in comparisons. An empty
// list is allowed; errorDescription then names four fields itself.
BriscoUpdateAdapterError BriscoUpdateAdapterError::missingBriscoMetadata(std::vector<std::string> missingFields) {
    auto error = make(Case::missingBriscoMetadata);
    error.missingFields = std::move(missingFields);
    return error;
}

BriscoUpdateAdapterError BriscoUpdateAdapterError::unsupportedInstallationType(std::string installationType) {
    auto error = make(Case::unsupportedInstallationType);
    error.installationType = std::move(installationType);
    return error;
}

// Stores the scheme as given. Lower-casing is the caller's part, as
// BriscoUpdateAdapter::validateHTTPURL does before it throws.
BriscoUpdateAdapterError BriscoUpdateAdapterError::unsupportedURLScheme(std::string field,
                                                                        std::optional<std::string> scheme) {
    auto error = make(Case::unsupportedURLScheme);
    error.field = std::move(field);
    error.scheme = std::move(scheme);
    return error;
}

BriscoUpdateAdapterError BriscoUpdateAdapterError::missingBriscoPublicKey() { return make(Case::missingBriscoPublicKey); }

BriscoUpdateAdapterError BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey() {
    return make(Case::unresolvedPlaceholderPublicKey);
}

BriscoUpdateAdapterError BriscoUpdateAdapterError::privateSigningKeyMaterialRejected() {
    return make(Case::privateSigningKeyMaterialRejected);
}

BriscoUpdateAdapterError BriscoUpdateAdapterError::localAppcastUnavailable() {
    return make(Case::localAppcastUnavailable);
}

BriscoUpdateAdapterError BriscoUpdateAdapterError::updateCycleAlreadyInProgress() {
    return make(Case::updateCycleAlreadyInProgress);
}

namespace {

// The array takes its size from its rows, so adding a case means adding a row and no count.
constexpr std::array kBriscoUpdateAdapterErrorNames{
    BatchRenameCore::CaseText{BriscoUpdateAdapterError::Case::missingBriscoMetadata, "missingBriscoMetadata"},
    BatchRenameCore::CaseText{BriscoUpdateAdapterError::Case::unsupportedInstallationType,
                              "unsupportedInstallationType"},
    BatchRenameCore::CaseText{BriscoUpdateAdapterError::Case::unsupportedURLScheme, "unsupportedURLScheme"},
    BatchRenameCore::CaseText{BriscoUpdateAdapterError::Case::missingBriscoPublicKey, "missingBriscoPublicKey"},
    BatchRenameCore::CaseText{BriscoUpdateAdapterError::Case::unresolvedPlaceholderPublicKey,
                              "unresolvedPlaceholderPublicKey"},
    BatchRenameCore::CaseText{BriscoUpdateAdapterError::Case::privateSigningKeyMaterialRejected,
                              "privateSigningKeyMaterialRejected"},
    BatchRenameCore::CaseText{BriscoUpdateAdapterError::Case::localAppcastUnavailable, "localAppcastUnavailable"},
    BatchRenameCore::CaseText{BriscoUpdateAdapterError::Case::updateCycleAlreadyInProgress,
                              "updateCycleAlreadyInProgress"},
};
// Stops the build when the check on the table fails, so edit the table together with the Case
// enumeration.
static_assert(BatchRenameCore::hasEachCaseOnce(kBriscoUpdateAdapterErrorNames));

} // namespace

// The names are string literals, which end in a null character and last as long as the program, as
// a pointer handed out by what() must outlive this call.
const char* BriscoUpdateAdapterError::what() const noexcept {
    return BatchRenameCore::caseText(kBriscoUpdateAdapterErrorNames, kind, "localAppcastUnavailable").data();
}

std::string BriscoUpdateAdapterError::errorDescription() const {
    // There is no default label, so compilers that warn about unhandled enumerators can point out
    // a new case without a sentence. The empty return after the switch serves only a kind outside
    // the enumeration.
    switch (kind) {
    case Case::missingBriscoMetadata: {
        std::string names;
        if (missingFields.empty()) {
            names = "downloadURL, edSignature, installationType, fileSize";
        } else {
            for (std::size_t i = 0; i < missingFields.size(); ++i) {
                // The separator goes before each name but the first: "edSignature" and "fileSize"
                // give "edSignature, fileSize", with no trailing comma.
                if (i > 0) names += ", ";
                names += missingFields[i];
            }
        }
        return "Missing Brisco metadata: " + names + ".";
    }
    case Case::unsupportedInstallationType:
        return "Unsupported Brisco installationType: " + installationType + ". Use application or package.";
    case Case::unsupportedURLScheme:
        // An absent scheme prints as "(nil)", which keeps it apart from a scheme that is present
        // but empty.
        return "Unsupported Brisco URL scheme for " + field + ": " + scheme.value_or("(nil)") + ". Use http or https.";
    case Case::missingBriscoPublicKey:
        return "Missing Brisco public key. Configure " + std::string(kBriscoPublicEDKeyPropertyName) +
               "/publicEDKey in the host app for direct distribution.";
    case Case::unresolvedPlaceholderPublicKey: return "Brisco public key is an unresolved placeholder.";
    case Case::privateSigningKeyMaterialRejected:
        return "Brisco private signing key material is not allowed in Package or client configuration.";
    case Case::localAppcastUnavailable: return "Unable to create local Brisco appcast.xml.";
    case Case::updateCycleAlreadyInProgress: return "A Brisco update cycle is already in progress.";
    }
    return {};
}

// Compares only the payload that the shared case uses, so leftovers in other members do not
// matter: two missingBriscoPublicKey errors are equal even if their field texts differ.
bool operator==(const BriscoUpdateAdapterError& a, const BriscoUpdateAdapterError& b) noexcept {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case BriscoUpdateAdapterError::Case::missingBriscoMetadata: return a.missingFields == b.missingFields;
    case BriscoUpdateAdapterError::Case::unsupportedInstallationType: return a.installationType == b.installationType;
    case BriscoUpdateAdapterError::Case::unsupportedURLScheme: return a.field == b.field && a.scheme == b.scheme;
    // Cases without a payload end here. A new case with one needs its own label above, or its
    // errors would compare equal whatever they carry.
    default: return true;
    }
}

} // namespace Utility
