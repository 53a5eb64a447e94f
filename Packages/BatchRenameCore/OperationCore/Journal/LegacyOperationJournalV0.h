#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BatchRenameCore {

// A journal of the earlier, flat format (schema version 0): header values, an unchained list of
// events and one checksum over everything else. Only read (and migrated) nowadays; the
// application never writes one.
struct LegacyOperationJournalV0 {
    static constexpr std::int64_t legacySchemaVersion = 0;

    std::int64_t schemaVersion = legacySchemaVersion;
    UUID journalID;
    UUID requestID;
    DigestV1 planDigest{std::string(64, '0')};
    OperationEntrypointV1 entrypoint = OperationEntrypointV1::gui;
    std::int64_t createdAtMilliseconds = 0;
    std::int64_t terminalRetentionMilliseconds = 0;
    std::int64_t recoveryRetentionMilliseconds = 0;
    std::vector<JournalEventV1> events;
    DigestV1 checksum{std::string(64, '0')};

    // Version 0, the given values unchanged (nothing is judged) and the checksum of that body.
    // Throws only when the body cannot be encoded.
    static LegacyOperationJournalV0 make(UUID journalID, UUID requestID, DigestV1 planDigest,
                                         OperationEntrypointV1 entrypoint, std::int64_t createdAtMilliseconds,
                                         std::int64_t terminalRetentionMilliseconds,
                                         std::int64_t recoveryRetentionMilliseconds, std::vector<JournalEventV1> events);

    // All ten members.
    JSONValue toJSON() const;
    // Strict: no member but the ten, each required and of its type; events through their own
    // strict reader. Version, checksum, times and event order are not judged here.
    static LegacyOperationJournalV0 fromJSON(const JSONValue& json, const std::string& path = {});

    // The digest of everything but the checksum, with schema version 0.
    DigestV1 computeChecksum() const;
    // Version 0 (else OperationJournalError::unsupportedSchemaVersion) and a checksum that matches
    // (else legacyChecksumMismatch).
    void validateChecksum() const;

    friend bool operator==(const LegacyOperationJournalV0&, const LegacyOperationJournalV0&) = default;
};

} // namespace BatchRenameCore
