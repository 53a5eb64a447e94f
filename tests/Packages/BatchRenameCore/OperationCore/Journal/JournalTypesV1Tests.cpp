/*
 * Checks the rules that journal values must meet on their own, before they are joined into a
 * chain. Opaque strings, item descriptors, owned artifacts, events, retention policies and single
 * records are built or parsed, then validated. Where a value breaks several rules at once, the
 * tests fix which error is reported, since callers see only the first. Rule violations appear as
 * OperationJournalError, while unknown JSON members and undecodable values raise exception types
 * of their own.
 */
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalValueRules.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <functional>
#include <gtest/gtest.h>

using namespace BatchRenameCore;
using Case = OperationJournalError::Case;

namespace {

// Returns the journal error thrown by the call, or nothing if it succeeds, so a table row can hold
// its expected outcome as an optional. Other exception types pass through and fail the test.
std::optional<OperationJournalError> journalTypesJournalError(const std::function<void()>& f) {
    try {
        f();
    } catch (const OperationJournalError& e) {
        return e;
    }
    return std::nullopt;
}

const UUID kOwner = *UUID::parse("11111111-2222-4333-8444-555555555555");
const DigestV1 kDigest(std::string(64, 'c'));

// Returns a descriptor that passes validation as it stands, so a test can spoil one field and know
// which one caused the error. The item ID is a parameter because errors are reported under it.
JournalItemDescriptorV1 descriptor(std::string id = "item-1") {
    return {std::move(id), "vol:1", "ino_42", "src.1", "tgt.1", "final.1"};
}

} // namespace

TEST(JournalValueRulesTests, OpaqueValues) {
    // The limit is inclusive: 256 characters pass and 257 do not.
    EXPECT_TRUE(isOpaqueJournalValue(std::string(256, 'a')));
    EXPECT_FALSE(isOpaqueJournalValue(std::string(257, 'a')));
    // Letters of both cases, digits and the marks - . : _ are accepted.
    EXPECT_TRUE(isOpaqueJournalValue("Ab-9.c:e_f"));
    // Refused are the empty string, a space, both kinds of slash, a non-ASCII letter and a tab. An
    // opaque value can therefore never be mistaken for a path.
    for (const char* bad : {"", "a b", "a/b", "a\\b", "caf\xC3\xA9", "a\tb"}) EXPECT_FALSE(isOpaqueJournalValue(bad)) << bad;
}

TEST(JournalItemDescriptorTests, ReportsTheStoredItemIDForAnyBadField) {
    auto d = descriptor();
    d.volumeID = "";
    // The fault is in the volume ID, yet the error names the item, because the item ID is what
    // tells a reader which descriptor to look at.
    EXPECT_EQ(journalTypesJournalError([&] { d.validate(); }), OperationJournalError::withIdentifier(Case::invalidItemDescriptor, "item-1"));
    auto empty = descriptor("");
    // When the ID itself is the bad field it is still reported as stored, here as an empty
    // identifier.
    EXPECT_EQ(journalTypesJournalError([&] { empty.validate(); }), OperationJournalError::withIdentifier(Case::invalidItemDescriptor, ""));
    EXPECT_FALSE(journalTypesJournalError([] { descriptor().validate(); }));
}

TEST(JournalOwnedArtifactTests, ChecksIdentityThenPathThenDigest) {
    struct Row {
        const char* name;
        std::string artifactID, path;
        JournalArtifactKindV1 kind;
        std::optional<DigestV1> digest;
        std::optional<OperationJournalError> expected;
    };
    // A directory may do without a content digest, but a file may not. IdentityBeforePath breaks
    // two rules, an empty ID and an absolute path, and the identity error wins. The same message
    // is used for an ID that is malformed but not empty, such as "a 1". A path with a ".."
    // component is refused and returned in the error unchanged.
    const std::vector<Row> rows = {
        {"Valid", "a1", "dir/x.tmp", JournalArtifactKindV1::stagingFile, kDigest, std::nullopt},
        {"DirectoryWithoutDigest", "a1", "out", JournalArtifactKindV1::outputDirectory, std::nullopt, std::nullopt},
        {"FileWithoutDigest", "a1", "out.txt", JournalArtifactKindV1::outputFile, std::nullopt,
         OperationJournalError::invalidEvent("file artifact requires a content digest")},
        {"IdentityWithSpace", "a 1", "x", JournalArtifactKindV1::outputDirectory, std::nullopt,
         OperationJournalError::invalidEvent("artifact identity is empty")},
        {"IdentityBeforePath", "", "/abs", JournalArtifactKindV1::outputDirectory, std::nullopt,
         OperationJournalError::invalidEvent("artifact identity is empty")},
        {"UnsafePath", "a1", "a/../b", JournalArtifactKindV1::stagingFile, kDigest,
         OperationJournalError::unsafeRelativePath("a/../b")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // make() validates while it builds, so the error comes from the call itself and no later
        // check is needed.
        EXPECT_EQ(journalTypesJournalError([&] { JournalOwnedArtifactV1::make(kOwner, row.artifactID, row.path, row.kind, "ident", row.digest); }),
                  row.expected);
    }
}

TEST(JournalEventTests, ShapeRulesPerKind) {
    // The event is taken by value, so a change affects only the returned copy. This reaches shapes
    // that the factory functions do not produce, such as a creation event with an item ID.
    auto with = [](JournalEventV1 e, const std::function<void(JournalEventV1&)>& change) {
        change(e);
        return e;
    };
    const auto artifact = JournalOwnedArtifactV1::make(kOwner, "a1", "x.tmp", JournalArtifactKindV1::stagingFile, "id", kDigest);
    struct Row {
        const char* name;
        JournalEventV1 event;
        std::optional<OperationJournalError> expected;
    };
    // A field that does not belong to the kind is refused just like a missing one, and the error
    // text is the name of the kind. A prepared event keeps its ID inside the descriptor, so a
    // second one beside it is an error. Reason codes follow the opaque value rules, hence "target
    // occupied" fails because of its space. Migration is accepted from version 0 only. The last
    // row is wrong in two ways and shows that the timestamp is judged before the other fields.
    const std::vector<Row> rows = {
        {"Created", JournalEventV1::journalCreated(0), std::nullopt},
        {"CreatedWithExtra", with(JournalEventV1::journalCreated(0), [](auto& e) { e.itemID = "x"; }),
         OperationJournalError::invalidEvent("journal-created")},
        {"CancellationWithExtra", with(JournalEventV1::cancellationRequested(1), [](auto& e) { e.reasonCode = "r"; }),
         OperationJournalError::invalidEvent("cancellation-requested")},
        {"MigratedFromZero", JournalEventV1::migrated(0, 1), std::nullopt},
        {"MigratedFromOne", JournalEventV1::migrated(1, 1), OperationJournalError::invalidEvent("migrated")},
        {"MigratedWithout", with(JournalEventV1::migrated(0, 1), [](auto& e) { e.migratedFromVersion.reset(); }),
         OperationJournalError::invalidEvent("migrated")},
        {"PreparedWithItemID", with(JournalEventV1::itemPrepared(descriptor(), 1), [](auto& e) { e.itemID = "item-1"; }),
         OperationJournalError::invalidEvent("item-prepared")},
        {"PreparedBadDescriptor", JournalEventV1::itemPrepared(descriptor("a b"), 1),
         OperationJournalError::withIdentifier(Case::invalidItemDescriptor, "a b")},
        {"CommittedWithoutFinal", with(JournalEventV1::itemCommitted("i", "f", 1), [](auto& e) { e.finalIdentity.reset(); }),
         OperationJournalError::invalidEvent("item-committed")},
        {"FailedReasonWithSpace", JournalEventV1::itemFailed("i", "target occupied", 1), OperationJournalError::invalidEvent("item-failed")},
        {"FailedWithTerminal", with(JournalEventV1::itemFailed("i", "r", 1), [](auto& e) { e.terminalState = JournalTerminalStateV1::failed; }),
         OperationJournalError::invalidEvent("item-failed")},
        {"FailedWithFinalIdentity", with(JournalEventV1::itemFailed("i", "r", 1), [](auto& e) { e.finalIdentity = "f"; }),
         OperationJournalError::invalidEvent("item-failed")},
        {"Cancelled", JournalEventV1::itemCancelled("i", "request-cancelled", 1), std::nullopt},
        {"Registered", JournalEventV1::artifactRegistered(artifact, 1), std::nullopt},
        {"ReclaimedSlash", JournalEventV1::artifactReclaimed("a/1", 1), OperationJournalError::invalidEvent("artifact-reclaimed")},
        {"Finished", JournalEventV1::journalFinished(JournalTerminalStateV1::partial, 1), std::nullopt},
        {"NegativeTimestampFirst", with(JournalEventV1::itemFailed("i", "r", -1), [](auto& e) { e.finalIdentity = "f"; }),
         OperationJournalError::invalidEvent("negative timestamp")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(journalTypesJournalError([&] { row.event.validateShape(); }), row.expected);
    }
}

TEST(JournalEventTests, ReadingIsStrictAndRoundTrips) {
    const auto artifact = JournalOwnedArtifactV1::make(kOwner, "a1", "x.tmp", JournalArtifactKindV1::stagingFile, "id", kDigest);
    // The four events cover a nested descriptor, a nested artifact, a terminal state and a version
    // number. In the last one both numbers are zero, so zero must be written out and not treated
    // as absent.
    for (const JournalEventV1& e : {JournalEventV1::itemPrepared(descriptor(), 5), JournalEventV1::artifactRegistered(artifact, 6),
                                    JournalEventV1::journalFinished(JournalTerminalStateV1::recoveryRequired, 7),
                                    JournalEventV1::migrated(0, 0)}) {
        const std::string bytes = encodeCanonicalJSON(e.toJSON());
        EXPECT_EQ(JournalEventV1::fromJSON(parseJSON(bytes)), e);
    }
    // Explicit null counts as absent.
    EXPECT_EQ(JournalEventV1::fromJSON(parseJSON(R"({"kind":"journal-created","timestamp_milliseconds":0,"item_id":null})")),
              JournalEventV1::journalCreated(0));
    // Unknown members are refused before a missing required member is noticed.
    try {
        // The timestamp is missing too, but the unknown members are reported. Both are collected
        // into one error and not just the first one met.
        JournalEventV1::fromJSON(parseJSON(R"({"kind":"journal-created","zz":1,"aa":2})"));
        FAIL();
    } catch (const ProtocolContractError& e) {
        EXPECT_EQ(e, ProtocolContractError::unknownFields({"aa", "zz"}));
    }
    // A bad nested descriptor is reported by its own reader first, even with a negative timestamp.
    EXPECT_EQ(journalTypesJournalError([] {
                  // The volume ID holds a space and the timestamp is negative. The descriptor is
                  // read while the event is still being put together, so its error comes before
                  // the event's own timestamp check.
                  JournalEventV1::fromJSON(parseJSON(
                      R"({"kind":"item-prepared","timestamp_milliseconds":-1,"item":{"item_id":"i","volume_id":"v v","stable_identity":"s","source_reference":"s","target_reference":"t","final_target_reference":"f"}})"));
              }),
              OperationJournalError::withIdentifier(Case::invalidItemDescriptor, "i"));
    // Kind names are matched with their exact case, so this one is an unknown value and fails as a
    // decoding error, not as a journal error.
    EXPECT_THROW(JournalEventV1::fromJSON(parseJSON(R"({"kind":"Journal-Created","timestamp_milliseconds":0})")), DecodingError);
}

TEST(JournalRetentionPolicyTests, ReadingChecksVersionBeforeTimes) {
    struct Row {
        const char* json;
        std::optional<OperationJournalError> expected;
    };
    // The first row has a wrong version and zero times, and only the version is reported, since
    // times cannot be judged under an unknown version. The others give the limits: the terminal
    // time must be above zero and the recovery time at least as long, so 5 and 4 fail while 5 and
    // 5 pass.
    const std::vector<Row> rows = {
        {R"({"schema_version":2,"terminal_retention_milliseconds":0,"recovery_retention_milliseconds":0})",
         OperationJournalError::unsupportedSchemaVersion(2)},
        {R"({"schema_version":1,"terminal_retention_milliseconds":0,"recovery_retention_milliseconds":5})",
         OperationJournalError(Case::invalidRetentionPolicy)},
        {R"({"schema_version":1,"terminal_retention_milliseconds":5,"recovery_retention_milliseconds":4})",
         OperationJournalError(Case::invalidRetentionPolicy)},
        {R"({"schema_version":1,"terminal_retention_milliseconds":5,"recovery_retention_milliseconds":5})", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(journalTypesJournalError([&] { JournalRetentionPolicyV1::fromJSON(parseJSON(row.json)); }), row.expected);
    }
}

TEST(JournalRecordTests, RoundTripsWithoutPreviousHashOnRecordZero) {
    // Only the event and the hash are filled in; the previous hash stays unset, as it must be on
    // the first record.
    JournalRecordV1 record;
    record.event = JournalEventV1::journalCreated(3);
    record.recordHash = kDigest;
    const std::string bytes = encodeCanonicalJSON(record.toJSON());
    // The member has to be left out altogether. Writing it as null would change the stored form of
    // the record.
    EXPECT_EQ(bytes.find("previous_hash"), std::string::npos);
    EXPECT_EQ(JournalRecordV1::fromJSON(parseJSON(bytes)), record);
}
