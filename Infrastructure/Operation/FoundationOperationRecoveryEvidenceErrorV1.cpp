#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceErrorV1.h"

namespace LQBatchRename::Infrastructure {

const char* FoundationOperationRecoveryEvidenceErrorV1::what() const noexcept {
    switch (kind) {
    case Case::directorySyncFailed: return "directorySyncFailed";
    case Case::invalidRecord: return "invalidRecord";
    case Case::referenceNotFound: return "referenceNotFound";
    case Case::evidenceIdentityMismatch: return "evidenceIdentityMismatch";
    }
    return "invalidRecord";
}

const char* FoundationOperationRecoveryEvidenceErrorV1::code() const noexcept {
    switch (kind) {
    case Case::directorySyncFailed: return "directory-sync-failed";
    case Case::invalidRecord: return "invalid-record";
    case Case::referenceNotFound: return "reference-not-found";
    case Case::evidenceIdentityMismatch: return "evidence-identity-mismatch";
    }
    return "invalid-record";
}

} // namespace LQBatchRename::Infrastructure
