/*
 * Checks the raw values of the component states and tones, then the catalogue that orders the
 * states and gives each a label, hint, symbol and tone. Complete coverage is shown by walking
 * orderedStates and looking each state up, while six rows are compared text by text. The last
 * tests take presentations through JSON and into an unordered_set, which relies on equality and
 * hash agreeing.
 */
#include "DesignSystem/Core/DesignStateCatalog.h"

#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::fromRawValue;
using BatchRenameCore::JSONValue;
using BatchRenameCore::rawValue;
using S = DesignComponentState;

TEST(DesignComponentStateRawValue, EveryStateRoundTripsAndOnlyTheRawTextDecodes) {
    std::set<std::string_view> seen;
    for (const auto& [state, raw] : kDesignComponentStateRaw) {
        EXPECT_EQ(fromRawValue<S>(rawValue(state)), state) << raw;
        // insert reports false for a value already present. With a shared raw text, two states
        // would be written alike and could not both be read back.
        EXPECT_TRUE(seen.insert(raw).second) << "raw value used twice: " << raw;
    }
    // default is a C++ keyword, hence the underscore in the enumerator, which must not leak into
    // the raw text.
    EXPECT_EQ(rawValue(S::default_), "default");
    EXPECT_EQ(rawValue(S::permissionLimited), "permission-limited");
    EXPECT_EQ(fromRawValue<S>("permissionLimited"), std::nullopt);
    EXPECT_EQ(fromRawValue<S>("Default"), std::nullopt);
    EXPECT_EQ(fromRawValue<S>("default_"), std::nullopt);
}

TEST(DesignStateToneRawValue, EveryToneRoundTrips) {
    for (const auto& [tone, raw] : kDesignStateToneRaw) EXPECT_EQ(fromRawValue<DesignStateTone>(raw), tone);
    EXPECT_EQ(fromRawValue<DesignStateTone>("Warning"), std::nullopt);
}

TEST(DesignStateCatalog, ListsFourteenStatesInOrderWithAPresentationForEach) {
    const auto& states = DesignStateCatalog::orderedStates();
    // Has to end the test on a wrong size, because the fixed positions below would read outside a
    // shorter list.
    ASSERT_EQ(states.size(), 14u);
    EXPECT_EQ(states.front(), S::default_);
    EXPECT_EQ(states[6], S::loading);
    EXPECT_EQ(states.back(), S::permissionLimited);
    // Fourteen entries and fourteen distinct values together mean that no state is listed twice.
    EXPECT_EQ(std::set<S>(states.begin(), states.end()).size(), 14u);
    EXPECT_EQ(DesignStateCatalog::presentations().size(), 14u);
    for (S state : states) {
        const DesignStatePresentation& p = DesignStateCatalog::presentation(state);
        EXPECT_FALSE(p.label.empty() || p.accessibilityHint.empty() || p.systemSymbol.empty()) << rawValue(state);
    }
}

// name is the suffix of the generated test name; state is looked up, and the other members are the
// expected row.
struct PresentationCase {
    const char* name;
    S state;
    const char* label;
    const char* hint;
    const char* symbol;
    DesignStateTone tone;
};

class DesignStatePresentationOf : public ::testing::TestWithParam<PresentationCase> {};

TEST_P(DesignStatePresentationOf, GivesTheCatalogueRow) {
    const PresentationCase& c = GetParam();
    const DesignStatePresentation& p = DesignStateCatalog::presentation(c.state);
    EXPECT_EQ(p.label, c.label);
    EXPECT_EQ(p.accessibilityHint, c.hint);
    EXPECT_EQ(p.systemSymbol, c.symbol);
    EXPECT_EQ(p.tone, c.tone);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesignStatePresentationOf,
    ::testing::Values(
        PresentationCase{"Default", S::default_, "默认", "控件可用", "circle", DesignStateTone::neutral},
        PresentationCase{"PermissionLimited", S::permissionLimited, "权限受限", "请授权文件访问权限后重试",
                         "lock.trianglebadge.exclamationmark", DesignStateTone::warning},
        // Selected and success share a symbol; only the tone tells them apart.
        PresentationCase{"Selected", S::selected, "已选择", "当前项目已选择", "checkmark.circle.fill",
                         DesignStateTone::accent},
        PresentationCase{"Success", S::success, "处理成功", "处理完成，可撤回", "checkmark.circle.fill",
                         DesignStateTone::success},
        PresentationCase{"Error", S::error, "处理失败", "未修改失败项，可检查后重新开始", "xmark.circle.fill",
                         DesignStateTone::danger},
        PresentationCase{"Partial", S::partial, "部分完成", "保留成功项，失败项未修改", "exclamationmark.circle",
                         DesignStateTone::warning}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesignStatePresentationCoding, RoundTripsWithTheToneAsItsRawValue) {
    const DesignStatePresentation& p = DesignStateCatalog::presentation(S::partial);
    const JSONValue json = p.toJSON();
    EXPECT_EQ(json.asObject().at("tone"), JSONValue("warning"));
    EXPECT_EQ(json.asObject().at("systemSymbol"), JSONValue("exclamationmark.circle"));
    EXPECT_EQ(DesignStatePresentation::fromJSON(json), p);
}

TEST(DesignStatePresentationCoding, RefusesAMissingMemberOrAnUnknownTone) {
    const JSONValue complete = DesignStateCatalog::presentation(S::hover).toJSON();
    for (const char* key : {"label", "accessibilityHint", "systemSymbol", "tone"}) {
        // Starting again from the full JSON keeps the earlier erasures out, so each throw belongs
        // to one key.
        JSONValue json = complete;
        json.asObject().erase(key);
        EXPECT_THROW(DesignStatePresentation::fromJSON(json), DecodingError) << key;
    }
    JSONValue json = complete;
    // A capital letter is enough to be refused, as tones are matched by exact raw value.
    json.asObject()["tone"] = "Accent";
    EXPECT_THROW(DesignStatePresentation::fromJSON(json), DecodingError);
}

TEST(DesignStatePresentationHash, EqualValuesHashAlikeAndDistinctOnesAreKeptApart) {
    std::unordered_set<DesignStatePresentation> set;
    for (S state : DesignStateCatalog::orderedStates()) set.insert(DesignStateCatalog::presentation(state));
    set.insert(DesignStateCatalog::presentation(S::success));
    // The second success is dropped because it equals the first and hashes alike; fourteen also
    // shows that no two states share a whole presentation, even where they share a symbol.
    EXPECT_EQ(set.size(), 14u);
    DesignStatePresentation sameSymbolOtherTone = DesignStateCatalog::presentation(S::success);
    // Only the tone changes, so equality has to include it: the label, hint and symbol are still
    // those of success.
    sameSymbolOtherTone.tone = DesignStateTone::accent;
    EXPECT_NE(sameSymbolOtherTone, DesignStateCatalog::presentation(S::success));
}

} // namespace
} // namespace LQBatchRename
