/*
 * Checks that a journal survives encoding and decoding unchanged, and that altered, malformed or
 * expired input is refused with the right typed error. Most tests start from one fixed nine-record
 * sample, change either the journal object, its JSON tree or its encoded bytes, and compare the
 * error thrown with the expected one, payload included. Which of the three is changed decides what
 * is tested: the checks before writing, the checks on content, or the parser. The recovery tests
 * add the current time as an input and probe both sides of the moment a journal expires.
 */
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "tests/Packages/Support/NULByteDocuments.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

using namespace BatchRenameCore;
using Case = OperationJournalError::Case;

namespace {

// Fixed IDs keep the sample's bytes and hashes the same in each run. The parse result is
// dereferenced during static initialisation, so the literal must be a valid UUID.
const UUID kJournal = *UUID::parse("9A3F2C1D-4B5E-4F60-8172-93A4B5C6D7E8");
const UUID kRequest = *UUID::parse("1B2C3D4E-5F60-4718-89AB-CDEF01234567");
// A digest text is 64 hexadecimal digits in lower case; a row further down shows that the same
// digest in upper case is refused.
const DigestV1 kPlan(std::string(64, 'e'));
constexpr std::int64_t kCreated = 1'000;
constexpr std::int64_t kFinished = 1'070;
// The first value is the terminal retention, the second the recovery retention. With kFinished at
// 1070, a "succeeded" journal expires at 1170 and a "partial" one at 2070. The two differ so that
// a mix-up of the periods would be noticed.
const JournalRetentionPolicyV1 kPolicy(100, 1'000);
const OperationJournalError kCorrupt(Case::corruptJournal);

// For "a" this gives "ino.a", "src.a", "tgt.a" and "fin.a". No value contains a space, comma or
// brace, and the layout tests below rely on that.
JournalItemDescriptorV1 item(const std::string& id) { return {id, "vol:1", "ino." + id, "src." + id, "tgt." + id, "fin." + id}; }

// Records: 0 created, 1-4 item "a" (with an output file under "out/"), 5-7 item "b" failing,
// 8 finished "partial" at kFinished.
OperationJournalV1 sampleJournal() {
    using E = JournalEventV1;
    auto journal = OperationJournalV1::create(kJournal, kRequest, kPlan, OperationEntrypointV1::gui, kCreated, kPolicy);
    const auto output = JournalOwnedArtifactV1::make(kJournal, "out-1", "out/a.txt", JournalArtifactKindV1::outputFile,
                                                     "ino.7", DigestV1(std::string(64, '7')));
    // The order matters, because a journal has to replay: an item is prepared, then executing,
    // then committed or failed, and the finishing event comes last. The artifact is registered
    // while "a" is executing and has the identity "ino.7" that "a" is then committed with.
    for (const E& e : {E::itemPrepared(item("a"), 1'010), E::itemExecuting("a", 1'020), E::artifactRegistered(output, 1'025),
                       E::itemCommitted("a", "ino.7", 1'030), E::itemPrepared(item("b"), 1'040), E::itemExecuting("b", 1'050),
                       E::itemFailed("b", "io-error", 1'060), E::journalFinished(JournalTerminalStateV1::partial, kFinished)})
        journal = journal.appending(e);
    return journal;
}

// The journal error a call throws; any other exception fails the test instead of escaping.
std::optional<OperationJournalError> journalError(const std::function<void()>& f) {
    // Returns the error so that callers can compare its payload as well as its type, and nullopt
    // when nothing is thrown. The handler for the specific type has to stand before the general
    // one, which could otherwise catch it first.
    try {
        f();
    } catch (const OperationJournalError& e) {
        return e;
    } catch (const std::exception& e) {
        // ADD_FAILURE does not leave the function, so control goes on to the nullopt below and a
        // loop over rows can continue with its next row.
        ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
    return std::nullopt;
}

std::optional<OperationJournalError> decodeError(std::string_view bytes) {
    return journalError([&] { JournalCodecV1::decode(bytes); });
}

// Returns a reference into the tree, so an assignment through it edits the document in place. The
// index counts from 0 and matches the record numbers listed above sampleJournal().
JSONObject& record(JSONObject& journal, std::size_t i) { return journal.at("records").asArray().at(i).asObject(); }
JSONObject& event(JSONObject& journal, std::size_t i) { return record(journal, i).at("event").asObject(); }

} // namespace

TEST(JournalCodecEncoding, RoundTripsThroughCanonicalBytes) {
    const OperationJournalV1 journal = sampleJournal();
    const std::string bytes = JournalCodecV1::encode(journal);
    EXPECT_EQ(bytes, encodeCanonicalJSON(journal.toJSON()));
    // Canonical output has no layout whitespace. The search covers string contents too, which
    // works because the sample has no blank, newline or tab in its values.
    EXPECT_EQ(bytes.find_first_of(" \n\t"), std::string::npos);
    EXPECT_NE(bytes.find(R"("relative_path":"out/a.txt")"), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a prefix test. It pins the
    // member order: "created_at_milliseconds" comes before "entrypoint".
    EXPECT_EQ(bytes.rfind(R"({"created_at_milliseconds":1000,"entrypoint":"gui",)", 0), 0u);

    const OperationJournalV1 decoded = JournalCodecV1::decode(bytes);
    EXPECT_EQ(decoded, journal);
    EXPECT_EQ(JournalCodecV1::encode(decoded), bytes);
}

// The encoding is written record by record; it equals the whole document encoded as one value,
// also with no record after the first and with record texts that look like the document's own
// structure.
TEST(JournalCodecEncoding, RecordByRecordEqualsTheWholeDocument) {
    const auto created = OperationJournalV1::create(kJournal, kRequest, kPlan, OperationEntrypointV1::cli, kCreated, kPolicy);
    OperationJournalV1 tricky = created;
    std::int64_t at = kCreated;
    // The paths imitate the document's own structure: a quoted "records" member, closing brackets
    // with a quote, and non-ASCII text with a newline and a tab. An encoder that searched its
    // output for such marks would split it in the wrong place.
    for (const char* path : {R"(out/"records":[]/a)", "out/],\"}{/b", "out/\u6587\u4EF6\n\t.txt"}) {
        const auto artifact = JournalOwnedArtifactV1::make(kJournal, "out-" + std::to_string(at), path,
                                                           JournalArtifactKindV1::outputFile, "ino.7",
                                                           DigestV1(std::string(64, '7')));
        // The artifact ID uses the time before the increment and the event the time after it:
        // "out-1000" is registered at 1001, "out-1001" at 1002 and "out-1002" at 1003. IDs thus
        // stay distinct and times rise.
        tricky = tricky.appending(JournalEventV1::artifactRegistered(artifact, ++at));
    }
    // These journals have 1, 4 and 9 records, so with a piece size of 1 the writer hands over 2, 5
    // and 10 pieces.
    for (const OperationJournalV1& journal : {created, tricky, sampleJournal()}) {
        const std::string whole = encodeCanonicalJSON(journal.toJSON());
        EXPECT_EQ(JournalCodecV1::encode(journal), whole);
        EXPECT_EQ(JournalCodecV1::canonicalBytes(journal), whole);
        // Handed over in pieces, whatever their size: the same bytes, each piece bounded but for
        // the one record that passes the bound.
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
            std::string joined;
            std::size_t pieces = 0;
            std::size_t longest = 0;
            const std::size_t written = JournalCodecV1::writeCanonicalBytes(journal, [&](std::string_view piece) {
                joined.append(piece);
                ++pieces;
                longest = std::max(longest, piece.size());
            }, pieceBytes);
            EXPECT_EQ(joined, whole) << pieceBytes;
            EXPECT_EQ(written, whole.size());
            if (pieceBytes == 1) EXPECT_EQ(pieces, journal.records.size() + 1); // one per record, then the end
            // A piece may pass the bound by the record that crosses it. The 1,000 extra bytes are
            // the room this test allows for that record, so a piece must stay below 1,300 bytes.
            if (pieceBytes == 300) EXPECT_LT(longest, 300u + 1'000u);
            // The shift binds tighter than the comparison, so this tests for 1,048,576 bytes. Each
            // of these journals is smaller than that and arrives as a single piece.
            if (pieceBytes == 1u << 20) EXPECT_EQ(pieces, 1u);
        }
    }
    EXPECT_NE(JournalCodecV1::encode(tricky).find(R"(out/\"records\":[]/a)"), std::string::npos);
}

TEST(JournalCodecEncoding, StoredLayoutDoesNotMatter) {
    const std::string bytes = JournalCodecV1::encode(sampleJournal());
    std::string loose;
    // Rewrites the bytes without changing their meaning: a slash becomes its escaped form, and a
    // line break with two blanks follows each comma and opening brace. The loop does not track
    // strings, so it would alter a value that contained a comma or brace; the sample has none.
    for (char c : bytes) {
        if (c == '/') loose += "\\/";
        else if (c == ',' || c == '{') loose += std::string(1, c) + "\n  ";
        else loose += c;
    }
    // The hash chain still verifies here, so it depends on the values and not on the spacing or
    // escapes they were stored with.
    EXPECT_EQ(JournalCodecV1::decode(loose), sampleJournal());
}

TEST(JournalCodecEncoding, RefusesToWriteAJournalThatDoesNotVerify) {
    struct Row {
        const char* name;
        std::function<void(OperationJournalV1&)> tamper;
        OperationJournalError expected;
    };
    // The first three rows break one rule each: a count of 10 for 9 records, a version other than
    // 1, and an event whose text no longer fits its stored hash. In the last of them the error
    // names record 7, the failure of "b".
    const std::vector<Row> rows = {
        {"record count", [](OperationJournalV1& j) { j.recordCount += 1; }, kCorrupt},
        {"schema version", [](OperationJournalV1& j) { j.schemaVersion = 2; }, OperationJournalError::unsupportedSchemaVersion(2)},
        {"changed event", [](OperationJournalV1& j) { j.records[7].event.reasonCode = "disk-full"; },
         OperationJournalError::hashChainCorrupted(7)},
        {"unreplayable append",
         [](OperationJournalV1& j) {
             // The finishing record goes first, and the count with it, so that the unknown item is
             // the one thing wrong. appendInPlace() takes the event here although "ghost" was
             // never prepared; it is encode() that replays the journal and refuses it.
             j.records.pop_back();
             j.recordCount -= 1;
             j.appendInPlace(JournalEventV1::itemExecuting("ghost", kFinished));
         },
         OperationJournalError::withIdentifier(Case::unknownItemID, "ghost")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row tampers with a new sample, so the changes do not add up.
        OperationJournalV1 journal = sampleJournal();
        row.tamper(journal);
        EXPECT_EQ(journalError([&] { JournalCodecV1::encode(journal); }), row.expected);
    }
}

// Documents that are not journals at all: the version is judged before anything else.
TEST(JournalCodecDecoding, DispatchesOnAnIntegralSchemaVersion) {
    struct Row {
        std::string bytes;
        OperationJournalError expected;
    };
    // The text must parse as a whole before the version counts: duplicate members, a missing brace
    // or trailing text make even version 2 corrupt. After that the version must be an integral
    // number, so 2.0 counts as 2 and 1.5 does not. Versions 0 and 1 are known and fail for their
    // missing members, while 2 and -7 are reported as unsupported. The last row passes its length
    // of 22, because a plain C string would end at the NUL.
    const std::vector<Row> rows = {
        {"", kCorrupt},
        {"   ", kCorrupt},
        {"[]", kCorrupt},
        {"null", kCorrupt},
        {"7", kCorrupt},
        {"{}", kCorrupt},
        {R"({"schema_version":"1"})", kCorrupt},
        {R"({"schema_version":null})", kCorrupt},
        {R"({"schema_version":true})", kCorrupt},
        {R"({"schema_version":1.5})", kCorrupt},
        {R"({"schema_version":1e300})", kCorrupt},
        {R"({"schema_version":[1]})", kCorrupt},
        {R"({"schema_version":1})", kCorrupt},
        {R"({"schema_version":0})", kCorrupt},
        {R"({"schema_version":2})", OperationJournalError::unsupportedSchemaVersion(2)},
        {R"({"schema_version":2.0,"anything":[1,2,3]})", OperationJournalError::unsupportedSchemaVersion(2)},
        {R"({"schema_version":-7})", OperationJournalError::unsupportedSchemaVersion(-7)},
        {R"({"schema_version":2,"schema_version":2})", kCorrupt},
        {R"({"schema_version":2)", kCorrupt},
        {R"({"schema_version":2} x)", kCorrupt},
        {"{\"schema_version\":2,\"x\":\"\xff\"}", kCorrupt},
        {std::string("{\"schema_version\":2,\0}", 22), kCorrupt},
    };
    for (const Row& row : rows) EXPECT_EQ(decodeError(row.bytes), row.expected) << row.bytes;
}

// Documents that look like current journals: journal errors pass through with their payload,
// every other failure is corruptJournal.
TEST(JournalCodecDecoding, TranslatesEveryFailureThatIsNotAJournalError) {
    // The rows edit the JSON tree and not the text, so the bytes given to the decoder are
    // well-formed JSON and each failure comes from the content.
    const JSONValue valid = sampleJournal().toJSON();
    struct Row {
        const char* name;
        std::function<void(JSONObject&)> change;
        OperationJournalError expected;
    };
    // Some rows break the hash chain as well as another rule, and the expected error shows which
    // check wins. An empty volume in record 1 or an escaping path in record 3 is reported as such,
    // not as a broken chain. Where the chain is the first thing to fail, the error carries the
    // earliest bad index: swapping records 4 and 5 gives 4, and a changed creation time gives 0.
    const std::vector<Row> rows = {
        {"extra top-level member", [](JSONObject& j) { j["note"] = JSONValue("x"); }, kCorrupt},
        {"missing records", [](JSONObject& j) { j.erase("records"); }, kCorrupt},
        {"records not an array", [](JSONObject& j) { j["records"] = JSONValue(JSONObject{}); }, kCorrupt},
        {"record not an object", [](JSONObject& j) { j.at("records").asArray()[3] = JSONValue("record"); }, kCorrupt},
        {"sequence as text", [](JSONObject& j) { record(j, 2)["sequence"] = JSONValue("2"); }, kCorrupt},
        {"timestamp fractional", [](JSONObject& j) { event(j, 2)["timestamp_milliseconds"] = JSONValue(1020.5); }, kCorrupt},
        {"timestamp boolean", [](JSONObject& j) { event(j, 2)["timestamp_milliseconds"] = JSONValue(true); }, kCorrupt},
        {"record hash missing", [](JSONObject& j) { record(j, 5).erase("record_hash"); }, kCorrupt},
        {"unknown event kind", [](JSONObject& j) { event(j, 2)["kind"] = JSONValue("item-exploded"); }, kCorrupt},
        {"undeclared event member", [](JSONObject& j) { event(j, 2)["path"] = JSONValue("/home/x"); }, kCorrupt},
        {"malformed journal id", [](JSONObject& j) { j["journal_id"] = JSONValue("not-a-uuid"); }, kCorrupt},
        {"upper-case plan digest", [](JSONObject& j) { j["plan_digest"] = JSONValue(std::string(64, 'E')); }, kCorrupt},
        {"unknown entrypoint", [](JSONObject& j) { j["entrypoint"] = JSONValue("desktop"); }, kCorrupt},
        {"huge record count",
         [](JSONObject& j) { j["record_count"] = JSONValue(std::numeric_limits<std::int64_t>::max()); }, kCorrupt},
        {"negative record count", [](JSONObject& j) { j["record_count"] = JSONValue(-1); }, kCorrupt},
        {"record count one more", [](JSONObject& j) { j["record_count"] = JSONValue(10); }, kCorrupt},
        {"no records",
         [](JSONObject& j) {
             j["records"] = JSONValue(JSONArray{});
             // The count is set to match the empty array, so the refusal is due to the absence of
             // records and not to a wrong count.
             j["record_count"] = JSONValue(0);
         },
         kCorrupt},
        {"policy version 2",
         [](JSONObject& j) { j.at("retention_policy").asObject()["schema_version"] = JSONValue(2); },
         OperationJournalError::unsupportedSchemaVersion(2)},
        {"policy without terminal time",
         [](JSONObject& j) { j.at("retention_policy").asObject()["terminal_retention_milliseconds"] = JSONValue(0); },
         OperationJournalError(Case::invalidRetentionPolicy)},
        {"altered reason code", [](JSONObject& j) { event(j, 7)["reason_code"] = JSONValue("disk-full"); },
         OperationJournalError::hashChainCorrupted(7)},
        {"altered creation time", [](JSONObject& j) { j["created_at_milliseconds"] = JSONValue(999); },
         OperationJournalError::hashChainCorrupted(0)},
        {"records swapped", [](JSONObject& j) { std::swap(j.at("records").asArray()[4], j.at("records").asArray()[5]); },
         OperationJournalError::hashChainCorrupted(4)},
        {"record dropped",
         [](JSONObject& j) {
             auto& records = j.at("records").asArray();
             records.erase(records.begin() + 3);
             // With 8 records and a count of 8 the number is right again, which leaves the chain
             // to notice the gap. The former record 4 now stands at index 3, and that is the index
             // reported.
             j["record_count"] = JSONValue(8);
         },
         OperationJournalError::hashChainCorrupted(3)},
        {"descriptor with an empty volume", [](JSONObject& j) { event(j, 1).at("item").asObject()["volume_id"] = JSONValue(""); },
         OperationJournalError::withIdentifier(Case::invalidItemDescriptor, "a")},
        {"item id with a space", [](JSONObject& j) { event(j, 2)["item_id"] = JSONValue("a b"); },
         OperationJournalError::invalidEvent("item-executing")},
        {"artifact path escapes",
         [](JSONObject& j) { event(j, 3).at("artifact").asObject()["relative_path"] = JSONValue("../a.txt"); },
         OperationJournalError::unsafeRelativePath("../a.txt")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JSONValue changed = valid;
        row.change(changed.asObject());
        EXPECT_EQ(decodeError(encodeCanonicalJSON(changed)), row.expected);
    }
}

TEST(JournalCodecDecoding, HostileDocumentsFailWithTypedErrors) {
    const std::string valid = JournalCodecV1::encode(sampleJournal());
    auto repeat = [](std::string_view piece, std::size_t n) {
        std::string s;
        s.reserve(piece.size() * n);
        for (std::size_t i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Row {
        const char* name;
        std::string bytes;
    };
    // The rows aim at resources: nesting deep enough to exhaust the stack of a recursive parser
    // that had no limit, arrays with 100,000 or more elements, and a string of four million
    // characters. Each must end in an ordinary error, not a crash.
    const std::vector<Row> rows = {
        {"deep arrays", repeat("[", 200'000) + repeat("]", 200'000)},
        {"deep objects", repeat(R"({"a":)", 100'000) + "1" + repeat("}", 100'000)},
        {"deep inside a journal", R"({"schema_version":1,"journal_id":)" + repeat("[", 40) + repeat("]", 40) + "}"},
        {"deep inside a legacy event", R"({"schema_version":0,"events":[{"item":)" + repeat("[", 40) + repeat("]", 40) + "}]}"},
        {"unclosed deep nesting", R"({"schema_version":1,"records":)" + repeat("[{\"event\":", 50'000)},
        {"huge records array", R"({"schema_version":1,"records":[)" + repeat("{},", 100'000) + "{}]}"},
        {"huge undeclared array", R"({"schema_version":1,"zzz":[)" + repeat("0,", 200'000) + "0]}"},
        {"huge legacy events array", R"({"schema_version":0,"events":[)" + repeat("[],", 100'000) + "[]]}"},
        {"huge string", R"({"schema_version":1,"journal_id":")" + std::string(4'000'000, 'A') + "\"}"},
        {"valid journal twice", valid + valid},
    };
    for (const Row& row : rows) EXPECT_EQ(decodeError(row.bytes), kCorrupt) << row.name;

    // Beyond the read limits the bytes are refused.
    EXPECT_EQ(journalError([&] { JournalCodecV1::decode(valid, JSONReadLimits{valid.size() - 1, 32}); }), kCorrupt);
    // The deepest value in the sample lies at level 5: journal, records array, record, event, then
    // the item or artifact. A depth limit of 4 therefore refuses it. The success below, with a
    // depth of 5 and exactly the journal's size, shows that both limits are inclusive.
    EXPECT_EQ(journalError([&] { JournalCodecV1::decode(valid, JSONReadLimits{valid.size(), 4}); }), kCorrupt);
    EXPECT_EQ(JournalCodecV1::decode(valid, JSONReadLimits{valid.size(), 5}), sampleJournal());
}

TEST(JournalCodecDecoding, ARawNULByteMakesTheJournalCorrupt) {
    const std::string valid = JournalCodecV1::encode(sampleJournal());
    // A raw NUL has to be refused wherever the helper puts it; the placement's name tells which
    // position failed.
    for (const Testing::NULPlacement& placement : Testing::withNULBytes(valid))
        EXPECT_EQ(decodeError(placement.bytes), kCorrupt) << placement.name;
}

TEST(JournalCodecDecoding, DamagedBytesNeverDecodeToAnotherJournal) {
    using E = JournalEventV1;
    // Has five records and not the sample's nine, because the loops below decode the document up
    // to three times for each of its bytes.
    OperationJournalV1 original = OperationJournalV1::create(kJournal, kRequest, kPlan, OperationEntrypointV1::gui, kCreated, kPolicy);
    for (const E& e : {E::itemPrepared(item("a"), 1'010), E::itemExecuting("a", 1'020), E::itemCommitted("a", "ino.7", 1'030),
                       E::journalFinished(JournalTerminalStateV1::succeeded, kFinished)})
        original = original.appending(e);
    const std::string valid = JournalCodecV1::encode(original);
    // Covers every proper prefix, from empty input to a document that lacks just its last byte.
    // ASSERT ends the test at the first failure, which avoids thousands of similar messages.
    for (std::size_t length = 0; length < valid.size(); ++length)
        ASSERT_EQ(decodeError(std::string_view(valid).substr(0, length)), kCorrupt) << "truncated to " << length;
    for (std::size_t at = 0; at < valid.size(); ++at) {
        // The three replacements do different damage: a digit can leave a number or ID well-formed
        // but different, a quote ends or opens a string, and the byte 0xff is never valid in
        // UTF-8.
        for (char replacement : {'0', '"', '\xff'}) {
            std::string damaged = valid;
            // Writing the same character again would leave the journal valid, so there is nothing
            // to test.
            if (damaged[at] == replacement) continue;
            damaged[at] = replacement;
            std::optional<OperationJournalV1> decoded;
            // Which journal error results is left open, since it depends on the byte hit. decoded
            // stays empty if decode() throws.
            const auto error = journalError([&] { decoded = JournalCodecV1::decode(damaged); });
            // Only a change that means the same value (a UUID digit in the other case) may decode.
            if (!error) {
                ASSERT_EQ(decoded, original) << "byte " << at << " replaced by " << replacement;
            }
        }
    }
}

TEST(JournalCodecRecovery, RefusesAJournalOnlyAfterItsRetentionRanOut) {
    const std::string bytes = JournalCodecV1::encode(sampleJournal());
    const OperationJournalV1 decoded = JournalCodecV1::decode(bytes);
    // 1070 + 1000 = 2070. The journal still decodes at 2069 and is expired at 2070, so the removal
    // time itself counts as expired.
    const std::int64_t removal = kFinished + kPolicy.recoveryRetentionMilliseconds; // finished "partial"
    // Includes times before the journal finished, as with a clock that was set back; these do not
    // count as expired.
    for (std::int64_t now : {std::int64_t{0}, kFinished - 1, kFinished, removal - 1})
        EXPECT_EQ(JournalCodecV1::decodeForRecovery(bytes, now), decoded) << now;
    for (std::int64_t now : {removal, std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(journalError([&] { JournalCodecV1::decodeForRecovery(bytes, now); }),
                  OperationJournalError(Case::journalExpired))
            << now;

    // "succeeded" uses the shorter terminal retention.
    auto succeeded = sampleJournal();
    // Replaces the finishing record: the old one is removed and the count lowered to 8, then the
    // new one is appended as the ninth with a hash of its own.
    succeeded.records.pop_back();
    succeeded.recordCount -= 1;
    succeeded = succeeded.appending(JournalEventV1::journalFinished(JournalTerminalStateV1::succeeded, kFinished));
    const std::string succeededBytes = JournalCodecV1::encode(succeeded);
    // The terminal retention of 100 puts the limit at 1170, so 1169 is accepted and 1170 refused.
    // Under the recovery retention both would be accepted.
    EXPECT_EQ(JournalCodecV1::decodeForRecovery(succeededBytes, kFinished + 99), succeeded);
    EXPECT_EQ(journalError([&] { JournalCodecV1::decodeForRecovery(succeededBytes, kFinished + 100); }),
              OperationJournalError(Case::journalExpired));

    // A journal that never finished is never expired.
    const auto open = OperationJournalV1::create(kJournal, kRequest, kPlan, OperationEntrypointV1::cli, kCreated, kPolicy);
    EXPECT_EQ(JournalCodecV1::decodeForRecovery(JournalCodecV1::encode(open), std::numeric_limits<std::int64_t>::max()), open);

    // Expiry is judged only after a successful decode.
    JSONValue corrupt = sampleJournal().toJSON();
    // The time passed is one at which the intact sample has expired. Getting the corrupt error and
    // not journalExpired shows that decoding comes first.
    corrupt.asObject()["record_count"] = JSONValue(10);
    EXPECT_EQ(journalError([&] { JournalCodecV1::decodeForRecovery(encodeCanonicalJSON(corrupt), removal); }), kCorrupt);
}

TEST(JournalCodecRecovery, LegacyJournalsAreMigratedThenJudgedByTheirRetention) {
    // Opened in binary mode so that the bytes reach the decoder without newline translation.
    std::ifstream in(std::string(LQ_TEST_FIXTURES) + "/journal/legacy-v0-small.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    // Both values must agree with the fixture and the retention applied to it. The limit is
    // 1700000000080 + 604800000 = 1700604800080; one millisecond earlier the journal still
    // decodes. Expiry thus counts from the legacy finishing time, not from the moment of
    // migration.
    constexpr std::int64_t finished = 1700000000080;
    constexpr std::int64_t recovery = 604800000; // the fixture finished "partial"
    const OperationJournalV1 migrated = JournalCodecV1::decodeForRecovery(bytes, finished + recovery - 1);
    // The migration leaves its own event in the chain, directly after record 0.
    EXPECT_EQ(migrated.records.at(1).event.kind, JournalEventKindV1::migrated);
    EXPECT_EQ(journalError([&] { JournalCodecV1::decodeForRecovery(bytes, finished + recovery); }),
              OperationJournalError(Case::journalExpired));
}
