#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalEnumsV1.h"

#include <cstdint>
#include <optional>
#include <string>

namespace BatchRenameCore {

// How long a finished journal is retained. No defaults: the application passes one day and
// seven days.
struct JournalRetentionPolicyV1 {
    static constexpr std::int64_t supportedSchemaVersion = 1;

    std::int64_t schemaVersion = supportedSchemaVersion;
    std::int64_t terminalRetentionMilliseconds = 0;
    std::int64_t recoveryRetentionMilliseconds = 0;

    JournalRetentionPolicyV1() = default;
    // No check; journals check the two times where they are created and verified.
    JournalRetentionPolicyV1(std::int64_t terminalRetentionMilliseconds, std::int64_t recoveryRetentionMilliseconds)
        : terminalRetentionMilliseconds(terminalRetentionMilliseconds),
          recoveryRetentionMilliseconds(recoveryRetentionMilliseconds) {}

    // terminal >= 1 and recovery >= terminal.
    bool hasValidTimes() const;

    JSONValue toJSON() const;
    static JournalRetentionPolicyV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const JournalRetentionPolicyV1&, const JournalRetentionPolicyV1&) = default;
};

// What the journal records about one plan item when it is prepared. Six opaque journal values.
struct JournalItemDescriptorV1 {
    std::string itemID;
    std::string volumeID;
    std::string stableIdentity;
    std::string sourceReference;
    std::string targetReference;
    std::string finalTargetReference;

    // Throws OperationJournalError::invalidItemDescriptor carrying itemID as stored.
    void validate() const;

    JSONValue toJSON() const;
    static JournalItemDescriptorV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const JournalItemDescriptorV1&, const JournalItemDescriptorV1&) = default;
};

// A file or folder an operation created and its journal owns, so that it can be reclaimed safely.
struct JournalOwnedArtifactV1 {
    UUID ownerJournalID;
    std::string artifactID;
    std::string relativePath;
    JournalArtifactKindV1 kind = JournalArtifactKindV1::stagingFile;
    std::string capturedIdentity;
    std::optional<DigestV1> expectedContentDigest;

    // The only way to make one in code; checks identities, then the path, then the digest rule.
    static JournalOwnedArtifactV1 make(UUID ownerJournalID, std::string artifactID, std::string relativePath,
                                       JournalArtifactKindV1 kind, std::string capturedIdentity,
                                       std::optional<DigestV1> expectedContentDigest);
    void validate() const;

    JSONValue toJSON() const;
    static JournalOwnedArtifactV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const JournalOwnedArtifactV1&, const JournalOwnedArtifactV1&) = default;
};

// The payload of one journal record. Each kind carries exactly the optional fields its shape
// rule names; validateShape() enforces it.
struct JournalEventV1 {
    JournalEventKindV1 kind = JournalEventKindV1::journalCreated;
    std::int64_t timestampMilliseconds = 0;
    std::optional<JournalItemDescriptorV1> item;
    std::optional<std::string> itemID;
    std::optional<std::string> finalIdentity;
    std::optional<std::string> reasonCode;
    std::optional<JournalOwnedArtifactV1> artifact;
    std::optional<std::string> artifactID;
    std::optional<std::int64_t> migratedFromVersion;
    std::optional<JournalTerminalStateV1> terminalState;

    static JournalEventV1 journalCreated(std::int64_t at);
    static JournalEventV1 migrated(std::int64_t fromVersion, std::int64_t at);
    static JournalEventV1 itemPrepared(JournalItemDescriptorV1 item, std::int64_t at);
    static JournalEventV1 itemExecuting(std::string itemID, std::int64_t at);
    static JournalEventV1 itemCommitted(std::string itemID, std::string finalIdentity, std::int64_t at);
    static JournalEventV1 itemFailed(std::string itemID, std::string reasonCode, std::int64_t at);
    static JournalEventV1 itemCancelled(std::string itemID, std::string reasonCode, std::int64_t at);
    static JournalEventV1 cancellationRequested(std::int64_t at);
    static JournalEventV1 artifactRegistered(JournalOwnedArtifactV1 artifact, std::int64_t at);
    static JournalEventV1 artifactReclaimed(std::string artifactID, std::int64_t at);
    static JournalEventV1 journalFinished(JournalTerminalStateV1 state, std::int64_t at);

    // The item identifier the event concerns ("item-prepared": its descriptor's), if any.
    const std::string* concernedItemID() const;

    // Throws OperationJournalError::invalidEvent (or invalidItemDescriptor for a prepared item).
    void validateShape() const;

    JSONValue toJSON() const;
    static JournalEventV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const JournalEventV1&, const JournalEventV1&) = default;
};

// One link of a journal's hash chain.
struct JournalRecordV1 {
    std::int64_t sequence = 0;
    std::optional<DigestV1> previousHash;
    JournalEventV1 event;
    DigestV1 recordHash{std::string(64, '0')};

    JSONValue toJSON() const;
    // Checks keys, types and the event's own rules; the chain is checked by journal verification.
    static JournalRecordV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const JournalRecordV1&, const JournalRecordV1&) = default;
};

} // namespace BatchRenameCore
