/*
 * Exercises an edit history that holds a current revision with older ones behind it and undone
 * ones ahead. Recording moves the current revision to the backward list and drops the forward
 * list; stepping moves the current revision to one list and takes its replacement from the other.
 * At either end a step returns nothing and changes nothing.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RuleEditHistoryV1.h"

#include <gtest/gtest.h>

#include <string>

namespace BatchRenameCore {
namespace {

RuleEditRevisionV1 revision(const std::string& name)
{
    // The identifier is random, so two calls with the same name give unequal revisions. Tests that
    // compare must keep the revision they recorded.
    return RuleEditRevisionV1(UUID::random(), {JSONObject{{"kind", JSONValue("replace")}, {"find", JSONValue(name)}}});
}

TEST(RuleEditHistory, NewHistoryCannotStepAndStaysUnchanged)
{
    RuleEditHistoryV1 history(revision("A"));
    const RuleEditHistoryV1 before = history;

    EXPECT_FALSE(history.canStepBackward());
    EXPECT_FALSE(history.canStepForward());
    EXPECT_EQ(history.stepBackward(), std::nullopt);
    EXPECT_EQ(history.stepForward(), std::nullopt);
    EXPECT_EQ(history, before);
}

TEST(RuleEditHistory, StepsBackToTheStartAndForwardToTheNewest)
{
    const auto a = revision("A");
    const auto b = revision("B");
    const auto c = revision("C");
    RuleEditHistoryV1 history(a);
    history.record(b);
    history.record(c);

    EXPECT_EQ(history.stepBackward(), b);
    EXPECT_EQ(history.stepBackward(), a);
    // Taken at the oldest revision, to show that a refused step leaves the forward revisions in
    // place as well.
    const RuleEditHistoryV1 atStart = history;
    EXPECT_EQ(history.stepBackward(), std::nullopt);
    EXPECT_EQ(history, atStart);
    EXPECT_TRUE(history.canStepForward());

    EXPECT_EQ(history.stepForward(), b);
    EXPECT_EQ(history.stepForward(), c);
    EXPECT_EQ(history.stepForward(), std::nullopt);
    EXPECT_EQ(history.current(), c);
    // The backward list runs from oldest to newest, so the next step back takes its last element.
    EXPECT_EQ(history.backward(), (std::vector{a, b}));
    EXPECT_TRUE(history.forward().empty());
}

TEST(RuleEditHistory, RecordingAfterSteppingBackDropsTheForwardRevisions)
{
    const auto a = revision("A");
    const auto d = revision("D");
    RuleEditHistoryV1 history(a);
    history.record(revision("B"));
    history.record(revision("C"));
    history.stepBackward();
    history.stepBackward();

    // Two steps back have made "A" current with "B" and "C" ahead. Recording "D" discards both and
    // leaves only "A" behind it.
    history.record(d);

    EXPECT_FALSE(history.canStepForward());
    EXPECT_EQ(history.current(), d);
    EXPECT_EQ(history.backward(), (std::vector{a}));
    EXPECT_EQ(history.stepBackward(), a);
    EXPECT_EQ(history.stepForward(), d);
}

TEST(RuleEditHistory, RecordingTheCurrentRevisionAgainStillPushesIt)
{
    const auto a = revision("A");
    RuleEditHistoryV1 history(a);
    // Equal revisions are not merged: "A" is now current and also one step back, so exactly one
    // step is possible.
    history.record(a);

    EXPECT_EQ(history.backward(), (std::vector{a}));
    EXPECT_EQ(history.stepBackward(), a);
    EXPECT_FALSE(history.canStepBackward());
}

TEST(RuleEditHistory, RevisionsDifferByIdentifierOrByAnyPipelineEntry)
{
    const auto a = revision("A");
    auto samePipelineOtherID = RuleEditRevisionV1(UUID::random(), a.pipeline);
    auto sameIDOtherEntry = a;
    // Replaces the string value of one entry by a number while the identifier stays the same.
    sameIDOtherEntry.pipeline[0]["find"] = JSONValue(std::int64_t{1});
    auto sameIDExtraStage = a;
    // Even an empty stage makes the pipeline differ, because its length counts.
    sameIDExtraStage.pipeline.push_back({});

    EXPECT_NE(a, samePipelineOtherID);
    EXPECT_NE(a, sameIDOtherEntry);
    EXPECT_NE(a, sameIDExtraStage);
    EXPECT_EQ(a, RuleEditRevisionV1(a.revisionID, a.pipeline));
}

TEST(RuleEditHistory, KeepsEveryOneOfTenThousandEdits)
{
    const auto first = revision("first");
    RuleEditHistoryV1 history(first);
    for (int i = 0; i < 10'000; ++i) {
        history.record(revision(std::to_string(i)));
    }

    int steps = 0;
    // The returned optional is empty at the oldest revision, which ends the loop. The first
    // revision and 10'000 records give 10'000 steps, so a history that capped its length would
    // fall short here.
    while (history.stepBackward()) {
        ++steps;
    }
    EXPECT_EQ(steps, 10'000);
    EXPECT_EQ(history.current(), first);
    EXPECT_EQ(history.forward().size(), 10'000u);
}

} // namespace
} // namespace BatchRenameCore
