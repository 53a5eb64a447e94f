/*
 * Checks that a relaunch evidence record, and the store that keeps it, hold up when documents are
 * altered, files are damaged or system calls fail. The first half works in memory: records go from
 * make through encoded to decode, and a table of altered documents fixes which error each
 * alteration gives. The second half points a store at a folder inside a temporary directory and
 * compares what persist leaves on disk with what record returns. Some of those tests use the real
 * system calls, others a fake that logs each call and can fail a chosen one while still acting on
 * the disk. A record is filed under both references it names, so many checks come in pairs.
 */
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"

#include "support/FaultLoop.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"
#include "Infrastructure/Operation/RecoveryEvidenceTestSupport.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/SHA256.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {
namespace {

using ::LQBatchRename::TestSupport::forEachFailingCall;

using BatchRenameCore::DigestV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Testing::TemporaryFolder;
using Testing::namesIn;
using Testing::permissionsOf;
using Testing::readFile;
using Testing::sampleRecord;
using Testing::syntheticIdentity;
using Testing::writeFile;
using Error = FoundationOperationRecoveryEvidenceErrorV1;

// ---------------------------------------------------------------------------------------------
// The record and its file form

TEST(RelaunchEvidenceRecord, WritesTheFileFormAndReadsItBack) {
    // The document token stays unset, and the expected text below has no key for it: an absent
    // token is left out, not written as null.
    StableFileIdentity identity;
    identity.volume = StableIdentityToken::hashing("v");
    identity.resource = StableIdentityToken::hashing("r");
    identity.kind = FileObjectKind::file;
    const DigestV1 digest = DigestV1::sha256("bytes");
    const auto record = FoundationRelaunchEvidenceRecordV1::make(
        "item-1", "ref:a", "ref:b", "/data/./a b/\xC3\xA9%?#.txt", "/data/x/../y/z.txt", identity, digest, true, false);

    EXPECT_EQ(record.sourceURL, "/data/a b/\xC3\xA9%?#.txt");
    EXPECT_EQ(record.targetURL, "/data/y/z.txt");
    // Spelled out byte for byte, because the stored form must not drift: keys in sorted order, no
    // spaces, upper-case hex in escapes. The path characters "%", "?" and "#" become %25, %3F and
    // %23; left bare, they would read back as an escape, a query and a fragment.
    const std::string expected =
        R"({"expected_content_digest":")" + digest.rawValue() + R"(","expected_identity":{"kind":"file","resource":")" +
        identity.resource->rawValue() + R"(","volume":")" + identity.volume->rawValue() +
        R"("},"final_target_reference":"ref:b","item_id":"item-1","requires_content_digest":true,)"
        R"("schema_version":1,"source_preserved":false,"source_reference":"ref:a",)"
        R"("source_url":"file:///data/a%20b/%C3%A9%25%3F%23.txt","target_url":"file:///data/y/z.txt"})";
    EXPECT_EQ(record.encoded(), expected);
    EXPECT_EQ(FoundationRelaunchEvidenceRecordV1::decode(expected), record);
}

// File URLs serve the storage settings and the update machinery too, not only evidence records. A
// NUL byte would end the path early at every system call, so a path read from a URL never holds
// one, written as is (JSON "\u0000") or escaped; every other byte comes back as it went out.
TEST(EvidenceFileURLReading, RefusesANULByteAndRoundTripsEveryOtherByte) {
    EXPECT_EQ(EvidenceFileURL::toPath(std::string("file:///a\0/b", 12)), std::nullopt);
    EXPECT_EQ(EvidenceFileURL::toPath("file:///a%00/b"), std::nullopt);
    EXPECT_EQ(EvidenceFileURL::toPath(std::string("file://localhost/\0", 18)), std::nullopt);
    std::string everyByte = "/";
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. The bytes include "." directly before "/", but that dot ends a longer segment, so it is
    // no dot segment to be removed.
    for (int c = 1; c < 256; ++c) everyByte.push_back(static_cast<char>(c));
    EXPECT_EQ(EvidenceFileURL::toPath(EvidenceFileURL::fromPath(everyByte)), everyByte);
    // Reading is more lenient than writing: a control byte, a byte that is not valid UTF-8 and a
    // bare space are taken as they stand, though fromPath may escape them.
    EXPECT_EQ(EvidenceFileURL::toPath("file:///a\x07\xff b"), "/a\x07\xff b");
}

TEST(RelaunchEvidenceRecord, AcceptsKeysInAnyOrderAndUnknownKeys) {
    const auto record = sampleRecord();
    const JSONValue json = BatchRenameCore::parseJSON(record.encoded());
    const JSONObject& object = json.asObject();
    // Written by hand in reverse key order, with a key of a later version.
    std::string text = R"({"zz_future":[1,2],)";
    for (auto it = object.rbegin(); it != object.rend(); ++it) {
        text += "\"" + it->first + "\":" + BatchRenameCore::encodeCanonicalJSON(it->second) + ",";
    }
    // Each pair was written with a comma after it, so the last comma is overwritten by the closing
    // brace.
    text.back() = '}';
    EXPECT_EQ(FoundationRelaunchEvidenceRecordV1::decode(text), record);
}

TEST(RelaunchEvidenceRecord, RefusesToMakeARecordThatBreaksTheRule) {
    const auto good = sampleRecord();
    // An identity needs its volume and at least one of resource or document. These three variants
    // take that rule apart: volume alone, no volume, and volume with document in place of
    // resource. documentOnly starts from volumeOnly, so it has no resource token.
    StableFileIdentity volumeOnly = good.expectedIdentity;
    volumeOnly.resource.reset();
    volumeOnly.document.reset();
    StableFileIdentity noVolume = good.expectedIdentity;
    noVolume.volume.reset();
    StableFileIdentity documentOnly = volumeOnly;
    documentOnly.document = StableIdentityToken::hashing("doc");

    struct Case {
        const char* name;
        // A function rather than a finished record, since make throws on bad input. Built
        // directly, the first invalid row would throw while the table is still being filled.
        std::function<FoundationRelaunchEvidenceRecordV1()> make;
        bool valid;
    };
    auto with = [&](std::string item, std::string source, std::string target, std::string from, std::string to,
                    StableFileIdentity identity, std::int64_t version) {
        // Captures by copy, because the parameters of the outer lambda are gone by the time the
        // loop calls this one.
        return [=] {
            return FoundationRelaunchEvidenceRecordV1::make(item, source, target, from, to, identity,
                                                            good.expectedContentDigest, true, false, version);
        };
    };
    const StableFileIdentity& id = good.expectedIdentity;
    // Each refused row differs from "Valid" in one argument, so a failure points at one rule.
    // Versions 0 and 2 stand on either side of the one version accepted, 1.
    const std::vector<Case> cases{
        {"Valid", with("i", "s", "t", "/a", "/b", id, 1), true},
        {"DocumentTokenInsteadOfResource", with("i", "s", "t", "/a", "/b", documentOnly, 1), true},
        {"SchemaVersion2", with("i", "s", "t", "/a", "/b", id, 2), false},
        {"SchemaVersion0", with("i", "s", "t", "/a", "/b", id, 0), false},
        {"EmptyItemID", with("", "s", "t", "/a", "/b", id, 1), false},
        {"EmptySourceReference", with("i", "", "t", "/a", "/b", id, 1), false},
        {"EmptyFinalTargetReference", with("i", "s", "", "/a", "/b", id, 1), false},
        {"RelativeSource", with("i", "s", "t", "a", "/b", id, 1), false},
        {"EmptyTarget", with("i", "s", "t", "/a", "", id, 1), false},
        {"VolumeOnlyIdentity", with("i", "s", "t", "/a", "/b", volumeOnly, 1), false},
        {"IdentityWithoutVolume", with("i", "s", "t", "/a", "/b", noVolume, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.valid) {
            EXPECT_NO_THROW(c.make());
        } else {
            // The inner catch compares the error's value and rethrows, so EXPECT_THROW can still
            // check the type. Without the rethrow the macro would report that nothing was thrown.
            EXPECT_THROW(
                try { c.make(); } catch (const Error& e) {
                    EXPECT_EQ(e, Error::invalidRecord());
                    throw;
                },
                Error);
        }
    }
}

// How a stored document that was changed reads back.
enum class Outcome { reads, invalidRecord, decodingError, invalidDigest };

// One alteration of a valid stored document and the result expected from it. check is called just
// for Outcome::reads and may stay empty, so it is tested before the call.
struct DecodeCase {
    const char* name;
    std::function<void(JSONObject&)> change;
    Outcome outcome;
    std::function<void(const FoundationRelaunchEvidenceRecordV1&)> check = nullptr;
};

class RelaunchEvidenceRecordDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RelaunchEvidenceRecordDecoding, ReadsOrRefusesTheChangedDocument) {
    // Starts from the encoding of a valid record, so whatever decode objects to comes from the one
    // change made here. The object is copied because the change needs a mutable one.
    JSONValue json = BatchRenameCore::parseJSON(sampleRecord().encoded());
    JSONObject object = json.asObject();
    GetParam().change(object);
    const std::string bytes = BatchRenameCore::encodeCanonicalJSON(JSONValue(object));
    switch (GetParam().outcome) {
    case Outcome::reads: {
        const auto record = FoundationRelaunchEvidenceRecordV1::decode(bytes);
        if (GetParam().check) GetParam().check(record);
        break;
    }
    case Outcome::invalidRecord:
        // Error has several values, such as evidenceIdentityMismatch, so the type alone would not
        // prove the right refusal. ADD_FAILURE records the failure without throwing, so the catch
        // below does not see it.
        try {
            FoundationRelaunchEvidenceRecordV1::decode(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_EQ(e, Error::invalidRecord());
        }
        break;
    // For documents whose shape is wrong: a required key is missing or a value has the wrong JSON
    // type. A value of the right type that breaks a rule of the record gives invalidRecord
    // instead.
    case Outcome::decodingError:
        EXPECT_THROW(FoundationRelaunchEvidenceRecordV1::decode(bytes), BatchRenameCore::DecodingError);
        break;
    // A malformed digest is a third kind of refusal, with its own exception type. The row for it
    // uses 64 letters "A", which has the length of a SHA-256 in hex, so only the upper case is
    // wrong.
    case Outcome::invalidDigest:
        EXPECT_THROW(FoundationRelaunchEvidenceRecordV1::decode(bytes), BatchRenameCore::ProtocolContractError);
        break;
    }
}

// Replaces the value if the key is there and adds it otherwise. A plain insert would leave the
// existing value, and the document would go through unchanged.
void set(JSONObject& o, const char* key, JSONValue value) { o.insert_or_assign(key, std::move(value)); }

// Rows are grouped by outcome: broken rules first, then wrong shapes, the digest, and documents
// that still read. Among the last, "/data/./x/../in//a.txt" loses "." and "x/..", and its double
// slash becomes one, giving /data/in/a.txt; and %2f decodes to a real slash, so "a%2fb" is read as
// a folder and a name in it. Row names become test names, so GoogleTest needs them unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RelaunchEvidenceRecordDecoding,
    ::testing::Values(
        DecodeCase{"SchemaVersion2", [](JSONObject& o) { set(o, "schema_version", JSONValue(std::int64_t{2})); },
                   Outcome::invalidRecord},
        DecodeCase{"EmptyItemID", [](JSONObject& o) { set(o, "item_id", JSONValue("")); }, Outcome::invalidRecord},
        DecodeCase{"HttpSource", [](JSONObject& o) { set(o, "source_url", JSONValue("http://host/a")); },
                   Outcome::invalidRecord},
        DecodeCase{"PlainPathSource", [](JSONObject& o) { set(o, "source_url", JSONValue("/data/a")); },
                   Outcome::invalidRecord},
        DecodeCase{"RelativeFileURL", [](JSONObject& o) { set(o, "target_url", JSONValue("file:a.txt")); },
                   Outcome::invalidRecord},
        DecodeCase{"OtherHost", [](JSONObject& o) { set(o, "target_url", JSONValue("file://server/a.txt")); },
                   Outcome::invalidRecord},
        DecodeCase{"Query", [](JSONObject& o) { set(o, "target_url", JSONValue("file:///a?b")); }, Outcome::invalidRecord},
        DecodeCase{"TruncatedEscape", [](JSONObject& o) { set(o, "target_url", JSONValue("file:///a%2")); },
                   Outcome::invalidRecord},
        DecodeCase{"EncodedNUL", [](JSONObject& o) { set(o, "target_url", JSONValue("file:///a%00b")); },
                   Outcome::invalidRecord},
        DecodeCase{"VolumeOnlyIdentity",
                   [](JSONObject& o) {
                       // The nested object is copied out, changed and put back. The row relies on
                       // the sample identity having no document token, since volume with document
                       // is a valid pair.
                       JSONObject identity = o.at("expected_identity").asObject();
                       identity.erase("resource");
                       set(o, "expected_identity", JSONValue(identity));
                   },
                   Outcome::invalidRecord},
        DecodeCase{"MissingItemID", [](JSONObject& o) { o.erase("item_id"); }, Outcome::decodingError},
        DecodeCase{"MissingIdentity", [](JSONObject& o) { o.erase("expected_identity"); }, Outcome::decodingError},
        DecodeCase{"NumberForURL", [](JSONObject& o) { set(o, "source_url", JSONValue(std::int64_t{7})); },
                   Outcome::decodingError},
        DecodeCase{"StringFlag", [](JSONObject& o) { set(o, "source_preserved", JSONValue("yes")); },
                   Outcome::decodingError},
        DecodeCase{"UpperCaseDigest",
                   [](JSONObject& o) { set(o, "expected_content_digest", JSONValue(std::string(64, 'A'))); },
                   Outcome::invalidDigest},
        DecodeCase{"FlagsAbsent",
                   [](JSONObject& o) {
                       // Documents without the two flags stay readable. A missing
                       // requires_content_digest means true and a missing source_preserved means
                       // false, so changing either default would change the meaning of such files.
                       o.erase("requires_content_digest");
                       o.erase("source_preserved");
                   },
                   Outcome::reads,
                   [](const FoundationRelaunchEvidenceRecordV1& r) {
                       EXPECT_TRUE(r.requiresContentDigest);
                       EXPECT_FALSE(r.sourcePreserved);
                   }},
        DecodeCase{"NullFlagsAreAbsent",
                   [](JSONObject& o) {
                       set(o, "requires_content_digest", JSONValue());
                       set(o, "source_preserved", JSONValue());
                   },
                   Outcome::reads,
                   [](const FoundationRelaunchEvidenceRecordV1& r) {
                       // An explicit null gives the same defaults as a missing key, whereas a
                       // value of another type, such as "yes" in StringFlag, is refused.
                       EXPECT_TRUE(r.requiresContentDigest);
                       EXPECT_FALSE(r.sourcePreserved);
                   }},
        DecodeCase{"DotSegmentsRemoved",
                   [](JSONObject& o) { set(o, "source_url", JSONValue("file:///data/./x/../in//a.txt")); },
                   Outcome::reads, [](const FoundationRelaunchEvidenceRecordV1& r) { EXPECT_EQ(r.sourceURL, "/data/in/a.txt"); }},
        DecodeCase{"LocalhostAndLowerCaseEscapes",
                   [](JSONObject& o) { set(o, "target_url", JSONValue("file://localhost/data/a%2fb%c3%a9")); },
                   Outcome::reads,
                   [](const FoundationRelaunchEvidenceRecordV1& r) { EXPECT_EQ(r.targetURL, "/data/a/b\xC3\xA9"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The store

class RecoveryEvidenceStore : public ::testing::Test {
protected:
    // Must be declared before folder, whose initialiser uses it; members are initialised in
    // declaration order.
    TemporaryFolder tmp;
    // None of these three levels exists when a test starts, so a first persist has to create them
    // all.
    std::string folder = tmp / "data/LQBatchRename/OperationRecoveryEvidence";

    // Works out the file name without asking the store, so the tests would notice a change in
    // naming. Hashing turns a reference of any length and any characters into 64 hex digits, which
    // always make a valid file name.
    std::string fileFor(const std::string& reference) const {
        return folder + "/" + BatchRenameCore::sha256Hex(reference) + ".evidence";
    }
};

TEST_F(RecoveryEvidenceStore, PersistsUnderBothReferencesPrivatelyAndReadsBack) {
    // A mask of 077 would turn even a requested 0777 into 0700 and hide a missing mode; 0 lets
    // every requested bit through. The mask belongs to the whole process, so it is put back before
    // the checks.
    const mode_t oldMask = ::umask(0); // the modes must not depend on the caller's umask
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
    const auto record = sampleRecord("item-1", "ref:source", "ref:target");
    store.persist(record);
    ::umask(oldMask);

    // Comparing vectors depends on order, so the two names must stand in the order namesIn returns
    // them. Other reference strings hash differently and may need them swapped.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{BatchRenameCore::sha256Hex("ref:source") + ".evidence",
                                                             BatchRenameCore::sha256Hex("ref:target") + ".evidence"}));
    EXPECT_EQ(store.fileURL("ref:source"), fileFor("ref:source"));
    for (const char* reference : {"ref:source", "ref:target"}) {
        SCOPED_TRACE(reference);
        // Both files hold the same complete bytes, so either reference alone is enough to find the
        // record.
        EXPECT_EQ(readFile(fileFor(reference)), record.encoded());
        EXPECT_EQ(permissionsOf(fileFor(reference)), 0600u);
        EXPECT_EQ(store.record(reference), record);
    }
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_EQ(permissionsOf(tmp / "data/LQBatchRename"), 0700u);
    EXPECT_EQ(permissionsOf(tmp / "data"), 0700u);
}

// Each file is synced under its temporary name before the rename makes it visible, and the
// folder is synced once, after both renames.
TEST_F(RecoveryEvidenceStore, SyncsEachFileBeforeItsRenameAndTheFolderLast) {
    Testing::FakeFileSystemCalls calls;
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, calls);
    // The first persist also has to create the folders, which adds calls. It is run to get that
    // out of the way, and only the second is compared.
    store.persist(sampleRecord("item-1", "ref:a", "ref:b"));
    store.persist(sampleRecord("item-1", "ref:a", "ref:b")); // the folder exists now
    const std::vector<std::string> log = calls.log();
    // The last 16 calls are 2 to open and examine the folder, 6 for each of the two files, and 2
    // to sync and close the folder. A step added to the store changes this number as well as the
    // lists below; calls before these 16 are not compared.
    const std::vector<std::string> second(log.end() - 16, log.end());
    // changeMode comes before write, so the content never sits in a file that still has another
    // mode.
    const std::vector<std::string> oneFile{"openAt", "changeMode", "write", "fsync", "close", "renameAt2"};
    std::vector<std::string> expected{"openAt", "statAt"};
    expected.insert(expected.end(), oneFile.begin(), oneFile.end());
    expected.insert(expected.end(), oneFile.begin(), oneFile.end());
    expected.insert(expected.end(), {"fsync", "close"});
    EXPECT_EQ(second, expected);
}

TEST_F(RecoveryEvidenceStore, TightensAnExistingFolderAndWritesOneFileForEqualReferences) {
    // mkdir applies the umask: under 022, 0755 stays 0755, which the last check on "data" counts
    // on. The evidence folder gets a chmod as well, so it surely starts at 0755 and its later 0700
    // can only come from the store.
    ASSERT_EQ(::mkdir((tmp / "data").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "data/LQBatchRename").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ::chmod(folder.c_str(), 0755);
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
    // Equal references hash to the same file name, so one file serves both.
    store.persist(sampleRecord("item-1", "ref:same", "ref:same"));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{BatchRenameCore::sha256Hex("ref:same") + ".evidence"});
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_EQ(permissionsOf(tmp / "data"), 0755u) << "folders the store did not create keep their mode";
}

TEST_F(RecoveryEvidenceStore, ALaterRecordReplacesTheFileWhole) {
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
    const auto first = sampleRecord("item-1", "ref:a", "ref:b");
    // Keeps the two references of the first record and changes the rest, so both files must be
    // replaced, not just one.
    auto second = FoundationRelaunchEvidenceRecordV1::make("item-2", "ref:a", "ref:b", "/elsewhere/x", "/elsewhere/y",
                                                           syntheticIdentity("other"), DigestV1::sha256("x"), false, true);
    store.persist(first);
    store.persist(second);
    EXPECT_EQ(store.record("ref:a"), second);
    EXPECT_EQ(store.record("ref:b"), second);
    // Comparing the raw bytes shows that nothing of the earlier document is left behind the new
    // one.
    EXPECT_EQ(readFile(fileFor("ref:a")), second.encoded());
    EXPECT_EQ(namesIn(folder).size(), 2u);
}

TEST_F(RecoveryEvidenceStore, AnswersAbsentWithoutAReferenceFolderOrFile) {
    Testing::FakeFileSystemCalls calls;
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, calls);
    EXPECT_EQ(store.record(""), std::nullopt);
    // The count also covers the constructor, so creating a store must not touch the disk.
    EXPECT_EQ(calls.calls(), 0) << "an empty reference reads nothing";
    // A missing folder is an ordinary "no record" and not an error; after the persist below, a
    // missing file in an existing folder gives the same answer.
    EXPECT_EQ(store.record("ref:a"), std::nullopt); // no folder yet
    store.persist(sampleRecord("item-1", "ref:a", "ref:b"));
    EXPECT_EQ(store.record("ref:c"), std::nullopt);
}

TEST_F(RecoveryEvidenceStore, RefusesARecordThatWasMadeInvalidAfterwards) {
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
    auto record = sampleRecord();
    // Fields can be changed after make has checked them, so persist has to check again, and must
    // do so before it creates the folder.
    record.itemID.clear();
    EXPECT_THROW(store.persist(record), Error);
    EXPECT_FALSE(Testing::exists(folder)) << "nothing is written for an invalid record";
}

TEST_F(RecoveryEvidenceStore, AFileNamingOtherReferencesIsAnIdentityMismatch) {
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
    store.persist(sampleRecord("item-1", "ref:a", "ref:b"));
    // The copied bytes are a perfectly valid record, but it names ref:a and ref:b. record must
    // therefore compare the reference asked for with the two inside the file, not trust the file
    // name.
    writeFile(fileFor("ref:c"), *readFile(fileFor("ref:a")));
    try {
        store.record("ref:c");
        ADD_FAILURE() << "read a record stored for other references";
    } catch (const Error& e) {
        EXPECT_EQ(e, Error::evidenceIdentityMismatch());
    }
}

TEST_F(RecoveryEvidenceStore, ATornOrPartialFileNeverReadsAsARecord) {
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
    const auto record = sampleRecord("item-1", "ref:a", "ref:b");
    store.persist(record);
    const std::string whole = *readFile(fileFor("ref:a"));
    // Covers every cut from the empty file to one byte short of the whole. The cuts may fail in
    // different ways, so any LQError is accepted; what matters is that none is taken for a record
    // or for "absent".
    for (std::size_t length = 0; length < whole.size(); ++length) {
        writeFile(fileFor("ref:a"), whole.substr(0, length));
        EXPECT_THROW(store.record("ref:a"), BatchRenameCore::LQError) << "prefix of " << length << " bytes";
    }
    // A complete document followed by one more byte is refused too, so decoding must reach the end
    // of the file.
    writeFile(fileFor("ref:a"), whole + "{");
    EXPECT_THROW(store.record("ref:a"), BatchRenameCore::DecodingError);
    // Two MiB of spaces contain no JSON value and end in the same DecodingError.
    writeFile(fileFor("ref:a"), std::string(2 * 1024 * 1024, ' '));
    EXPECT_THROW(store.record("ref:a"), BatchRenameCore::DecodingError);

    // A temporary file left by a crash before its rename is hidden and never read.
    writeFile(fileFor("ref:a"), whole);
    writeFile(folder + "/." + BatchRenameCore::sha256Hex("ref:a") + ".evidence.tmp-0011223344556677", whole.substr(0, 9));
    EXPECT_EQ(store.record("ref:a"), record);
    // A leftover temporary file must not get in the way of a new persist either.
    store.persist(record);
    EXPECT_EQ(store.record("ref:a"), record);
}

// Fails the N-th system call of a persist that replaces an earlier record, for N = 0, 1, 2, ...
// until one succeeds. After every failure each reference reads back as the old record or the new
// one, whole, and no temporary file is left behind.
TEST_F(RecoveryEvidenceStore, AFailureAtAnyCallLeavesTheOldRecordOrTheNewOneWhole) {
    const auto before = sampleRecord("item-1", "ref:a", "ref:b");
    // Uses the same references as before, so both records compete for the same two files.
    const auto after = FoundationRelaunchEvidenceRecordV1::make("item-1", "ref:a", "ref:b", "/data/in/a.txt",
                                                                "/data/out/renamed.txt", syntheticIdentity("item-1"),
                                                                before.expectedContentDigest, true, false);
    // Uses the real calls, so its reads and writes are neither counted nor failed by the fake.
    FoundationOperationRecoveryEvidenceStoreV1 reader(folder, LinuxFileSystemCalls::shared());
    reader.persist(before);

    bool sawDirectorySyncFailure = false;
    int failures = 0;
    forEachFailingCall<Testing::FakeFileSystemCalls>(EIO, [&](Testing::FakeFileSystemCalls& calls, int n, TestSupport::FaultLoopOutcome& outcome) {
        // Puts the old record back, since the round before may have replaced one or both files.
        reader.persist(before);
        FoundationOperationRecoveryEvidenceStoreV1 store(folder, calls);
        // Cleared only after persist returns, so either catch below leaves it true.
        bool threw = true;
        try {
            store.persist(after);
            threw = false;
        } catch (const Error& e) {
            // Only the folder sync has an error value of its own; failures of other calls arrive
            // as std::system_error with the errno. It is also the case in which persist reports
            // failure although the new record is already in place.
            ASSERT_EQ(e, Error::directorySyncFailed(EIO));
            sawDirectorySyncFailure = true;
            EXPECT_EQ(reader.record("ref:a"), after) << "the files are in place before the folder sync";
            EXPECT_EQ(reader.record("ref:b"), after);
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EIO);
        }
        for (const char* reference : {"ref:a", "ref:b"}) {
            const auto found = reader.record(reference);
            // Each reference is judged by itself: a failure between the two renames leaves ref:a
            // and ref:b on different records, and that is allowed.
            ASSERT_TRUE(found == before || found == after) << reference;
        }
        EXPECT_EQ(namesIn(folder).size(), 2u) << "no temporary file is left";
        if (!threw) {
            // Only closing the folder after its sync, and listing it for leftover temporary
            // files, may fail without failing the persist.
            EXPECT_EQ(reader.record("ref:a"), after);
            // No injected failure means n lay beyond the last call, so this was an undisturbed
            // persist.
            if (calls.failures() == 0) return;
            // n counts from 0 and so indexes the log directly: entry n is the call that was
            // failed.
            EXPECT_TRUE(calls.log().at(n) == "close" || calls.log().at(n) == "listDirectory") << calls.log().at(n);
            return;
        }
        ++failures;
        // Set only in rounds whose persist threw, to tell the loop helper that the work was not
        // finished.
        outcome.completed = false;
    });
    // Guards the test itself: a loop that stopped after a round or two would otherwise pass with
    // almost nothing tried. The next check does the same for the branch that handles the folder
    // sync.
    EXPECT_GE(failures, 8) << "each step of both files and the folder sync was failed once";
    EXPECT_TRUE(sawDirectorySyncFailure);
}

TEST_F(RecoveryEvidenceStore, AnotherUserCannotReadTheEvidence) {
    // Root is needed to switch users, and the reads have to happen after the switch because root
    // is not held back by file modes.
    LQ_REQUIRE_ROOT("dropping to another user needs root");
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
    // persist creates the two parent folders as 0700 too. They are opened to 0755 next, so that
    // the refusal comes from the evidence folder and not from a folder above it.
    store.persist(sampleRecord("item-1", "ref:a", "ref:b"));
    ::chmod((tmp / "data").c_str(), 0755);
    ::chmod((tmp / "data/LQBatchRename").c_str(), 0755);
    const std::string file = fileFor("ref:a");
    auto tryRead = [&] {
        // The callback answers 0 for EACCES, 1 for another system error and 2 if record returned
        // at all. An empty result also counts as 2, so a refused read must not be passed off as a
        // missing record.
        return Testing::runAsUnprivilegedUser([&] {
            FoundationOperationRecoveryEvidenceStoreV1 other(folder, LinuxFileSystemCalls::shared());
            try {
                other.record("ref:a");
            } catch (const std::system_error& e) {
                return e.code().value() == EACCES ? 0 : 1;
            }
            return 2;
        });
    };
    EXPECT_EQ(tryRead(), 0) << "the folder (0700) keeps others out";
    // 0711 gives others only the right to pass through the folder. The file can then be reached by
    // its known name, which leaves its own mode to refuse the read.
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    EXPECT_EQ(tryRead(), 0) << "the file (0600) keeps others out";
}

} // namespace
} // namespace LQBatchRename::Infrastructure
