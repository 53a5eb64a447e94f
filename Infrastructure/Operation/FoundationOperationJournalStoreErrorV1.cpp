#include "Infrastructure/Operation/FoundationOperationJournalStoreErrorV1.h"

namespace LQBatchRename::Infrastructure {

const char* FoundationOperationJournalStoreErrorV1::what() const noexcept {
    switch (kind) {
    case Case::directorySyncFailed: return "directorySyncFailed";
    case Case::journalIdentityMismatch: return "journalIdentityMismatch";
    case Case::nonAppendOnlyReplacement: return "nonAppendOnlyReplacement";
    case Case::missingBaseSnapshot: return "missingBaseSnapshot";
    case Case::appendLogCreationFailed: return "appendLogCreationFailed";
    case Case::journalTooLarge: return "journalTooLarge";
    case Case::fileOperationFailed: return "fileOperationFailed";
    }
    return "FoundationOperationJournalStoreErrorV1";
}

} // namespace LQBatchRename::Infrastructure
