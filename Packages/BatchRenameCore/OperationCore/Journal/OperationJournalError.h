#pragma once

#include "Packages/Support/LQError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalEnumsV1.h"

#include <cstdint>
#include <optional>
#include <string>

namespace BatchRenameCore {

// The one error type of the journal subsystem: a case and the values it names, no message text.
struct OperationJournalError : LQError {
    enum class Case {
        unsupportedSchemaVersion,       // version
        hashChainCorrupted,             // sequence
        invalidEvent,                   // text (a fixed reason)
        invalidItemDescriptor,          // identifier
        duplicateItemID,                // identifier
        unknownItemID,                  // identifier
        invalidTransition,              // identifier, from, to
        activeItemMustReachSafePoint,   // identifier
        duplicateArtifactID,            // identifier
        artifactNotJournalOwned,        // identifier
        artifactOwnerMismatch,          // identifier
        artifactAlreadyReclaimed,       // identifier
        artifactIdentityChanged,        // identifier
        artifactContentChanged,         // identifier
        directoryNotEmpty,              // identifier
        unsafeRelativePath,             // text (the path)
        corruptJournal,
        legacyChecksumMismatch,
        journalExpired,
        invalidRetentionPolicy,
        journalAlreadyTerminal,
        cancellationAlreadyRequested,
        cancellationNotRequested,
        journalMutationInProgress,
        invalidSideEffectAuthorization,
    };

    Case kind = Case::corruptJournal;
    std::int64_t number = 0;     // version or sequence
    std::string text;            // invalidEvent reason, unsafe path
    std::string identifier;      // item or artifact identifier
    std::optional<JournalItemStateV1> from; // invalidTransition
    JournalItemStateV1 to = JournalItemStateV1::prepared; // invalidTransition

    OperationJournalError() = default;
    explicit OperationJournalError(Case k) : kind(k) {}

    static OperationJournalError unsupportedSchemaVersion(std::int64_t version);
    static OperationJournalError hashChainCorrupted(std::int64_t sequence);
    static OperationJournalError invalidEvent(std::string reason);
    static OperationJournalError unsafeRelativePath(std::string path);
    // The cases whose payload is one item or artifact identifier.
    static OperationJournalError withIdentifier(Case kind, std::string identifier);
    static OperationJournalError invalidTransition(std::string itemID, std::optional<JournalItemStateV1> from,
                                                   JournalItemStateV1 to);

    const char* what() const noexcept override;
    friend bool operator==(const OperationJournalError&, const OperationJournalError&) = default;
};

} // namespace BatchRenameCore
