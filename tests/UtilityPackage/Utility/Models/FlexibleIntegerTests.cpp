#include "UtilityPackage/Utility/Models/FlexibleInteger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using BatchRenameCore::JSONValue;

struct IntegerCase {
    const char* name;
    JSONValue value;
    std::optional<std::int64_t> expected;
};

class FlexibleIntegerRule : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(FlexibleIntegerRule, ConvertsOneValue) {
    EXPECT_EQ(Utility::flexibleIntegerValue(GetParam().value), GetParam().expected);
}

// Values built directly, so doubles reach the rule even where the JSON reader would have made an
// integer of them.
INSTANTIATE_TEST_SUITE_P(
    Table, FlexibleIntegerRule,
    ::testing::Values(
        IntegerCase{"Integer", JSONValue(std::int64_t{-7}), -7},
        IntegerCase{"Int64Max", JSONValue(std::int64_t{9223372036854775807}), 9223372036854775807},
        IntegerCase{"FractionTowardZero", JSONValue(13.9), 13},
        IntegerCase{"NegativeFractionTowardZero", JSONValue(-2.9), -2},
        IntegerCase{"LowestInt64AsDouble", JSONValue(-9223372036854775808.0), std::int64_t{-9223372036854775807 - 1}},
        IntegerCase{"DoublePastInt64", JSONValue(9223372036854775808.0), std::nullopt},
        IntegerCase{"Infinity", JSONValue(1.0 / 0.0), std::nullopt},
        IntegerCase{"Text", JSONValue("14"), 14},
        IntegerCase{"TextWithSpacesAndLineBreak", JSONValue(" 14\n"), 14},
        IntegerCase{"TextWithIdeographicSpace", JSONValue("\u300014"), 14},
        IntegerCase{"TextWithPlus", JSONValue("+5"), 5},
        IntegerCase{"NegativeText", JSONValue("-7"), -7},
        IntegerCase{"LowestInt64Text", JSONValue("-9223372036854775808"), std::int64_t{-9223372036854775807 - 1}},
        IntegerCase{"OverflowText", JSONValue("9223372036854775808"), std::nullopt},
        IntegerCase{"TextWithUnit", JSONValue("14px"), std::nullopt},
        IntegerCase{"TextWithDecimalPoint", JSONValue("1.0"), std::nullopt},
        IntegerCase{"TextWithInnerSpace", JSONValue("1 4"), std::nullopt},
        IntegerCase{"LonePlus", JSONValue("+"), std::nullopt},
        IntegerCase{"DoubleSign", JSONValue("--1"), std::nullopt},
        IntegerCase{"BlankText", JSONValue("  "), std::nullopt},
        IntegerCase{"TextTrueIsNotABoolean", JSONValue("true"), std::nullopt},
        IntegerCase{"True", JSONValue(true), 1},
        IntegerCase{"False", JSONValue(false), 0},
        IntegerCase{"Null", JSONValue(nullptr), std::nullopt},
        IntegerCase{"Array", JSONValue(BatchRenameCore::JSONArray{JSONValue(1)}), std::nullopt},
        IntegerCase{"Object", JSONValue(BatchRenameCore::JSONObject{}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlexibleIntegerMember, MissingMemberIsAbsent) {
    const BatchRenameCore::JSONObject object{{"n", JSONValue("3")}};
    EXPECT_EQ(Utility::decodeFlexibleIntegerIfPresent(object, "n"), 3);
    EXPECT_EQ(Utility::decodeFlexibleIntegerIfPresent(object, "m"), std::nullopt);
}

} // namespace
