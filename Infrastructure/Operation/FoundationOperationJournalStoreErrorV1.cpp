/*
 * Gives each failure case of the journal store a fixed text, which `what()` looks up by `kind`
 * alone.
 */
#include "Infrastructure/Operation/FoundationOperationJournalStoreErrorV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace LQBatchRename::Infrastructure {

namespace {

// The texts repeat the enumerators' spelling by hand, so renaming a case does not change its text.
constexpr std::array kFoundationOperationJournalStoreErrorV1Names{
    BatchRenameCore::CaseText{FoundationOperationJournalStoreErrorV1::Case::directorySyncFailed, "directorySyncFailed"},
    BatchRenameCore::CaseText{FoundationOperationJournalStoreErrorV1::Case::journalIdentityMismatch,
                              "journalIdentityMismatch"},
    BatchRenameCore::CaseText{FoundationOperationJournalStoreErrorV1::Case::nonAppendOnlyReplacement,
                              "nonAppendOnlyReplacement"},
    BatchRenameCore::CaseText{FoundationOperationJournalStoreErrorV1::Case::missingBaseSnapshot, "missingBaseSnapshot"},
    BatchRenameCore::CaseText{FoundationOperationJournalStoreErrorV1::Case::appendLogCreationFailed,
                              "appendLogCreationFailed"},
    BatchRenameCore::CaseText{FoundationOperationJournalStoreErrorV1::Case::journalTooLarge, "journalTooLarge"},
    BatchRenameCore::CaseText{FoundationOperationJournalStoreErrorV1::Case::fileOperationFailed, "fileOperationFailed"},
};
// Checks the table at compile time, so a new case needs its row here before the build passes.
static_assert(BatchRenameCore::hasEachCaseOnce(kFoundationOperationJournalStoreErrorV1Names));

} // namespace

// The names are string literals, so the returned pointer is null-terminated and stays valid after
// the exception is gone; nothing is allocated for them. For `journalTooLarge` the text is
// "journalTooLarge".
const char* FoundationOperationJournalStoreErrorV1::what() const noexcept {
    return BatchRenameCore::caseText(kFoundationOperationJournalStoreErrorV1Names, kind,
                                     "FoundationOperationJournalStoreErrorV1").data();
}

} // namespace LQBatchRename::Infrastructure
