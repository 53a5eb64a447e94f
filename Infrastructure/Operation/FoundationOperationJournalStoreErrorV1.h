#pragma once

#include "Packages/Support/LQError.h"

#include <cstdint>
#include <string>
#include <utility>

namespace LQBatchRename::Infrastructure {

// The journal store's own error. Errors of the journal model and codec
// (BatchRenameCore::OperationJournalError) pass through the store unchanged.
struct FoundationOperationJournalStoreErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        directorySyncFailed,      // errorNumber: opening or fsync of the journal folder failed
        journalIdentityMismatch,  // a record that is not the journal's last one; bytes of another journal;
                                  // a snapshot name that is not UUID text
        nonAppendOnlyReplacement, // a flush that does not extend the stored journal; a record that does
                                  // not continue the stored records
        missingBaseSnapshot,      // an append with neither a cursor nor a stored journal; a listed
                                  // snapshot that vanished before it was loaded
        appendLogCreationFailed,  // errorNumber: the append log could not be created
        journalTooLarge,          // the journal would grow past what the codec reads back
        fileOperationFailed,      // errorNumber and step: any other system call of the store failed
    };

    Case kind = Case::fileOperationFailed;
    std::int32_t errorNumber = 0; // errno, where the case carries one
    std::string step;             // fileOperationFailed: ASCII name of the failed step ("write-log", ...)

    FoundationOperationJournalStoreErrorV1() = default;
    explicit FoundationOperationJournalStoreErrorV1(Case k, std::int32_t number = 0, std::string stepName = {})
        : kind(k), errorNumber(number), step(std::move(stepName)) {}

    static FoundationOperationJournalStoreErrorV1 directorySyncFailed(std::int32_t number) {
        return FoundationOperationJournalStoreErrorV1(Case::directorySyncFailed, number);
    }
    static FoundationOperationJournalStoreErrorV1 fileOperationFailed(std::string stepName, std::int32_t number) {
        return FoundationOperationJournalStoreErrorV1(Case::fileOperationFailed, number, std::move(stepName));
    }

    const char* what() const noexcept override;
    friend bool operator==(const FoundationOperationJournalStoreErrorV1&,
                           const FoundationOperationJournalStoreErrorV1&) = default;
};

} // namespace LQBatchRename::Infrastructure
