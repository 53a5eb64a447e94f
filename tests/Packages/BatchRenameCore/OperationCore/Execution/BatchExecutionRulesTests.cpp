/*
 * Checks the rules of a batch run as direct function calls, with tables and exact expected values
 * and no running engine. Item results come from adapter executions, or are filled in for items
 * that never ran; the list is then folded into progress counts, a terminal state and a report
 * envelope, from which the same results can be read back. Further tables map states, operation
 * keys and error codes to diagnostic and journal values. The tests share only small builders and
 * aliases and keep no state between them.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"

#include "EngineTestSupport.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecutionV1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace BatchRenameCore {
namespace {

namespace Rules = BatchExecutionRulesV1;
using EngineTesting::makeSubmission;
using Out = StableOutcomeIDV1;
using BatchExecutionRulesState = BatchExecutionItemStateV1;

// Sets the state and, if given, the code; the other fields keep the type's defaults. It suits
// rules that turn on state or code, not those that look at ids, since every result gets the same
// one.
BatchExecutionItemResultV1 resultIn(BatchExecutionRulesState state, std::optional<std::string> code = std::nullopt) {
    BatchExecutionItemResultV1 r;
    r.itemID = "x";
    r.state = state;
    r.errorCode = std::move(code);
    return r;
}

TEST(OutcomeProfile, DrawsOnTheCatalogueGroupOfTheEntrypoint) {
    using E = OperationEntrypointV1;
    // Position matters in these lists. As the later cases show, the second entry is for a
    // committed item, the third for a retryable failure, the fourth for a cancellation and the
    // fifth for a final failure or an item that never ran. Swapping two entries would still
    // compile.
    const Rules::OutcomeProfile graphical{Out::out001, Out::out002, Out::out006, Out::out007, Out::out008};
    const Rules::OutcomeProfile finder{Out::out036, Out::out037, Out::out041, Out::out042, Out::out043};
    const Rules::OutcomeProfile commandLine{Out::out016, Out::out017, Out::out018, Out::out021, Out::out022};
    // Single-instance and recovery runs report with the graphical codes, so a change to that
    // profile reaches all three entrypoints.
    for (E e : {E::gui, E::singleInstance, E::recovery}) EXPECT_EQ(Rules::OutcomeProfile::forEntrypoint(e), graphical);
    for (E e : {E::finderService, E::finderAction}) EXPECT_EQ(Rules::OutcomeProfile::forEntrypoint(e), finder);
    EXPECT_EQ(Rules::OutcomeProfile::forEntrypoint(E::cli), commandLine);
}

struct TerminalCase {
    const char* name;
    std::vector<BatchExecutionRulesState> states;
    bool cancellationRequested;
    ResultEnvelopeStateV1 expected;
};
// Has no members of its own; it ties the parameter type to the test body and to the table that
// instantiates it.
class TerminalState : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalState, FollowsTheTable) {
    std::vector<BatchExecutionItemResultV1> items;
    for (BatchExecutionRulesState s : GetParam().states) items.push_back(resultIn(s));
    EXPECT_EQ(Rules::terminalState(items, GetParam().cancellationRequested), GetParam().expected);
}

using BatchExecutionRulesS = BatchExecutionRulesState;
using R = ResultEnvelopeStateV1;
// The request flag counts even when no item shows a cancellation: a fully succeeded batch ends as
// succeeded without it but as partial with it, and a batch in which nothing started ends as
// cancelled. Mixed results give partial, with or without the flag. An empty batch counts as
// succeeded unless cancellation was requested.
INSTANTIATE_TEST_SUITE_P(Table, TerminalState, ::testing::Values(
    TerminalCase{"AllSucceeded", {BatchExecutionRulesS::succeeded, BatchExecutionRulesS::succeeded}, false, R::succeeded},
    TerminalCase{"AllFailed", {BatchExecutionRulesS::failed, BatchExecutionRulesS::failed}, false, R::failed},
    TerminalCase{"SucceededAndFailed", {BatchExecutionRulesS::succeeded, BatchExecutionRulesS::failed}, false, R::partial},
    TerminalCase{"AllCancelled", {BatchExecutionRulesS::cancelled, BatchExecutionRulesS::cancelled}, true, R::cancelled},
    TerminalCase{"SucceededThenNotStarted", {BatchExecutionRulesS::succeeded, BatchExecutionRulesS::notStarted}, true, R::partial},
    TerminalCase{"FailedThenCancelled", {BatchExecutionRulesS::failed, BatchExecutionRulesS::cancelled}, false, R::partial},
    TerminalCase{"CancelledBeforeFirstItem", {BatchExecutionRulesS::notStarted, BatchExecutionRulesS::notStarted}, true, R::cancelled},
    TerminalCase{"LateCancellationOfAFinishedBatch", {BatchExecutionRulesS::succeeded}, true, R::partial},
    TerminalCase{"Empty", {}, false, R::succeeded},
    TerminalCase{"EmptyCancelled", {}, true, R::cancelled}),
    [](const auto& info) { return std::string(info.param.name); });

// Dividing by 500 and rounding up keeps a long batch to about 500 updates: 10,000 items at stride
// 20 make 500. The pairs 500 and 501, and 1000 and 1001, sit on either side of a step. An empty
// batch would come out as 0, hence the lower limit of one.
TEST(ProgressStride, IsTheCeilingOfTotalOver500AndAtLeastOne) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> table{
        {0, 1}, {1, 1}, {250, 1}, {500, 1}, {501, 2}, {999, 2}, {1000, 2}, {1001, 3}, {10'000, 20}};
    // The total is added to the failure message because the loop would otherwise not tell which
    // row failed.
    for (auto [total, stride] : table) EXPECT_EQ(Rules::progressStride(total), stride) << total;
}

TEST(ProgressStride, SendsOnlyForwardAndByAStrideOrAtTheEnd) {
    // Fills in only the two fields these checks vary; the rest stay at their defaults.
    auto snapshot = [](std::int64_t total, std::int64_t completed) {
        BatchExecutionProgressV1 p;
        p.total = total;
        p.completed = completed;
        return p;
    };
    // The new snapshot comes first and the last one sent second. A total of 1000 has stride 2, so
    // an advance of 1 is held back and an advance of 2 goes out.
    EXPECT_FALSE(Rules::shouldSendProgress(snapshot(1000, 1), snapshot(1000, 0)));
    EXPECT_TRUE(Rules::shouldSendProgress(snapshot(1000, 2), snapshot(1000, 0)));
    // The advance of 1 is below the stride of 2, but completed has reached the total. Without this
    // exception the final count might never be sent.
    EXPECT_TRUE(Rules::shouldSendProgress(snapshot(999, 999), snapshot(999, 998))); // the last item
    // No advance at all, so nothing is sent, although a new snapshot exists.
    EXPECT_FALSE(Rules::shouldSendProgress(snapshot(999, 998), snapshot(999, 998)));
    EXPECT_TRUE(Rules::shouldSendProgress(snapshot(250, 1), snapshot(250, 0)));
}

TEST(ProgressAccumulator, CountsItemsNotReachedYetAsNotStarted) {
    const UUID id = UUID::random();
    // The total is fixed at the start, which lets the accumulator report on items it has not been
    // given yet.
    Rules::ProgressAccumulator accumulator(id, 5);
    accumulator.append(resultIn(BatchExecutionRulesS::succeeded));
    accumulator.append(resultIn(BatchExecutionRulesS::failed));
    BatchExecutionProgressV1 p = accumulator.progress();
    EXPECT_EQ(p.requestID, id);
    EXPECT_EQ(p.total, 5);
    EXPECT_EQ(p.completed, 2);
    EXPECT_EQ(p.succeeded, 1);
    EXPECT_EQ(p.failed, 1);
    // Five in total less two completed leaves three, though no not-started result has been
    // appended so far.
    EXPECT_EQ(p.notStarted, 3);

    // Only the cancelled item adds to completed. The two not-started ones were already counted as
    // such, so appending them must not count them twice: 5 - 3 = 2.
    const std::vector<BatchExecutionItemResultV1> rest{resultIn(BatchExecutionRulesS::cancelled), resultIn(BatchExecutionRulesS::notStarted),
                                                       resultIn(BatchExecutionRulesS::notStarted)};
    accumulator.append(rest);
    p = accumulator.progress();
    EXPECT_EQ(p.completed, 3);
    EXPECT_EQ(p.cancelled, 1);
    EXPECT_EQ(p.notStarted, 2);

    std::vector<BatchExecutionItemResultV1> all{resultIn(BatchExecutionRulesS::succeeded), resultIn(BatchExecutionRulesS::failed)};
    all.insert(all.end(), rest.begin(), rest.end());
    // Counting the whole list at once must equal counting it in steps, so either way may be used
    // for the same run.
    EXPECT_EQ(Rules::makeProgress(id, 5, all), p);
}

struct ExecutionCase {
    const char* name;
    OperationEntrypointV1 entrypoint;
    CoordinatorItemExecutionV1 execution;
    BatchExecutionItemResultV1 expected;
};
class ExecutionItem : public ::testing::TestWithParam<ExecutionCase> {};

TEST_P(ExecutionItem, MapsTheAdaptersExecution) {
    const auto& c = GetParam();
    // The id handed in is the one that ends up in the result; the id inside a committed execution
    // does not replace it.
    EXPECT_EQ(Rules::executionItem("item-1", c.execution, Rules::OutcomeProfile::forEntrypoint(c.entrypoint)), c.expected);
}

using E = OperationEntrypointV1;
using X = CoordinatorItemExecutionV1;
// The expected values read: id, state, outcome, final name, error code, then the retry, undo and
// redo flags. The same disk-full failure becomes out006, out018 or out041 depending on the
// entrypoint. A committed execution made without flags allows both undo and redo. For a cancelled
// one the adapter's own code, user-stopped, gives way to the fixed request-cancelled.
INSTANTIATE_TEST_SUITE_P(Table, ExecutionItem, ::testing::Values(
    ExecutionCase{"Committed", E::gui, X::committed("id", "new.txt", true, false),
                  {"item-1", BatchExecutionRulesS::succeeded, Out::out002, "new.txt", std::nullopt, false, true, false}},
    ExecutionCase{"CommittedWithoutName", E::cli, X::committed("id", std::nullopt),
                  {"item-1", BatchExecutionRulesS::succeeded, Out::out017, std::nullopt, std::nullopt, false, true, true}},
    ExecutionCase{"RetryableFailureGraphical", E::gui, X::failed("disk-full", true),
                  {"item-1", BatchExecutionRulesS::failed, Out::out006, std::nullopt, "disk-full", true, false, false}},
    ExecutionCase{"RetryableFailureCommandLine", E::cli, X::failed("disk-full", true),
                  {"item-1", BatchExecutionRulesS::failed, Out::out018, std::nullopt, "disk-full", true, false, false}},
    ExecutionCase{"RetryableFailureFinderAction", E::finderAction, X::failed("disk-full", true),
                  {"item-1", BatchExecutionRulesS::failed, Out::out041, std::nullopt, "disk-full", true, false, false}},
    ExecutionCase{"TerminalFailure", E::finderService, X::failed("gone", false),
                  {"item-1", BatchExecutionRulesS::failed, Out::out043, std::nullopt, "gone", false, false, false}},
    ExecutionCase{"CancelledKeepsNoOwnCode", E::gui, X::cancelled("user-stopped"),
                  {"item-1", BatchExecutionRulesS::cancelled, Out::out007, std::nullopt, "request-cancelled", false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemainingResults, AreNotStartedWithTheCodeOfWhyTheyNeverRan) {
    const auto s = makeSubmission(3, OperationModeV1::execute, OperationEntrypointV1::cli);
    // The first argument is how many items already have a result. With all three done the list is
    // empty, even though cancellation was requested.
    EXPECT_TRUE(Rules::remainingResults(3, s.plan, s.request, true).empty());

    // One item is done, so the list resumes at the second item of the plan and keeps the plan's
    // order.
    const auto cancelled = Rules::remainingResults(1, s.plan, s.request, true);
    ASSERT_EQ(cancelled.size(), 2u);
    // These items count as not started, not as cancelled; the cancellation shows only in the
    // outcome and the code. The outcome is the command-line one because it follows the request's
    // entrypoint.
    EXPECT_EQ(cancelled[0], (BatchExecutionItemResultV1{"item-2", BatchExecutionRulesS::notStarted, Out::out021, std::nullopt,
                                                        "request-cancelled-before-start", false, false, false}));
    EXPECT_EQ(cancelled[1].itemID, "item-3");

    // Without a cancellation the same call falls back to the profile's last outcome and the
    // general code.
    const auto other = Rules::remainingResults(2, s.plan, s.request, false);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0], (BatchExecutionItemResultV1{"item-3", BatchExecutionRulesS::notStarted, Out::out022, std::nullopt, "not-started",
                                                    false, false, false}));
}

TEST(RecoveryReport, KeepsWhatFinishedAndMarksTheRestWithTheStopCode) {
    const auto s = makeSubmission(5);
    std::vector<BatchExecutionItemResultV1> done;
    for (int i = 1; i <= 3; ++i) {
        done.push_back(Rules::executionItem("item-" + std::to_string(i), X::committed("id", "n"),
                                            Rules::OutcomeProfile::forEntrypoint(E::gui)));
    }
    // Three of five items are done. Their results pass through unchanged, and the other two are
    // added as not started with the given stop code in place of the general one.
    auto items = Rules::recoveryItems(s.request, s.plan, done, "journal-prepare-failed");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[2], done[2]);
    EXPECT_EQ(items[4], (BatchExecutionItemResultV1{"item-5", BatchExecutionRulesS::notStarted, Out::out008, std::nullopt,
                                                    "journal-prepare-failed", false, false, false}));

    // Progress is made from the completed list, after the missing items were filled in, so that it
    // matches the items in the report.
    const auto progress = Rules::makeProgress(s.request.requestID(), 5, items);
    const auto report = Rules::makeReport(s.request, s.plan, ResultEnvelopeStateV1::recoveryRequired, items, progress,
                                          "resume-from-journal-safe-point", "journal:x");
    // Read as total, succeeded, failed, cancelled and not started: 3 + 0 + 0 + 2 = 5.
    EXPECT_EQ(report.envelope.counts(), ResultCountsV1(5, 3, 0, 0, 2));
    EXPECT_EQ(report.envelope.items()[4].state(), ResultItemStateV1::notStarted);
    EXPECT_EQ(report.envelope.recoveryAction(), "resume-from-journal-safe-point");
    EXPECT_EQ(report.envelope.planDigest(), s.plan.planDigest());
}

// What an ended run keeps is the envelope alone: the engine's own results are made again from it,
// and must come back exactly as the run ended them, in every state and with every field.
TEST(ItemResults, AreMadeAgainFromTheEnvelopeExactlyAsTheRunEndedThem) {
    const auto s = makeSubmission(5);
    // Outcomes and flags are mixed on purpose: a failure carries out043 beside graphical codes,
    // and two succeeded items differ in undo. They cannot be worked out again from the state, so
    // the envelope has to carry them.
    const std::vector<BatchExecutionItemResultV1> items{
        {"item-1", BatchExecutionRulesS::succeeded, Out::out001, "renamed-file-with-a-long-final-name.txt", std::nullopt, false, true, true},
        {"item-2", BatchExecutionRulesS::failed, Out::out043, std::nullopt, "gone", true, false, false},
        {"item-3", BatchExecutionRulesS::cancelled, Out::out007, std::nullopt, "request-cancelled", false, false, false},
        {"item-4", BatchExecutionRulesS::notStarted, Out::out008, std::nullopt, "journal-prepare-failed", false, false, false},
        {"item-5", BatchExecutionRulesS::succeeded, Out::out001, "b", std::nullopt, false, false, true},
    };
    const auto report = Rules::makeReport(s.request, s.plan, ResultEnvelopeStateV1::partial, items,
                                          Rules::makeProgress(s.request.requestID(), 5, items), std::nullopt, std::nullopt);
    EXPECT_EQ(Rules::itemResults(report.envelope), items);
}

TEST(DiagnosticOperation, IsChosenByTheExactOperationKey) {
    using O = RenameDiagnosticOperationV1;
    // Only a kind equal to the text directory turns create into folder creation. A missing object,
    // an empty one or a number under the same name all mean files.
    const JSONObject directory{{"kind", JSONValue("directory")}};
    const JSONObject numeric{{"kind", JSONValue(std::int64_t{1})}};
    EXPECT_EQ(Rules::diagnosticOperation("rename-file", std::nullopt), O::fileRename);
    EXPECT_EQ(Rules::diagnosticOperation("rename-folder", directory), O::folderRename);
    EXPECT_EQ(Rules::diagnosticOperation("attributes", std::nullopt), O::attributes);
    EXPECT_EQ(Rules::diagnosticOperation("create", std::nullopt), O::createFiles);
    EXPECT_EQ(Rules::diagnosticOperation("create", JSONObject{}), O::createFiles);
    EXPECT_EQ(Rules::diagnosticOperation("create", numeric), O::createFiles);
    EXPECT_EQ(Rules::diagnosticOperation("create", directory), O::createFolders);
    // Keys are matched with their case, so a differently capitalised one is unknown, not a file
    // rename.
    EXPECT_EQ(Rules::diagnosticOperation("Rename-File", std::nullopt), O::unknown);
}

TEST(TerminalEventOutcome, TellsCancelledFromBlockedNotStartedItems) {
    using O = RenameDiagnosticOutcomeV1;
    // For a not-started item the error code decides. This is the code that the rules for remaining
    // items set after a cancellation, so changing the text in one place only would turn these
    // items into blocked ones.
    EXPECT_EQ(Rules::itemDiagnosticOutcome(resultIn(BatchExecutionRulesS::notStarted, "request-cancelled-before-start")), O::cancelled);
    EXPECT_EQ(Rules::itemDiagnosticOutcome(resultIn(BatchExecutionRulesS::notStarted, "not-started")), O::blocked);
    EXPECT_EQ(Rules::itemDiagnosticOutcome(resultIn(BatchExecutionRulesS::notStarted, "journal-prepare-failed")), O::blocked);
    // With no code at all the item counts as blocked, the same as with an unrelated code.
    EXPECT_EQ(Rules::itemDiagnosticOutcome(resultIn(BatchExecutionRulesS::notStarted)), O::blocked);
    EXPECT_EQ(Rules::itemDiagnosticOutcome(resultIn(BatchExecutionRulesS::cancelled, "request-cancelled")), O::cancelled);
}

TEST(JournalTerminalState, MapsEveryEnvelopeState) {
    using J = JournalTerminalStateV1;
    // The two mappings part ways for states that are not an end: planned, running and forwarded
    // are failed in the journal but planned or progressed in diagnostics, and cancelling is
    // already cancelled in the journal. Rejected has no journal state of its own here and is
    // written as failed.
    const std::vector<std::tuple<R, J, RenameDiagnosticOutcomeV1>> table{
        {R::planned, J::failed, RenameDiagnosticOutcomeV1::planned},
        {R::running, J::failed, RenameDiagnosticOutcomeV1::progressed},
        {R::succeeded, J::succeeded, RenameDiagnosticOutcomeV1::succeeded},
        {R::partial, J::partial, RenameDiagnosticOutcomeV1::partial},
        {R::failed, J::failed, RenameDiagnosticOutcomeV1::failed},
        {R::cancelling, J::cancelled, RenameDiagnosticOutcomeV1::progressed},
        {R::cancelled, J::cancelled, RenameDiagnosticOutcomeV1::cancelled},
        {R::recoveryRequired, J::recoveryRequired, RenameDiagnosticOutcomeV1::recoveryRequired},
        {R::rejected, J::failed, RenameDiagnosticOutcomeV1::rejected},
        {R::forwarded, J::failed, RenameDiagnosticOutcomeV1::progressed}};
    // Ties the number of rows to the number of enum values, so a newly added envelope state fails
    // here until it gets a row.
    ASSERT_EQ(table.size(), allCases<R>().size());
    for (const auto& [state, journal, outcome] : table) {
        EXPECT_EQ(Rules::journalTerminalState(state), journal) << rawValue(state);
        EXPECT_EQ(Rules::diagnosticOutcome(state), outcome) << rawValue(state);
    }
}

} // namespace
} // namespace BatchRenameCore
