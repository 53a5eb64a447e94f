#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"

#include "Packages/Support/CanonicalJSON.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace Utility {
namespace {

using Items = std::map<std::string, std::string, std::less<>>;

DoLoadInfoData withLoadUrl(std::optional<std::string> raw) {
    return DoLoadInfoData{std::nullopt, std::nullopt, std::nullopt, std::move(raw)};
}

struct LoadUrlCase {
    const char* name;
    std::string raw;
    Items expected;
};

class LoadUrlItems : public ::testing::TestWithParam<LoadUrlCase> {};

TEST_P(LoadUrlItems, UnpacksThePackedSettings) {
    EXPECT_EQ(withLoadUrl(GetParam().raw).loadUrlItems(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadUrlItems,
    ::testing::Values(LoadUrlCase{"TwoSettings", "ad:1;logpost:1", {{"ad", "1"}, {"logpost", "1"}}},
                      LoadUrlCase{"EmptyPiece", "a:1;;b:2", {{"a", "1"}, {"b", "2"}}},
                      LoadUrlCase{"OuterSeparators", ";a:1;", {{"a", "1"}}},
                      LoadUrlCase{"ValueKeepsLaterColons", "clock:12:30", {{"clock", "12:30"}}},
                      LoadUrlCase{"NoValue", "a:", {}},
                      LoadUrlCase{"NoKey", ":b", {}},
                      LoadUrlCase{"OnlyColons", ":::", {}},
                      LoadUrlCase{"NoColon", "plain", {}},
                      LoadUrlCase{"ValueStartsWithColon", "a::b", {{"a", ":b"}}},
                      LoadUrlCase{"LeadingColonsSkipped", "::a:b", {{"a", "b"}}},
                      LoadUrlCase{"LaterPieceWins", "k:1;k:2", {{"k", "2"}}},
                      LoadUrlCase{"NothingTrimmedOrFolded", " a: 1 ;A:2", {{" a", " 1 "}, {"A", "2"}}},
                      LoadUrlCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DoLoadInfoData, AbsentLoadUrlHasNoSettings) {
    EXPECT_TRUE(withLoadUrl(std::nullopt).loadUrlItems().empty());
    EXPECT_EQ(withLoadUrl(std::nullopt).nonnegativeLoadUrlInteger("n"), std::nullopt);
    EXPECT_FALSE(withLoadUrl(std::nullopt).isClientAdEnabled());
}

TEST(DoLoadInfoData, ReadsASettingAsANonnegativeInteger) {
    const DoLoadInfoData info = withLoadUrl("n: 5 ;m:-1;z:0;w:x;p:+3;f:1.5;b:  ;big:99999999999999999999");
    struct Case {
        const char* key;
        std::optional<std::int64_t> expected;
    };
    for (const Case& c : {Case{"n", 5}, Case{"m", std::nullopt}, Case{"z", 0}, Case{"w", std::nullopt}, Case{"p", 3},
                          Case{"f", std::nullopt}, Case{"b", std::nullopt}, Case{"big", std::nullopt},
                          Case{"missing", std::nullopt}})
        EXPECT_EQ(info.nonnegativeLoadUrlInteger(c.key), c.expected) << c.key;
}

TEST(DoLoadInfoData, AdIsEnabledOnlyByTheTrimmedValueOne) {
    struct Case {
        const char* raw;
        bool expected;
    };
    for (const Case& c : {Case{"ad:1", true}, Case{"logpost:0;ad: 1 ", true}, Case{"ad:01", false},
                          Case{"ad:true", false}, Case{"ad:0", false}, Case{"AD:1", false}, Case{"ad:1;ad:0", false},
                          Case{"logpost:1", false}})
        EXPECT_EQ(withLoadUrl(c.raw).isClientAdEnabled(), c.expected) << c.raw;
}

TEST(DoLoadInfoData, EncodesPresentMembersUnderTheirCapitalisedKeys) {
    const DoLoadInfoData full{"2.0", "1.0", "修复", "ad:1"};
    EXPECT_EQ(BatchRenameCore::encodeCanonicalJSON(full.toJSON()),
              R"({"LoadUrl":"ad:1","OlVersion":"2.0","UpdateMemo":"修复","Version":"1.0"})");
    EXPECT_EQ(DoLoadInfoData::fromJSON(full.toJSON()), full);
    EXPECT_EQ(BatchRenameCore::encodeCanonicalJSON(DoLoadInfoData{}.toJSON()), "{}");
    EXPECT_EQ(DoLoadInfoData::fromJSON(withLoadUrl("").toJSON()), withLoadUrl(""));
}

} // namespace
} // namespace Utility
