/*
 * Checks how a startup record is read from JSON text and written back. A table of JSON texts goes
 * through StartupConfig::decode, and the whole resulting record is compared, so a row also proves
 * that the keys it leaves out take their defaults. Unusable values inside an object are replaced
 * key by key, while text that is not a JSON object yields no record at all. The writing test
 * covers the opposite direction and ends with a round trip through both.
 */
#include "UtilityPackage/Utility/Startup/StartupConfig.h"
#include "UtilityPackage/Utility/Startup/StartupConfigPrinting.h"

#include "Packages/Support/CanonicalJSON.h"

#include <gtest/gtest.h>

#include <string>

namespace Utility {
namespace {

// With these arguments in field order, record("2", "", 0, "") is what an empty object decodes to;
// a row departs from it only where its JSON carries a usable value.
StartupConfig record(std::string fsi, std::string userId, std::int64_t seconds, std::string packageName) {
    return StartupConfig{std::move(fsi), std::move(userId), seconds, std::move(packageName)};
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
struct DecodeCase {
    const char* name;
    std::string json;
    StartupConfig expected;
};

class StartupConfigLenientReading : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StartupConfigLenientReading, ReadsEachKeyByItsRule) {
    // decode answers an optional, and an empty one never equals a record, so a failed decode fails
    // the row too.
    EXPECT_EQ(StartupConfig::decode(GetParam().json), GetParam().expected);
}

// Only the text "1" or a number equal to 1 gives fsi "1"; the other values tried give "2". An
// empty user_id string still counts as present and blocks reserved2, whereas null, 1.5 or a
// missing key lets reserved2 step in. For seconds, "+42" gives 42, but " 42", "42s", -5 and a
// number too large for 64 bits give 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupConfigLenientReading,
    ::testing::Values(
        DecodeCase{"EmptyObjectIsTheDefault", "{}", record("2", "", 0, "")},
        DecodeCase{"AllKeys", R"({"fsi":"1","user_id":"u9","last_tip_update_time":1700000000,"packagename":"p"})",
                   record("1", "u9", 1700000000, "p")},
        DecodeCase{"FsiIntegerOne", R"({"fsi":1})", record("1", "", 0, "")},
        DecodeCase{"FsiWholeNumberOne", R"({"fsi":1.0})", record("1", "", 0, "")},
        DecodeCase{"FsiYes", R"({"fsi":"yes"})", record("2", "", 0, "")},
        DecodeCase{"FsiPaddedOne", R"({"fsi":" 1"})", record("2", "", 0, "")},
        DecodeCase{"FsiIntegerTwo", R"({"fsi":2})", record("2", "", 0, "")},
        DecodeCase{"FsiTrue", R"({"fsi":true})", record("2", "", 0, "")},
        DecodeCase{"UserIdInteger", R"({"user_id":12345})", record("2", "12345", 0, "")},
        DecodeCase{"UserIdEmptyStringKept", R"({"user_id":"","reserved2":"77"})", record("2", "", 0, "")},
        DecodeCase{"UserIdFromReserved", R"({"reserved2":"77"})", record("2", "77", 0, "")},
        DecodeCase{"UserIdFromReservedInteger", R"({"user_id":null,"reserved2":78})", record("2", "78", 0, "")},
        DecodeCase{"UserIdFractionFallsBack", R"({"user_id":1.5,"reserved2":"7"})", record("2", "7", 0, "")},
        DecodeCase{"UserIdBoolean", R"({"user_id":true})", record("2", "", 0, "")},
        DecodeCase{"SecondsDigits", R"({"last_tip_update_time":"42"})", record("2", "", 42, "")},
        DecodeCase{"SecondsPlus", R"({"last_tip_update_time":"+42"})", record("2", "", 42, "")},
        DecodeCase{"SecondsLeadingSpace", R"({"last_tip_update_time":" 42"})", record("2", "", 0, "")},
        DecodeCase{"SecondsTrailingText", R"({"last_tip_update_time":"42s"})", record("2", "", 0, "")},
        DecodeCase{"SecondsDoubleSign", R"({"last_tip_update_time":"+-5"})", record("2", "", 0, "")},
        DecodeCase{"SecondsNegativeText", R"({"last_tip_update_time":"-5"})", record("2", "", 0, "")},
        DecodeCase{"SecondsNegative", R"({"last_tip_update_time":-5})", record("2", "", 0, "")},
        DecodeCase{"SecondsFraction", R"({"last_tip_update_time":3.5})", record("2", "", 0, "")},
        DecodeCase{"SecondsBoolean", R"({"last_tip_update_time":true})", record("2", "", 0, "")},
        DecodeCase{"SecondsEmptyText", R"({"last_tip_update_time":""})", record("2", "", 0, "")},
        DecodeCase{"SecondsOutOfRange", R"({"last_tip_update_time":"99999999999999999999"})", record("2", "", 0, "")},
        DecodeCase{"PackageNameNumber", R"({"packagename":5})", record("2", "", 0, "")},
        DecodeCase{"UnknownKeysIgnored", R"({"extra":{"a":[1]},"packagename":"x"})", record("2", "", 0, "x")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupConfigLenientReading, OnlyNonObjectsOrNonJSONFail) {
    // The last two inputs are an object without its closing brace and an object holding a byte
    // that is not valid UTF-8.
    for (const char* bytes : {"[]", "not json", "", "\"text\"", "42", "{\"fsi\":\"1\"", "{\"a\":\"\xFF\"}"}) {
        EXPECT_EQ(StartupConfig::decode(bytes), std::nullopt) << bytes;
    }
}

TEST(StartupConfigWriting, EmitsExactlyTheFourKeysCompactly) {
    const std::string fresh = StartupConfig().encoded();
    // The default values contain no blanks themselves, so a space or newline found here could only
    // be formatting.
    EXPECT_EQ(fresh.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(BatchRenameCore::parseJSON(fresh),
              BatchRenameCore::JSONValue(BatchRenameCore::JSONObject{
                  {"fsi", "2"}, {"user_id", ""}, {"last_tip_update_time", 0}, {"packagename", ""}}));

    // The quotes, the slash and the three-byte UTF-8 character must survive escaping and come back
    // unchanged.
    const StartupConfig full = record("1", "u \"1\"", 1700000000, "pkg/\xE5\x8C\x85");
    EXPECT_EQ(StartupConfig::decode(full.encoded()), full);
}

} // namespace
} // namespace Utility
