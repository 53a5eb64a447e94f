/*
 * Exercises the operation journal end to end: creation, hash-chain verification, replay of item
 * and artifact rules, appending, rollback, queries, retention and strict JSON decoding. Small
 * builders turn short ids into events, and journals are assembled either through appendInPlace,
 * which runs the cheap checks, or through forceAppend, which runs none and leaves the judgement to
 * verify(). Tests then damage a copy, call one operation and compare the typed error it throws
 * with the expected one. Many inputs break two rules at once, so the expected error also fixes the
 * order in which the rules are checked. Shared constants make repeated builds identical, which
 * lets whole journals be compared for equality.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "tests/Packages/BatchRenameCore/OperationCore/Journal/JournalErrorPrinting.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

using namespace BatchRenameCore;
using Case = OperationJournalError::Case;
using State = JournalItemStateV1;

namespace {

const UUID kOperationJournalJournalID = *UUID::parse("A1B2C3D4-0000-4000-8000-000000000001");
// Spelled in lower case on purpose: the round-trip test expects the encoded request_id in upper
// case, so this constant shows that the input spelling is not kept.
const UUID kOperationJournalRequestID = *UUID::parse("a1b2c3d4-0000-4000-8000-000000000002");
const UUID kOtherID = *UUID::parse("A1B2C3D4-0000-4000-8000-000000000003");
const DigestV1 kOperationJournalPlanDigest(std::string(64, 'f'));
// Serves as the content digest of artifacts and also as a well-formed but wrong hash in the
// tampering tests. It has to differ from the plan digest, otherwise replacing planDigest with it
// would change nothing.
const DigestV1 kContent(std::string(64, '0'));
constexpr std::int64_t kOperationJournalCreated = 1'000;
// Terminal retention comes first, recovery retention second. The retention tests and the row that
// lowers the recovery value to 99 depend on these two numbers.
const JournalRetentionPolicyV1 kOperationJournalPolicy(100, 500);

// Runs the call and hands back a copy of the journal error, or nullopt when nothing is thrown, so
// one EXPECT_EQ covers both success and failure. Exceptions of other types pass through and fail
// the test, which keeps a wrong error type from looking like success.
std::optional<OperationJournalError> operationJournalJournalError(const std::function<void()>& f) {
    try {
        f();
    } catch (const OperationJournalError& e) {
        return e;
    }
    return std::nullopt;
}

// "Type:case" of whatever typed error the call throws, "" when it throws nothing.
std::string errorName(const std::function<void()>& f) {
    // Handlers are tried in order, so the std::exception one has to stay last; placed earlier it
    // would also take typed errors derived from it and report them as "untyped".
    try {
        f();
    } catch (const OperationJournalError& e) {
        return std::string("OperationJournalError:") + e.what();
    } catch (const ProtocolContractError& e) {
        return std::string("ProtocolContractError:") + e.what();
    } catch (const DecodingError& e) {
        return std::string("DecodingError:") + e.what();
    } catch (const std::exception& e) {
        return std::string("untyped:") + e.what();
    }
    return "";
}

// Gives the same journal on every call because ids, time and policy are fixed; tests rely on that
// when they compare a journal with a second newJournal().
OperationJournalV1 newJournal() {
    return OperationJournalV1::create(kOperationJournalJournalID, kOperationJournalRequestID, kOperationJournalPlanDigest, OperationEntrypointV1::gui, kOperationJournalCreated, kOperationJournalPolicy);
}

OperationJournalError withID(Case c, std::string id) { return OperationJournalError::withIdentifier(c, std::move(id)); }

// Event builders; every event of a test sequence may share one time (equal times are allowed).
constexpr std::int64_t kT = kOperationJournalCreated + 10;
// Derives the references from the id so that two items do not share them: "a" gives "ino:a",
// "src.a", "tgt.a" and "fin.a". The time can be overridden for tests about time order.
JournalEventV1 prep(const std::string& id, std::int64_t t = kT) {
    return JournalEventV1::itemPrepared({id, "vol:1", "ino:" + id, "src." + id, "tgt." + id, "fin." + id}, t);
}
JournalEventV1 exec(const std::string& id, std::int64_t t = kT) { return JournalEventV1::itemExecuting(id, t); }
JournalEventV1 commit(const std::string& id) { return JournalEventV1::itemCommitted(id, "ino:new", kT); }
JournalEventV1 fail(const std::string& id, const std::string& reason = "io-error") {
    return JournalEventV1::itemFailed(id, reason, kT);
}
JournalEventV1 cancel(const std::string& id) { return JournalEventV1::itemCancelled(id, "user-cancelled", kT); }
JournalEventV1 cancelRequest() { return JournalEventV1::cancellationRequested(kT); }
// The owner defaults to the id that newJournal() uses, which replay demands. Passing another id
// builds an artifact that is hashed correctly but refused with artifactOwnerMismatch.
JournalEventV1 reg(const std::string& id, UUID owner = kOperationJournalJournalID) {
    return JournalEventV1::artifactRegistered(
        JournalOwnedArtifactV1::make(owner, id, "stage/" + id + ".tmp", JournalArtifactKindV1::stagingFile, "ino:s", kContent),
        kT);
}
JournalEventV1 reclaim(const std::string& id) { return JournalEventV1::artifactReclaimed(id, kT); }
JournalEventV1 finish(JournalTerminalStateV1 s, std::int64_t t = kT) { return JournalEventV1::journalFinished(s, t); }

// Appends a correctly chained and hashed record without any of appendInPlace's checks, so that
// verify() alone judges it.
void forceAppend(OperationJournalV1& j, const JournalEventV1& event) {
    JournalRecordV1 r;
    // The size before the push is the zero-based position of the new record, so the first record
    // gets sequence 0.
    r.sequence = static_cast<std::int64_t>(j.records.size());
    // The first record must have no previous hash; verification reports hashChainCorrupted(0) if
    // one is present.
    if (!j.records.empty()) r.previousHash = j.records.back().recordHash;
    r.event = event;
    // The hash binds the header digest, position, previous hash and event together. The digest is
    // taken while recordCount still has its old value, yet verify() recomputes it after the count
    // has grown, so this only works as long as the digest does not cover the count.
    r.recordHash = JournalHashChain::recordHash(JournalHashChain::headerDigest(j), r.sequence, r.previousHash, event);
    j.records.push_back(r);
    // The stored count must follow the vector, because verify() compares the two before it looks
    // at the chain.
    j.recordCount = static_cast<std::int64_t>(j.records.size());
}

// Starts from the journal-created record, so events[i] ends up at records[i + 1]; expected
// positions in the tests count from there. The result is not verified and may break replay rules.
OperationJournalV1 journalWith(const std::vector<JournalEventV1>& events) {
    OperationJournalV1 j = newJournal();
    for (const JournalEventV1& e : events) forceAppend(j, e);
    return j;
}

// Eight records, one of every common kind: created, prepared, executing, failed, registered,
// reclaimed, cancellation requested, finished.
OperationJournalV1 fixtureJournal() {
    // Events without an explicit time use 1010, after the 1001 and 1002 given to the first two, so
    // times never go back. Tests address these records by index: 1 is the prepared item, 2
    // executing, 3 the failure with "disk-full", 4 the registration and 7 the finish.
    OperationJournalV1 j = newJournal();
    for (const JournalEventV1& e : {prep("a", kOperationJournalCreated + 1), exec("a", kOperationJournalCreated + 2), fail("a", "disk-full"), reg("x"),
                                    reclaim("x"), cancelRequest(), finish(JournalTerminalStateV1::cancelled)})
        j.appendInPlace(e);
    // appendInPlace does not replay, so this call is what proves the fixture obeys the replay
    // rules. A broken fixture throws here and not in the middle of a damage test.
    j.verify();
    return j;
}

// Changes one value of the event while keeping its shape valid.
void alter(JournalEventV1& e) {
    switch (e.kind) {
    // These two kinds can be exchanged for each other and still pass the shape check, so the
    // recomputed hash is what exposes the change.
    case JournalEventKindV1::journalCreated: e.kind = JournalEventKindV1::cancellationRequested; break;
    case JournalEventKindV1::cancellationRequested: e.kind = JournalEventKindV1::journalCreated; break;
    case JournalEventKindV1::itemPrepared: e.item->volumeID += "x"; break;
    case JournalEventKindV1::artifactRegistered: e.artifact->capturedIdentity += "x"; break;
    case JournalEventKindV1::artifactReclaimed: *e.artifactID += "x"; break;
    // A real change only because the fixture finishes as cancelled; with a fixture that finished
    // as succeeded the hash would still match.
    case JournalEventKindV1::journalFinished: e.terminalState = JournalTerminalStateV1::succeeded; break;
    case JournalEventKindV1::itemFailed: *e.reasonCode += "x"; break;
    // Among the fixture's records only the executing one arrives here. The dereference needs an
    // event that carries an item id.
    default: *e.itemID += "x"; break;
    }
}

} // namespace

// MARK: creation

TEST(OperationJournalCreationTests, ChecksRetentionThenCreationTime) {
    // The policies are built outside the guarded call, so the policy constructor must accept bad
    // values and leave the refusal to create().
    struct Row {
        const char* name;
        JournalRetentionPolicyV1 policy;
        std::int64_t createdAt;
        std::optional<OperationJournalError> expected;
    };
    // The terminal retention must be at least 1 and the recovery retention not below it, so {5, 5}
    // passes and {5, 4} fails. The row with {0, 0} and time -1 breaks both rules and shows that
    // the policy is checked before the time. Time 0 and the largest 64-bit time are both accepted.
    const std::vector<Row> rows = {
        {"TerminalZero", {0, 10}, 0, OperationJournalError(Case::invalidRetentionPolicy)},
        {"RecoveryBelowTerminal", {5, 4}, 0, OperationJournalError(Case::invalidRetentionPolicy)},
        {"PolicyBeforeTime", {0, 0}, -1, OperationJournalError(Case::invalidRetentionPolicy)},
        {"NegativeTime", {5, 5}, -1, OperationJournalError::invalidEvent("negative creation timestamp")},
        {"EqualRetentionsAtTimeZero", {5, 5}, 0, std::nullopt},
        {"OneMillisecond", {1, 1}, std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(operationJournalJournalError([&] {
                      OperationJournalV1::create(kOperationJournalJournalID, kOperationJournalRequestID, kOperationJournalPlanDigest, OperationEntrypointV1::cli,
                                                 row.createdAt, row.policy);
                  }),
                  row.expected);
    }
}

TEST(OperationJournalCreationTests, WritesOneJournalCreatedRecordAtTheCreationTime) {
    const OperationJournalV1 j = newJournal();
    EXPECT_EQ(j.schemaVersion, 1);
    EXPECT_EQ(j.recordCount, 1);
    ASSERT_EQ(j.records.size(), 1u);
    EXPECT_EQ(j.records[0].sequence, 0);
    EXPECT_FALSE(j.records[0].previousHash);
    EXPECT_EQ(j.records[0].event, JournalEventV1::journalCreated(kOperationJournalCreated));
    // Recomputes the hash from the finished journal, with nullopt as the previous hash, to pin
    // down what goes into the first link.
    EXPECT_EQ(j.records[0].recordHash,
              JournalHashChain::recordHash(JournalHashChain::headerDigest(j), 0, std::nullopt, j.records[0].event));
    EXPECT_FALSE(operationJournalJournalError([&] { j.verify(); }));
    EXPECT_FALSE(j.cancellationWasRequested());
    EXPECT_FALSE(j.terminalState());
}

// MARK: verification

TEST(OperationJournalVerifyTests, ReportsTheFirstRuleInOrder) {
    struct Row {
        const char* name;
        std::function<void(OperationJournalV1&)> damage;
        OperationJournalError expected;
    };
    // Verification runs in stages: schema version, policy, record count, then the chain record by
    // record. Within a record, position, link and time come before shape, and shape before the
    // hash. Most rows break two stages, and the expected error belongs to the earlier one, so
    // reordering the checks in verify() fails here.
    const std::vector<Row> rows = {
        {"VersionBeforePolicy",
         [](auto& j) {
             j.schemaVersion = 2;
             j.retentionPolicy.terminalRetentionMilliseconds = 0;
         },
         OperationJournalError::unsupportedSchemaVersion(2)},
        {"PolicyBeforeCount",
         [](auto& j) {
             // 99 lies just below the fixture's terminal retention of 100, which makes the policy
             // invalid while both values stay positive.
             j.retentionPolicy.recoveryRetentionMilliseconds = 99;
             j.recordCount += 1;
         },
         OperationJournalError(Case::invalidRetentionPolicy)},
        {"CountBeforeChain",
         [](auto& j) {
             // The count becomes 7 while eight records remain, so the wrong sequence at record 1
             // is never reached.
             j.recordCount -= 1;
             j.records[1].sequence = 7;
         },
         OperationJournalError(Case::corruptJournal)},
        {"NoRecords",
         [](auto& j) {
             // The count is set to 0 along with the clearing, so both agree and the refusal comes
             // from the journal being empty.
             j.records.clear();
             j.recordCount = 0;
         },
         OperationJournalError(Case::corruptJournal)},
        {"FirstBrokenRecordWins",
         [](auto& j) {
             // The later record is damaged first to show that the report follows the position in
             // the chain: record 1 is named, not record 3.
             j.records[3].event.reasonCode = "other";
             j.records[1].event.item->sourceReference = "other";
         },
         OperationJournalError::hashChainCorrupted(1)},
        {"TimeBeforeShape",
         [](auto& j) {
             // Time 1000 is earlier than record 1's 1001, and the id contains spaces, which the
             // shape check refuses. The time failure is reported as a chain error at 2, before the
             // shape is looked at.
             j.records[2].event.timestampMilliseconds = kOperationJournalCreated;
             j.records[2].event.itemID = "not opaque";
         },
         OperationJournalError::hashChainCorrupted(2)},
        {"ShapeBeforeHash", [](auto& j) { j.records[3].event.finalIdentity = "ino:9"; },
         OperationJournalError::invalidEvent("item-failed")},
        {"DescriptorRuleOfAPreparedItem", [](auto& j) { j.records[1].event.item->targetReference = "a/b"; },
         OperationJournalError::withIdentifier(Case::invalidItemDescriptor, "a")},
        {"FirstRecordWithAPreviousHash", [](auto& j) { j.records[0].previousHash = kContent; },
         OperationJournalError::hashChainCorrupted(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OperationJournalV1 j = fixtureJournal();
        row.damage(j);
        EXPECT_EQ(operationJournalJournalError([&] { j.verify(); }), row.expected);
    }
}

TEST(OperationJournalVerifyTests, ChainIsJudgedBeforeTheReplay) {
    // All hashes are right, but record 1 executes an item that was never prepared, so only the
    // replay objects.
    OperationJournalV1 j = journalWith({exec("ghost"), cancelRequest()});
    EXPECT_EQ(operationJournalJournalError([&] { j.verify(); }), withID(Case::unknownItemID, "ghost"));
    // The chain fault sits at record 2, behind the replay fault at record 1, and still wins. The
    // whole chain is therefore checked before any event is replayed.
    j.records[2].recordHash = kContent;
    EXPECT_EQ(operationJournalJournalError([&] { j.verify(); }), OperationJournalError::hashChainCorrupted(2));
}

// The header digest goes into the hash of every record, so changing one of these members already
// fails at record 0. The schema version and the count have checks of their own that run before the
// chain, hence the separate cases below the table.
TEST(OperationJournalTamperingTests, EveryHeaderMemberBreaksTheFirstLink) {
    const std::vector<std::pair<const char*, std::function<void(OperationJournalV1&)>>> rows = {
        {"journalID", [](auto& j) { j.journalID = kOtherID; }},
        {"requestID", [](auto& j) { j.requestID = kOtherID; }},
        {"planDigest", [](auto& j) { j.planDigest = kContent; }},
        {"entrypoint", [](auto& j) { j.entrypoint = OperationEntrypointV1::recovery; }},
        {"createdAt", [](auto& j) { j.createdAtMilliseconds -= 1; }},
        {"retentionPolicy", [](auto& j) { j.retentionPolicy = JournalRetentionPolicyV1(100, 501); }},
    };
    for (const auto& [name, change] : rows) {
        SCOPED_TRACE(name);
        OperationJournalV1 j = fixtureJournal();
        change(j);
        EXPECT_EQ(operationJournalJournalError([&] { j.verify(); }), OperationJournalError::hashChainCorrupted(0));
    }
    OperationJournalV1 version = fixtureJournal();
    version.schemaVersion = 0;
    EXPECT_EQ(operationJournalJournalError([&] { version.verify(); }), OperationJournalError::unsupportedSchemaVersion(0));
    // The fixture holds eight records; stored counts of 7 and 9 are both refused, so the count
    // must match exactly in either direction.
    for (const std::int64_t delta : {-1, 1}) {
        OperationJournalV1 count = fixtureJournal();
        count.recordCount += delta;
        EXPECT_EQ(operationJournalJournalError([&] { count.verify(); }), OperationJournalError(Case::corruptJournal));
    }
}

TEST(OperationJournalTamperingTests, AChangedEventIsReportedAtItsPosition) {
    // Records after the altered one stay untouched and still link to its stored hash. The error
    // therefore has to name position i itself, where the recomputed hash no longer matches.
    const OperationJournalV1 base = fixtureJournal();
    for (std::size_t i = 0; i < base.records.size(); ++i) {
        SCOPED_TRACE(rawValue(base.records[i].event.kind));
        OperationJournalV1 j = base;
        alter(j.records[i].event);
        EXPECT_EQ(operationJournalJournalError([&] { j.verify(); }), OperationJournalError::hashChainCorrupted(static_cast<std::int64_t>(i)));
    }
}

TEST(OperationJournalTamperingTests, AChangedByteInTheStoredDocumentIsReportedAtItsRecord) {
    std::string text = ProtocolJSONCodecV1::encode(fixtureJournal());
    const auto at = text.find("disk-full");
    ASSERT_NE(at, std::string::npos);
    // "disk-full" has nine characters, so offset 8 is its last letter and the text becomes
    // "disk-fulk". It is still valid JSON and a valid reason code, and the reason belongs to
    // record 3, which is the position expected from fromJSON's verification.
    text[at + 8] = 'k';
    EXPECT_EQ(operationJournalJournalError([&] { OperationJournalV1::fromJSON(parseJSON(text)); }), OperationJournalError::hashChainCorrupted(3));
}

TEST(OperationJournalTamperingTests, ReorderedAndDroppedRecords) {
    OperationJournalV1 swapped = fixtureJournal();
    // After the swap, position 2 holds the record with sequence 3, so the chain breaks there
    // although each record's own hash is intact.
    std::swap(swapped.records[2], swapped.records[3]);
    EXPECT_EQ(operationJournalJournalError([&] { swapped.verify(); }), OperationJournalError::hashChainCorrupted(2));

    OperationJournalV1 dropped = fixtureJournal();
    dropped.records.erase(dropped.records.begin() + 2);
    // Lowering the count to 7 gets past the count check, so the gap itself is found: position 2
    // now holds sequence 3.
    dropped.recordCount -= 1;
    EXPECT_EQ(operationJournalJournalError([&] { dropped.verify(); }), OperationJournalError::hashChainCorrupted(2));

    OperationJournalV1 droppedLast = fixtureJournal();
    // Cutting the tail leaves a chain that is valid in itself. Only the stored count of 8 against
    // seven records reveals the loss.
    droppedLast.records.pop_back();
    EXPECT_EQ(operationJournalJournalError([&] { droppedLast.verify(); }), OperationJournalError(Case::corruptJournal));
}

// MARK: replay

TEST(OperationJournalReplayTests, RulesTable) {
    using T = JournalTerminalStateV1;
    struct Row {
        const char* name;
        std::vector<JournalEventV1> events; // after "journal-created"
        std::optional<OperationJournalError> expected;
    };
    // One item may be open at a time and must be committed, failed or cancelled before another is
    // prepared or the journal finishes. Item and artifact ids cannot be reused, even after commit
    // or reclaim. A cancellation request can be made once; it blocks new items, but an executing
    // item may still commit, and cancelling an item needs the request first. A migrated event is
    // accepted directly after the creation record and refused one place later, and nothing may
    // follow a finish.
    const std::vector<Row> rows = {
        {"FullLifecycle",
         {prep("a"), exec("a"), commit("a"), prep("b"), exec("b"), fail("b"), reg("x"), reclaim("x"), finish(T::partial)},
         std::nullopt},
        {"MigratedAtIndexOne", {JournalEventV1::migrated(0, kT), prep("a")}, std::nullopt},
        {"MigratedAtIndexTwo", {reg("x"), JournalEventV1::migrated(0, kT)}, OperationJournalError::invalidEvent("migrated")},
        {"CreatedAgain", {JournalEventV1::journalCreated(kOperationJournalCreated)}, OperationJournalError::invalidEvent("journal-created")},
        {"ExecutingUnknownItem", {exec("a")}, withID(Case::unknownItemID, "a")},
        {"CommittingUnknownItem", {commit("a")}, withID(Case::unknownItemID, "a")},
        {"PreparedAgainAfterItsEnd", {prep("a"), exec("a"), commit("a"), prep("a")}, withID(Case::duplicateItemID, "a")},
        {"PrepareWhilePrepared", {prep("a"), prep("b")}, withID(Case::activeItemMustReachSafePoint, "a")},
        {"PrepareWhileExecuting", {prep("a"), exec("a"), prep("b")}, withID(Case::activeItemMustReachSafePoint, "a")},
        {"FinishWhileOpen", {prep("a"), exec("a"), finish(T::failed)}, withID(Case::activeItemMustReachSafePoint, "a")},
        {"CommitFromPrepared", {prep("a"), commit("a")}, OperationJournalError::invalidTransition("a", State::prepared, State::committed)},
        {"ExecutingTwice", {prep("a"), exec("a"), exec("a")},
         OperationJournalError::invalidTransition("a", State::executing, State::executing)},
        {"FailAfterCommit", {prep("a"), exec("a"), commit("a"), fail("a")},
         OperationJournalError::invalidTransition("a", State::committed, State::failed)},
        {"CancelWithoutRequest", {prep("a"), cancel("a")}, OperationJournalError(Case::cancellationNotRequested)},
        {"CancelPreparedAfterRequest", {prep("a"), cancelRequest(), cancel("a"), finish(T::cancelled)}, std::nullopt},
        {"CancelExecutingAfterRequest", {prep("a"), exec("a"), cancelRequest(), cancel("a")}, std::nullopt},
        {"ExecutingItemEndsNormallyAfterRequest", {prep("a"), exec("a"), cancelRequest(), commit("a")}, std::nullopt},
        {"CancelCommitted", {prep("a"), exec("a"), commit("a"), cancelRequest(), cancel("a")},
         OperationJournalError::invalidTransition("a", State::committed, State::cancelled)},
        {"CancelUnknownItem", {cancelRequest(), cancel("z")}, withID(Case::unknownItemID, "z")},
        {"PrepareAfterRequest", {cancelRequest(), prep("a")}, OperationJournalError(Case::cancellationAlreadyRequested)},
        {"SecondRequest", {cancelRequest(), cancelRequest()}, OperationJournalError(Case::cancellationAlreadyRequested)},
        {"ArtifactOfAnotherJournal", {reg("x", kOtherID)}, withID(Case::artifactOwnerMismatch, "x")},
        {"ArtifactRegisteredTwice", {reg("x"), reg("x")}, withID(Case::duplicateArtifactID, "x")},
        {"ArtifactRegisteredAgainAfterReclaim", {reg("x"), reclaim("x"), reg("x")}, withID(Case::duplicateArtifactID, "x")},
        {"ArtifactReclaimedTwice", {reg("x"), reclaim("x"), reclaim("x")}, withID(Case::artifactAlreadyReclaimed, "x")},
        {"UnknownArtifactReclaimed", {reclaim("y")}, withID(Case::artifactNotJournalOwned, "y")},
        {"AnythingAfterFinish", {finish(T::succeeded), cancelRequest()}, OperationJournalError(Case::journalAlreadyTerminal)},
        {"FinishedTwice", {finish(T::succeeded), finish(T::succeeded)}, OperationJournalError(Case::journalAlreadyTerminal)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built without checks so that rule-breaking sequences can exist at all; their hashes are
        // correct, which leaves the replay as the only possible objector.
        const OperationJournalV1 j = journalWith(row.events);
        EXPECT_EQ(operationJournalJournalError([&] { j.verify(); }), row.expected);
        // projectState() must give the same verdict as verify(), so callers that only want the
        // state cannot obtain one from a sequence that verification refuses.
        EXPECT_EQ(operationJournalJournalError([&] { j.projectState(); }), row.expected);
    }
}

TEST(OperationJournalReplayTests, FirstRecordMustCarryTheCreationTime) {
    // The constructor yields a bare header without records, unlike create(), which leaves room for
    // a first record of the test's choosing.
    OperationJournalV1 j(kOperationJournalJournalID, kOperationJournalRequestID, kOperationJournalPlanDigest, OperationEntrypointV1::gui, kOperationJournalCreated, kOperationJournalPolicy);
    // The record says 1001 while the header says 1000. The hash is computed from these very
    // values, so the chain holds and the replay has to compare the two times.
    forceAppend(j, JournalEventV1::journalCreated(kOperationJournalCreated + 1));
    EXPECT_EQ(operationJournalJournalError([&] { j.verify(); }), OperationJournalError::invalidEvent("journal-created"));
}

TEST(OperationJournalReplayTests, ProjectedStateOfACompleteJournal) {
    const OperationJournalV1 j =
        journalWith({prep("a"), exec("a"), commit("a"), reg("y"), reg("x"), reclaim("y"), prep("b"), cancelRequest(),
                     cancel("b"), finish(JournalTerminalStateV1::cancelled)});
    const ProjectedJournalState s = j.projectState();
    // Ended items stay in the projection with their final state, which is how replay can refuse a
    // reused id later.
    EXPECT_EQ(s.itemStates, (decltype(s.itemStates){{"a", State::committed}, {"b", State::cancelled}}));
    EXPECT_FALSE(s.activeItemID);
    EXPECT_TRUE(s.cancellationRequested);
    // Reclaimed "y" stays in the set of all ids although it leaves the active artifacts; that is
    // what keeps its id from being registered again.
    EXPECT_EQ(s.allArtifactIDs, (decltype(s.allArtifactIDs){"x", "y"}));
    // A fatal assertion, because the next check dereferences begin(), which is not valid on an
    // empty map.
    ASSERT_EQ(s.activeArtifacts.size(), 1u);
    EXPECT_EQ(s.activeArtifacts.begin()->second, *reg("x").artifact);
    EXPECT_EQ(s.terminalState, JournalTerminalStateV1::cancelled);
}

// MARK: appending

TEST(OperationJournalAppendTests, AppendInPlaceChainsOneRecordWithoutReplaying) {
    OperationJournalV1 j = newJournal();
    // Copied before the append, since back() refers to the new record afterwards.
    const DigestV1 last = j.records.back().recordHash;
    // The item was never prepared, yet the append succeeds: appendInPlace looks at the terminal
    // state, shape and time but not at item states. A caller that needs the replay rules must use
    // appending() or call verify().
    const JournalRecordV1 record = j.appendInPlace(exec("never-prepared"));
    EXPECT_EQ(record.sequence, 1);
    EXPECT_EQ(record.previousHash, last);
    EXPECT_EQ(j.recordCount, 2);
    EXPECT_EQ(j.records.back(), record);
    EXPECT_EQ(operationJournalJournalError([&] { j.verify(); }), withID(Case::unknownItemID, "never-prepared"))
        << "the hashes are right; only the replay refuses it";
    EXPECT_EQ(operationJournalJournalError([&] { newJournal().appending(exec("never-prepared")); }),
              withID(Case::unknownItemID, "never-prepared"));
}

TEST(OperationJournalAppendTests, AppendInPlaceRefusesTerminalThenShapeThenTimeAndChangesNothing) {
    const OperationJournalV1 open = journalWith({prep("a", kT), exec("a", kT)});
    const OperationJournalV1 finished = journalWith({finish(JournalTerminalStateV1::succeeded)});
    const OperationJournalV1 headerOnly(kOperationJournalJournalID, kOperationJournalRequestID, kOperationJournalPlanDigest, OperationEntrypointV1::gui, kOperationJournalCreated, kOperationJournalPolicy);
    // Breaks two rules at once: the identity contains a space, and the time 1009 is before the
    // last record's 1010. Combined with the finished journal it breaks three.
    JournalEventV1 badShapeAndEarly = JournalEventV1::itemCommitted("a", "has space", kT - 1);
    JournalEventV1 negative = commit("a");
    // Also earlier than the last record, so the expected "negative timestamp" shows that the sign
    // is checked before the order.
    negative.timestampMilliseconds = -1;
    struct Row {
        const char* name;
        // A reference, so the row must not outlive the local journals; it also allows the damaged
        // copy to be compared with the untouched source.
        const OperationJournalV1& journal;
        JournalEventV1 event;
        OperationJournalError expected;
    };
    // The order is terminal state, shape, negative time, then time order. A journal without
    // records refuses even a journal-created event at the creation time, so its first record has
    // to come from create() or from persisted records.
    const std::vector<Row> rows = {
        {"Terminal", finished, badShapeAndEarly, OperationJournalError(Case::journalAlreadyTerminal)},
        {"ShapeBeforeTime", open, badShapeAndEarly, OperationJournalError::invalidEvent("item-committed")},
        {"NegativeTimestamp", open, negative, OperationJournalError::invalidEvent("negative timestamp")},
        {"OneMillisecondEarlier", open, JournalEventV1::itemCommitted("a", "ino:n", kT - 1),
         OperationJournalError::invalidEvent("timestamps must be monotonic")},
        {"NoRecordsYet", headerOnly, JournalEventV1::journalCreated(kOperationJournalCreated),
         OperationJournalError::invalidEvent("timestamps must be monotonic")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on a copy and compares it afterwards: a refused append must leave neither a pushed
        // record nor a raised count behind.
        OperationJournalV1 j = row.journal;
        EXPECT_EQ(operationJournalJournalError([&] { j.appendInPlace(row.event); }), row.expected);
        EXPECT_EQ(j, row.journal);
        EXPECT_EQ(operationJournalJournalError([&] { row.journal.appending(row.event); }), row.expected);
    }
    OperationJournalV1 j = open;
    EXPECT_FALSE(operationJournalJournalError([&] { j.appendInPlace(JournalEventV1::itemCommitted("a", "ino:n", kT)); }))
        << "an equal time is accepted";
}

TEST(OperationJournalAppendTests, OneMillisecondBackIsRefusedByEveryPath) {
    // The last record is at 1015 and the new event at 1014. The same fault surfaces as three
    // different errors: invalidEvent when appending, a broken chain at record 2 when verifying,
    // and corruptJournal when joining persisted records.
    const OperationJournalV1 base = journalWith({prep("a", kT + 5)});
    const JournalEventV1 early = exec("a", kT + 4);

    OperationJournalV1 inPlace = base;
    EXPECT_EQ(operationJournalJournalError([&] { inPlace.appendInPlace(early); }), OperationJournalError::invalidEvent("timestamps must be monotonic"));

    OperationJournalV1 forced = base;
    forceAppend(forced, early);
    EXPECT_EQ(operationJournalJournalError([&] { forced.verify(); }), OperationJournalError::hashChainCorrupted(2));
    EXPECT_EQ(operationJournalJournalError([&] { base.appendingPersistedRecords({forced.records.back()}); }),
              OperationJournalError(Case::corruptJournal));
}

TEST(OperationJournalAppendTests, AppendingReturnsAVerifiedCopy) {
    const OperationJournalV1 base = newJournal();
    const OperationJournalV1 next = base.appending(prep("a"));
    // appending() works on a copy, so the journal it is called on must still equal a fresh one.
    EXPECT_EQ(base, newJournal());
    EXPECT_EQ(next.records.size(), 2u);
    EXPECT_EQ(next.itemState("a"), State::prepared);
}

TEST(OperationJournalAppendTests, PersistedRecordsJoinTheSnapshot) {
    const OperationJournalV1 full = fixtureJournal();
    OperationJournalV1 snapshot = full;
    // Keeps records 0 to 2, leaving "a" executing, while records 3 to 7 form the tail. The count
    // is set by hand because resizing the vector does not touch it.
    snapshot.records.resize(3);
    snapshot.recordCount = 3;
    const std::vector<JournalRecordV1> tail(full.records.begin() + 3, full.records.end());

    const OperationJournalV1 before = snapshot;
    EXPECT_EQ(snapshot.appendingPersistedRecords(tail), full);
    EXPECT_EQ(snapshot, before);
    EXPECT_EQ(snapshot.appendingPersistedRecords({}), snapshot);

    // Every record, onto a header that has none yet.
    const OperationJournalV1 header(kOperationJournalJournalID, kOperationJournalRequestID, kOperationJournalPlanDigest, OperationEntrypointV1::gui, kOperationJournalCreated, kOperationJournalPolicy);
    EXPECT_EQ(header.appendingPersistedRecords(full.records), full);
    // An empty tail is fine for a snapshot that already has records, but here the result would
    // have none, and verification refuses an empty journal.
    EXPECT_EQ(operationJournalJournalError([&] { header.appendingPersistedRecords({}); }), OperationJournalError(Case::corruptJournal));
}

TEST(OperationJournalAppendTests, PersistedRecordsThatDoNotContinueTheChain) {
    const OperationJournalV1 full = fixtureJournal();
    OperationJournalV1 snapshot = full;
    snapshot.records.resize(3);
    snapshot.recordCount = 3;
    const std::vector<JournalRecordV1> tail(full.records.begin() + 3, full.records.end());

    struct Row {
        const char* name;
        std::function<void(std::vector<JournalRecordV1>&)> damage;
        OperationJournalError expected;
    };
    // Tail index 0 is journal record 3. Breaks in sequence, link or time are found while joining
    // and give corruptJournal; for example, time 1001 is earlier than the 1002 of record 2. A
    // changed event under its stored hash passes the joining checks and is caught by the
    // verification that follows, which names record 4, the tail's index 1.
    const std::vector<Row> rows = {
        {"SkippedRecord", [](auto& t) { t.erase(t.begin()); }, OperationJournalError(Case::corruptJournal)},
        {"WrongSequence", [](auto& t) { t[1].sequence += 1; }, OperationJournalError(Case::corruptJournal)},
        {"MissingPreviousHash", [](auto& t) { t[0].previousHash.reset(); }, OperationJournalError(Case::corruptJournal)},
        {"OtherPreviousHash", [](auto& t) { t[2].previousHash = kContent; }, OperationJournalError(Case::corruptJournal)},
        {"TimeBackwards", [](auto& t) { t[0].event.timestampMilliseconds = kOperationJournalCreated + 1; },
         OperationJournalError(Case::corruptJournal)},
        {"ChangedEventWithStoredHash", [](auto& t) { t[1].event.artifact->capturedIdentity += "x"; },
         OperationJournalError::hashChainCorrupted(4)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<JournalRecordV1> damaged = tail;
        row.damage(damaged);
        EXPECT_EQ(operationJournalJournalError([&] { snapshot.appendingPersistedRecords(damaged); }), row.expected);
    }

    // Correctly hashed records that break a replay rule are refused by the final verification.
    OperationJournalV1 replayBroken = snapshot;
    // Becomes record 3 and links properly, but "a" is still executing in the snapshot, so "b" may
    // not be prepared.
    forceAppend(replayBroken, prep("b"));
    EXPECT_EQ(operationJournalJournalError([&] { snapshot.appendingPersistedRecords({replayBroken.records.back()}); }),
              withID(Case::activeItemMustReachSafePoint, "a"));
}

TEST(OperationJournalAppendTests, RollbackRemovesOnlyTheMatchingLastRecord) {
    OperationJournalV1 j = newJournal();
    const JournalRecordV1 first = j.records[0];
    // The creation record matches and is the last one, yet rollback keeps it, because a journal
    // without records would not verify.
    j.rollbackLastAppend(first);
    EXPECT_EQ(j, newJournal()) << "the journal-created record stays";

    const JournalRecordV1 a = j.appendInPlace(prep("a"));
    const JournalRecordV1 b = j.appendInPlace(exec("a"));
    const OperationJournalV1 twoAppended = j;
    // A record that is not the last is ignored without an error. This protects later records when
    // a stale one is handed in.
    j.rollbackLastAppend(a);
    EXPECT_EQ(j, twoAppended) << "not the last record";
    // Record and count go down together, and the journal must verify again so that the next append
    // can link to "a".
    j.rollbackLastAppend(b);
    EXPECT_EQ(j.records.size(), 2u);
    EXPECT_EQ(j.recordCount, 2);
    EXPECT_EQ(j.records.back(), a);
    EXPECT_FALSE(operationJournalJournalError([&] { j.verify(); }));

    OperationJournalV1 empty(kOperationJournalJournalID, kOperationJournalRequestID, kOperationJournalPlanDigest, OperationEntrypointV1::gui, kOperationJournalCreated, kOperationJournalPolicy);
    // Rolling back on a journal without records must do nothing rather than touch a last element
    // that does not exist.
    empty.rollbackLastAppend(a);
    EXPECT_TRUE(empty.records.empty());
}

// MARK: queries

TEST(OperationJournalQueryTests, AnswersFromTheReplayAndHideAFailingOne) {
    // Registration order is zeta, alpha, mid, and mid is reclaimed; the expected answer is alpha,
    // zeta, so the active artifacts come back ordered by id.
    const OperationJournalV1 j = journalWith({reg("zeta"), reg("alpha"), reg("mid"), reclaim("mid"), prep("a"), exec("a")});
    EXPECT_EQ(j.itemState("a"), State::executing);
    EXPECT_FALSE(j.itemState("b"));
    std::vector<std::string> ids;
    for (const JournalOwnedArtifactV1& a : j.activeOwnedArtifacts()) ids.push_back(a.artifactID);
    EXPECT_EQ(ids, (std::vector<std::string>{"alpha", "zeta"}));

    OperationJournalV1 broken = j;
    forceAppend(broken, prep("b")); // "a" is still open
    // A failing replay is not thrown to the caller but turned into an empty answer. "No state" can
    // thus mean an unknown item or a broken journal, and only verify() tells them apart.
    EXPECT_FALSE(broken.itemState("a"));
    EXPECT_TRUE(broken.activeOwnedArtifacts().empty());
}

TEST(OperationJournalQueryTests, ScansTheRecordsDirectly) {
    const OperationJournalV1 j = journalWith({reg("x"), reclaim("x"), cancelRequest(), finish(JournalTerminalStateV1::partial)});
    const auto registration = j.artifactRegistrationRecord("x");
    ASSERT_TRUE(registration);
    EXPECT_EQ(*registration, j.records[1]);
    EXPECT_FALSE(j.artifactRegistrationRecord("y"));
    EXPECT_TRUE(j.cancellationWasRequested());
    EXPECT_EQ(j.terminalState(), JournalTerminalStateV1::partial);

    // Even a journal that fails its replay is scanned as it is.
    const OperationJournalV1 broken = journalWith({reg("x"), reg("x"), cancelRequest(), cancelRequest()});
    // Records 1 and 2 both register "x". The replay would refuse the second, but this lookup does
    // not replay and returns the later match.
    EXPECT_EQ(*broken.artifactRegistrationRecord("x"), broken.records[2]) << "the newest registration";
    EXPECT_TRUE(broken.cancellationWasRequested());
    EXPECT_FALSE(broken.terminalState());
}

TEST(OperationJournalRetentionTests, CountsFromTheFinishTime) {
    using T = JournalTerminalStateV1;
    constexpr std::int64_t kFinish = 5'000; // terminal retention 100, recovery retention 500
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* name;
        std::optional<T> state;
        std::int64_t now;
        JournalRetentionDispositionV1 expected;
    };
    const auto retain = JournalRetentionDispositionV1::retain;
    const auto eligible = JournalRetentionDispositionV1::eligibleForRemoval;
    // A journal becomes removable once the time since its finish reaches the retention. Succeeded
    // and cancelled use 100, so 5099 retains and 5100 is eligible; partial and failed use 500, so
    // 5100 still retains and 5500 is eligible. A current time before the finish retains, including
    // the smallest 64-bit value, where a plain subtraction of the finish time would overflow.
    const std::vector<Row> rows = {
        {"SucceededJustBefore", T::succeeded, kFinish + 99, retain},
        {"SucceededAtTheLimit", T::succeeded, kFinish + 100, eligible},
        {"SucceededBeforeTheFinish", T::succeeded, kFinish - 1, retain},
        {"SucceededFarBeforeTheFinish", T::succeeded, std::numeric_limits<std::int64_t>::min(), retain},
        {"SucceededAtTheFinish", T::succeeded, kFinish, retain},
        {"CancelledAtTheLimit", T::cancelled, kFinish + 100, eligible},
        {"PartialAtTheTerminalLimit", T::partial, kFinish + 100, retain},
        {"PartialJustBefore", T::partial, kFinish + 499, retain},
        {"PartialAtTheLimit", T::partial, kFinish + 500, eligible},
        {"FailedAtTheLimit", T::failed, kFinish + 500, eligible},
        {"RecoveryRequiredJustBefore", T::recoveryRequired, kFinish + 499, retain},
        {"SucceededAtTheEndOfTime", T::succeeded, kMax, eligible},
        {"NeverFinished", std::nullopt, kMax, retain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The unfinished journal has its only item committed but no finish record, so there is no
        // time to count from and it is retained even at the largest possible time.
        const OperationJournalV1 j =
            row.state ? journalWith({finish(*row.state, kFinish)}) : journalWith({prep("a"), exec("a"), commit("a")});
        EXPECT_EQ(j.retentionDisposition(row.now), row.expected);
    }
}

// MARK: strict decoding

namespace {

// Replaces one top-level member and leaves the stored hashes as they were. Tests that expect a
// decoding error therefore depend on decoding failing before verification starts.
JSONValue documentWith(const std::string& key, JSONValue value) {
    JSONValue doc = fixtureJournal().toJSON();
    doc.asObject().insert_or_assign(key, std::move(value));
    return doc;
}

JSONValue documentWithout(const std::string& key) {
    JSONValue doc = fixtureJournal().toJSON();
    doc.asObject().erase(key);
    return doc;
}

} // namespace

TEST(OperationJournalDecodingTests, RoundTripsThroughCanonicalBytes) {
    const OperationJournalV1 j = fixtureJournal();
    const std::string bytes = ProtocolJSONCodecV1::encode(j);
    const auto decoded = ProtocolJSONCodecV1::decode<OperationJournalV1>(bytes);
    // Equality of the values alone would not show that the text is stable, so the decoded journal
    // is encoded again and compared byte for byte.
    EXPECT_EQ(decoded, j);
    EXPECT_EQ(ProtocolJSONCodecV1::encode(decoded), bytes);
    EXPECT_NE(bytes.find(R"("journal_id":"A1B2C3D4-0000-4000-8000-000000000001")"), std::string::npos);
    EXPECT_NE(bytes.find(R"("request_id":"A1B2C3D4-0000-4000-8000-000000000002")"), std::string::npos);
}

TEST(OperationJournalDecodingTests, UnknownMembersAreRefusedFirst) {
    // The document also lacks a required member and has a version of the wrong type. The unknown
    // names must be reported ahead of both, and in sorted order although "zeta" is inserted first.
    JSONValue doc = documentWithout("records");
    doc.asObject()["zeta"] = JSONValue(1);
    doc.asObject()["alpha"] = JSONValue::null();
    doc.asObject()["schema_version"] = JSONValue("wrong type");
    try {
        OperationJournalV1::fromJSON(doc);
        FAIL() << "decoded";
    } catch (const ProtocolContractError& e) {
        EXPECT_EQ(e, ProtocolContractError::unknownFields({"alpha", "zeta"}));
    }
}

TEST(OperationJournalDecodingTests, MembersAreReadStrictlyThenVerified) {
    // Record 1, a single JSON object, later stands where an array of records is expected; without
    // its event it also serves as an incomplete record.
    JSONValue recordsAsObject = fixtureJournal().toJSON().asObject().at("records").asArray()[1];
    JSONValue oneRecordNoEvent = recordsAsObject;
    oneRecordNoEvent.asObject().erase("event");
    // Both retentions are 0 and would be invalid on their own, so the expected version error shows
    // that the policy's version is judged before its values.
    JSONValue policyV2(JSONObject{{"schema_version", JSONValue(2)},
                                  {"terminal_retention_milliseconds", JSONValue(0)},
                                  {"recovery_retention_milliseconds", JSONValue(0)}});
    struct Row {
        const char* name;
        JSONValue document;
        std::string expected;
    };
    // Type and format errors come from reading the members, journal errors from the checks on the
    // values. RecordWithoutEvent also has one record against a count of 8, and the absent key is
    // reported because reading comes first. CountOneMore reads well as 9 and then fails against
    // the eight records.
    const std::vector<Row> rows = {
        {"MissingMember", documentWithout("plan_digest"), "DecodingError:keyNotFound"},
        {"NullMember", documentWith("entrypoint", JSONValue::null()), "DecodingError:valueNotFound"},
        {"VersionAsText", documentWith("schema_version", JSONValue("1")), "DecodingError:typeMismatch"},
        {"VersionAsFraction", documentWith("schema_version", JSONValue(1.5)), "DecodingError:typeMismatch"},
        {"UnsupportedVersion", documentWith("schema_version", JSONValue(2)), "OperationJournalError:unsupportedSchemaVersion"},
        {"NumericJournalID", documentWith("journal_id", JSONValue(5)), "DecodingError:typeMismatch"},
        {"MalformedRequestID", documentWith("request_id", JSONValue("not-a-uuid")), "DecodingError:dataCorrupted"},
        {"UpperCaseDigest", documentWith("plan_digest", JSONValue(std::string(64, 'F'))), "ProtocolContractError:invalidDigest"},
        {"UnknownEntrypoint", documentWith("entrypoint", JSONValue("web")), "DecodingError:dataCorrupted"},
        {"PolicyOfAnotherVersion", documentWith("retention_policy", policyV2), "OperationJournalError:unsupportedSchemaVersion"},
        {"CountAsText", documentWith("record_count", JSONValue("8")), "DecodingError:typeMismatch"},
        {"CountOneMore", documentWith("record_count", JSONValue(9)), "OperationJournalError:corruptJournal"},
        {"NoRecords", documentWith("records", JSONValue(JSONArray{})), "OperationJournalError:corruptJournal"},
        {"RecordsAsObject", documentWith("records", recordsAsObject), "DecodingError:typeMismatch"},
        {"RecordWithoutEvent", documentWith("records", JSONValue(JSONArray{oneRecordNoEvent})), "DecodingError:keyNotFound"},
        {"TopLevelArray", JSONValue(JSONArray{}), "DecodingError:typeMismatch"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorName([&] { OperationJournalV1::fromJSON(row.document); }), row.expected);
    }
    // The table compares only the error's name; this also checks that the error carries the
    // version that was found.
    EXPECT_EQ(operationJournalJournalError([&] { OperationJournalV1::fromJSON(documentWith("schema_version", JSONValue(2))); }),
              OperationJournalError::unsupportedSchemaVersion(2));
}

TEST(OperationJournalDecodingTests, HostileDocumentsFailWithTypedErrors) {
    auto textWithRecords = [](const std::string& recordsText) {
        // A marker string is encoded and then replaced in the text, so the huge or deeply nested
        // value never has to be built as a JSONValue by the test itself.
        std::string text = encodeCanonicalJSON(documentWith("records", JSONValue("@RECORDS@")));
        // The marker has 9 characters and its two quotes make 11, so the quotes go too and the
        // inserted text becomes a JSON value, not a string.
        text.replace(text.find("\"@RECORDS@\""), 11, recordsText);
        return text;
    };
    // A depth of 3 gives "[[[]]]".
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    std::string manyNumbers = "[";
    for (int i = 0; i < 200'000; ++i) manyNumbers += (i ? ",7" : "7");
    manyNumbers += "]";
    std::string manyRecordLike = "[";
    // Each element has only a sequence, so decoding can stop at the first one with keyNotFound and
    // need not go through all 50,000.
    for (int i = 0; i < 50'000; ++i) manyRecordLike += std::string(i ? "," : "") + R"({"sequence":0})";
    manyRecordLike += "]";

    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Depth 100,000 must be refused by the parser's depth limit, while depth 100 parses and fails
    // later because an array stands where a record object belongs. The extreme counts that fit
    // into 64 bits are merely compared with the eight records, whereas 1e300 does not fit and is a
    // type error.
    const std::vector<Row> rows = {
        {"DeepNesting", textWithRecords(nested(100'000)), "DecodingError:tooDeep"},
        {"NestingWithinTheLimit", textWithRecords(nested(100)), "DecodingError:typeMismatch"},
        {"HugeArrayOfNumbers", textWithRecords(manyNumbers), "DecodingError:typeMismatch"},
        {"HugeArrayOfPartialRecords", textWithRecords(manyRecordLike), "DecodingError:keyNotFound"},
        {"HugeRecordCount", encodeCanonicalJSON(documentWith("record_count", JSONValue(std::numeric_limits<std::int64_t>::max()))),
         "OperationJournalError:corruptJournal"},
        {"NegativeRecordCount", encodeCanonicalJSON(documentWith("record_count", JSONValue(-8))),
         "OperationJournalError:corruptJournal"},
        {"CountBeyondInt64", encodeCanonicalJSON(documentWith("record_count", JSONValue(1e300))), "DecodingError:typeMismatch"},
        {"HugeIdentifier", encodeCanonicalJSON(documentWith("journal_id", JSONValue(std::string(1 << 20, 'A')))),
         "DecodingError:dataCorrupted"},
        {"NotJSON", "{\"schema_version\":1,", "DecodingError:dataCorrupted"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorName([&] { ProtocolJSONCodecV1::decode<OperationJournalV1>(row.text); }), row.expected);
    }
}
