/*
 * Builds and describes the two failures an update check can report, as one value type whose kind
 * decides which payload counts. Each factory fills only its own payload, fields or message, and
 * both the description and equality read the payload that kind selects.
 */
#include "UtilityPackage/Utility/Update/UtilityUpdateServiceError.h"

#include "Packages/Support/CaseText.h"

#include <array>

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

namespace {

constexpr std::array kUtilityUpdateServiceErrorNames{
    BatchRenameCore::CaseText{UtilityUpdateServiceError::Case::missingBriscoMetadata, "missingBriscoMetadata"},
    BatchRenameCore::CaseText{UtilityUpdateServiceError::Case::clientUpdateSetFailed, "clientUpdateSetFailed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kUtilityUpdateServiceErrorNames));

} // namespace

// Gives the bare case name, not the user's sentence. The names must stay null-terminated literals,
// because data() is returned as a C string.
const char* UtilityUpdateServiceError::what() const noexcept {
    return BatchRenameCore::caseText(kUtilityUpdateServiceErrorNames, kind, "UtilityUpdateServiceError").data();
}

std::string UtilityUpdateServiceError::errorDescription() const {
    switch (kind) {
    case Case::missingBriscoMetadata: {
        // An empty list names all four facts; {"edSignature", "fileSize"} gives "Missing Brisco
        // metadata: edSignature, fileSize."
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
    // Past this check both kinds match, so one payload comparison settles it; the order of fields
    // matters.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case UtilityUpdateServiceError::Case::missingBriscoMetadata: return a.fields == b.fields;
    case UtilityUpdateServiceError::Case::clientUpdateSetFailed: return a.message == b.message;
    }
    // Reached only when kind holds neither enumerator; such a value doesn't even equal itself.
    return false;
}

} // namespace Utility
