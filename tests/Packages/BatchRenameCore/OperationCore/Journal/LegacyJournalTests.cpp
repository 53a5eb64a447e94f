/*
 * Checks that journals in the legacy version 0 form are read strictly, guarded by their checksum
 * and migrated into a current hash chain. The tests follow the path a stored file takes: parsing,
 * version check, checksum check, then replaying the events behind a creation record and a
 * migration record. A stored fixture supplies realistic input, and legacy() builds small journals
 * whose checksum fits whatever contents they are given. Migration results are compared with
 * referenceMigration(), a slower version that verifies the whole journal after each event, both
 * for hand-picked faults and for random event lists.
 */
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/LegacyOperationJournalV0.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "support/RequiredEnvironment.h"
#include "support/FileContents.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace BatchRenameCore;
using Case = OperationJournalError::Case;

namespace {

using LQBatchRename::TestSupport::readFile;

// Both sides of the fixture test, the C++ code and the Python script, read this same file.
const std::string kFixture = std::string(LQ_TEST_FIXTURES) + "/journal/legacy-v0-small.json";

// The journal error a call throws; any other exception fails the test instead of escaping.
std::optional<OperationJournalError> legacyJournalJournalError(const std::function<void()>& f) {
    // The journal error is caught first so that it is returned as a value even if it also derives
    // from std::exception.
    try {
        f();
    } catch (const OperationJournalError& e) {
        return e;
    } catch (const std::exception& e) {
        // The test is marked as failed, but the function then returns an empty result like a
        // successful call. Without this message a wrong exception type could pass for success in
        // rows that expect no error.
        ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
    return std::nullopt;
}

OperationJournalError invalidEvent(const char* text) { return OperationJournalError::invalidEvent(text); }

// Artifacts in these tests must carry this ID as their owner, or verification refuses them.
const UUID kLegacyJournalJournal = *UUID::parse("6F9619FF-8B86-4D11-B42D-00C04FC964FF");
const UUID kLegacyJournalRequest = *UUID::parse("0E8C6A3B-5F3D-4A7E-9C1B-2D4F6A8B0C1D");
const DigestV1 kLegacyJournalPlan(std::string(64, 'a'));
// Event times are given relative to this value, so 1'000 itself is the earliest time an event may
// have.
constexpr std::int64_t kLegacyJournalCreated = 1'000;

// Derives the references from the ID, so that items with different IDs also differ in their files:
// "a" gives ino.a, src.a, tgt.a and fin.a.
JournalItemDescriptorV1 legacyJournalItem(const std::string& id) { return {id, "vol:1", "ino." + id, "src." + id, "tgt." + id, "fin." + id}; }

// The defaults pass the retention rule, since 10 is above zero and 20 is not below 10. make()
// computes the checksum over whatever it is given, valid or not, so a bad journal built here gets
// past the checksum and reaches the migration rules.
LegacyOperationJournalV0 legacy(std::vector<JournalEventV1> events, std::int64_t terminal = 10, std::int64_t recovery = 20,
                                std::int64_t created = kLegacyJournalCreated) {
    return LegacyOperationJournalV0::make(kLegacyJournalJournal, kLegacyJournalRequest, kLegacyJournalPlan, OperationEntrypointV1::cli, created, terminal, recovery,
                                          std::move(events));
}

// Migration as a sequence of whole-journal checks: the append of each event is followed by a full
// verification, so each error is reported at the event that causes it.
OperationJournalV1 referenceMigration(const LegacyOperationJournalV0& l) {
    // The policy object can be built with bad times, so they have to be checked explicitly. This
    // comes before the creation time, which decides the error when both are wrong.
    const JournalRetentionPolicyV1 policy(l.terminalRetentionMilliseconds, l.recoveryRetentionMilliseconds);
    if (!policy.hasValidTimes()) throw OperationJournalError(Case::invalidRetentionPolicy);
    if (l.createdAtMilliseconds < 0) throw OperationJournalError::invalidEvent("negative creation timestamp");
    OperationJournalV1 journal =
        OperationJournalV1::create(l.journalID, l.requestID, l.planDigest, l.entrypoint, l.createdAtMilliseconds, policy);
    // The migration record takes the creation time, not the current time. A later time could come
    // after the first legacy events and break the rule that times never go back.
    journal = journal.appending(JournalEventV1::migrated(0, l.createdAtMilliseconds));
    for (const JournalEventV1& e : l.events) {
        // This test comes before the append, so a reserved event after a finished journal is
        // reported as reserved and not as an event that follows the end.
        if (e.kind == JournalEventKindV1::journalCreated || e.kind == JournalEventKindV1::migrated)
            throw OperationJournalError::invalidEvent("legacy contains reserved event");
        journal = journal.appending(e);
    }
    return journal;
}

// Encodes the journal as legacy bytes and lets the codec recognise and migrate them, so the checks
// cover the same path as a stored file.
OperationJournalV1 migrateThroughCodec(const LegacyOperationJournalV0& l) {
    return JournalCodecV1::decode(JournalCodecV1::encodeLegacy(l));
}

} // namespace

TEST(LegacyJournalFixture, StoredChecksumMatchesPythonAndTheCore) {
    const std::string bytes = readFile(kFixture).value_or("");
    // An unreadable fixture arrives as an empty string, and stopping here names the path instead
    // of giving a parse error.
    ASSERT_FALSE(bytes.empty()) << kFixture;
    const auto decoded = LegacyOperationJournalV0::fromJSON(parseJSON(bytes));
    // The stored checksum is compared with the one the C++ code computes from the decoded journal,
    // and further down with one computed by a Python script. An error shared by writer and reader
    // would still show up against the script.
    EXPECT_EQ(decoded.computeChecksum(), decoded.checksum);
    EXPECT_NO_THROW(decoded.validateChecksum());

    const std::string python = LQ_SYSTEM_PYTHON;
    LQ_REQUIRE_SYSTEM_PYTHON("");
    const std::string command = python + " " + LQ_TEST_FIXTURES + "/journal/legacy_checksum.py " + kFixture;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The buffer has room for 64 hex characters, a line end and the closing zero.
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    // pclose waits for the script and returns its exit status, so a script that prints a line and
    // then fails is noticed too.
    ASSERT_EQ(pclose(pipe), 0);
    // Only the first 64 characters are taken, which drops the line end that fgets keeps.
    EXPECT_EQ(std::string(line, 64), decoded.checksum.rawValue());
}

TEST(LegacyJournalFixture, MigratesIntoAFreshChainWithTheMigratedRecordSecond) {
    const std::string bytes = readFile(kFixture).value_or("");
    const auto legacyJournal = LegacyOperationJournalV0::fromJSON(parseJSON(bytes));
    const OperationJournalV1 journal = JournalCodecV1::decode(bytes);

    EXPECT_EQ(journal.schemaVersion, 1);
    EXPECT_EQ(journal.journalID, legacyJournal.journalID);
    EXPECT_EQ(journal.requestID, legacyJournal.requestID);
    EXPECT_EQ(journal.planDigest, legacyJournal.planDigest);
    EXPECT_EQ(journal.entrypoint, OperationEntrypointV1::finderAction);
    EXPECT_EQ(journal.createdAtMilliseconds, 1700000000000);
    EXPECT_EQ(journal.retentionPolicy, JournalRetentionPolicyV1(86400000, 604800000));
    // The nine legacy events are preceded by the creation and migration records, which makes 11.
    ASSERT_EQ(journal.recordCount, 11);
    ASSERT_EQ(journal.records.size(), 11u);
    EXPECT_EQ(journal.records[0].event, JournalEventV1::journalCreated(1700000000000));
    EXPECT_FALSE(journal.records[0].previousHash);
    EXPECT_EQ(journal.records[1].event, JournalEventV1::migrated(0, 1700000000000));
    // Legacy event i becomes record i + 2, because two records are written ahead of it. The events
    // themselves are carried over unchanged and in order.
    for (std::size_t i = 0; i < legacyJournal.events.size(); ++i) EXPECT_EQ(journal.records[i + 2].event, legacyJournal.events[i]);
    EXPECT_EQ(journal.terminalState(), JournalTerminalStateV1::partial);
    EXPECT_EQ(journal.itemState("item-1"), JournalItemStateV1::committed);
    EXPECT_EQ(journal.itemState("item-2"), JournalItemStateV1::failed);
    // Artifacts registered in the fixture have all been reclaimed by its end, so none is left for
    // cleanup.
    EXPECT_TRUE(journal.activeOwnedArtifacts().empty());
    // Equality covers the records with their hashes as well as the header, so both ways of
    // migrating must build the same chain.
    EXPECT_EQ(journal, referenceMigration(legacyJournal));

    // The codec writes the current form back, never the legacy one.
    const std::string written = JournalCodecV1::encode(journal);
    EXPECT_NE(written.find(R"("schema_version":1)"), std::string::npos);
    EXPECT_EQ(written.find("checksum"), std::string::npos);
    // Reading the written form back takes the current path and must not migrate a second time,
    // which would add another migration record.
    EXPECT_EQ(JournalCodecV1::decode(written), journal);
}

TEST(LegacyJournalFixture, StoredLayoutDoesNotMatter) {
    // The fixture is pretty-printed in its own member order; its canonical rewrite and a copy with
    // "/" escaped carry the same checksum and migrate to the same journal.
    const std::string bytes = readFile(kFixture).value_or("");
    const auto legacyJournal = LegacyOperationJournalV0::fromJSON(parseJSON(bytes));
    const std::string canonical = JournalCodecV1::encodeLegacy(legacyJournal);
    // Going through the legacy type loses nothing: its output equals the plain parsed document
    // written canonically.
    EXPECT_EQ(canonical, encodeCanonicalJSON(parseJSON(bytes)));
    std::string escaped = canonical;
    // The backslash goes in at the slash's position and moves the slash to at + 1, so the search
    // goes on from at + 2. Starting any earlier would find the same slash again and never end. For
    // example a/b becomes a\/b.
    for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2)) escaped.insert(at, "\\");
    // Without a slash in the fixture the escaped copy would equal the canonical text and the last
    // comparison would prove nothing.
    ASSERT_NE(escaped, canonical);
    EXPECT_EQ(JournalCodecV1::decode(canonical), JournalCodecV1::decode(bytes));
    EXPECT_EQ(JournalCodecV1::decode(escaped), JournalCodecV1::decode(bytes));
}

TEST(LegacyJournalFixture, AnyChangeWithoutANewChecksumIsRefused) {
    const JSONValue original = parseJSON(readFile(kFixture).value_or(""));
    struct Row {
        const char* name;
        std::function<void(JSONObject&)> change;
    };
    // Returns a reference into the document, so an assignment through it changes the copy under
    // test. Both at() calls throw if the fixture has no such member or index.
    auto event = [](JSONObject& o, std::size_t i) -> JSONObject& { return o.at("events").asArray().at(i).asObject(); };
    // The rows reach the header members, single events, the number and order of events, and the
    // checksum itself. Dropping the last event removes the finish, which migration alone would
    // accept, since a legacy journal may end unfinished. Only the checksum can catch such a
    // change.
    const std::vector<Row> rows = {
        {"later creation time", [](JSONObject& o) { o["created_at_milliseconds"] = JSONValue(std::int64_t{1700000000001}); }},
        {"other journal", [](JSONObject& o) { o["journal_id"] = JSONValue("6F9619FF-8B86-4D11-B42D-00C04FC964FE"); }},
        {"other request", [](JSONObject& o) { o["request_id"] = JSONValue("6F9619FF-8B86-4D11-B42D-00C04FC964FE"); }},
        {"other plan", [](JSONObject& o) { o["plan_digest"] = JSONValue(std::string(64, 'b')); }},
        {"other entrypoint", [](JSONObject& o) { o["entrypoint"] = JSONValue("cli"); }},
        {"longer terminal retention", [](JSONObject& o) { o["terminal_retention_milliseconds"] = JSONValue(86400001); }},
        {"longer recovery retention", [](JSONObject& o) { o["recovery_retention_milliseconds"] = JSONValue(604800001); }},
        {"other reason code", [&](JSONObject& o) { event(o, 7)["reason_code"] = JSONValue("disk-full"); }},
        {"other terminal state", [&](JSONObject& o) { event(o, 8)["terminal_state"] = JSONValue("failed"); }},
        {"event dropped", [](JSONObject& o) { o.at("events").asArray().pop_back(); }},
        {"events swapped",
         [](JSONObject& o) {
             auto& events = o.at("events").asArray();
             std::swap(events[3], events[4]); // reclaim and commit share one timestamp
         }},
        {"checksum changed", [](JSONObject& o) { o["checksum"] = JSONValue(std::string(64, '0')); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts again from the parsed fixture, so changes do not add up.
        JSONValue changed = original;
        row.change(changed.asObject());
        EXPECT_EQ(legacyJournalJournalError([&] { JournalCodecV1::decode(encodeCanonicalJSON(changed)); }),
                  OperationJournalError(Case::legacyChecksumMismatch));
    }
}

TEST(LegacyJournalTests, ChecksumIsJudgedBeforeContentsAndVersionBeforeChecksum) {
    // Made through the constructor, any contents carry a valid checksum; only migration judges them.
    auto zeroRetention = legacy({JournalEventV1::journalCreated(kLegacyJournalCreated)}, 0, 0, -5);
    EXPECT_NO_THROW(zeroRetention.validateChecksum());
    EXPECT_EQ(legacyJournalJournalError([&] { migrateThroughCodec(zeroRetention); }), OperationJournalError(Case::invalidRetentionPolicy));

    // The retention times are still bad, but the checksum error now replaces that one. Contents
    // are not judged until the checksum fits.
    zeroRetention.createdAtMilliseconds += 1; // body changed, checksum kept
    EXPECT_EQ(legacyJournalJournalError([&] { migrateThroughCodec(zeroRetention); }), OperationJournalError(Case::legacyChecksumMismatch));

    auto versionOne = legacy({});
    // The version is set after construction, past the value make() gave it. An unknown version is
    // reported as such, because the checksum rules are known for version 0 only.
    versionOne.schemaVersion = 1;
    EXPECT_EQ(legacyJournalJournalError([&] { versionOne.validateChecksum(); }), OperationJournalError::unsupportedSchemaVersion(1));
    // Writing applies the same version check, so encodeLegacy cannot produce a document that
    // claims another version.
    EXPECT_EQ(legacyJournalJournalError([&] { JournalCodecV1::encodeLegacy(versionOne); }), OperationJournalError::unsupportedSchemaVersion(1));
}

TEST(LegacyJournalTests, StrictDecodingRefusesUndeclaredMissingAndMistypedMembers) {
    // An empty event list is valid, so each failure below comes from the single member that was
    // changed.
    const JSONValue valid = legacy({}).toJSON();
    {
        JSONValue extra = valid;
        extra.asObject()["zzz"] = JSONValue(1);
        extra.asObject().erase("checksum"); // unknown members are refused before anything is read
        try {
            LegacyOperationJournalV0::fromJSON(extra);
            ADD_FAILURE() << "accepted an unknown member";
        } catch (const ProtocolContractError& e) {
            EXPECT_EQ(e, ProtocolContractError::unknownFields({"zzz"}));
        }
        // The decoder names the unknown member, but the codec reports the same document simply as
        // corrupt. Its callers therefore handle one error type for unreadable input.
        EXPECT_EQ(legacyJournalJournalError([&] { JournalCodecV1::decode(encodeCanonicalJSON(extra)); }),
                  OperationJournalError(Case::corruptJournal));
    }
    for (const char* key : {"journal_id", "events", "checksum", "terminal_retention_milliseconds"}) {
        SCOPED_TRACE(key);
        JSONValue missing = valid;
        missing.asObject().erase(key);
        // A missing member is a decoding error when the type is read directly and becomes the
        // corrupt error through the codec, as with unknown members.
        EXPECT_THROW(LegacyOperationJournalV0::fromJSON(missing), DecodingError);
        EXPECT_EQ(legacyJournalJournalError([&] { JournalCodecV1::decode(encodeCanonicalJSON(missing)); }),
                  OperationJournalError(Case::corruptJournal));
    }
    // The values have the wrong type, such as an object in place of the event list, or the wrong
    // form, such as a fraction for a time, an upper-case digest or an unknown entrypoint name.
    const std::vector<std::pair<const char*, JSONValue>> wrong = {
        {"events", JSONValue(JSONObject{})},
        {"events", JSONValue(JSONArray{JSONValue("item-prepared")})},
        {"created_at_milliseconds", JSONValue(1.5)},
        {"journal_id", JSONValue("not-a-uuid")},
        {"checksum", JSONValue(std::string(64, 'A'))},
        {"entrypoint", JSONValue("desktop")},
    };
    for (const auto& [key, value] : wrong) {
        SCOPED_TRACE(key);
        JSONValue changed = valid;
        changed.asObject()[key] = value;
        // None of these documents fits its checksum any more, yet they count as corrupt and not as
        // mismatched: decoding fails before there is a journal to compute a checksum from.
        EXPECT_EQ(legacyJournalJournalError([&] { JournalCodecV1::decode(encodeCanonicalJSON(changed)); }),
                  OperationJournalError(Case::corruptJournal));
    }
}

TEST(LegacyJournalTests, EncodeLegacyWritesTheTenMembersCanonically) {
    const auto l = legacy({JournalEventV1::cancellationRequested(kLegacyJournalCreated)});
    const std::string bytes = JournalCodecV1::encodeLegacy(l);
    EXPECT_EQ(bytes, encodeCanonicalJSON(l.toJSON()));
    // The count includes the version and the checksum along with the eight members that describe
    // the journal.
    EXPECT_EQ(parseJSON(bytes).asObject().size(), 10u);
    EXPECT_EQ(LegacyOperationJournalV0::fromJSON(parseJSON(bytes)), l);
}

TEST(LegacyMigrationTests, EmptyEventListGivesTwoRecordsAtTheCreationTime) {
    // With no legacy events the result is just the two records that migration adds, both at 1'000.
    const OperationJournalV1 journal = migrateThroughCodec(legacy({}));
    ASSERT_EQ(journal.records.size(), 2u);
    EXPECT_EQ(journal.recordCount, 2);
    EXPECT_EQ(journal.records[0].event, JournalEventV1::journalCreated(kLegacyJournalCreated));
    // Only the second record states where the journal came from. The creation record looks the
    // same as in a journal that was never migrated.
    EXPECT_FALSE(journal.records[0].event.migratedFromVersion);
    EXPECT_EQ(journal.records[1].event, JournalEventV1::migrated(0, kLegacyJournalCreated));
    EXPECT_EQ(journal.records[1].previousHash, journal.records[0].recordHash);
    // Migration does not close a journal: without a finish event in the legacy list there is no
    // terminal state.
    EXPECT_FALSE(journal.terminalState());
}

TEST(LegacyMigrationTests, ReportsTheErrorOfTheEventThatCausesIt) {
    using E = JournalEventV1;
    // An owner other than the journal's own ID, used for the foreign artifact row.
    const auto other = *UUID::parse("11111111-2222-4333-8444-555555555555");
    const auto staging = [&](const UUID& owner) {
        return JournalOwnedArtifactV1::make(owner, "stg-1", "a/b.tmp", JournalArtifactKindV1::stagingFile, "ino.9", kLegacyJournalPlan);
    };
    struct Row {
        const char* name;
        LegacyOperationJournalV0 journal;
        std::optional<OperationJournalError> expected;
    };
    // Each row has one fault, or a pair that shows which rule goes first. In "reserved after
    // finish" the reserved event is reported although the journal has already ended. In "earlier
    // than previous" the times are 1'005 and then 1'004; both lie after the creation time, so the
    // comparison must be with the previous event. A commit needs an executing item, a cancellation
    // needs an earlier request, and a finish needs all prepared items to be settled.
    const std::vector<Row> rows = {
        {"equal retentions", legacy({}, 5, 5), std::nullopt},
        {"zero terminal retention", legacy({}, 0, 5), OperationJournalError(Case::invalidRetentionPolicy)},
        {"recovery below terminal", legacy({}, 5, 4), OperationJournalError(Case::invalidRetentionPolicy)},
        {"negative creation time", legacy({}, 5, 5, -1), invalidEvent("negative creation timestamp")},
        {"creation time zero", legacy({}, 5, 5, 0), std::nullopt},
        {"own journal-created", legacy({E::journalCreated(kLegacyJournalCreated)}), invalidEvent("legacy contains reserved event")},
        {"own migrated", legacy({E::migrated(0, kLegacyJournalCreated)}), invalidEvent("legacy contains reserved event")},
        {"reserved after finish",
         legacy({E::journalFinished(JournalTerminalStateV1::succeeded, kLegacyJournalCreated), E::migrated(0, kLegacyJournalCreated)}),
         invalidEvent("legacy contains reserved event")},
        {"ends finished", legacy({E::journalFinished(JournalTerminalStateV1::cancelled, kLegacyJournalCreated)}), std::nullopt},
        {"event after finish",
         legacy({E::journalFinished(JournalTerminalStateV1::succeeded, kLegacyJournalCreated), E::cancellationRequested(kLegacyJournalCreated)}),
         OperationJournalError(Case::journalAlreadyTerminal)},
        {"earlier than creation", legacy({E::cancellationRequested(kLegacyJournalCreated - 1)}), invalidEvent("timestamps must be monotonic")},
        {"earlier than previous",
         legacy({E::itemPrepared(legacyJournalItem("a"), kLegacyJournalCreated + 5), E::itemExecuting("a", kLegacyJournalCreated + 4)}),
         invalidEvent("timestamps must be monotonic")},
        {"malformed event", legacy({E::itemFailed("a", "disk full", kLegacyJournalCreated)}), invalidEvent("item-failed")},
        {"bad descriptor", legacy({E::itemPrepared({"a", "", "s", "r", "t", "f"}, kLegacyJournalCreated)}),
         OperationJournalError::withIdentifier(Case::invalidItemDescriptor, "a")},
        {"never prepared", legacy({E::itemExecuting("ghost", kLegacyJournalCreated)}),
         OperationJournalError::withIdentifier(Case::unknownItemID, "ghost")},
        {"commit without executing", legacy({E::itemPrepared(legacyJournalItem("a"), kLegacyJournalCreated), E::itemCommitted("a", "ino.2", kLegacyJournalCreated)}),
         OperationJournalError::invalidTransition("a", JournalItemStateV1::prepared, JournalItemStateV1::committed)},
        {"cancel without request", legacy({E::itemPrepared(legacyJournalItem("a"), kLegacyJournalCreated), E::itemCancelled("a", "user", kLegacyJournalCreated)}),
         OperationJournalError(Case::cancellationNotRequested)},
        {"foreign artifact", legacy({E::artifactRegistered(staging(other), kLegacyJournalCreated)}),
         OperationJournalError::withIdentifier(Case::artifactOwnerMismatch, "stg-1")},
        {"reclaimed twice",
         legacy({E::artifactRegistered(staging(kLegacyJournalJournal), kLegacyJournalCreated), E::artifactReclaimed("stg-1", kLegacyJournalCreated),
                 E::artifactReclaimed("stg-1", kLegacyJournalCreated)}),
         OperationJournalError::withIdentifier(Case::artifactAlreadyReclaimed, "stg-1")},
        {"finished with an open item",
         legacy({E::itemPrepared(legacyJournalItem("a"), kLegacyJournalCreated), E::journalFinished(JournalTerminalStateV1::failed, kLegacyJournalCreated)}),
         OperationJournalError::withIdentifier(Case::activeItemMustReachSafePoint, "a")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Shows that the row's error cannot come from the checksum, which fits even for bad
        // contents.
        EXPECT_NO_THROW(row.journal.validateChecksum());
        EXPECT_EQ(legacyJournalJournalError([&] { migrateThroughCodec(row.journal); }), row.expected);
        // The reference must give the same answer, which also checks the reference that the random
        // test below relies on.
        EXPECT_EQ(legacyJournalJournalError([&] { referenceMigration(row.journal); }), row.expected);
    }
}

// Random event lists, mostly valid with the odd wrong event, migrate to the journal that appending
// and verifying event by event gives, or fail with the same error.
TEST(LegacyMigrationTests, AgreesWithEventByEventVerification) {
    using E = JournalEventV1;
    // The fixed seed gives the same 300 lists on each run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    // The remainder is used in place of a library distribution because the standard fixes the
    // output of mt19937 but not that of the distributions. The lists are therefore the same with
    // each standard library.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int failures = 0;
    int successes = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<E> events;
        std::int64_t at = kLegacyJournalCreated;
        int nextItem = 0;
        // These three variables model a valid history: the item now open, whether it is executing,
        // and whether cancellation was requested. At most one item is open at a time.
        std::optional<std::string> open;
        bool executing = false;
        bool cancelled = false;
        const std::size_t length = pick(14);
        for (std::size_t k = 0; k < length; ++k) {
            // Time moves on by 0, 1 or 2, so events with equal times occur often.
            at += static_cast<std::int64_t>(pick(3));
            // About one event in twelve is picked without regard to the model.
            if (pick(12) == 0) {
                // Something the rules may refuse: any kind, a stale item, an earlier time.
                const std::string id = "item-" + std::to_string(pick(3));
                switch (pick(7)) {
                case 0: events.push_back(E::itemPrepared(legacyJournalItem(id), at)); break;
                case 1: events.push_back(E::itemExecuting(id, at)); break;
                case 2: events.push_back(E::itemCommitted(id, "ino.x", at)); break;
                case 3: events.push_back(E::itemCancelled(id, "user", at)); break;
                case 4: events.push_back(E::cancellationRequested(at)); break;
                case 5: events.push_back(E::migrated(0, at)); break;
                // Five milliseconds back usually lies before the previous event, and near the
                // start of a list before the creation time.
                default: events.push_back(E::itemFailed(id, "io-error", at - 5)); break;
                }
                // The model is not updated for such an event. If it happens to be accepted, later
                // events that fit the model may still be refused, which adds more kinds of
                // failure.
                continue;
            }
            if (open && !executing) {
                // A prepared item may be cancelled without executing, but only after a
                // cancellation request. Otherwise it moves on to executing.
                if (cancelled && pick(3) == 0) {
                    events.push_back(E::itemCancelled(*open, "user", at));
                    open.reset();
                } else {
                    events.push_back(E::itemExecuting(*open, at));
                    executing = true;
                }
            } else if (open) {
                // An executing item can end in a commit or a failure. The third choice, cancelling
                // it, is offered only once cancellation was requested.
                const std::size_t choice = pick(cancelled ? 3 : 2);
                events.push_back(choice == 0   ? E::itemCommitted(*open, "ino.x", at)
                                 : choice == 1 ? E::itemFailed(*open, "io-error", at)
                                               : E::itemCancelled(*open, "user", at));
                open.reset();
                executing = false;
            } else if (!cancelled && pick(5) != 0) {
                open = "item-" + std::to_string(nextItem++);
                events.push_back(E::itemPrepared(legacyJournalItem(*open), at));
            } else if (!cancelled && pick(2) == 0) {
                events.push_back(E::cancellationRequested(at));
                cancelled = true;
            } else {
                // The loop does not stop here, so a further event in the same list follows the
                // finish and makes the whole migration fail.
                events.push_back(E::journalFinished(JournalTerminalStateV1::partial, at));
            }
        }
        const auto l = legacy(events);
        // Each optional is filled only if its migration succeeds. After an error on both sides two
        // empty values are compared, so the next two checks cover success and failure alike.
        std::optional<OperationJournalV1> expected;
        const auto expectedError = legacyJournalJournalError([&] { expected = referenceMigration(l); });
        std::optional<OperationJournalV1> actual;
        const auto actualError = legacyJournalJournalError([&] { actual = migrateThroughCodec(l); });
        // Stops at the first round that differs, since later rounds would add nothing to the
        // finding.
        ASSERT_EQ(actualError, expectedError) << "round " << round;
        ASSERT_EQ(actual, expected) << "round " << round;
        (expectedError ? failures : successes) += 1;
    }
    // Both kinds of list were exercised.
    EXPECT_GT(failures, 20);
    EXPECT_GT(successes, 20);
}

TEST(LegacyMigrationTests, LongLegacyJournalMigratesInOnePass) {
    // Thousands of events: a migration that re-verified the whole journal per event would take
    // quadratic time here.
    using E = JournalEventV1;
    std::vector<E> events;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = "item-" + std::to_string(i);
        // The three events of an item share one time, and the next item is one millisecond later,
        // so the times never go back.
        events.push_back(E::itemPrepared(legacyJournalItem(id), kLegacyJournalCreated + i));
        events.push_back(E::itemExecuting(id, kLegacyJournalCreated + i));
        events.push_back(E::itemCommitted(id, "ino.done", kLegacyJournalCreated + i));
    }
    // The last item is at 1'999 and the finish at 2'000. Every item has been committed by then, as
    // a successful finish needs.
    events.push_back(E::journalFinished(JournalTerminalStateV1::succeeded, kLegacyJournalCreated + 1000));
    const OperationJournalV1 journal = migrateThroughCodec(legacy(events));
    // Three events for each of 1'000 items, one finish and the two records added by migration make
    // 3'003.
    EXPECT_EQ(journal.recordCount, 3003);
    EXPECT_EQ(journal.itemState("item-999"), JournalItemStateV1::committed);
    EXPECT_EQ(journal.terminalState(), JournalTerminalStateV1::succeeded);
}
