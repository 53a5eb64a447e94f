/*
 * Pins down the stored forms, equality and arithmetic of the rule value types. Raw values go from
 * case to stored value and back through lookup functions that answer nullopt for anything unknown,
 * texts compare by canonical equivalence, and sequence starts advance by index times step or are
 * refused. The tests share only the two range limits below. The time zone test also changes the
 * process environment and puts it back before its last check.
 */
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineResult.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace BatchRenameCore {
namespace {

// The ends of the 64-bit range, used to bring lookups and sequence sums to the edge of overflow
// and one past it.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(WindowsDateFormat, RawValuesZeroToSixOnly)
{
    // The loop index doubles as the expected raw value, so the list has to stay in raw value
    // order. A case inserted in the middle would shift the stored numbers after it and fail here.
    for (std::size_t i = 0; i < kWindowsDateFormatAllCases.size(); ++i) {
        const WindowsDateFormat format = kWindowsDateFormatAllCases[i];
        EXPECT_EQ(rawValue(format), static_cast<std::int64_t>(i));
        EXPECT_EQ(windowsDateFormatFromRawValue(rawValue(format)), format);
        // In a file name a slash would read as a folder separator, so the pattern itself must hold
        // none, and no colon either.
        EXPECT_EQ(datePattern(format).find_first_of(":/"), std::string_view::npos);
    }
    EXPECT_EQ(windowsDateFormatFromRawValue(3), WindowsDateFormat::quotedTime);
    EXPECT_EQ(windowsDateFormatFromRawValue(7), std::nullopt);
    EXPECT_EQ(windowsDateFormatFromRawValue(-1), std::nullopt);
    // The low 32 bits of the smallest 64-bit value are zero, so a lookup that narrowed the number
    // before checking it would wrongly answer case 0.
    EXPECT_EQ(windowsDateFormatFromRawValue(kMin), std::nullopt);
}

TEST(RuleDateSource, StoredAsTheThreeTextsOnly)
{
    EXPECT_EQ(rawValue(RuleDateSource::current), "current");
    EXPECT_EQ(rawValue(RuleDateSource::creation), "creation");
    EXPECT_EQ(rawValue(RuleDateSource::modification), "modification");
    EXPECT_EQ(fromRawValue<RuleDateSource>("current"), RuleDateSource::current);
    EXPECT_EQ(fromRawValue<RuleDateSource>("creation"), RuleDateSource::creation);
    EXPECT_EQ(fromRawValue<RuleDateSource>("modification"), RuleDateSource::modification);
    // The match is exact: a capital letter, a trailing space or an empty text gives no source
    // rather than a default.
    EXPECT_EQ(fromRawValue<RuleDateSource>("Creation"), std::nullopt);
    EXPECT_EQ(fromRawValue<RuleDateSource>("creation "), std::nullopt);
    EXPECT_EQ(fromRawValue<RuleDateSource>(""), std::nullopt);
}

// The host zone comes from the environment (TZ) when it names one: each zone set is the one read.
TEST(RuleTimeZone, CurrentNamesTheHostZone)
{
    const char* saved = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may no longer hold the old text once
    // setenv has run.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const char* zone : {"Asia/Shanghai", "America/New_York", "Europe/Berlin"}) {
        ASSERT_EQ(::setenv("TZ", zone, 1), 0);
        ::tzset();
        // Three different zones in a row would catch an answer remembered from the first call.
        EXPECT_EQ(RuleTimeZone::current(), RuleTimeZone{zone});
    }
    // An empty TZ and an unset one mean different things to the C library, so a variable that was
    // absent is removed again, not set to an empty text.
    if (previous) ::setenv("TZ", previous->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    // With the host's own setting back the name depends on the machine, so only its presence can
    // be checked.
    EXPECT_FALSE(RuleTimeZone::current().identifier.empty());
}

TEST(RulePipelineStage, FourteenCaseSensitiveRawValuesInPipelineOrder)
{
    const auto stages = allCases<RulePipelineStage>();
    ASSERT_EQ(stages.size(), 14u);
    // Each stage's numeric value is its place in the list, so declaration order and list order
    // have to change together.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(stages[i]), i);
        EXPECT_EQ(fromRawValue<RulePipelineStage>(rawValue(stages[i])), stages[i]);
    }
    EXPECT_EQ(fromRawValue<RulePipelineStage>("emptyNameProtection"), RulePipelineStage::emptyNameProtection);
    // Position 8 is the ninth stage; adding a stage before it would move this number.
    EXPECT_EQ(static_cast<int>(RulePipelineStage::emptyNameProtection), 8);
    EXPECT_EQ(fromRawValue<RulePipelineStage>("BaseEdit"), std::nullopt);
    EXPECT_EQ(rawValue(RulePipelineStage::finalComposition), "finalComposition");
}

TEST(RuleValues, TextComparesCanonically)
{
    const std::string precomposed = "caf\xC3\xA9";  // é as one code point
    const std::string decomposed = "cafe\xCC\x81";  // e + combining acute
    // The two spellings are 5 and 6 bytes long, so a comparison by bytes would call them
    // different. The same holds for each type below that carries text.
    EXPECT_EQ(NameEdit::replaceAll(precomposed), NameEdit::replaceAll(decomposed));
    EXPECT_EQ(NameEdit::insert(precomposed, RulePosition::end()), NameEdit::insert(decomposed, RulePosition::end()));
    EXPECT_EQ((RuleInput{precomposed, "txt", false, "", {}, {}}), (RuleInput{decomposed, "txt", false, "", {}, {}}));
    // Canonical equivalence does not fold case.
    EXPECT_NE(NameEdit::replaceAll("Cafe"), NameEdit::replaceAll("cafe"));
    EXPECT_EQ((RuleStageSnapshot{RulePipelineStage::baseEdit, precomposed, "", precomposed}),
              (RuleStageSnapshot{RulePipelineStage::baseEdit, decomposed, "", decomposed}));
}

TEST(RuleValues, EqualityComparesCaseAndEveryAssociatedValue)
{
    EXPECT_NE(NameEdit::deleteRange(1, 2, true), NameEdit::deleteRange(1, 2, false));
    EXPECT_NE(NameEdit::none(), NameEdit::imported());
    // The text is the same in both, so only the kind of edit can make them differ.
    EXPECT_NE(NameEdit::deleteMatches("a"), NameEdit::deleteRegularExpression("a"));
    // Equality goes by the case and its values, not by the place in a name that a position would
    // lead to.
    EXPECT_NE(RulePosition::offset(0), RulePosition::beginning());
    EXPECT_NE(SequenceRule::number(1, 2, SequencePlacement::replaceAll()),
              SequenceRule::alphabet(1, 2, SequencePlacement::replaceAll()));
    EXPECT_NE(SequencePlacement::insert(RulePosition::end()), SequencePlacement::replaceAll());

    // Absent and empty separators both mean "no swap" to the pipeline, yet differ as values.
    NameRuleSet absent;
    NameRuleSet empty;
    empty.swapSeparator = "";
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, NameRuleSet{});

    const RuleDate date{std::chrono::milliseconds(1)};
    // A date that is present differs from an absent one even when every other field agrees.
    EXPECT_NE((RuleInput{"a", "", false, "", date, {}}), (RuleInput{"a", "", false, "", {}, {}}));
    EXPECT_EQ((RuleInput{"a", "", false, "", {}, {}}), (RuleInput{"a", "", false, "", {}, {}}));
}

TEST(RulePipelineResult, AlwaysCarriesTheRuleSemanticsTag)
{
    // The tag is compared with a literal, so a change to it cannot pass unnoticed.
    EXPECT_EQ(RuleDomainCompatibility::version, "lqbr-windows-rule-pipeline-2023-v1");
    EXPECT_EQ(RuleDomainCompatibility::version.size(), 34u);
    const RulePipelineResult result("b", "e", "b.e", {});
    EXPECT_EQ(result.compatibilityVersion(), RuleDomainCompatibility::version);
    EXPECT_TRUE(result.timedOutStages().empty());
    // Timed-out stages default to an empty list but count in equality, so a result with one
    // differs from an otherwise equal result without.
    EXPECT_NE(result, RulePipelineResult("b", "e", "b.e", {}, {RulePipelineStage::baseEdit}));
}

TEST(AdvancedSequenceRule, AddsIndexTimesStepOrRefusesOnOverflow)
{
    const auto placement = SequencePlacement::replaceAll();
    // The arguments are rule, index and step: 1 + 4 * 5 = 21, with the second number of the rule
    // left as it was.
    EXPECT_EQ(advancedSequenceRule(SequenceRule::number(1, 3, placement), 4, 5), SequenceRule::number(21, 3, placement));
    EXPECT_EQ(advancedSequenceRule(SequenceRule::alphabet(1, 0, placement), 2, 1),
              SequenceRule::alphabet(3, 0, placement));
    EXPECT_EQ(advancedSequenceRule(SequenceRule::number(-5, 0, placement), 1, 10), SequenceRule::number(5, 0, placement));
    // Random and date texts are the same for every item.
    EXPECT_EQ(advancedSequenceRule(SequenceRule::random("x", placement), 9, 9), SequenceRule::random("x", placement));
    // With nothing to advance, the product is not a reason to refuse, although kMax * kMax would
    // overflow.
    EXPECT_EQ(advancedSequenceRule(SequenceRule::none(), kMax, kMax), SequenceRule::none());

    // kMax / 2 + 1 is 2^62, and twice that is 2^63, one past kMax. The start of 0 leaves the
    // product as the only cause.
    EXPECT_EQ(advancedSequenceRule(SequenceRule::number(0, 0, placement), kMax / 2 + 1, 2), std::nullopt); // product
    EXPECT_EQ(advancedSequenceRule(SequenceRule::number(kMax, 0, placement), 1, 1), std::nullopt);          // sum
    // The product -1 fits, but added to kMin it falls one below the range, so the lower end is
    // guarded too.
    EXPECT_EQ(advancedSequenceRule(SequenceRule::alphabet(kMin, 0, placement), 1, -1), std::nullopt);
    // The largest sum that still fits: 3 * 2 = 6 brings kMax - 6 to exactly kMax.
    EXPECT_EQ(advancedSequenceRule(SequenceRule::number(kMax - 6, 0, placement), 3, 2),
              SequenceRule::number(kMax, 0, placement));
}

} // namespace
} // namespace BatchRenameCore
