/*
 * Checks the values attached to a logged user action: how each kind is written as JSON, when two
 * are equal, and what the ready-made process event contains. The JSON checks run from a table, one
 * test per row.
 */
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"

#include <gtest/gtest.h>

namespace Utility {
namespace {

using Value = UtilityClientActionLogExtValue;

struct JSONCase {
    // Ends up in the test's name, so GoogleTest needs it to be unique and made of letters and
    // digits.
    const char* name;
    Value value;
    // Checked apart from the JSON, since different kinds can write the same kind of text, as both
    // object forms do.
    Value::Case kind;
    std::string json;
};

class ExtValueJSON : public ::testing::TestWithParam<JSONCase> {};

TEST_P(ExtValueJSON, WritesItsCaseAsJSON) {
    EXPECT_EQ(GetParam().value.kind(), GetParam().kind);
    EXPECT_EQ(GetParam().value.jsonValue(), GetParam().json);
}

// Object keys come out sorted, so b, a is written as a, b, while arrays keep their order. The
// integer is -(2^53 + 1), which a double cannot hold: passing through one would end it in 992
// instead of 993.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtValueJSON,
    ::testing::Values(JSONCase{"String", Value::string("file_rename"), Value::Case::string, R"("file_rename")"},
                      JSONCase{"StringKeepsChineseAndEscapesQuotes", Value::string("批量 \"a\""), Value::Case::string,
                               R"("批量 \"a\"")"},
                      JSONCase{"Integer", Value::integer(-9'007'199'254'740'993), Value::Case::integer,
                               "-9007199254740993"},
                      JSONCase{"Object", Value::object({{"b", "2"}, {"a", "1"}}), Value::Case::object,
                               R"({"a":"1","b":"2"})"},
                      JSONCase{"NumberObject", Value::numberObject({{"success", 3}, {"fail", 0}}),
                               Value::Case::numberObject, R"({"fail":0,"success":3})"},
                      JSONCase{"StringArrayKeepsOrder", Value::stringArray({"modification_time", "creation_time"}),
                               Value::Case::stringArray, R"(["modification_time","creation_time"])"},
                      JSONCase{"EmptyStringArray", Value::stringArray({}), Value::Case::stringArray, "[]"},
                      JSONCase{"Null", Value::null(), Value::Case::null, "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityClientActionLogExtValue, EqualOnlyForTheSameCaseAndPayload) {
    EXPECT_EQ(Value::integer(1), Value::integer(1));
    EXPECT_NE(Value::integer(1), Value::integer(2));
    EXPECT_NE(Value::string("1"), Value::integer(1));
    // The same key with a text and with a number stays different, because the kind is part of the
    // value.
    EXPECT_NE(Value::object({{"a", "1"}}), Value::numberObject({{"a", 1}}));
    EXPECT_NE(Value::stringArray({}), Value::null());
    EXPECT_EQ(*Value::numberObject({{"a", 1}}).numberObjectValue(), (std::map<std::string, std::int64_t>{{"a", 1}}));
    // Asking for the payload of another kind returns null, so callers must test the pointer before
    // using it.
    EXPECT_EQ(Value::null().stringValue(), nullptr);
}

TEST(UtilityClientActionLogEvent, WinProcessIsTheOperationEvent) {
    const std::map<std::string, Value> extData{{"file_number", Value::integer(2)}};
    const auto event = UtilityClientActionLogEvent::winProcess(extData);
    // The extra data must pass through unchanged; the other fields are fixed by `winProcess`.
    EXPECT_EQ(event, (UtilityClientActionLogEvent{"无", "button", "process", extData, "1"}));
    EXPECT_NE(event, UtilityClientActionLogEvent::winProcess({}));
}

} // namespace
} // namespace Utility
