/*
 * Builds document adapter errors and gives each a name, a stable code and a readable description.
 * One constant table holds the texts: the constructors read it to compose the description, and the
 * accessors read it again on request, with the error's case as the index.
 */
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

#include <array>

namespace LQBatchRename::Infrastructure {

namespace {

struct CaseText {
    DocumentAdapterErrorV1::Case kind;
    std::string_view name;
    std::string_view code;
};

// The rows must stand in the order of the enum, because lookup goes by position. Codes are not
// derived from names and need not be unique: encoderUnavailable and duplicateEncoder share
// "encoder-unavailable", so only the case name tells them apart.
constexpr std::array kCaseTexts{
    CaseText{DocumentAdapterErrorV1::Case::outputExtensionMismatch, "outputExtensionMismatch", "output-extension-mismatch"},
    CaseText{DocumentAdapterErrorV1::Case::unsupportedCreationKind, "unsupportedCreationKind", "unsupported-output-kind"},
    CaseText{DocumentAdapterErrorV1::Case::encoderUnavailable, "encoderUnavailable", "encoder-unavailable"},
    CaseText{DocumentAdapterErrorV1::Case::duplicateEncoder, "duplicateEncoder", "encoder-unavailable"},
    CaseText{DocumentAdapterErrorV1::Case::invalidSchemaVersion, "invalidSchemaVersion", "invalid-schema-version"},
    CaseText{DocumentAdapterErrorV1::Case::invalidOutputName, "invalidOutputName", "invalid-output-name"},
    CaseText{DocumentAdapterErrorV1::Case::invalidTargetGrantID, "invalidTargetGrantID", "invalid-target-grant-id"},
    CaseText{DocumentAdapterErrorV1::Case::creationBatchRequiresCreationFeature, "creationBatchRequiresCreationFeature",
             "creation-feature-required"},
    CaseText{DocumentAdapterErrorV1::Case::unauthorizedTarget, "unauthorizedTarget", "authorization-failed"},
    CaseText{DocumentAdapterErrorV1::Case::digestMismatch, "digestMismatch", "digest-mismatch"},
    CaseText{DocumentAdapterErrorV1::Case::outputNotJournalOwned, "outputNotJournalOwned", "output-not-journal-owned"},
    CaseText{DocumentAdapterErrorV1::Case::reopenFailed, "reopenFailed", "reopen-failed"},
};

const CaseText& textOf(DocumentAdapterErrorV1::Case kind) {
    // Nothing compares the row's `kind` with the argument or checks the range, so a new case needs
    // its row at the matching position.
    return kCaseTexts[static_cast<std::size_t>(kind)];
}

} // namespace

DocumentAdapterErrorV1::DocumentAdapterErrorV1(Case k) : kind(k), m_description(textOf(k).name) {}

// The description is the case name with the raw value in parentheses, as in
// "encoderUnavailable(...)".
DocumentAdapterErrorV1::DocumentAdapterErrorV1(Case k, ExtractionOutputFormat f) : kind(k), format(f) {
    m_description = std::string(textOf(k).name) + "(" + std::string(BatchRenameCore::rawValue(f)) + ")";
}

// Sets `creationKind` and leaves `format` at its default.
DocumentAdapterErrorV1::DocumentAdapterErrorV1(Case k, CreationOutputKind c) : kind(k), creationKind(c) {
    m_description = std::string(textOf(k).name) + "(" + std::string(BatchRenameCore::rawValue(c)) + ")";
}

DocumentAdapterErrorV1 DocumentAdapterErrorV1::outputExtensionMismatch(ExtractionOutputFormat expected) {
    return DocumentAdapterErrorV1(Case::outputExtensionMismatch, expected);
}
DocumentAdapterErrorV1 DocumentAdapterErrorV1::unsupportedCreationKind(CreationOutputKind kind) {
    return DocumentAdapterErrorV1(Case::unsupportedCreationKind, kind);
}
DocumentAdapterErrorV1 DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat format) {
    return DocumentAdapterErrorV1(Case::encoderUnavailable, format);
}
DocumentAdapterErrorV1 DocumentAdapterErrorV1::duplicateEncoder(ExtractionOutputFormat format) {
    return DocumentAdapterErrorV1(Case::duplicateEncoder, format);
}

// The views returned here and by caseName point into string literals, so they stay valid after the
// error object is gone.
std::string_view DocumentAdapterErrorV1::stableCode() const { return textOf(kind).code; }
std::string_view DocumentAdapterErrorV1::caseName() const { return textOf(kind).name; }
// Reads `format` whatever the case, so the result has meaning only for errors built with a format,
// such as outputExtensionMismatch.
std::string_view DocumentAdapterErrorV1::expectedExtension() const { return BatchRenameCore::rawValue(format); }

} // namespace LQBatchRename::Infrastructure
