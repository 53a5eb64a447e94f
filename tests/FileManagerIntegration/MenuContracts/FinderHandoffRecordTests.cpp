/*
 * Checks how a hand-over record is read from JSON and written back to it, in memory and without
 * touching the file system. A table of JSON texts goes through parseJSON and then fromJSON, and
 * each row expects a record, an invalidPayload refusal or a DecodingError. A separate test goes
 * the other way: it encodes a record built in code and reads it back, both from its own text and
 * from a differently formatted equivalent. Reading normalises paths while writing leaves them
 * alone, so the round trip compares against a normalised copy.
 */
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Error = LQBatchRenameFinderHandoffError;

// Contains letters, so the lower-case row and the upper-case check on output can really tell the
// two spellings apart.
constexpr const char* kFinderHandoffRecordID = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";

// The two failures are different exception types: invalidPayload is a kind of the hand-over's own
// Error, while decodingError stands for BatchRenameCore::DecodingError.
enum class Outcome { accepted, invalidPayload, decodingError };

struct RecordCase {
    const char* name;
    std::string json;
    Outcome outcome;
    // Holds the paths as they are after reading, normalised and with the refused ones gone, not as
    // they stand in the JSON.
    std::vector<std::string> paths = {};      // when accepted
    std::vector<std::string> bookmarks = {};  // when accepted
};

class HandoffRecordDecoding : public ::testing::TestWithParam<RecordCase> {};

TEST_P(HandoffRecordDecoding, ReadsAsTheRecordRulesSay) {
    const RecordCase& c = GetParam();
    // Parsed outside the expectations, so a row whose text is not valid JSON fails the test
    // instead of passing as a decodingError.
    const BatchRenameCore::JSONValue json = BatchRenameCore::parseJSON(c.json);
    switch (c.outcome) {
    case Outcome::accepted: {
        const LQBatchRenameFinderHandoffV1 record = LQBatchRenameFinderHandoffV1::fromJSON(json);
        EXPECT_EQ(record.requestID.uuidString(), kFinderHandoffRecordID);
        EXPECT_EQ(record.itemPaths, c.paths);
        EXPECT_EQ(record.bookmarkData, c.bookmarks);
        break;
    }
    case Outcome::invalidPayload:
        try {
            (void)LQBatchRenameFinderHandoffV1::fromJSON(json);
            // Reached when nothing was thrown. An exception of another type is not caught here and
            // also fails the test.
            FAIL() << "accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind, Error::Case::invalidPayload);
        }
        break;
    case Outcome::decodingError:
        EXPECT_THROW((void)LQBatchRenameFinderHandoffV1::fromJSON(json), BatchRenameCore::DecodingError);
        break;
    }
}

// Puts the identifier and a comma in front of the members, so they must be non-empty and must not
// end in a comma: "command":"fileRename" gives {"requestID":"6F96...","command":"fileRename"}.
std::string record(const std::string& members) { return std::string(R"({"requestID":")") + kFinderHandoffRecordID + R"(",)" + members + "}"; }

// Unusable paths are dropped one by one, and the record is refused only when neither a path nor a
// bookmark is left. Missing, unknown or wrongly typed values fail decoding instead. Normalising is
// textual: "/b/./c/../d/" loses ".", then "c/..", then the final slash, giving "/b/d", and "/.."
// stays at "/". Expected bookmarks are raw bytes, "AAE=" being 00 01, and need an explicit length
// because a plain literal would end at the NUL. Row names become test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, HandoffRecordDecoding,
    ::testing::Values(
        RecordCase{"HideMenuRefusedWhateverItsPaths", record(R"("command":"hideMenu","itemPaths":["/a"])"), Outcome::invalidPayload},
        RecordCase{"ShowMenuRefusedWithBookmarks",
                   record(R"("command":"showMenu","bookmarkData":["AAE="],"itemPaths":["/a"])"), Outcome::invalidPayload},
        RecordCase{"OnlyRelativeOrEmptyPathsRefused", record(R"("command":"fileRename","itemPaths":["a/b","","./c"])"),
                   Outcome::invalidPayload},
        RecordCase{"NeitherKeyRefused", record(R"("command":"fileRename")"), Outcome::invalidPayload},
        RecordCase{"PathWithAnEscapedNULDropped", record(R"("command":"fileRename","itemPaths":["/a\u0000/../../etc","/b"])"),
                   Outcome::accepted, {"/b"}},
        RecordCase{"OneAbsolutePathAmongRelativeOnesKept", record(R"("command":"folderRename","itemPaths":["rel","/x/y",""])"),
                   Outcome::accepted, {"/x/y"}},
        RecordCase{"PathsStandardisedInFileOrder",
                   record(R"("command":"fileRename","itemPaths":["/b/./c/../d/","/a//e/.","/.."])"), Outcome::accepted,
                   {"/b/d", "/a/e", "/"}},
        RecordCase{"BookmarksAloneSuffice", record(R"("command":"fileAttributes","bookmarkData":["AAE=","/w=="],"itemPaths":null)"),
                   Outcome::accepted, {}, {std::string("\x00\x01", 2), std::string("\xff", 1)}},
        RecordCase{"ExtraKeysIgnored", record(R"("command":"fileExtraction","itemPaths":["/a"],"extra":{"x":[1]},"request_id":3)"),
                   Outcome::accepted, {"/a"}},
        RecordCase{"LowerCaseIdentifierAccepted",
                   R"({"requestID":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","command":"folderNameEdit","itemPaths":["/a"]})",
                   Outcome::accepted, {"/a"}},
        RecordCase{"MissingCommandFails", record(R"("itemPaths":["/a"])"), Outcome::decodingError},
        RecordCase{"UnknownCommandFails", record(R"("command":"FileRename","itemPaths":["/a"])"), Outcome::decodingError},
        RecordCase{"MalformedIdentifierFails",
                   R"({"requestID":"6F9619FF8B86D011B42D00CF4FC964FF","command":"fileRename","itemPaths":["/a"]})",
                   Outcome::decodingError},
        RecordCase{"BookmarkNotBase64Fails", record(R"("command":"fileRename","bookmarkData":["not base64!"],"itemPaths":["/a"])"),
                   Outcome::decodingError},
        RecordCase{"PathThatIsNotTextFails", record(R"("command":"fileRename","itemPaths":["/a",7])"), Outcome::decodingError},
        RecordCase{"NotAnObjectFails", R"(["/a"])", Outcome::decodingError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandoffRecordEncoding, TheWritersJSONReadsBackAsTheSameRecord) {
    LQBatchRenameFinderHandoffV1 written;
    written.requestID = *BatchRenameCore::UUID::parse(kFinderHandoffRecordID);
    written.command = LQBatchRenameFinderMenuCommand::folderAttributes;
    // The bytes 00 fe 7f split into the six-bit values 0, 15, 57 and 63, which base64 writes as
    // "AP5/". The slash gives the escaped form below something to escape, and the leading NUL
    // shows that the length is kept.
    written.bookmarkData = {std::string("\x00\xfe\x7f", 3)};
    written.itemPaths = {"/Users/me/a & b/", "/tmp/./x/../y"};

    const BatchRenameCore::JSONValue json = written.toJSON();
    const BatchRenameCore::JSONObject& object = json.asObject();
    EXPECT_EQ(object.at("requestID").asString(), kFinderHandoffRecordID); // upper case on the wire
    EXPECT_EQ(object.at("command").asString(), "folderAttributes");
    EXPECT_EQ(object.at("bookmarkData").asArray().at(0).asString(), "AP5/");
    EXPECT_EQ(object.at("itemPaths").asArray().at(0).asString(), "/Users/me/a & b/"); // written as it is

    // Only the paths differ from what was written: reading strips the trailing slash and resolves
    // "/tmp/./x/../y" to "/tmp/y".
    LQBatchRenameFinderHandoffV1 expected = written;
    expected.itemPaths = {"/Users/me/a & b", "/tmp/y"};
    EXPECT_EQ(LQBatchRenameFinderHandoffV1::fromJSON(BatchRenameCore::parseJSON(BatchRenameCore::encodeCanonicalJSON(json))), expected);

    // Another encoder's form: "/" escaped, keys in another order.
    const std::string foreign = std::string(R"({"itemPaths":["\/Users\/me\/a & b\/","\/tmp\/.\/x\/..\/y"],"bookmarkData":["AP5\/"],)") +
                                R"("command":"folderAttributes","requestID":")" + kFinderHandoffRecordID + R"("})";
    EXPECT_EQ(LQBatchRenameFinderHandoffV1::fromJSON(BatchRenameCore::parseJSON(foreign)), expected);
}

} // namespace
} // namespace LQBatchRename
