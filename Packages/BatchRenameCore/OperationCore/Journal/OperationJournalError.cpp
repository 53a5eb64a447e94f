/*
 * Builds the journal errors and gives each case its fixed text. A factory first sets the case,
 * then fills only the fields that belong to it, and the others keep their defaults. Because
 * equality compares all the fields, two errors from the same factory with the same arguments are
 * equal. The values travel in the fields alone, and what() returns just the case name.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace BatchRenameCore {

// The version goes into the number field, which hashChainCorrupted uses for a sequence; read kind
// before interpreting number.
OperationJournalError OperationJournalError::unsupportedSchemaVersion(std::int64_t version) {
    OperationJournalError e(Case::unsupportedSchemaVersion);
    e.number = version;
    return e;
}

OperationJournalError OperationJournalError::hashChainCorrupted(std::int64_t sequence) {
    OperationJournalError e(Case::hashChainCorrupted);
    e.number = sequence;
    return e;
}

// The reason goes into text, the field that also carries the path of unsafeRelativePath, so again
// kind tells which of the two it is.
OperationJournalError OperationJournalError::invalidEvent(std::string reason) {
    OperationJournalError e(Case::invalidEvent);
    e.text = std::move(reason);
    return e;
}

OperationJournalError OperationJournalError::unsafeRelativePath(std::string path) {
    OperationJournalError e(Case::unsafeRelativePath);
    e.text = std::move(path);
    return e;
}

// The kind is taken as given. The caller must pass one of the cases that carry an identifier; with
// another, the identifier is stored but has no meaning for that case.
OperationJournalError OperationJournalError::withIdentifier(Case kind, std::string identifier) {
    OperationJournalError e(kind);
    e.identifier = std::move(identifier);
    return e;
}

// An empty from means that there was no earlier state to name, which differs from any real state;
// to is always set.
OperationJournalError OperationJournalError::invalidTransition(std::string itemID, std::optional<JournalItemStateV1> from,
                                                               JournalItemStateV1 to) {
    OperationJournalError e(Case::invalidTransition);
    e.identifier = std::move(itemID);
    e.from = from;
    e.to = to;
    return e;
}

namespace {

// A new case needs its row here, with a string literal as its text, because what() hands out the
// pointer without a length.
constexpr std::array kOperationJournalErrorNames{
    CaseText{OperationJournalError::Case::unsupportedSchemaVersion, "unsupportedSchemaVersion"},
    CaseText{OperationJournalError::Case::hashChainCorrupted, "hashChainCorrupted"},
    CaseText{OperationJournalError::Case::invalidEvent, "invalidEvent"},
    CaseText{OperationJournalError::Case::invalidItemDescriptor, "invalidItemDescriptor"},
    CaseText{OperationJournalError::Case::duplicateItemID, "duplicateItemID"},
    CaseText{OperationJournalError::Case::unknownItemID, "unknownItemID"},
    CaseText{OperationJournalError::Case::invalidTransition, "invalidTransition"},
    CaseText{OperationJournalError::Case::activeItemMustReachSafePoint, "activeItemMustReachSafePoint"},
    CaseText{OperationJournalError::Case::duplicateArtifactID, "duplicateArtifactID"},
    CaseText{OperationJournalError::Case::artifactNotJournalOwned, "artifactNotJournalOwned"},
    CaseText{OperationJournalError::Case::artifactOwnerMismatch, "artifactOwnerMismatch"},
    CaseText{OperationJournalError::Case::artifactAlreadyReclaimed, "artifactAlreadyReclaimed"},
    CaseText{OperationJournalError::Case::artifactIdentityChanged, "artifactIdentityChanged"},
    CaseText{OperationJournalError::Case::artifactContentChanged, "artifactContentChanged"},
    CaseText{OperationJournalError::Case::directoryNotEmpty, "directoryNotEmpty"},
    CaseText{OperationJournalError::Case::unsafeRelativePath, "unsafeRelativePath"},
    CaseText{OperationJournalError::Case::corruptJournal, "corruptJournal"},
    CaseText{OperationJournalError::Case::legacyChecksumMismatch, "legacyChecksumMismatch"},
    CaseText{OperationJournalError::Case::journalExpired, "journalExpired"},
    CaseText{OperationJournalError::Case::invalidRetentionPolicy, "invalidRetentionPolicy"},
    CaseText{OperationJournalError::Case::journalAlreadyTerminal, "journalAlreadyTerminal"},
    CaseText{OperationJournalError::Case::cancellationAlreadyRequested, "cancellationAlreadyRequested"},
    CaseText{OperationJournalError::Case::cancellationNotRequested, "cancellationNotRequested"},
    CaseText{OperationJournalError::Case::journalMutationInProgress, "journalMutationInProgress"},
    CaseText{OperationJournalError::Case::invalidSideEffectAuthorization, "invalidSideEffectAuthorization"},
};
// Evaluated at compile time, so a table that fails the check stops the build instead of giving a
// wrong name at run time.
static_assert(hasEachCaseOnce(kOperationJournalErrorNames));

} // namespace

// Builds no string, which suits noexcept: the pointer leads to static text and stays valid after
// the error is gone. The last argument is the text for a kind that has no row.
const char* OperationJournalError::what() const noexcept {
    return caseText(kOperationJournalErrorNames, kind, "OperationJournalError").data();
}

} // namespace BatchRenameCore
