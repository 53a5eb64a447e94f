#include "UtilityPackage/Utility/Models/FlexibleString.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;
using BatchRenameCore::parseJSON;
using Utility::FlexibleStringDictionary;

TEST(FlexibleStringDictionary, ReadsEveryScalarAsTextAndLeavesTheRestOut) {
    const FlexibleStringDictionary dictionary = FlexibleStringDictionary::fromJSON(parseJSON(
        R"({"code":200,"u_id":12345,"yes":true,"no":false,"nothing":null,"object":{"a":1},)"
        R"("array":[1],"half":1.5,"whole":3.0,"text":" 007 ","negative":-42,"big":1e20})"));
    const std::map<std::string, std::string, std::less<>> expected{
        {"code", "200"}, {"u_id", "12345"}, {"yes", "1"},   {"no", "0"},          {"half", "1.5"},
        {"whole", "3"},  {"text", " 007 "}, {"negative", "-42"}, {"big", "1e+20"}};
    EXPECT_EQ(dictionary.values, expected);
    EXPECT_EQ(dictionary.value("u_id"), "12345");
    EXPECT_EQ(dictionary.value("nothing"), std::nullopt);
}

TEST(FlexibleStringDictionary, RefusesABodyThatIsNotAnObject) {
    for (const char* body : {R"([{"code":200}])", R"("200")", "200", "null"}) {
        try {
            FlexibleStringDictionary::fromJSON(parseJSON(body));
            ADD_FAILURE() << body << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Case::typeMismatch) << body;
        }
    }
    EXPECT_TRUE(FlexibleStringDictionary::fromJSON(parseJSON("{}")).values.empty());
}

struct NumberCase {
    const char* name;
    JSONValue value;
    std::optional<std::string> expected;
};

class FlexibleStringRule : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FlexibleStringRule, ConvertsOneValue) {
    EXPECT_EQ(Utility::flexibleStringValue(GetParam().value), GetParam().expected);
}

// Values built directly, so doubles reach the rule even where the JSON reader would have made an
// integer of them.
INSTANTIATE_TEST_SUITE_P(
    Table, FlexibleStringRule,
    ::testing::Values(
        NumberCase{"WholeDouble", JSONValue(200.0), "200"},
        NumberCase{"NegativeWholeDouble", JSONValue(-3.0), "-3"},
        NumberCase{"NegativeZero", JSONValue(-0.0), "0"},
        NumberCase{"Fraction", JSONValue(2.5), "2.5"},
        NumberCase{"ShortestFraction", JSONValue(0.1), "0.1"},
        NumberCase{"NegativeFraction", JSONValue(-1234.5678), "-1234.5678"},
        NumberCase{"LargeWholeInRange", JSONValue(9.2e18), "9200000000000000000"},
        NumberCase{"LowestInt64", JSONValue(-9223372036854775808.0), "-9223372036854775808"},
        // Past the 64-bit range: the double's own shortest text, fixed or exponent form.
        NumberCase{"JustPastInt64", JSONValue(9223372036854775808.0), "9223372036854775808"},
        NumberCase{"PastInt64", JSONValue(9.3e18), "9.3e+18"},
        NumberCase{"FarPastInt64", JSONValue(-1e300), "-1e+300"},
        NumberCase{"Int64Max", JSONValue(std::int64_t{9223372036854775807}), "9223372036854775807"},
        NumberCase{"Int64Min", JSONValue(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        NumberCase{"True", JSONValue(true), "1"},
        NumberCase{"False", JSONValue(false), "0"},
        NumberCase{"EmptyString", JSONValue(""), ""},
        NumberCase{"NumericString", JSONValue("200.0"), "200.0"},
        NumberCase{"Null", JSONValue(nullptr), std::nullopt},
        NumberCase{"EmptyArray", JSONValue(BatchRenameCore::JSONArray{}), std::nullopt},
        NumberCase{"EmptyObject", JSONValue(BatchRenameCore::JSONObject{}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlexibleStringRule, AMissingMemberIsAbsent) {
    const JSONValue object = parseJSON(R"({"code":"200","n":null})");
    EXPECT_EQ(Utility::decodeFlexibleStringIfPresent(object.asObject(), "code"), "200");
    EXPECT_EQ(Utility::decodeFlexibleStringIfPresent(object.asObject(), "Code"), std::nullopt);
    EXPECT_EQ(Utility::decodeFlexibleStringIfPresent(object.asObject(), "n"), std::nullopt);
    EXPECT_EQ(Utility::decodeFlexibleStringIfPresent(BatchRenameCore::JSONObjectReader(object), "code"), "200");
}

TEST(DynamicCodingKey, KeepsTextOrIntegerAsMade) {
    const Utility::DynamicCodingKey byName("u_id");
    EXPECT_EQ(byName.stringValue, "u_id");
    EXPECT_EQ(byName.intValue, std::nullopt);
    const Utility::DynamicCodingKey byIndex(std::int64_t{-12});
    EXPECT_EQ(byIndex.stringValue, "-12");
    EXPECT_EQ(byIndex.intValue, -12);
}

} // namespace
