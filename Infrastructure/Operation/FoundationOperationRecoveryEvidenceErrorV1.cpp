/*
 * Gives the recovery evidence error its two fixed texts, a case name and a code, both looked up by
 * the error's kind in one table that is checked at compile time.
 */
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceErrorV1.h"

#include "Packages/Support/EnumRawValue.h"

#include <array>

namespace LQBatchRename::Infrastructure {

namespace {

using Case = FoundationOperationRecoveryEvidenceErrorV1::Case;

constexpr std::array kSpellings{
    BatchRenameCore::CaseSpelling{Case::directorySyncFailed, "directorySyncFailed", "directory-sync-failed"},
    BatchRenameCore::CaseSpelling{Case::invalidRecord, "invalidRecord", "invalid-record"},
    BatchRenameCore::CaseSpelling{Case::referenceNotFound, "referenceNotFound", "reference-not-found"},
    BatchRenameCore::CaseSpelling{Case::evidenceIdentityMismatch, "evidenceIdentityMismatch", "evidence-identity-mismatch"},
};
static_assert(BatchRenameCore::isOneToOne(kSpellings));

} // namespace

const char* FoundationOperationRecoveryEvidenceErrorV1::what() const noexcept {
    // The pointer stays usable after the error object is gone, because the spellings are string
    // literals with static lifetime and a terminating null.
    return BatchRenameCore::caseName(kSpellings, kind).data();
}

const char* FoundationOperationRecoveryEvidenceErrorV1::code() const noexcept {
    return BatchRenameCore::caseCode(kSpellings, kind).data();
}

} // namespace LQBatchRename::Infrastructure
