/*
 * Pins down how a journal's header and records are hashed and linked. A record's hash covers the
 * header digest, its sequence number, its event and, after the first record, the hash of the
 * record before it, so an altered record shows up at a definite link. The results are compared
 * with a separate Python calculation, with JSON material put together by hand, and with journals
 * altered on purpose. Several tests share the journal built by smallJournal(), and journal errors
 * thrown by verify() are turned into values so that a test can name the exact record at fault.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "tests/Packages/BatchRenameCore/OperationCore/Journal/JournalErrorPrinting.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"
#include "support/RequiredEnvironment.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace BatchRenameCore;
using Case = OperationJournalError::Case;

namespace {

using LQBatchRename::TestSupport::readFile;

// The two IDs must differ: the header test puts each one in the other's place and expects the
// digest to change.
const UUID kJournalID = *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const UUID kRequestID = *UUID::parse("f0e1d2c3-b4a5-4968-8776-655443322110");
// A digest is written as 64 lower-case hex characters, so one repeated character is enough to make
// a well-formed value.
const DigestV1 kPlanDigest(std::string(64, 'a'));
const DigestV1 kContentDigest(std::string(64, '7'));

// Turns a thrown journal error into a value that EXPECT_EQ can compare. An empty result means the
// call returned normally; an exception of another type is not caught here and fails the running
// test through GoogleTest.
std::optional<OperationJournalError> journalHashChainJournalError(const std::function<void()>& f) {
    try {
        f();
    } catch (const OperationJournalError& e) {
        return e;
    }
    return std::nullopt;
}

// Four records: created, a staging file whose path holds "/", a space and non-ASCII text, a
// prepared item and its executing step.
OperationJournalV1 smallJournal() {
    // Creation itself writes record 0, which is why three appends give four records.
    OperationJournalV1 j = OperationJournalV1::create(kJournalID, kRequestID, kPlanDigest, OperationEntrypointV1::finderService,
                                                      1'700'000'000'000, JournalRetentionPolicyV1(86'400'000, 604'800'000));
    // The artifact carries the journal's own ID as its owner; verification refuses one registered
    // for another journal. This event and the next share a timestamp, which is allowed because
    // times may repeat but not go back.
    j.appendInPlace(JournalEventV1::artifactRegistered(
        JournalOwnedArtifactV1::make(kJournalID, "stage-1", "暂存/名前 1.tmp", JournalArtifactKindV1::stagingFile, "ino:77",
                                     kContentDigest),
        1'700'000'000'010));
    j.appendInPlace(JournalEventV1::itemPrepared({"item-1", "vol:1", "ino:42", "src.1", "tgt.1", "final.1"}, 1'700'000'000'010));
    j.appendInPlace(JournalEventV1::itemExecuting("item-1", 1'700'000'000'020));
    // A mistake in the sample data throws here, so later mismatches point at the hashing and not
    // at the sample.
    j.verify();
    return j;
}

// Builds both hash materials from the journal document alone, with Python's json and hashlib.
constexpr const char* kOracleScript = R"PY(
import hashlib, json, sys

def digest(material):
    text = json.dumps(material, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return text, hashlib.sha256(text.encode("utf-8")).hexdigest()

journal = json.load(open(sys.argv[1], encoding="utf-8"))
header_keys = ("journal_id", "request_id", "plan_digest", "entrypoint", "created_at_milliseconds", "retention_policy")
_, header_digest = digest({k: journal[k] for k in header_keys})
records = []
for i, record in enumerate(journal["records"]):
    material = {"header_digest": header_digest, "sequence": i, "event": record["event"]}
    if i > 0:
        material["previous_hash"] = journal["records"][i - 1]["record_hash"]
    records.append(list(digest(material)))
json.dump({"header_digest": header_digest, "records": records}, sys.stdout,
          ensure_ascii=True)
)PY";

} // namespace

TEST(JournalHashChainOracle, HeaderDigestAndEveryRecordHashMatchPython) {
    const std::string python = LQ_SYSTEM_PYTHON;
    LQ_REQUIRE_SYSTEM_PYTHON("");

    // The oracle gets the same journal through its encoded file, so the C++ object and the Python
    // result have only that document in common.
    const OperationJournalV1 journal = smallJournal();
    const LQBatchRename::TestSupport::TemporaryFolder temporary;
    const std::filesystem::path dir = temporary.path();
    // Each unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file. Python is started after that and so reads complete files.
    std::ofstream(dir / "oracle.py", std::ios::binary) << kOracleScript;
    std::ofstream(dir / "journal.json", std::ios::binary) << ProtocolJSONCodecV1::encode(journal);
    const std::string command = python + " " + (dir / "oracle.py").string() + " " + (dir / "journal.json").string() +
                                " > " + (dir / "out.json").string();
    const int status = std::system(command.c_str());
    // A missing output file becomes an empty string here, so that a failed run is reported by the
    // status check below and not by the JSON parser.
    const std::string output = readFile(dir / "out.json").value_or("");
    ASSERT_EQ(status, 0);

    const JSONValue oracle = parseJSON(output);
    const JSONObject& o = oracle.asObject();
    EXPECT_EQ(JournalHashChain::headerDigest(journal).rawValue(), o.at("header_digest").asString());

    const JSONArray& records = o.at("records").asArray();
    // This has to be an assertion that stops the test: the loop uses the same index for the
    // oracle's list and for the journal's own records.
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // Each oracle entry is a pair: the JSON text that was hashed, then its SHA-256 in hex.
        const std::string& material = records[i].asArray()[0].asString();
        // Both sides are booleans. For record 0 the member is absent and i == 0 holds, so true
        // equals true; for records 1 to 3 it is present and both sides are false.
        EXPECT_EQ(material.find("\"previous_hash\"") == std::string::npos, i == 0);
        EXPECT_EQ(journal.records[i].recordHash.rawValue(), records[i].asArray()[1].asString());
    }
    EXPECT_NE(records[1].asArray()[0].asString().find("暂存/名前 1.tmp"), std::string::npos)
        << "the path is written as UTF-8 with its slash unescaped";
    EXPECT_FALSE(journal.records[0].previousHash);
}

// A record's bytes and its hash come from one encoding of its event: for every kind of event,
// and at the start of the chain, the bytes are those of the record encoded whole and the hash is
// that of the record's material encoded whole.
TEST(JournalHashChainTests, OneEventEncodingGivesTheWholeRecordBytesAndItsHash) {
    using E = JournalEventV1;
    OperationJournalV1 j = OperationJournalV1::create(kJournalID, kRequestID, kPlanDigest, OperationEntrypointV1::cli, 1'000,
                                                      JournalRetentionPolicyV1(86'400'000, 604'800'000));
    // The header digest does not depend on the records, so one value computed before the loop
    // stays right for each append.
    const DigestV1 header = JournalHashChain::headerDigest(j);
    // The quotes, brackets and brace in the path are characters that also have a meaning in JSON.
    // They must stay plain text when an already encoded event is placed inside a record.
    const auto artifact = JournalOwnedArtifactV1::make(kJournalID, "stage-1", "暂存/\"名前\" [1]}.tmp",
                                                       JournalArtifactKindV1::stagingFile, "ino:77", kContentDigest);
    // This is not a valid history: item-2 fails and item-3 is cancelled without ever being
    // prepared. That does not matter here because only encoding and hashing are compared and
    // verify() is not called.
    const std::vector<E> events = {
        E::migrated(0, 1'001), E::itemPrepared({"item-1", "vol:1", "ino:42", "src.1", "tgt.1", "final.1"}, 1'002),
        E::itemExecuting("item-1", 1'003), E::artifactRegistered(artifact, 1'004), E::itemCommitted("item-1", "ino:43", 1'005),
        E::itemFailed("item-2", "io-error", 1'006), E::cancellationRequested(1'007), E::itemCancelled("item-3", "cancelled", 1'008),
        E::artifactReclaimed("stage-1", 1'009), E::journalFinished(JournalTerminalStateV1::partial, 1'010)};

    std::string bytes;
    // Record 0 was written by create(), which handed out no bytes, so its encoding is put together
    // here by hand from the record and its event text.
    JournalHashChain::appendCanonicalRecord(bytes, j.records[0], JournalHashChain::canonicalEvent(j.records[0].event));
    EXPECT_EQ(bytes, encodeCanonicalJSON(j.records[0].toJSON()));
    for (const E& event : events) {
        // The string is compared with this one record on each pass, so the append must replace
        // what it held before and not add to it.
        const JournalRecordV1& record = j.appendInPlace(event, header, &bytes);
        EXPECT_EQ(bytes, encodeCanonicalJSON(record.toJSON())) << rawValue(event.kind);
        // The members can be added in whatever order, because the canonical encoding sorts them by
        // name.
        JSONObject material;
        material.emplace("header_digest", header.toJSON());
        material.emplace("sequence", JSONValue(record.sequence));
        material.emplace("event", event.toJSON());
        // The previous hash can be dereferenced because the loop starts at record 1; only record 0
        // has none.
        material.emplace("previous_hash", record.previousHash->toJSON());
        EXPECT_EQ(record.recordHash, DigestV1::sha256(encodeCanonicalJSON(JSONValue(std::move(material)))))
            << rawValue(event.kind);
    }
}

TEST(JournalHashChainTests, FirstRecordMaterialLeavesThePreviousHashOut) {
    const OperationJournalV1 journal = smallJournal();
    const DigestV1 header = JournalHashChain::headerDigest(journal);
    const JournalEventV1& created = journal.records[0].event;
    // Leaving the member out and writing it as null give different JSON text and so different
    // hashes. Only the first form matches the stored hash of record 0.
    const JSONObject without{{"header_digest", header.toJSON()}, {"sequence", JSONValue(0)}, {"event", created.toJSON()}};
    JSONObject withNull = without;
    withNull.emplace("previous_hash", JSONValue::null());

    EXPECT_EQ(JournalHashChain::digest(JSONValue(without)), journal.records[0].recordHash);
    EXPECT_NE(JournalHashChain::digest(JSONValue(withNull)), journal.records[0].recordHash);
    // An empty optional passed to recordHash must give the same form, with the member left out.
    EXPECT_EQ(JournalHashChain::recordHash(header, 0, std::nullopt, created), journal.records[0].recordHash);
}

TEST(JournalHashChainTests, DigestIsLowerCaseSHA256OfTheProtocolCodecBytes) {
    // The members are listed as b, then a, and one value holds a slash, so the expected text shows
    // both the sorting by name and the unescaped slash.
    const JSONValue value(JSONObject{{"b", JSONValue("a/b")}, {"a", JSONValue(1)}});
    EXPECT_EQ(JournalHashChain::canonicalData(value), R"({"a":1,"b":"a/b"})");
    EXPECT_EQ(JournalHashChain::canonicalData(value), ProtocolJSONCodecV1::encode(value));
    const std::string hex = JournalHashChain::digest(value).rawValue();
    EXPECT_EQ(hex, DigestV1::sha256(R"({"a":1,"b":"a/b"})").rawValue());
    // No position is found when each character is a digit or a letter from a to f, which rules out
    // upper-case hex.
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(JournalHashChainTests, HeaderDigestCoversExactlyTheSixHeaderMembers) {
    const OperationJournalV1 base = smallJournal();
    const DigestV1 digest = JournalHashChain::headerDigest(base);

    // The version, the record count and the records lie outside the header, so changing all three
    // at once must leave the digest alone.
    OperationJournalV1 outside = base;
    outside.schemaVersion = 7;
    outside.recordCount = 99;
    outside.records.pop_back();
    EXPECT_EQ(JournalHashChain::headerDigest(outside), digest);

    // Seven rows cover six members because the retention policy is tried twice, once through a
    // time and once through its own version. A nested value therefore counts as well.
    const std::vector<std::pair<const char*, std::function<void(OperationJournalV1&)>>> members = {
        {"journalID", [](auto& j) { j.journalID = kRequestID; }},
        {"requestID", [](auto& j) { j.requestID = kJournalID; }},
        {"planDigest", [](auto& j) { j.planDigest = DigestV1(std::string(64, 'b')); }},
        {"entrypoint", [](auto& j) { j.entrypoint = OperationEntrypointV1::cli; }},
        {"createdAt", [](auto& j) { j.createdAtMilliseconds += 1; }},
        {"retention", [](auto& j) { j.retentionPolicy.recoveryRetentionMilliseconds += 1; }},
        {"policyVersion", [](auto& j) { j.retentionPolicy.schemaVersion = 2; }},
    };
    for (const auto& [name, change] : members) {
        SCOPED_TRACE(name);
        // Each row changes a fresh copy, so a new digest can only come from that one member.
        OperationJournalV1 changed = base;
        change(changed);
        EXPECT_NE(JournalHashChain::headerDigest(changed), digest);
    }
}

TEST(JournalHashChainTests, HashIsTakenOverTheDecodedEventNotItsStoredBytes) {
    const JSONValue a = parseJSON(R"({"kind":"item-failed","timestamp_milliseconds":5,"item_id":"i-1","reason_code":"io-error"})");
    // The same event as above with other spacing, another member order and 5.0 in place of 5.
    // Decoding removes these differences before the hash is taken.
    const JSONValue b = parseJSON(R"(  { "reason_code" : "io-error", "item_id":"i-1",
                                        "timestamp_milliseconds" : 5.0, "kind":"item-failed" } )");
    const DigestV1 header(std::string(64, 'd'));
    const DigestV1 previous(std::string(64, 'e'));
    EXPECT_EQ(JournalHashChain::recordHash(header, 3, previous, JournalEventV1::fromJSON(a)),
              JournalHashChain::recordHash(header, 3, previous, JournalEventV1::fromJSON(b)));
    // The event, header and previous hash are equal here; only the sequence differs, 3 against 4.
    // A record therefore cannot keep its hash when it moves to another position.
    EXPECT_NE(JournalHashChain::recordHash(header, 3, previous, JournalEventV1::fromJSON(a)),
              JournalHashChain::recordHash(header, 4, previous, JournalEventV1::fromJSON(a)));
}

TEST(JournalHashChainTests, RepairingOneHashMovesTheBreakToTheNextLinkAndAFullRewriteVerifies) {
    OperationJournalV1 j = smallJournal();
    // The new identity is still well formed, so the error comes from the hash of record 1, which
    // no longer fits its event.
    j.records[1].event.artifact->capturedIdentity = "ino:78";
    EXPECT_EQ(journalHashChainJournalError([&] { j.verify(); }), OperationJournalError::hashChainCorrupted(1));

    const DigestV1 header = JournalHashChain::headerDigest(j);
    // Record 1 now agrees with itself, but record 2 still stores the old hash of record 1 as its
    // previous hash. The reported break moves from 1 to 2.
    j.records[1].recordHash = JournalHashChain::recordHash(header, 1, j.records[1].previousHash, j.records[1].event);
    EXPECT_EQ(journalHashChainJournalError([&] { j.verify(); }), OperationJournalError::hashChainCorrupted(2));

    // The chain detects damage and partial writes, not a consistent rewrite: it holds no secret.
    for (std::size_t i = 2; i < j.records.size(); ++i) {
        // The link is set before the hash because the hash covers it. The loop runs upwards
        // because each record needs the final hash of the one before it.
        j.records[i].previousHash = j.records[i - 1].recordHash;
        j.records[i].recordHash = JournalHashChain::recordHash(header, static_cast<std::int64_t>(i),
                                                               j.records[i].previousHash, j.records[i].event);
    }
    EXPECT_FALSE(journalHashChainJournalError([&] { j.verify(); }));
}
