/*
 * Pins the JSON text of the local instance message in both directions. Encoding must give an exact
 * string, and decoding it must give back an equal value. Refused input sits in a table whose rows
 * each run as a separate test and must end in one of two typed decoding errors.
 */
#include "Infrastructure/Entrypoints/LocalInstanceMessage.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

// Encoding is compared as text, so the sorted member order and the lack of whitespace are part of
// the contract.
TEST(LocalInstanceMessage, WritesTheWireFormAndReadsItBack) {
    const LocalInstanceMessage open = LocalInstanceMessage::openURL("lqbatchrename://finder/command?command=showMenu");
    EXPECT_EQ(open.encode(),
              R"({"kind":"open-url","schema_version":1,"url":"lqbatchrename://finder/command?command=showMenu"})");
    EXPECT_EQ(LocalInstanceMessage::decode(open.encode()), open);
    EXPECT_EQ(LocalInstanceMessage::activate().encode(), R"({"kind":"activate","schema_version":1})");
    // Member order is free on input: here schema_version comes first, while encode() writes kind
    // first.
    EXPECT_EQ(LocalInstanceMessage::decode(R"({"schema_version":1,"kind":"activate"})"), LocalInstanceMessage::activate());
}

struct RefusedCase {
    const char* name;
    const char* bytes;
};

class LocalInstanceMessageRefusal : public ::testing::TestWithParam<RefusedCase> {};

// Returning normally reaches FAIL, and an exception of another type passes both handlers and fails
// the test as well.
TEST_P(LocalInstanceMessageRefusal, RefusesWithATypedError) {
    try {
        LocalInstanceMessage::decode(GetParam().bytes);
        FAIL() << "decoded " << GetParam().bytes;
    } catch (const BatchRenameCore::DecodingError&) {
    } catch (const BatchRenameCore::ProtocolContractError&) {
    }
}

// DuplicateMember repeats the same value, so the repetition itself is refused, not a disagreement
// between values. In TrailingBytes the first object would decode alone; the second one after it
// causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalInstanceMessageRefusal,
    ::testing::Values(RefusedCase{"UnknownMember", R"({"schema_version":1,"kind":"activate","extra":1})"},
                      RefusedCase{"OtherSchemaVersion", R"({"schema_version":2,"kind":"activate"})"},
                      RefusedCase{"NoSchemaVersion", R"({"kind":"activate"})"},
                      RefusedCase{"UnknownKind", R"({"schema_version":1,"kind":"quit"})"},
                      RefusedCase{"KindInOtherCase", R"({"schema_version":1,"kind":"Activate"})"},
                      RefusedCase{"OpenWithoutURL", R"({"schema_version":1,"kind":"open-url"})"},
                      RefusedCase{"OpenWithEmptyURL", R"({"schema_version":1,"kind":"open-url","url":""})"},
                      RefusedCase{"URLNotText", R"({"schema_version":1,"kind":"open-url","url":7})"},
                      RefusedCase{"ActivateWithURL", R"({"schema_version":1,"kind":"activate","url":"x"})"},
                      RefusedCase{"DuplicateMember", R"({"schema_version":1,"kind":"activate","kind":"activate"})"},
                      RefusedCase{"NestedValue", R"({"schema_version":1,"kind":"open-url","url":["x"]})"},
                      RefusedCase{"NotAnObject", R"(["activate"])"},
                      RefusedCase{"TrailingBytes", R"({"schema_version":1,"kind":"activate"} {})"},
                      RefusedCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
