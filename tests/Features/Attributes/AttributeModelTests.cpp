/*
 * Checks the value types behind an attribute plan: timestamps with their validity and tolerance
 * rules, snapshots compared before a write, undo mutations, capability lookup and JSON. Timestamps
 * are whole seconds plus nanoseconds counted forward from them, and the comparisons build on that
 * form. The pre-write check takes a planned and an observed snapshot, looks at non-target metadata
 * first and then at the timestamps that are to be changed. Two parameterised tables hold the edge
 * cases, each row named so that a failure points to it.
 */
#include "Features/Attributes/Domain/AttributePlan.h"
#include "Features/Attributes/Domain/AttributeTimestamps.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "tests/Features/Attributes/AttributeTestValues.h"

#include <gtest/gtest.h>

#include <limits>

namespace LQBatchRename {
namespace {

using namespace AttributeTestValues;
using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;
using BatchRenameCore::parseJSON;
using Compat = AttributeSnapshotCompatibility;
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();

// Passes default options to the parser, so the tests below need only give the text.
JSONValue parse(const std::string& text) { return parseJSON(text, {}); }

TEST(AttributeTimestampValue, ValidityBoundsOfNanosecondsAndTolerance) {
    // Nanoseconds run from 0 to 999,999,999; a full second belongs in the seconds part, and a
    // negative count is invalid even for dates before 1970.
    EXPECT_FALSE(at(0, -1).isValid());
    EXPECT_TRUE(at(0, 0).isValid());
    EXPECT_TRUE(at(0, 999'999'999).isValid());
    EXPECT_FALSE(at(0, 1'000'000'000).isValid());
    EXPECT_FALSE(at(0, std::numeric_limits<std::int32_t>::min()).isValid());

    // Unlike the nanoseconds part, the tolerance includes its upper bound: exactly one second is
    // allowed, one nanosecond more is not.
    EXPECT_FALSE(AttributePrecisionPolicy{-1}.isValid());
    EXPECT_TRUE(AttributePrecisionPolicy{0}.isValid());
    EXPECT_TRUE(AttributePrecisionPolicy{1'000'000'000}.isValid());
    EXPECT_FALSE(AttributePrecisionPolicy{1'000'000'001}.isValid());
    EXPECT_FALSE(AttributePrecisionPolicy{kInt64Min}.isValid());
}

// One row of the tolerance table: two timestamps, the tolerance in nanoseconds and the expected
// answer. The name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct WithinCase {
    const char* name;
    AttributeTimestampValue a;
    AttributeTimestampValue b;
    std::int64_t tolerance;
    bool within;
};

class AttributeTimestampWithin : public ::testing::TestWithParam<WithinCase> {};

TEST_P(AttributeTimestampWithin, ComparesWithoutOverflow) {
    const WithinCase& c = GetParam();
    EXPECT_EQ(c.a.isWithin(c.b, c.tolerance), c.within);
    // Swapping the operands flips the sign of the difference, which would expose a comparison that
    // forgot the absolute value.
    EXPECT_EQ(c.b.isWithin(c.a, c.tolerance), c.within) << "symmetric";
}

// The tolerance is inclusive. Across a second boundary, 9 s + 999,999,999 ns and 10 s + 1 ns are 2
// ns apart; before 1970, -2 s + 999,999,999 ns lies 1 ns before -1 s. With the largest tolerance,
// 9,223,372,036 s still fits into 64-bit nanoseconds, but 9,223,372,037 s doesn't and must count
// as outside, not wrap round to a small number. The distance between the smallest and largest
// seconds already overflows on subtraction.
INSTANTIATE_TEST_SUITE_P(
    Table, AttributeTimestampWithin,
    ::testing::Values(WithinCase{"EqualAtZero", at(10, 5), at(10, 5), 0, true},
                      WithinCase{"OneNanosecondAtZero", at(10, 5), at(10, 6), 0, false},
                      WithinCase{"ExactlyOneSecond", at(10, 0), at(11, 0), 1'000'000'000, true},
                      WithinCase{"JustOverOneSecond", at(10, 0), at(11, 1), 1'000'000'000, false},
                      WithinCase{"AcrossSecondBoundary", at(9, 999'999'999), at(10, 1), 2, true},
                      WithinCase{"BeforeNineteenSeventy", at(-2, 999'999'999), at(-1, 0), 1, true},
                      WithinCase{"NegativeTolerance", at(10, 0), at(10, 0), -1, false},
                      WithinCase{"MultiplicationOverflows", at(0, 0), at(9'223'372'037, 0), kInt64Max, false},
                      WithinCase{"SubtractionOverflows", at(kInt64Min, 0), at(kInt64Max, 0), kInt64Max, false},
                      WithinCase{"LargestRepresentable", at(0, 0), at(9'223'372'036, 0), kInt64Max, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A date rounded to the nearest nanosecond must always give a valid value: a count of exactly one
// second is carried into the seconds, and dates before 1970 are floored, not truncated.
TEST(AttributeTimestampValue, NormalisesRoundedDatesIntoValidValues) {
    // The nanoseconds here are 64 bits wide and may be negative or a whole second, since this is
    // the raw form before it is normalised.
    struct Case {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        AttributeTimestampValue expected;
    };
    // For -1 s and -500,000,000 ns the instant is -1.5 s, which floors to -2 s plus 500,000,000
    // ns. For 0 s and -1 ns one second is borrowed, giving -1 s plus 999,999,999 ns.
    for (const Case& c : {Case{10, 1'000'000'000, at(11, 0)}, Case{10, 999'999'999, at(10, 999'999'999)},
                          Case{-1, -500'000'000, at(-2, 500'000'000)}, Case{-1, -1'000'000'000, at(-2, 0)},
                          Case{0, -1, at(-1, 999'999'999)}, Case{-5, 0, at(-5, 0)}}) {
        const auto value = AttributeTimestampValue::normalized(c.seconds, c.nanoseconds);
        ASSERT_TRUE(value) << c.seconds << " " << c.nanoseconds;
        EXPECT_EQ(*value, c.expected) << c.seconds << " " << c.nanoseconds;
        EXPECT_TRUE(value->isValid());
    }
    // The carry would push the seconds past their largest value, so no value comes back.
    EXPECT_FALSE(AttributeTimestampValue::normalized(kInt64Max, 1'000'000'000));

    struct DateCase {
        double date;
        AttributeTimestampValue expected;
    };
    // The fraction of 1.9999999999 is 999,999,999.9 ns, which rounds to a full second and carries
    // to 2 s. The tiny negative date is a tenth of a nanosecond below zero and rounds to zero, not
    // to the end of second -1.
    for (const DateCase& c : {DateCase{1.9999999999, at(2, 0)}, DateCase{-1.5, at(-2, 500'000'000)},
                              DateCase{-0.0000000001, at(0, 0)}, DateCase{1'700'000'000.25, at(1'700'000'000, 250'000'000)}}) {
        const auto value = AttributeTimestampValue::fromDate(c.date);
        ASSERT_TRUE(value) << c.date;
        EXPECT_EQ(*value, c.expected) << c.date;
    }
    // Infinity and a date far beyond 64-bit seconds both yield no value; converting such a double
    // to an integer would be undefined behaviour.
    EXPECT_FALSE(AttributeTimestampValue::fromDate(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(AttributeTimestampValue::fromDate(1e300));
}

// One row of the pre-write table: the snapshot taken for the plan, the one seen just before
// writing, the requested changes, the tolerance in nanoseconds and the verdict.
struct CompatCase {
    const char* name;
    AttributeTimestampSnapshot planned;
    AttributeTimestampSnapshot observed;
    std::vector<AttributeTimestampMutation> mutations;
    std::int64_t tolerance;
    Compat expected;
};

class PreWriteCompatibility : public ::testing::TestWithParam<CompatCase> {};

TEST_P(PreWriteCompatibility, DecidesAgainstPlanAndTarget) {
    const CompatCase& c = GetParam();
    // Both snapshots share this metadata, so only the timestamps can decide the verdict. The order
    // is size, permissions, owner, group, flags, link count; 0100644 is the octal mode of a
    // regular file.
    const AttributeNonTargetMetadata nonTarget{12, 0100644, 1, 1, 0, 1};
    const AttributeMetadataSnapshot planned{c.planned, nonTarget};
    const AttributeMetadataSnapshot observed{c.observed, nonTarget};
    EXPECT_EQ(planned.preWriteCompatibility(observed, c.mutations, c.tolerance), c.expected);
}

// The target of 20 s is well away from the planned 10 s, so a match with the plan can't be
// mistaken for a match with the target.
const auto kModificationTo20 = std::vector<AttributeTimestampMutation>{{AttributeTimestampKind::modification, at(20)}};
const auto kCreationTo20 = std::vector<AttributeTimestampMutation>{{AttributeTimestampKind::creation, at(20)}};

// A requested timestamp passes if it is near the planned value or near the target. Planned at 10 s
// with target 20 s, an observed 10 s + 1,000,000 ns passes within 2,000,000 ns, 20 s passes as
// already written, and 15 s is near neither and is reported. Absent on both sides passes, but a
// planned value that has vanished doesn't. Access moving from 1 s to 99 s is ignored when no
// mutation asks for it.
INSTANTIATE_TEST_SUITE_P(
    Table, PreWriteCompatibility,
    ::testing::Values(
        CompatCase{"ObservedAsPlanned", {.modification = at(10)}, {.modification = at(10, 1'000'000)}, kModificationTo20,
                   2'000'000, Compat::matching()},
        CompatCase{"AlreadyAtTarget", {.modification = at(10)}, {.modification = at(20)}, kModificationTo20, 2'000'000,
                   Compat::matching()},
        CompatCase{"MovedElsewhere", {.modification = at(10)}, {.modification = at(15)}, kModificationTo20, 2'000'000,
                   Compat::timestampChanged(AttributeTimestampKind::modification)},
        CompatCase{"BothAbsentPass", {}, {}, kCreationTo20, 0, Compat::matching()},
        CompatCase{"PlannedAbsentObservedAtTarget", {}, {.creation = at(20)}, kCreationTo20, 0, Compat::matching()},
        CompatCase{"PlannedAbsentObservedElsewhere", {}, {.creation = at(19)}, kCreationTo20, 0,
                   Compat::timestampChanged(AttributeTimestampKind::creation)},
        CompatCase{"PlannedPresentObservedAbsent", {.creation = at(10)}, {}, kCreationTo20, 2'000'000,
                   Compat::timestampChanged(AttributeTimestampKind::creation)},
        CompatCase{"NegativeToleranceRefusesEvenEqual", {.modification = at(10)}, {.modification = at(10)},
                   kModificationTo20, -1, Compat::timestampChanged(AttributeTimestampKind::modification)},
        CompatCase{"FirstFailingKindIsReported", {.creation = at(1), .access = at(1)}, {.creation = at(5), .access = at(5)},
                   {{AttributeTimestampKind::creation, at(20)}, {AttributeTimestampKind::access, at(20)}}, 0,
                   Compat::timestampChanged(AttributeTimestampKind::creation)},
        CompatCase{"UnrequestedKindIgnored", {.modification = at(10), .access = at(1)},
                   {.modification = at(10), .access = at(99)}, kModificationTo20, 0, Compat::matching()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttributeMetadataSnapshot, AnyNonTargetChangeWinsEvenWithoutMutations) {
    const AttributeMetadataSnapshot planned{{.modification = at(10)}, {12, 0100644, 1, 1, 0, 1}};
    AttributeMetadataSnapshot observed = planned;
    observed.nonTarget.linkCount = 2;
    // No timestamp is to be written, yet the second link alone is enough to refuse.
    EXPECT_EQ(planned.preWriteCompatibility(observed, {}, 2'000'000), Compat::nonTargetChanged());
    observed.timestamps.modification = at(15);
    // At 15 s the modification time also fits neither plan nor target. The verdict still names the
    // non-target change, which fixes the order of the two checks.
    EXPECT_EQ(planned.preWriteCompatibility(observed, kModificationTo20, 2'000'000), Compat::nonTargetChanged());
    EXPECT_EQ(planned.preWriteCompatibility(planned, {}, 0), Compat::matching());
}

TEST(AttributeTimestampSnapshot, UndoMutationsFollowKindOrder) {
    // Modification is left absent: undo can restore only a value that was recorded, so that kind
    // yields no mutation, and the others follow with creation before access.
    const AttributeTimestampSnapshot snapshot{.creation = at(1), .access = at(3)};
    const std::vector<AttributeTimestampMutation> expected{{AttributeTimestampKind::creation, at(1)},
                                                           {AttributeTimestampKind::access, at(3)}};
    EXPECT_EQ(snapshot.undoMutations(), expected);
    EXPECT_TRUE(AttributeTimestampSnapshot{}.undoMutations().empty());
}

TEST(AttributePlanItem, CapabilityIsLookedUpByKind) {
    AttributePlanItem item;
    // Creation is listed twice with opposite decisions; the first entry wins.
    item.capabilities = {{AttributeTimestampKind::creation, AttributeCapabilityDecision::unsupported},
                         {AttributeTimestampKind::creation, AttributeCapabilityDecision::supported}};
    EXPECT_EQ(item.capability(AttributeTimestampKind::creation), AttributeCapabilityDecision::unsupported);
    // A kind that isn't listed gives no decision at all, which callers must tell apart from
    // unsupported.
    EXPECT_EQ(item.capability(AttributeTimestampKind::access), std::nullopt);
}

TEST(AttributeModelJSON, EncodesCamelCaseKeysAndLeavesAbsentTimestampsOut) {
    EXPECT_EQ(encodeCanonicalJSON(AttributeTimestampSnapshot{}.toJSON()), "{}");
    EXPECT_EQ(AttributeTimestampSnapshot::fromJSON(parse("{}")), AttributeTimestampSnapshot{});
    EXPECT_EQ(AttributeTimestampSnapshot::fromJSON(parse(R"({"creation":null})")), AttributeTimestampSnapshot{});
    // Six different numbers make a swap of two fields visible. The canonical form sorts the keys,
    // so the text differs from the order in which the members are initialised.
    EXPECT_EQ(encodeCanonicalJSON(AttributeMetadataSnapshot{{.modification = at(-3, 7)}, {1, 2, 3, 4, 5, 6}}.toJSON()),
              R"({"nonTarget":{"byteSize":1,"flags":5,"groupID":4,"linkCount":6,"ownerID":3,"permissions":2},)"
              R"("timestamps":{"modification":{"nanoseconds":7,"secondsSince1970":-3}}})");
}

TEST(AttributeModelJSON, PlanRoundTripsAndDecodingChecksWidthsAndRawValues) {
    AttributePlan plan;
    plan.requestID = BatchRenameCore::UUID::random();
    plan.precision = {2'000'000};
    const AttributePlanningItem source = planningItem("a");
    plan.items.push_back({source.itemID, source.grantID, source.expectedIdentity, source.expectedMetadata,
                          source.volumeCapabilities, kModificationTo20,
                          {{AttributeTimestampKind::modification, AttributeCapabilityDecision::readOnly}}});
    const std::string encoded = encodeCanonicalJSON(plan.toJSON());
    // The JSON carries the hyphenated raw value; the enumerator's spelling, readOnly, is refused
    // further down.
    EXPECT_NE(encoded.find(R"("decision":"read-only")"), std::string::npos);
    EXPECT_NE(encoded.find(plan.requestID.uuidString()), std::string::npos) << "upper-case UUID";
    EXPECT_EQ(AttributePlan::fromJSON(parse(encoded)), plan);

    EXPECT_THROW(AttributeFieldCapability::fromJSON(parse(R"({"kind":"access","decision":"readOnly"})")), DecodingError);
    // 2,147,483,648 is one more than a signed 32-bit integer holds, so decoding must throw instead
    // of wrapping to a negative count.
    EXPECT_THROW(AttributeTimestampValue::fromJSON(parse(R"({"secondsSince1970":0,"nanoseconds":2147483648})")),
                 DecodingError);
    EXPECT_THROW(AttributeNonTargetMetadata::fromJSON(parse(
                     R"({"byteSize":1,"flags":0,"groupID":0,"linkCount":-1,"ownerID":0,"permissions":0})")),
                 DecodingError);
    // No range test on decoding: an invalid value is for isValid and the builder to refuse.
    EXPECT_EQ(AttributeTimestampValue::fromJSON(parse(R"({"secondsSince1970":0,"nanoseconds":-1,"extra":1})")), at(0, -1));
}

} // namespace
} // namespace LQBatchRename
