#pragma once

#include "Packages/Support/LQError.h"

#include <cstdint>

namespace LQBatchRename::Infrastructure {

// The typed error of the recovery evidence records and their store.
struct FoundationOperationRecoveryEvidenceErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        directorySyncFailed,      // opening or fsync of the evidence folder failed; carries errno
        invalidRecord,            // a record breaks the validity rule (when built or read back)
        referenceNotFound,        // reserved: raised by no operation
        evidenceIdentityMismatch, // the file under a reference holds a record of other references
    };

    Case kind = Case::invalidRecord;
    std::int32_t errorNumber = 0; // directorySyncFailed only; 0 otherwise

    FoundationOperationRecoveryEvidenceErrorV1() = default;
    explicit FoundationOperationRecoveryEvidenceErrorV1(Case k, std::int32_t number = 0) : kind(k), errorNumber(number) {}

    static FoundationOperationRecoveryEvidenceErrorV1 directorySyncFailed(std::int32_t number) {
        return FoundationOperationRecoveryEvidenceErrorV1(Case::directorySyncFailed, number);
    }
    static FoundationOperationRecoveryEvidenceErrorV1 invalidRecord() { return FoundationOperationRecoveryEvidenceErrorV1(Case::invalidRecord); }
    static FoundationOperationRecoveryEvidenceErrorV1 evidenceIdentityMismatch() {
        return FoundationOperationRecoveryEvidenceErrorV1(Case::evidenceIdentityMismatch);
    }

    // The case name ("directorySyncFailed", ...).
    const char* what() const noexcept override;
    // A stable kebab-case code ("directory-sync-failed", "invalid-record", "reference-not-found",
    // "evidence-identity-mismatch").
    const char* code() const noexcept;

    friend bool operator==(const FoundationOperationRecoveryEvidenceErrorV1&, const FoundationOperationRecoveryEvidenceErrorV1&) = default;
};

} // namespace LQBatchRename::Infrastructure
