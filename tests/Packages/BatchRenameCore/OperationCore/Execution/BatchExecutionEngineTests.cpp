/*
 * Runs whole batches through the execution engine with a scripted adapter and compares several
 * views of each run: the returned report, the journal trace, the progress snapshots and the
 * diagnostic events. Parameterized tables vary the adapter's answers, the journal store call that
 * fails, or the batch size, and state what each view must show. The submission tests hold a run
 * inside its adapter with two gates: the test waits for `entered`, examines the engine while the
 * request is running, then opens `release`. That gate has to be opened before a result is awaited,
 * or the test hangs. The clock tests at the end check that journal stamps rise and are not shared
 * between runs.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"

#include "EngineTestSupport.h"

#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"
#include "support/InMemoryColdByteStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace BatchRenameCore {
namespace {

using namespace EngineTesting;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Stage = RenameDiagnosticStageV1;
using Outcome = RenameDiagnosticOutcomeV1;
using ItemState = BatchExecutionItemStateV1;
using X = CoordinatorItemExecutionV1;

// Dereferences the outcome of each event, so it may be used only for stages whose events carry
// one; the callers here pass terminal stages.
std::vector<Outcome> outcomesOf(const std::vector<RenameDiagnosticEventV1>& events) {
    std::vector<Outcome> out;
    for (const auto& e : events) out.push_back(*e.outcome());
    return out;
}

// Keeps the order of the report's items and writes "-" for an item without a code, so a comparison
// checks the position of each code as well as its value.
std::vector<std::string> batchExecutionEngineCodesOf(const BatchExecutionReportV1& report) {
    std::vector<std::string> codes;
    for (const auto& item : report.items) codes.push_back(item.errorCode.value_or("-"));
    return codes;
}

// MARK: - The item loop

TEST(EngineRun, JournalsEveryItemBeforeAndAfterItsSideEffectInPlanOrder) {
    // The seed is the stamp expected on the first record, which is why 1000 is checked on the
    // front record below.
    EngineHarness h(1000);
    std::vector<JournalSideEffectAuthorizationV1> authorizations;
    // The adapter keeps the authorization of each call, so the test can later match it with the
    // durable records by sequence and hash.
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1& authorization) {
        authorizations.push_back(authorization);
        return X::committed("identity-" + item.itemID(), "name-" + item.itemID());
    });
    const auto s = makeSubmission(3);
    const auto report = h.run(s);

    // Three items give 1 + 3 * 3 + 1 = 11 lines. "executing" has to be durable before the adapter
    // runs: a run cut short then leaves a trace of the item that may have been changed.
    EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1", "committed item-1 identity-item-1",
                                       "prepared item-2", "executing item-2", "committed item-2 identity-item-2",
                                       "prepared item-3", "executing item-3", "committed item-3 identity-item-3",
                                       "finished succeeded"));
    const auto records = h.store->durableRecords();
    EXPECT_EQ(records.front().event.timestampMilliseconds, 1000);
    // Strictly less: two records with the same stamp fail here, even though they would still be in
    // order.
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_LT(records[i - 1].event.timestampMilliseconds, records[i].event.timestampMilliseconds);
    // Each adapter call carries the proof of its own durable executing record.
    ASSERT_EQ(authorizations.size(), 3u);
    EXPECT_EQ(authorizations[1].itemID, "item-2");
    // The sequence is used directly as an index into the records. For item-2 it is 5: created is
    // 0, item-1 takes 1 to 3, and item-2 is prepared at 4.
    EXPECT_EQ(records[authorizations[1].sequence].event.kind, JournalEventKindV1::itemExecuting);
    EXPECT_EQ(records[authorizations[1].sequence].recordHash, authorizations[1].durableRecordHash);

    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_FALSE(report.envelope.recoveryAction());
    EXPECT_EQ(report.envelope.journalRef(), "journal:" + authorizations[0].journalID.lowercaseString());
    // The prefix "journal:" has 8 characters and a UUID in text form has 36, which makes 44.
    EXPECT_EQ(report.envelope.journalRef()->size(), 44u);
    // Compares the whole item at once. After the outcome come the final name and the error code,
    // so a success has the name and no code; the first of the three flags is retry eligibility.
    EXPECT_EQ(report.items[0], (BatchExecutionItemResultV1{"item-1", ItemState::succeeded, StableOutcomeIDV1::out002,
                                                           "name-item-1", std::nullopt, false, true, true}));
    EXPECT_EQ(report.envelope.counts(), ResultCountsV1(3, 3, 0, 0, 0));

    EXPECT_EQ(h.receiver->events(Stage::journalStarted).size(), 1u);
    EXPECT_EQ(h.receiver->events(Stage::journalItemPrepared).size(), 3u);
    EXPECT_EQ(h.receiver->events(Stage::journalSideEffectAuthorized).size(), 3u);
    EXPECT_THAT(outcomesOf(h.receiver->events(Stage::journalItemTerminal)),
                ElementsAre(Outcome::succeeded, Outcome::succeeded, Outcome::succeeded));
    EXPECT_THAT(outcomesOf(h.receiver->events(Stage::journalTerminal)), ElementsAre(Outcome::succeeded));
    EXPECT_EQ(h.receiver->events(Stage::engineItemTerminal).size(), 3u);
    const auto started = h.receiver->events(Stage::engineRequestStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].counts(), RenameDiagnosticCountsV1(3, 0, 0, 0, 0, 0, 3));
    EXPECT_EQ(started[0].operation(), RenameDiagnosticOperationV1::fileRename);
    const auto terminal = h.receiver->events(Stage::engineRequestTerminal);
    ASSERT_EQ(terminal.size(), 1u);
    EXPECT_EQ(terminal[0].outcome(), Outcome::succeeded);
    EXPECT_EQ(terminal[0].counts(), RenameDiagnosticCountsV1(report.envelope));
    // Only a lower bound can be checked, because a short run may end within the same millisecond
    // in which it began.
    EXPECT_GE(*terminal[0].elapsedMilliseconds(), 0);
}

// A plan without items is still a real execution: it writes a begin and a finish record and its
// report refers to a journal, unlike a preview, which has none.
TEST(EngineRun, EmptyPlanBeginsAndFinishesAJournal) {
    EngineHarness h;
    const auto report = h.run(makeSubmission(0));

    EXPECT_THAT(h.trace(), ElementsAre("created", "finished succeeded"));
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_TRUE(report.items.empty());
    EXPECT_TRUE(report.envelope.journalRef());
    ASSERT_EQ(h.progress->snapshots().size(), 1u); // the final snapshot equals the first
    EXPECT_EQ(h.progress->snapshots()[0].total, 0);
    EXPECT_THAT(outcomesOf(h.receiver->events(Stage::journalTerminal)), ElementsAre(Outcome::succeeded));
}

// What the adapter answers for each of three items: "c" commits, "f" fails (retryable), "t"
// fails terminally, "x" throws, "k" answers cancelled without a code.
struct AdapterCase {
    const char* name;
    // One letter per item, by position: in "cxc" the middle letter is the answer for item-2.
    std::string answers;
    ResultEnvelopeStateV1 state;
    // Codes expected in the report, one for each item, including the items that were not started.
    std::vector<std::string> codes;
    // Only the ending lines of the journal. Items that were not started leave no line here, so
    // this list can be shorter than the codes suggest.
    std::vector<std::string> journalEndings;
    // Shows whether the batch went on: 3 when failures are confined to their items, fewer when a
    // cancellation stops it.
    std::size_t adapterCalls;
};
class EngineOutcome : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(EngineOutcome, EndsInTheStateTheItemsCallFor) {
    const AdapterCase& c = GetParam();
    EngineHarness h;
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        // Takes the last digit of the item ID as a zero-based index, so "item-3" reads answers[2].
        // This holds for nine items at most; "item-10" ends in '0' and would index out of range.
        switch (c.answers[static_cast<std::size_t>(item.itemID().back() - '1')]) {
        case 'f': return X::failed("busy", true);
        case 't': return X::failed("gone", false);
        case 'x': throw std::runtime_error("adapter broke");
        case 'k': return X::cancelled();
        default: return X::committed("new-identity", "new-name");
        }
    });
    const auto report = h.run(makeSubmission(3));

    EXPECT_EQ(report.envelope.state(), c.state);
    EXPECT_THAT(batchExecutionEngineCodesOf(report), ElementsAreArray(c.codes));
    EXPECT_EQ(h.adapter->calls().size(), c.adapterCalls);
    std::vector<std::string> endings;
    for (const std::string& line : h.trace()) {
        // The prefix "cancel" matches both "cancellation-requested" and "cancelled item-2 ...", so
        // the order of these two records is checked as well. The created, prepared and executing
        // lines are dropped.
        if (line.starts_with("committed") || line.starts_with("failed") || line.starts_with("cancel") ||
            line.starts_with("finished"))
            endings.push_back(line);
    }
    EXPECT_THAT(endings, ElementsAreArray(c.journalEndings));
    EXPECT_FALSE(report.envelope.recoveryAction());
    // The progress inside the report has to equal the last snapshot sent out, so that a caller
    // watching progress and one reading the report see the same end.
    EXPECT_EQ(report.progress, h.progress->snapshots().back());
}

// A batch with a commit and some other ending is partial, and one with failures alone is failed.
// Cancelling at item-2 after one commit gives partial, while cancelling at item-1 gives cancelled
// since nothing was committed. The adapter's cancelled answer has no code, so the engine supplies
// "request-cancelled"; later items get "request-cancelled-before-start" in the report and no
// journal record.
INSTANTIATE_TEST_SUITE_P(Table, EngineOutcome, ::testing::Values(
    AdapterCase{"AllFail", "ftf", ResultEnvelopeStateV1::failed, {"busy", "gone", "busy"},
                {"failed item-1 busy", "failed item-2 gone", "failed item-3 busy", "finished failed"}, 3},
    AdapterCase{"ThrowingAdapterFailsOnlyItsItem", "cxc", ResultEnvelopeStateV1::partial, {"-", "adapter-failure", "-"},
                {"committed item-1 new-identity", "failed item-2 adapter-failure", "committed item-3 new-identity",
                 "finished partial"}, 3},
    AdapterCase{"AdapterCancellationStopsTheBatch", "ckc", ResultEnvelopeStateV1::partial,
                {"-", "request-cancelled", "request-cancelled-before-start"},
                {"committed item-1 new-identity", "cancellation-requested", "cancelled item-2 request-cancelled",
                 "finished partial"}, 2},
    AdapterCase{"AdapterCancelsTheFirstItem", "kcc", ResultEnvelopeStateV1::cancelled,
                {"request-cancelled", "request-cancelled-before-start", "request-cancelled-before-start"},
                {"cancellation-requested", "cancelled item-1 request-cancelled", "finished cancelled"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine has to catch whatever the adapter throws, not just types derived from std::exception.
// An exception that left the run's thread would terminate the process, and item-3 would not be
// reached.
TEST(EngineRun, ThrowingAdapterItemIsRetryEligibleWithTheProfilesOutcome) {
    EngineHarness h;
    h.adapter->setScript([](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) -> X {
        if (item.itemID() == "item-2") throw 42; // not even a std::exception
        return X::committed("identity", "name");
    });
    const auto report = h.run(makeSubmission(3, OperationModeV1::execute, OperationEntrypointV1::cli));

    EXPECT_EQ(report.items[1], (BatchExecutionItemResultV1{"item-2", ItemState::failed, StableOutcomeIDV1::out018,
                                                           std::nullopt, "adapter-failure", true, false, false}));
    const auto terminal = h.receiver->events(Stage::engineRequestTerminal);
    ASSERT_EQ(terminal.size(), 1u);
    // The request's own terminal event repeats the retry flag and the code of the item that
    // failed, so they can be read without going through the item events.
    EXPECT_TRUE(terminal[0].flags()->retryEligible);
    EXPECT_EQ(terminal[0].errorCode()->rawValue(), "adapter-failure");
}

// An adapter answer that is none of the three endings stops the batch; the journal keeps the item
// executing for recovery.
struct ImpossibleCase {
    const char* name;
    // A factory rather than a value, because the table needs answers that are assembled field by
    // field.
    std::function<X()> make;
};
class ImpossibleAdapterResult : public ::testing::TestWithParam<ImpossibleCase> {};

TEST_P(ImpossibleAdapterResult, StopsForRecoveryWithTheItemStillExecuting) {
    EngineHarness h;
    // Only item-2 gives the impossible answer. Item-1 before it shows that a finished result is
    // kept, and item-3 after it shows that the batch goes no further.
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        return item.itemID() == "item-2" ? GetParam().make() : X::committed("identity", "name");
    });
    const auto report = h.run(makeSubmission(3));

    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::recoveryRequired);
    EXPECT_EQ(report.envelope.recoveryAction(), "resume-from-journal-safe-point");
    // The adapter ran, so its item may have changed: it needs recovery, it was not "not started".
    EXPECT_THAT(batchExecutionEngineCodesOf(report),
                ElementsAre("-", "recovery-required-adapter-result-invalid", "adapter-result-invalid"));
    EXPECT_EQ(report.items[1].state, ItemState::failed);
    // A retry could repeat a side effect that may already have happened, so the item is closed to
    // retry until recovery has settled it.
    EXPECT_FALSE(report.items[1].retryEligible);
    EXPECT_EQ(report.items[1].outcomeID, StableOutcomeIDV1::out008);
    // No outcome is written for item-2. Its last record stays "executing", which is what recovery
    // needs to find, although the report calls the item failed.
    EXPECT_EQ(h.trace().back(), "executing item-2");
    EXPECT_EQ(h.adapter->calls().size(), 2u);
    const auto recovery = h.receiver->events(Stage::journalRecoveryRequired);
    ASSERT_EQ(recovery.size(), 1u);
    EXPECT_EQ(recovery[0].errorCode()->rawValue(), "adapter-result-invalid");
    // The journal was left open for recovery, so there must be no event saying that it ended.
    EXPECT_TRUE(h.receiver->events(Stage::journalTerminal).empty());
}

// Sets the state and nothing else. The answers made by the committed and failed factories come
// with an identity or a code, so the incomplete ones below have to be built this way.
X withState(ResultItemStateV1 state) {
    X x;
    x.state = state;
    return x;
}

// Three cases name a state that is not an ending. The other two name an ending that lacks a
// required part: a commit without an identity and a failure without a code. The commit does get a
// final name, so the missing identity is what makes it invalid.
INSTANTIATE_TEST_SUITE_P(Table, ImpossibleAdapterResult, ::testing::Values(
    ImpossibleCase{"NotStarted", [] { return withState(ResultItemStateV1::notStarted); }},
    ImpossibleCase{"Prepared", [] { return withState(ResultItemStateV1::prepared); }},
    ImpossibleCase{"Executing", [] { return withState(ResultItemStateV1::executing); }},
    ImpossibleCase{"CommittedWithoutIdentity", [] { X x = withState(ResultItemStateV1::committed); x.finalName = "n"; return x; }},
    ImpossibleCase{"FailedWithoutCode", [] { return withState(ResultItemStateV1::failed); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Store calls of a three-item run: 0 begin; per item prepare, executing, outcome (1-9); 10 finish.
// Each item is written "<state>:<code>" ("-" without a code). An item whose side effect may have
// happened (its executing record is durable, its outcome is not) needs recovery and is never
// reported as not started; a failure whose errno says the disk is full gives the items the code
// "disk-full", and the errno reaches the diagnostics.
struct StoreFailureCase {
    const char* name;
    // Counted from zero. Item n is prepared by call 3 * (n - 1) + 1, so item-2 takes calls 4, 5
    // and 6: prepare, executing, outcome.
    std::size_t failingCall;
    std::optional<int> errorNumber; // none: an error that carries no errno
    std::vector<std::string> items;
    ResultEnvelopeStateV1 state;
    // Names the step that failed, and stays the same when the disk is full: the items then say
    // "disk-full" while the event still says, for instance, "journal-prepare-failed".
    std::string stopCode; // the code of the stop's diagnostic event
    std::size_t adapterCalls;
    // The last record written before the failing call; empty when the very first call fails.
    std::string lastDurableRecord;
};
class JournalStoreFailure : public ::testing::TestWithParam<StoreFailureCase> {};

// State and code are joined because the code alone does not tell whether the adapter may have
// touched the item: "disk-full" appears here both for items not started and, in another test, for
// a failed one.
std::vector<std::string> statesAndCodes(const BatchExecutionReportV1& report) {
    std::vector<std::string> out;
    for (const auto& item : report.items)
        out.push_back(std::string(rawValue(item.state)) + ":" + item.errorCode.value_or("-"));
    return out;
}

TEST_P(JournalStoreFailure, StopsAtOnceAndReportsWhatIsTrueOfEachItem) {
    const StoreFailureCase& c = GetParam();
    EngineHarness h;
    // The failure is armed before the run starts, since call 0 is already the begin. A
    // system_error in the generic category is what carries the errno the engine is expected to
    // pass on.
    if (c.errorNumber)
        h.store->failAt(c.failingCall, std::system_error(*c.errorNumber, std::generic_category(), "store"));
    else
        h.store->failAt(c.failingCall, Fakes::StoreFailure(7));
    const auto report = h.run(makeSubmission(3));

    EXPECT_THAT(statesAndCodes(report), ElementsAreArray(c.items));
    EXPECT_EQ(report.envelope.state(), c.state);
    for (const auto& item : report.items) {
        // Holds even for items that were not started: after a journal failure the way forward is
        // recovery or a new run, not a retry of single items.
        EXPECT_FALSE(item.retryEligible) << item.itemID;
        // Reads as an implication: an item that can be undone must have succeeded. It does not
        // demand that each success can be undone.
        EXPECT_FALSE(item.undoEligible && item.state != ItemState::succeeded) << item.itemID;
        if (item.state != ItemState::succeeded) {
            EXPECT_EQ(item.outcomeID, StableOutcomeIDV1::out008) << item.itemID;
        }
    }
    EXPECT_EQ(h.adapter->calls().size(), c.adapterCalls);
    const auto trace = h.trace();
    // The failing call itself must leave no line. With call 5 failing, the trace ends with
    // "prepared item-2" from call 4.
    EXPECT_EQ(trace.empty() ? "" : trace.back(), c.lastDurableRecord);
    // The failed attempt is counted too: a failure at call 6 gives a count of 7, and an attempt to
    // write a finish record would make it 8.
    EXPECT_EQ(h.store->callCount(), c.failingCall + 1); // nothing is written after the failure
    EXPECT_EQ(h.progress->snapshots().back(), report.progress);

    // Without an errno the event must carry none at all; an empty optional is expected, not 0.
    const std::optional<std::int32_t> rawErrno = c.errorNumber ? std::optional<std::int32_t>(*c.errorNumber) : std::nullopt;
    const auto terminal = h.receiver->events(Stage::engineRequestTerminal);
    ASSERT_EQ(terminal.size(), 1u);
    EXPECT_EQ(terminal[0].rawErrno(), rawErrno);
    // The two branches are exclusive: a failed begin ends with a journal terminal event, while any
    // later failure ends with a recovery event, because by then there is a journal to resume from.
    if (c.failingCall == 0) {
        // No journal exists: nothing to resume and no reference to one.
        EXPECT_FALSE(report.envelope.recoveryAction());
        EXPECT_FALSE(report.envelope.journalRef());
        EXPECT_TRUE(h.receiver->events(Stage::journalRecoveryRequired).empty());
        const auto ended = h.receiver->events(Stage::journalTerminal);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].outcome(), Outcome::failed);
        EXPECT_EQ(ended[0].errorCode()->rawValue(), c.stopCode);
        EXPECT_EQ(ended[0].rawErrno(), rawErrno);
    } else {
        EXPECT_EQ(report.envelope.recoveryAction(), "resume-from-journal-safe-point");
        ASSERT_TRUE(report.envelope.journalRef());
        EXPECT_TRUE(report.envelope.journalRef()->starts_with("journal:"));
        const auto recovery = h.receiver->events(Stage::journalRecoveryRequired);
        ASSERT_EQ(recovery.size(), 1u);
        EXPECT_EQ(recovery[0].errorCode()->rawValue(), c.stopCode);
        EXPECT_EQ(recovery[0].rawErrno(), rawErrno);
    }
}

using S = ResultEnvelopeStateV1;
// What decides is whether the executing record became durable. If call 5 fails, the adapter is not
// called for item-2 and the item stays not started. If call 6 fails, the adapter has run and its
// result is unrecorded, so item-2 needs recovery. A failed finish leaves three successes, but the
// journal has no end and the batch still asks for recovery. ENOSPC and EDQUOT both count as a full
// disk; EIO does not and keeps the journal's own code.
INSTANTIATE_TEST_SUITE_P(Table, JournalStoreFailure, ::testing::Values(
    StoreFailureCase{"Begin", 0, std::nullopt,
                     {"not-started:journal-begin-failed", "not-started:journal-begin-failed", "not-started:journal-begin-failed"},
                     S::failed, "journal-begin-failed", 0, ""},
    StoreFailureCase{"BeginOnAFullDisk", 0, ENOSPC,
                     {"not-started:disk-full", "not-started:disk-full", "not-started:disk-full"},
                     S::failed, "journal-begin-failed", 0, ""},
    StoreFailureCase{"Prepare", 4, std::nullopt,
                     {"succeeded:-", "not-started:journal-prepare-failed", "not-started:journal-prepare-failed"},
                     S::recoveryRequired, "journal-prepare-failed", 1, "committed item-1 identity-item-1"},
    StoreFailureCase{"PrepareOverQuota", 4, EDQUOT,
                     {"succeeded:-", "not-started:disk-full", "not-started:disk-full"},
                     S::recoveryRequired, "journal-prepare-failed", 1, "committed item-1 identity-item-1"},
    StoreFailureCase{"Authorize", 5, std::nullopt,
                     {"succeeded:-", "not-started:journal-authorization-failed", "not-started:journal-authorization-failed"},
                     S::recoveryRequired, "journal-authorization-failed", 1, "prepared item-2"},
    StoreFailureCase{"Mark", 6, std::nullopt,
                     {"succeeded:-", "failed:recovery-required-journal-safe-point-unconfirmed",
                      "not-started:journal-safe-point-unconfirmed"},
                     S::recoveryRequired, "journal-safe-point-unconfirmed", 2, "executing item-2"},
    StoreFailureCase{"MarkOnAFullDisk", 6, ENOSPC,
                     {"succeeded:-", "failed:recovery-required-disk-full", "not-started:disk-full"},
                     S::recoveryRequired, "journal-safe-point-unconfirmed", 2, "executing item-2"},
    StoreFailureCase{"MarkWithAnIOError", 6, EIO,
                     {"succeeded:-", "failed:recovery-required-journal-safe-point-unconfirmed",
                      "not-started:journal-safe-point-unconfirmed"},
                     S::recoveryRequired, "journal-safe-point-unconfirmed", 2, "executing item-2"},
    StoreFailureCase{"Finish", 10, std::nullopt, {"succeeded:-", "succeeded:-", "succeeded:-"},
                     S::recoveryRequired, "journal-finish-failed", 3, "committed item-3 identity-item-3"}),
    [](const auto& info) { return std::string(info.param.name); });

// An adapter that cannot use what every item needs (the evidence store, out of space) fails its
// item; the batch starts no other item, since each would fail the same way, and ends normally.
TEST(EngineRun, AnAdapterResourceFailureFailsTheItemAndStartsNoOther) {
    EngineHarness h;
    h.adapter->setScript([](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) -> X {
        // This error type is what stops the batch. An ordinary exception at the same place fails
        // item-2 alone, and the items after it still run.
        if (item.itemID() == "item-2") throw BatchExecutionErrorV1::batchResourceFailed("disk-full", ENOSPC);
        return X::committed("identity-" + item.itemID(), "name-" + item.itemID());
    });
    const auto report = h.run(makeSubmission(4));

    EXPECT_THAT(statesAndCodes(report),
                ElementsAre("succeeded:-", "failed:disk-full", "not-started:disk-full", "not-started:disk-full"));
    // Not open to retry, unlike the item of an adapter that throws an ordinary exception.
    EXPECT_FALSE(report.items[1].retryEligible);
    EXPECT_EQ(report.items[1].outcomeID, StableOutcomeIDV1::out008);
    EXPECT_THAT(h.adapter->calls(), ElementsAre("item-1", "item-2"));
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::partial);
    EXPECT_FALSE(report.envelope.recoveryAction());
    // Item-2 gets a proper "failed" record and the journal is finished, so nothing is left in
    // doubt and no recovery is asked for. Items 3 and 4 appear in the report but not in the
    // journal.
    EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1", "committed item-1 identity-item-1",
                                       "prepared item-2", "executing item-2", "failed item-2 disk-full",
                                       "finished partial"));
    const auto itemEnded = h.receiver->events(Stage::journalItemTerminal);
    ASSERT_EQ(itemEnded.size(), 2u);
    EXPECT_EQ(itemEnded[1].errorCode()->rawValue(), "disk-full");
    // The errno given to the thrown error has to reach both the item's event and, below, the
    // request's event.
    EXPECT_EQ(itemEnded[1].rawErrno(), ENOSPC);
    const auto terminal = h.receiver->events(Stage::engineRequestTerminal);
    ASSERT_EQ(terminal.size(), 1u);
    EXPECT_EQ(terminal[0].rawErrno(), ENOSPC);
    EXPECT_EQ(terminal[0].errorCode()->rawValue(), "disk-full");
}

TEST(EngineRun, AnItemTheDescriberRejectsStopsBeforeAnythingIsJournaledForIt) {
    EngineHarness h;
    auto s = makeSubmission(0);
    // Built by hand around the ID and digests of an empty submission, so the plan still belongs to
    // the request. Item-2 has nothing but its ID and eligibility, which the describer cannot turn
    // into a journal entry.
    const BatchPlanV1 plan(s.plan.requestID(), s.plan.requestDigest(), s.plan.planDigest(),
                           {planItem(1), BatchPlanItemV1("item-2", PlanItemEligibilityV1::eligible), planItem(3)});
    h.engine.submit(s.request, plan);
    const auto report = *h.engine.result(s.request.requestID());

    // Item-1 is already committed in a journal that has no finish record, hence recovery and not a
    // plain failure. The remaining items carry the same code as when the store fails to write the
    // prepared record.
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::recoveryRequired);
    EXPECT_THAT(batchExecutionEngineCodesOf(report), ElementsAre("-", "journal-prepare-failed", "journal-prepare-failed"));
    EXPECT_EQ(h.trace().back(), "committed item-1 identity-item-1");
}

// MARK: - Progress

struct StrideCase {
    const char* name;
    int total;
    // The completed count of each snapshot in the order sent, starting with the 0 sent before any
    // item has ended.
    std::vector<std::int64_t> expectedCompleted;
};
class ProgressSnapshots : public ::testing::TestWithParam<StrideCase> {};

// Includes `to` only when the steps land on it: sequence(0, 998, 2) gives 500 values ending in
// 998. The step must be positive, or the loop does not end.
std::vector<std::int64_t> sequence(std::int64_t from, std::int64_t to, std::int64_t step) {
    std::vector<std::int64_t> out;
    for (std::int64_t v = from; v <= to; v += step) out.push_back(v);
    return out;
}

// The last snapshot has to be sent even when the stride would skip it, and must not be sent twice
// when the stride lands on it.
TEST_P(ProgressSnapshots, AreThinnedByTheStrideAndTheFinalOneIsNotRepeated) {
    EngineHarness h;
    const auto report = h.run(makeSubmission(GetParam().total));
    std::vector<std::int64_t> completed;
    for (const auto& p : h.progress->snapshots()) completed.push_back(p.completed);

    EXPECT_THAT(completed, ElementsAreArray(GetParam().expectedCompleted));
    EXPECT_EQ(report.progress, h.progress->snapshots().back());
    EXPECT_EQ(h.receiver->events(Stage::engineProgress).size(), completed.size()); // one event per snapshot
}

// With 1000 items the counts go 0, 2, ..., 1000, which is 501 snapshots, and the last falls on the
// stride. With 999 the stride stops at 998, so 999 is added as the final one, again 501. With 250
// items each one is reported, giving 251.
INSTANTIATE_TEST_SUITE_P(Table, ProgressSnapshots, ::testing::Values(
    StrideCase{"Thousand", 1000, sequence(0, 1000, 2)},
    StrideCase{"NineHundredNinetyNine", 999, [] { auto v = sequence(0, 998, 2); v.push_back(999); return v; }()},
    StrideCase{"TwoHundredFifty", 250, sequence(0, 250, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Registration, results, replay

// item-1 opens `entered` and waits for `release`; item-2 fails; every other item commits.
void holdItemOneAndFailItemTwo(EngineHarness& h, Gate& entered, Gate& release) {
    // The lambda refers to the caller's gates and outlives this function, so the gates must stay
    // alive until the run has passed item-1.
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            // Opened before waiting. The other way round, the test would wait for `entered` and
            // the adapter for `release`, and neither would go on.
            entered.open();
            release.wait();
        }
        // Gives the run one failed item without stopping it, so the tests see a report that holds
        // both kinds of ending.
        if (item.itemID() == "item-2") throw std::runtime_error("adapter failure");
        return X::committed("identity", "name");
    });
}

TEST(EngineSubmission, AttachesWhileRunningRejectsConflictsAndReplaysTheEndedRun) {
    EngineHarness h;
    Gate entered, release;
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            entered.open();
            release.wait();
        }
        return X::committed("identity", "name");
    });
    const auto s = makeSubmission(3);
    const UUID id = s.request.requestID();
    const auto accepted = h.engine.submit(s.request, s.plan);
    ASSERT_EQ(accepted, BatchExecutionSubmissionV1::accepted(CoordinatorHandleV1(id)));
    // From here until `release` is opened the run is certainly inside the adapter of item-1, so
    // the answers below do not depend on timing.
    entered.wait();

    EXPECT_EQ(h.engine.submit(s.request, s.plan), BatchExecutionSubmissionV1::attached(CoordinatorHandleV1(id)));
    // Another payload digest is refused for it even when the plan differs too; the same payload
    // with another plan is refused for the plan.
    const auto otherPayload = makeSubmission(3, OperationModeV1::execute, OperationEntrypointV1::gui, "other", "other-plan");
    // Uses the ID of the running request with the payload digest of another one. The plan passed
    // with it differs too, yet the refusal must name the request digest, which shows that the
    // payload is compared first.
    const OperationRequestV1 conflicting(id, OperationEntrypointV1::gui, "rename-file", {}, OperationModeV1::execute,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         otherPayload.request.payloadDigest());
    EXPECT_EQ(h.engine.submit(conflicting, otherPayload.plan),
              BatchExecutionSubmissionV1::rejected(CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(id)));
    // Same ID and payload digest but another plan digest. The empty item list does not matter,
    // since the refusal is for the digest.
    const BatchPlanV1 otherPlan(id, s.plan.requestDigest(), DigestV1::sha256("another plan"), {});
    EXPECT_EQ(h.engine.submit(s.request, otherPlan),
              BatchExecutionSubmissionV1::rejected(CoordinatorRequestRejectionV1::planDigestIntegrityConflict(id)));

    // A second caller waits for the same run.
    std::optional<BatchExecutionReportV1> attachedReport;
    std::jthread attachedCaller([&] { attachedReport = h.engine.result(CoordinatorHandleV1(id)); });
    // An unknown ID is refused, and the request that is running must not be affected: it still
    // ends as succeeded below.
    EXPECT_TRUE(h.engine.cancel(UUID::random()) == false);
    release.open();
    // The thread has to be joined before its report is read; without that, the read would race
    // with the assignment.
    attachedCaller.join();

    const auto report = h.engine.result(id);
    ASSERT_TRUE(report && attachedReport);
    EXPECT_EQ(*report, *attachedReport);
    EXPECT_EQ(report->envelope.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(h.engine.submit(s.request, s.plan), BatchExecutionSubmissionV1::replayed(*report));
    EXPECT_EQ(h.adapter->calls().size(), 3u); // no second run
    // There is nothing left to cancel in an ended run, so the answer is the same as for an unknown
    // ID.
    EXPECT_FALSE(h.engine.cancel(id));
    EXPECT_FALSE(h.engine.result(UUID::random()));
    // Five submissions were made with this ID, and just the first one started a run.
    EXPECT_EQ(h.receiver->events(Stage::engineRequestStarted).size(), 1u);
}

TEST(EngineSubmission, ARunWhoseThreadCannotStartIsForgottenAndItsCallerTold) {
    EngineHarness h;
    const auto s = makeSubmission(2);
    const UUID id = s.request.requestID();
    // A resubmission made while the failing submission is under way attaches and waits for the
    // result; it must be woken with none.
    std::optional<BatchExecutionSubmissionV1> attached;
    // The outer optional tells that the waiting call returned at all, the inner one is its answer.
    // A set outer and an empty inner value means the waiter was woken without a report.
    std::optional<std::optional<BatchExecutionReportV1>> attachedResult;
    std::jthread attachedCaller;
    // The hook submits to the engine from inside the engine's own event, so the engine must not
    // hold a lock that submit needs while it sends events. The check on `attached` keeps the hook
    // from acting again when the later runs send the same event.
    h.receiver->setHook([&](const RenameDiagnosticEventV1& event) {
        if (event.stage() != Stage::engineRequestStarted || attached) return;
        attached = h.engine.submit(s.request, s.plan);
        attachedCaller = std::jthread([&] { attachedResult = h.engine.result(id); });
    });
    h.threads->refuseNext(1);
    EXPECT_THROW(h.engine.submit(s.request, s.plan), std::system_error);
    ASSERT_EQ(h.threads->refusedCount(), 1);
    // Being refused here means that the request is no longer registered as running. It is asserted
    // before the result calls below, which would otherwise wait for a run that has no thread.
    ASSERT_FALSE(h.engine.cancel(id)) << "the request must not stay running";
    EXPECT_FALSE(h.engine.result(id));
    attachedCaller.join();
    EXPECT_EQ(attached, BatchExecutionSubmissionV1::attached(CoordinatorHandleV1(id)));
    ASSERT_TRUE(attachedResult);
    EXPECT_FALSE(*attachedResult);
    EXPECT_TRUE(h.store->durableRecords().empty());
    EXPECT_TRUE(h.adapter->calls().empty());

    // The same request submitted again runs afresh, and so does the next one.
    EXPECT_EQ(h.run(s).envelope.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(h.run(makeSubmission(1)).envelope.state(), ResultEnvelopeStateV1::succeeded);
    // Two items from the repeated request and one from the next; the refused submission added
    // none.
    EXPECT_EQ(h.adapter->calls().size(), 3u);
}

// An ended run keeps only its digests and its report: the request and plan it ran are let go of
// by the time its result is known, whatever way it ended, while a resubmission is still answered.
TEST(EngineSubmission, AnEndedRunHoldsNeitherItsRequestNorItsPlan) {
    EngineHarness h;
    Gate entered, release;
    holdItemOneAndFailItemTwo(h, entered, release);
    const auto held = makeSubmission(3);
    // The engine gets its own shared copies, while `held` keeps separate values for the
    // resubmissions after the run has ended.
    auto request = std::make_shared<const OperationRequestV1>(held.request);
    auto plan = std::make_shared<const BatchPlanV1>(held.plan);
    // Taken before the pointers are moved away. They watch the objects without keeping them alive.
    const std::weak_ptr<const OperationRequestV1> weakRequest = request;
    const std::weak_ptr<const BatchPlanV1> weakPlan = plan;
    // Moving leaves the test without a strong reference. If it kept one, the weak pointers could
    // not expire, whatever the engine did.
    ASSERT_EQ(h.engine.submit(std::move(request), std::move(plan)).kind(), BatchExecutionSubmissionV1::Case::accepted);
    entered.wait();
    EXPECT_FALSE(weakPlan.expired()); // the running request still needs them
    release.open();
    const auto report = h.engine.result(held.request.requestID());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->envelope.counts().failed(), 1);
    // Checked right after the result is returned, with no waiting: the engine has to let go before
    // it makes the result known, not some time later.
    EXPECT_TRUE(weakRequest.expired());
    EXPECT_TRUE(weakPlan.expired());
    EXPECT_EQ(h.engine.submit(held.request, held.plan), BatchExecutionSubmissionV1::replayed(*report));
    const BatchPlanV1 otherPlan(held.request.requestID(), held.plan.requestDigest(), DigestV1::sha256("another"), {});
    // The plan itself is gone, so the conflict has to be found from the digests the engine kept.
    EXPECT_EQ(h.engine.submit(held.request, otherPlan),
              BatchExecutionSubmissionV1::rejected(
                  CoordinatorRequestRejectionV1::planDigestIntegrityConflict(held.request.requestID())));

    // Previews and executions alike, many of them: none stays.
    h.adapter->setScript([](const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&) {
        return X::committed("identity", "name");
    });
    std::vector<std::weak_ptr<const BatchPlanV1>> plans;
    for (int n = 0; n < 20; ++n) {
        // Even numbers execute and odd ones preview, ten of each, so both ways of ending a run are
        // covered.
        const auto s = makeSubmission(4, n % 2 == 0 ? OperationModeV1::execute : OperationModeV1::preview);
        auto shared = std::make_shared<const BatchPlanV1>(s.plan);
        // The weak pointer is stored before the strong one is moved into the engine on the next
        // line.
        plans.push_back(shared);
        ASSERT_EQ(h.engine.submit(std::make_shared<const OperationRequestV1>(s.request), std::move(shared)).kind(),
                  BatchExecutionSubmissionV1::Case::accepted);
        ASSERT_TRUE(h.engine.result(s.request.requestID()));
    }
    for (const auto& weak : plans) EXPECT_TRUE(weak.expired());
}

// A request its caller forgets lets go of its report once it has ended; a running one is kept.
TEST(EngineSubmission, AForgottenEndedRequestLetsGoOfItsReport) {
    EngineHarness h;
    Gate entered, release;
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            entered.open();
            release.wait();
        }
        return X::committed("identity", "name");
    });
    const auto s = makeSubmission(2);
    const UUID id = s.request.requestID();
    ASSERT_EQ(h.engine.submit(s.request, s.plan).kind(), BatchExecutionSubmissionV1::Case::accepted);
    entered.wait();
    h.engine.forget(id); // still running: kept
    // Shows that the call to forget had no effect: a forgotten request would have been accepted as
    // new instead of attached.
    EXPECT_EQ(h.engine.submit(s.request, s.plan), BatchExecutionSubmissionV1::attached(CoordinatorHandleV1(id)));
    release.open();

    // This comes straight after the release, so keptEnvelope has to wait for the run to end, as
    // result does. Held weakly, so that the engine's own reference is what keeps the envelope
    // alive.
    std::weak_ptr<const BatchExecutionKeptEnvelopeV1> report = h.engine.keptEnvelope(id);
    ASSERT_FALSE(report.expired());
    EXPECT_EQ(report.lock()->state(), ResultEnvelopeStateV1::succeeded);
    // Compares the pointers, so an equal copy would not pass; the callers must share one object.
    EXPECT_EQ(h.engine.keptEnvelope(id), report.lock()); // kept once, shared with every caller
    EXPECT_EQ(h.engine.result(id)->envelope, report.lock()->envelope());
    h.engine.forget(id);
    // Expiry proves that the engine dropped its last reference when the ended request was
    // forgotten.
    EXPECT_TRUE(report.expired());
    EXPECT_FALSE(h.engine.result(id));
    h.engine.forget(UUID::random()); // unknown: nothing happens
}

// An ended request's report set aside leaves memory, is read back for every result and replay,
// never runs the request again, and goes with the request when it is forgotten.
TEST(EngineSubmission, ASetAsideReportIsReadBackAndNeverRunAgain) {
    using LQBatchRename::TestSupport::InMemoryColdByteStore;
    EngineHarness h;
    Gate entered, release;
    holdItemOneAndFailItemTwo(h, entered, release);
    const auto s = makeSubmission(3);
    const UUID id = s.request.requestID();
    InMemoryColdByteStore store;
    ASSERT_EQ(h.engine.submit(s.request, s.plan).kind(), BatchExecutionSubmissionV1::Case::accepted);
    entered.wait();
    EXPECT_FALSE(h.engine.setAside(id, store)); // still running
    release.open();
    const auto report = h.engine.result(id);
    ASSERT_TRUE(report);
    EXPECT_FALSE(h.engine.setAside(UUID::random(), store));

    std::weak_ptr<const BatchExecutionKeptEnvelopeV1> inMemory = h.engine.keptEnvelope(id);
    // With a store that refuses to keep the bytes, setting aside must fail and leave the report in
    // memory; dropping it first would lose it.
    store.refuseToKeep = true;
    EXPECT_FALSE(h.engine.setAside(id, store));
    EXPECT_FALSE(inMemory.expired());
    store.refuseToKeep = false;
    EXPECT_TRUE(h.engine.setAside(id, store));
    // Only after the store has accepted the bytes may the copy in memory go.
    EXPECT_TRUE(inMemory.expired());
    EXPECT_FALSE(h.engine.setAside(id, store)); // already set aside: written once
    // The refused attempt and the repeated one are not counted; one write took place.
    EXPECT_EQ(store.kept, 1);

    EXPECT_EQ(h.engine.result(id), report);
    EXPECT_EQ(h.engine.keptEnvelope(id)->envelope(), report->envelope);
    EXPECT_EQ(h.engine.submit(s.request, s.plan), BatchExecutionSubmissionV1::replayed(*report));
    // One read each for the result, the envelope and the replay above.
    EXPECT_EQ(store.reads, 3); // nothing read back is kept

    store.failReads = true;
    // An unreadable report has to surface as an exception. An empty result would look like an
    // unknown request, and a resubmission could then run the batch a second time.
    EXPECT_THROW(h.engine.result(id), ColdBytesUnreadable);
    EXPECT_THROW(h.engine.submit(s.request, s.plan), ColdBytesUnreadable);
    EXPECT_EQ(h.adapter->calls().size(), 3u); // no second run, even when the report is lost
    const BatchPlanV1 otherPlan(id, s.plan.requestDigest(), DigestV1::sha256("another"), {});
    // The plan conflict is still answered while reads fail, so it is decided from the digests in
    // memory before the stored report is needed.
    EXPECT_EQ(h.engine.submit(s.request, otherPlan),
              BatchExecutionSubmissionV1::rejected(CoordinatorRequestRejectionV1::planDigestIntegrityConflict(id)));

    h.engine.forget(id);
    // Reads still fail at this point, so an empty answer instead of an exception shows that the
    // request itself is gone and no read is tried.
    EXPECT_FALSE(h.engine.result(id));
}

TEST(EnginePreview, AnswersAPlannedReportWithoutJournalOrAdapter) {
    EngineHarness h;
    const auto s = makeSubmission(2, OperationModeV1::preview, OperationEntrypointV1::finderAction);
    const auto report = h.run(s);

    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::planned);
    EXPECT_FALSE(report.envelope.journalRef());
    EXPECT_FALSE(report.envelope.recoveryAction());
    // Previewed items count as not started and carry neither a code nor a flag, which sets them
    // apart from items that were stopped before their start.
    EXPECT_EQ(report.items[1], (BatchExecutionItemResultV1{"item-2", ItemState::notStarted, StableOutcomeIDV1::out036,
                                                           std::nullopt, std::nullopt, false, false, false}));
    ASSERT_EQ(h.progress->snapshots().size(), 1u);
    EXPECT_EQ(h.progress->snapshots()[0].notStarted, 2);
    EXPECT_EQ(h.progress->snapshots()[0].completed, 0);
    EXPECT_EQ(h.store->callCount(), 0u);
    EXPECT_TRUE(h.adapter->calls().empty());
    EXPECT_THAT(outcomesOf(h.receiver->events(Stage::engineRequestTerminal)), ElementsAre(Outcome::planned));
    // The request ends as planned while its item events say blocked, so the two outcomes must not
    // be expected to match in a preview.
    EXPECT_THAT(outcomesOf(h.receiver->events(Stage::engineItemTerminal)), ElementsAre(Outcome::blocked, Outcome::blocked));

    // A new harness, so that the snapshot looked at belongs to the empty preview. Using at()
    // throws if no snapshot was sent, where [] would read past the end.
    EngineHarness empty;
    EXPECT_TRUE(empty.run(makeSubmission(0, OperationModeV1::preview)).items.empty());
    EXPECT_EQ(empty.progress->snapshots().at(0).total, 0);
}

// MARK: - Journal clock

TEST(EngineClock, NegativeSeedStartsAtZero) {
    // A negative seed is raised to zero, and the first record takes exactly that value.
    EngineHarness h(-50);
    h.run(makeSubmission(1));
    EXPECT_EQ(h.store->durableRecords().front().event.timestampMilliseconds, 0);
}

TEST(EngineClock, StampsTheLaterOfTheNextTickAndTheWallClock) {
    // The wall clock jumps ahead, then goes back; stamps follow it forward and never go back.
    std::vector<std::int64_t> readings{5000, 5000, 9000, 100, 100, 100, 100, 100, 100, 100, 100, 100};
    std::atomic<std::size_t> next{0};
    // Once the readings are used up the last one repeats, so more calls than expected still get a
    // value. The counter is atomic because the engine may read the clock on its run's thread.
    EngineHarness h(1000, [&] { return readings[std::min(next++, readings.size() - 1)]; });
    h.run(makeSubmission(2));

    std::vector<std::int64_t> stamps;
    for (const auto& r : h.store->durableRecords()) stamps.push_back(r.event.timestampMilliseconds);
    // Each stamp is the larger of the previous stamp plus one and the reading. The first reading,
    // 5000, beats the seed of 1000; the second is 5000 again, so 5001 is used; then 9000 is ahead
    // of 5002. From there the readings of 100 are ignored and the stamps count up to 9005. Two
    // items make eight records.
    EXPECT_THAT(stamps, ElementsAre(5000, 5001, 9000, 9001, 9002, 9003, 9004, 9005));
}

// Keeps the records of every journal it is given, by journal.
class JournalsByID final : public OperationJournalIncrementalDurableStore {
public:
    // Replaces what was kept for this journal with its full list, while append adds a single
    // record after it. Records are keyed by journal, so two overlapping runs do not mix.
    void flush(const OperationJournalV1& journal) override {
        std::scoped_lock lock(m_mutex);
        m_records[journal.journalID] = journal.records;
    }
    void append(const JournalRecordV1& record, const OperationJournalV1& journal) override {
        // Overlapping runs call the store from different threads, and both change the same map.
        std::scoped_lock lock(m_mutex);
        m_records[journal.journalID].push_back(record);
    }
    // Returns a copy made under the lock, so the caller can go through it without holding the
    // lock.
    std::map<UUID, std::vector<JournalRecordV1>> records() const {
        std::scoped_lock lock(m_mutex);
        return m_records;
    }

private:
    // Mutable so that the const reader can lock it.
    mutable std::mutex m_mutex;
    std::map<UUID, std::vector<JournalRecordV1>> m_records;
};

TEST(EngineClock, OverlappingRunsNeverShareAStamp) {
    auto journals = std::make_shared<JournalsByID>();
    EngineHarness h(1000, {}, journals);
    Gate firstEntered, releaseFirst;
    // Both runs share one script, so the counter is atomic. Only the very first adapter call is
    // held back, and later calls of either run pass straight through.
    std::atomic<int> calls{0};
    h.adapter->setScript([&](const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&) {
        if (calls++ == 0) {
            firstEntered.open();
            releaseFirst.wait();
        }
        return X::committed("identity", "name");
    });
    const auto a = makeSubmission(3);
    const auto b = makeSubmission(3);
    h.engine.submit(a.request, a.plan);
    // Makes sure that the held call belongs to the first run. If the second were submitted
    // earlier, it might take the gate, and h.run would then wait for a release that comes after
    // it.
    firstEntered.wait();
    h.run(b); // runs whole while the first is inside its adapter
    releaseFirst.open();
    // Waits until the first run has written its last record; counting earlier could miss some of
    // them.
    h.engine.result(a.request.requestID());

    std::set<std::int64_t> stamps;
    std::size_t count = 0;
    for (const auto& [journalID, records] : journals->records()) {
        for (const auto& r : records) {
            stamps.insert(r.event.timestampMilliseconds);
            ++count;
        }
    }
    EXPECT_EQ(journals->records().size(), 2u);
    // Each journal holds 1 + 3 * 3 + 1 = 11 records, and there are two journals.
    EXPECT_EQ(count, 22u);
    // A set drops duplicates, so equal sizes mean that no stamp occurs twice, within a journal or
    // across both. If each run counted from the seed by itself, both would begin at 1000 and the
    // set would be smaller.
    EXPECT_EQ(stamps.size(), count);
}

} // namespace
} // namespace BatchRenameCore
