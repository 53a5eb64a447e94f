#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

namespace BatchRenameCore {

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

OperationJournalError OperationJournalError::withIdentifier(Case kind, std::string identifier) {
    OperationJournalError e(kind);
    e.identifier = std::move(identifier);
    return e;
}

OperationJournalError OperationJournalError::invalidTransition(std::string itemID, std::optional<JournalItemStateV1> from,
                                                               JournalItemStateV1 to) {
    OperationJournalError e(Case::invalidTransition);
    e.identifier = std::move(itemID);
    e.from = from;
    e.to = to;
    return e;
}

const char* OperationJournalError::what() const noexcept {
    switch (kind) {
    case Case::unsupportedSchemaVersion: return "unsupportedSchemaVersion";
    case Case::hashChainCorrupted: return "hashChainCorrupted";
    case Case::invalidEvent: return "invalidEvent";
    case Case::invalidItemDescriptor: return "invalidItemDescriptor";
    case Case::duplicateItemID: return "duplicateItemID";
    case Case::unknownItemID: return "unknownItemID";
    case Case::invalidTransition: return "invalidTransition";
    case Case::activeItemMustReachSafePoint: return "activeItemMustReachSafePoint";
    case Case::duplicateArtifactID: return "duplicateArtifactID";
    case Case::artifactNotJournalOwned: return "artifactNotJournalOwned";
    case Case::artifactOwnerMismatch: return "artifactOwnerMismatch";
    case Case::artifactAlreadyReclaimed: return "artifactAlreadyReclaimed";
    case Case::artifactIdentityChanged: return "artifactIdentityChanged";
    case Case::artifactContentChanged: return "artifactContentChanged";
    case Case::directoryNotEmpty: return "directoryNotEmpty";
    case Case::unsafeRelativePath: return "unsafeRelativePath";
    case Case::corruptJournal: return "corruptJournal";
    case Case::legacyChecksumMismatch: return "legacyChecksumMismatch";
    case Case::journalExpired: return "journalExpired";
    case Case::invalidRetentionPolicy: return "invalidRetentionPolicy";
    case Case::journalAlreadyTerminal: return "journalAlreadyTerminal";
    case Case::cancellationAlreadyRequested: return "cancellationAlreadyRequested";
    case Case::cancellationNotRequested: return "cancellationNotRequested";
    case Case::journalMutationInProgress: return "journalMutationInProgress";
    case Case::invalidSideEffectAuthorization: return "invalidSideEffectAuthorization";
    }
    return "OperationJournalError";
}

} // namespace BatchRenameCore
