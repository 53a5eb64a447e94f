#include "App/Operation/Runtime/ExecutedBatchPlanV1.h"

#include "Packages/Support/ColdBytes.h"
#include "support/DamagedBytes.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;

BatchPlanV1 planOf(std::vector<BatchPlanItemV1> items) {
    return BatchPlanV1(UUID::random(), DigestV1::sha256("request"), DigestV1::sha256("plan"), std::move(items));
}

// What undo, redo and retry read of a plan that has run: every item, in order, with its identifier,
// eligibility and exactly the references it had; every other field is dropped.
TEST(ExecutedBatchPlan, MakesThePlanAgainWithOnlyTheReferencesOfEachItem) {
    const auto plan = planOf({
        BatchPlanItemV1("b", PlanItemEligibilityV1::eligible,
                        {{"source_reference", "source:1"}, {"final_target_reference", "final:1"}, {"target_name", "b-x"}}),
        BatchPlanItemV1("a", PlanItemEligibilityV1::blocked, {{"final_target_reference", ""}}),
        BatchPlanItemV1("\xe6\x96\x87", PlanItemEligibilityV1::warning, {{"source_reference", "source:\xe6\x96\x87"}}),
        BatchPlanItemV1("c", PlanItemEligibilityV1::capabilityLimited, {{"expected_identity", "i"}}),
        BatchPlanItemV1("a", PlanItemEligibilityV1::eligible), // a repeated identifier is kept as it is
    });
    const auto expected = planOf({
        BatchPlanItemV1("b", PlanItemEligibilityV1::eligible,
                        {{"source_reference", "source:1"}, {"final_target_reference", "final:1"}}),
        BatchPlanItemV1("a", PlanItemEligibilityV1::blocked, {{"final_target_reference", ""}}),
        BatchPlanItemV1("\xe6\x96\x87", PlanItemEligibilityV1::warning, {{"source_reference", "source:\xe6\x96\x87"}}),
        BatchPlanItemV1("c", PlanItemEligibilityV1::capabilityLimited),
        BatchPlanItemV1("a", PlanItemEligibilityV1::eligible),
    });
    const ExecutedBatchPlanV1 executed(plan);
    const BatchPlanV1 made = executed.plan();

    EXPECT_EQ(executed.planDigest(), plan.planDigest());
    EXPECT_EQ(executed.itemCount(), 5u);
    EXPECT_EQ(made.requestID(), plan.requestID());
    EXPECT_EQ(made.requestDigest(), plan.requestDigest());
    EXPECT_EQ(made.planDigest(), plan.planDigest());
    EXPECT_EQ(made.conflictPolicy(), plan.conflictPolicy());
    ASSERT_EQ(made.items().size(), expected.items().size());
    for (std::size_t i = 0; i < made.items().size(); ++i) {
        EXPECT_EQ(made.items()[i].itemID(), expected.items()[i].itemID()) << i;
        EXPECT_EQ(made.items()[i].eligibility(), expected.items()[i].eligibility()) << i;
        EXPECT_EQ(made.items()[i].additionalFields(), expected.items()[i].additionalFields()) << i;
    }
    EXPECT_TRUE(ExecutedBatchPlanV1(planOf({})).plan().items().empty());
}

// A reference that is not a text is kept as the value it was.
TEST(ExecutedBatchPlan, KeepsAReferenceThatIsNotATextAsItWas) {
    const auto plan = planOf({
        BatchPlanItemV1("a", PlanItemEligibilityV1::eligible, {{"source_reference", "source:a"}, {"other", 1}}),
        BatchPlanItemV1("b", PlanItemEligibilityV1::eligible, {{"final_target_reference", std::int64_t{7}}}),
    });
    const BatchPlanV1 made = ExecutedBatchPlanV1(plan).plan();
    ASSERT_EQ(made.items().size(), 2u);
    EXPECT_EQ(made.items()[0].additionalFields(), (JSONObject{{"source_reference", "source:a"}}));
    EXPECT_EQ(made.items()[1].additionalFields(), (JSONObject{{"final_target_reference", std::int64_t{7}}}));
}

// Each identifier and reference is held after the one of its kind before it, and a UUID as its
// bytes: whatever the neighbours share, in whichever case a UUID is written, and across an item
// that lacks a field, every text comes back exactly.
TEST(ExecutedBatchPlan, MakesEveryIdentifierAndReferenceAgainByteForByte) {
    const std::string upper = UUID::random().uuidString(), lower = UUID::random().lowercaseString();
    std::string mixed = UUID::random().lowercaseString();
    mixed[0] = 'A';
    struct Row {
        std::string itemID;
        std::optional<std::string> source, target;
    };
    const std::vector<Row> rows{
        {upper, "source:" + lower, "final:" + lower},
        {upper, "source:" + lower, "final:" + lower},            // everything as the item before
        {lower, "source:" + upper, std::nullopt},                 // the other case; no target
        {mixed, std::nullopt, "final:" + mixed},                  // a form held as text; the target after the gap
        {"e", "", ""},                                            // empty after non-empty
        {"\xe6\x96\x88", "source:\xe6\x96\x88", "final:\xe6\x96\x88"},
        {"\xe6\x96\x87", "source:\xe6\x96\x87", "final:\xe6\x96\x87"}, // sharing part of a character
        {upper + "x", "/" + upper, "final:" + upper.substr(1)},  // UUID-like, not at the end or too short
        {"z", "other", "final:" + lower},                         // nothing shared with the one before
        {"zz", std::string(200, 'r'), std::string(200, 'r')},   // lengths past one byte of a stored number
        {"zzz", std::string(200, 'r') + "s", "final:" + lower},   // sharing more than a byte can count
    };
    std::vector<BatchPlanItemV1> items, expected;
    for (const Row& row : rows) {
        JSONObject kept;
        if (row.source) kept.emplace("source_reference", *row.source);
        if (row.target) kept.emplace("final_target_reference", *row.target);
        JSONObject all = kept;
        all.emplace("target_name", row.itemID);
        items.emplace_back(row.itemID, PlanItemEligibilityV1::warning, std::move(all));
        expected.emplace_back(row.itemID, PlanItemEligibilityV1::warning, std::move(kept));
    }
    const BatchPlanV1 made = ExecutedBatchPlanV1(planOf(items)).plan();
    ASSERT_EQ(made.items().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(made.items()[i].itemID(), expected[i].itemID()) << i;
        EXPECT_EQ(made.items()[i].eligibility(), expected[i].eligibility()) << i;
        ASSERT_EQ(made.items()[i].additionalFields().size(), expected[i].additionalFields().size()) << i;
        for (const auto& [key, value] : expected[i].additionalFields())
            EXPECT_EQ(made.items()[i].additionalFields().at(key).asString(), value.asString()) << i << key;
    }
}

// Items and plan fields compared byte for byte (an item's own equality compares identifiers by
// canonical equivalence).
void expectSamePlan(const BatchPlanV1& made, const BatchPlanV1& given) {
    EXPECT_EQ(made, given);
    ASSERT_EQ(made.items().size(), given.items().size());
    for (std::size_t i = 0; i < given.items().size(); ++i) EXPECT_EQ(made.items()[i].itemID(), given.items()[i].itemID()) << i;
}

// Plans in the dense form and in the general one, as the runtime writes them out of memory.
std::vector<std::pair<const char*, BatchPlanV1>> keptPlans() {
    const std::string upper = UUID::random().uuidString(), lower = UUID::random().lowercaseString();
    return {
        {"Empty", planOf({})},
        {"Dense", planOf({
                      BatchPlanItemV1(upper, PlanItemEligibilityV1::eligible,
                                      {{"source_reference", "source:" + lower}, {"final_target_reference", "final:" + lower}}),
                      BatchPlanItemV1(lower, PlanItemEligibilityV1::capabilityLimited, {{"source_reference", "source:" + upper}}),
                      BatchPlanItemV1("\xe6\x96\x87", PlanItemEligibilityV1::blocked, {{"final_target_reference", ""}}),
                      BatchPlanItemV1(std::string(200, 'q'), PlanItemEligibilityV1::warning,
                                      {{"source_reference", std::string(300, 'r')}, {"target_name", "dropped"}}),
                  })},
        {"General", planOf({
                        BatchPlanItemV1("a", PlanItemEligibilityV1::eligible,
                                        {{"source_reference", 2.0}, {"final_target_reference", "final:a"}}),
                        BatchPlanItemV1("b", PlanItemEligibilityV1::warning,
                                        {{"final_target_reference", JSONObject{{"n", nullptr}, {"l", JSONArray{true, -3}}}}}),
                    })},
    };
}

// What the runtime writes out of memory reads back as exactly what was kept, in either form; a
// whole double stays a double.
TEST(ExecutedBatchPlan, ReadsBackExactlyWhatWasWritten) {
    for (const auto& [name, plan] : keptPlans()) {
        SCOPED_TRACE(name);
        const ExecutedBatchPlanV1 kept(plan);
        std::string bytes = "prefix";
        kept.appendTo(bytes);
        const ExecutedBatchPlanV1 read = ExecutedBatchPlanV1::readFrom(std::string_view(bytes).substr(6));
        EXPECT_EQ(read.planDigest(), kept.planDigest());
        EXPECT_EQ(read.itemCount(), kept.itemCount());
        expectSamePlan(read.plan(), kept.plan());
    }
    const BatchPlanV1 general = ExecutedBatchPlanV1::readFrom([&] {
        std::string bytes;
        ExecutedBatchPlanV1(keptPlans()[2].second).appendTo(bytes);
        return bytes;
    }()).plan();
    EXPECT_TRUE(general.items()[0].additionalFields().at("source_reference").isNumber());
}

// Bytes cut short, with a byte too many, or with any byte changed either are refused as unreadable
// or read as some plan; none is read beyond its end (the sanitizers watch).
TEST(ExecutedBatchPlan, RefusesBytesThatAreNotWhatWasWritten) {
    for (const auto& [name, plan] : keptPlans()) {
        SCOPED_TRACE(name);
        std::string bytes;
        ExecutedBatchPlanV1(plan).appendTo(bytes);
        TestSupport::expectDamagedBytesRefusedOrRead(
            bytes, [](std::string_view read) { (void)ExecutedBatchPlanV1::readFrom(read).plan(); });
    }
}

} // namespace
} // namespace LQBatchRename
