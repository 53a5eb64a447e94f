#pragma once

#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Packages/Support/LQError.h"

#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// The error of the document pipeline: the output adapter, the pipeline, the encoders and the
// output store throw it. what() is the case name, followed by the payload in parentheses for a
// case that has one ("outputExtensionMismatch(txt)", "encoderUnavailable(docx)", "digestMismatch");
// the keyword classification of extraction failures reads that text.
struct DocumentAdapterErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        outputExtensionMismatch,           // payload: expectedExtension
        unsupportedCreationKind,           // payload: creationKind
        encoderUnavailable,                // payload: format
        duplicateEncoder,                  // payload: format
        invalidSchemaVersion,
        invalidOutputName,
        invalidTargetGrantID,
        creationBatchRequiresCreationFeature,
        unauthorizedTarget,
        digestMismatch,
        outputNotJournalOwned,
        reopenFailed,
    };

    static DocumentAdapterErrorV1 outputExtensionMismatch(ExtractionOutputFormat expected);
    static DocumentAdapterErrorV1 unsupportedCreationKind(CreationOutputKind kind);
    static DocumentAdapterErrorV1 encoderUnavailable(ExtractionOutputFormat format);
    static DocumentAdapterErrorV1 duplicateEncoder(ExtractionOutputFormat format);
    static DocumentAdapterErrorV1 invalidSchemaVersion() { return DocumentAdapterErrorV1(Case::invalidSchemaVersion); }
    static DocumentAdapterErrorV1 invalidOutputName() { return DocumentAdapterErrorV1(Case::invalidOutputName); }
    static DocumentAdapterErrorV1 invalidTargetGrantID() { return DocumentAdapterErrorV1(Case::invalidTargetGrantID); }
    static DocumentAdapterErrorV1 creationBatchRequiresCreationFeature() {
        return DocumentAdapterErrorV1(Case::creationBatchRequiresCreationFeature);
    }
    static DocumentAdapterErrorV1 unauthorizedTarget() { return DocumentAdapterErrorV1(Case::unauthorizedTarget); }
    static DocumentAdapterErrorV1 digestMismatch() { return DocumentAdapterErrorV1(Case::digestMismatch); }
    static DocumentAdapterErrorV1 outputNotJournalOwned() { return DocumentAdapterErrorV1(Case::outputNotJournalOwned); }
    static DocumentAdapterErrorV1 reopenFailed() { return DocumentAdapterErrorV1(Case::reopenFailed); }

    Case kind = Case::reopenFailed;
    // Payloads; only the one of `kind` is meaningful, the others keep their defaults.
    ExtractionOutputFormat format = ExtractionOutputFormat::xlsx; // expected extension / format
    CreationOutputKind creationKind = CreationOutputKind::folder;

    // "output-extension-mismatch", "unsupported-output-kind", "encoder-unavailable" (both encoder
    // cases), "invalid-schema-version", "invalid-output-name", "invalid-target-grant-id",
    // "creation-feature-required", "authorization-failed", "digest-mismatch",
    // "output-not-journal-owned", "reopen-failed".
    std::string_view stableCode() const;
    // The case name, e.g. "outputExtensionMismatch".
    std::string_view caseName() const;
    // The expected extension of outputExtensionMismatch ("xlsx", "docx" or "txt").
    std::string_view expectedExtension() const;

    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const DocumentAdapterErrorV1& a, const DocumentAdapterErrorV1& b) {
        return a.m_description == b.m_description;
    }

private:
    explicit DocumentAdapterErrorV1(Case k);
    DocumentAdapterErrorV1(Case k, ExtractionOutputFormat f);
    DocumentAdapterErrorV1(Case k, CreationOutputKind c);
    std::string m_description;
};

} // namespace LQBatchRename::Infrastructure
