/*
 * Runs an OperationCoordinator with a scripted executor and an in-memory journal store, then
 * compares the submission answer, the result envelope and the journal records. Harness connects
 * the parts, and its run() submits and blocks in result() until the run has ended. Items are
 * executed on a thread other than the submitting one, so tests step in from the executor's script
 * or from the store's hook and failAt(), which go by the number of the store call. In an
 * undisturbed run of n items, call 0 creates the journal, three calls per item record prepared,
 * executing and committed, and call 3n + 1 finishes it.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/Unreached/OperationCoordinator.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecuting.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "support/InMemoryJournalStore.h"
#include "support/RefusingWorkerThreadStarting.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace BatchRenameCore {
namespace {

using Fakes::InMemoryJournalStore;
using Fakes::StoreFailure;
using Envelope = ResultEnvelopeV1;
using Outcome = StableOutcomeIDV1;
using ItemState = ResultItemStateV1;
using OperationCoordinatorState = ResultEnvelopeStateV1;

// ---- Fakes and helpers ----

using LQBatchRename::TestSupport::Gate;

// Commits every item as ("identity-<id>", "name-<id>") unless the script answers otherwise.
class ScriptedExecutor final : public CoordinatorItemExecuting {
public:
    using Script = std::function<CoordinatorItemExecutionV1(const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&)>;

    CoordinatorItemExecutionV1 execute(const BatchPlanItemV1& item,
                                       const JournalSideEffectAuthorizationV1& authorization) override
    {
        // The script is copied under the lock and called without it. A script may block on a gate
        // or call back into the coordinator, and the test thread must still be able to read
        // authorizations() meanwhile.
        Script script;
        {
            std::scoped_lock lock(m_mutex);
            // Recorded before the script runs, so an item whose script throws or blocks still
            // counts as handed over.
            m_authorizations.push_back(authorization);
            script = m_script;
        }
        // An unset std::function tests false, which is why a test that sets no script sees its
        // items committed.
        if (script) return script(item, authorization);
        return commit(item);
    }

    // Static, so that a script can fall back on it for the items it does not single out.
    static CoordinatorItemExecutionV1 commit(const BatchPlanItemV1& item)
    {
        return CoordinatorItemExecutionV1::committed("identity-" + item.itemID(), "name-" + item.itemID());
    }
    void setScript(Script script)
    {
        std::scoped_lock lock(m_mutex);
        m_script = std::move(script);
    }
    // Returns a copy, since a run may append to the list while the caller looks at it.
    std::vector<JournalSideEffectAuthorizationV1> authorizations() const
    {
        std::scoped_lock lock(m_mutex);
        return m_authorizations;
    }

private:
    // Guards the script and the authorizations, which the test thread and the run's thread both
    // use. It is mutable because the const getter locks it.
    mutable std::mutex m_mutex;
    Script m_script;
    std::vector<JournalSideEffectAuthorizationV1> m_authorizations;
};

// "item-<n>" with the five fields the standard describer reads.
BatchPlanItemV1 planItem(int n)
{
    const std::string s = std::to_string(n);
    // An item lacking these fields cannot be described for the journal, and the run then refuses
    // the whole plan, as the ItemWithoutJournalFields row shows.
    return BatchPlanItemV1("item-" + s, PlanItemEligibilityV1::eligible,
                           {{"volume_id", JSONValue("volume-1")},
                            {"stable_identity", JSONValue("identity-" + s)},
                            {"source_reference", JSONValue("source-" + s)},
                            {"target_reference", JSONValue("target-" + s)},
                            {"final_target_reference", JSONValue("final-" + s)}});
}

std::vector<BatchPlanItemV1> planItems(int count)
{
    std::vector<BatchPlanItemV1> items;
    // Numbering starts at 1, so "item-2" is found at index 1 of the envelope's items.
    for (int i = 1; i <= count; ++i) items.push_back(planItem(i));
    return items;
}

// The random default identifier makes a request new to the coordinator. Tests about conflicts or
// reuse pass the identifier of an earlier request instead.
OperationRequestV1 operationCoordinatorMakeRequest(OperationModeV1 mode = OperationModeV1::execute,
                               OperationEntrypointV1 entrypoint = OperationEntrypointV1::gui,
                               const std::string& payload = "payload", UUID requestID = UUID::random())
{
    return OperationRequestV1(requestID, entrypoint, "rename-file", {}, mode, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, DigestV1::sha256(payload));
}

// The two belong together: the plan is sealed for this request's identifier and payload digest,
// and a plan sealed for another request is refused.
struct Submission {
    OperationRequestV1 request;
    BatchPlanV1 plan;
};

// A request and its sealed plan of `count` items.
Submission makeSubmission(int count, OperationModeV1 mode = OperationModeV1::execute,
                          OperationEntrypointV1 entrypoint = OperationEntrypointV1::gui)
{
    OperationRequestV1 request = operationCoordinatorMakeRequest(mode, entrypoint);
    // Sealed from this very request object and before it is moved; a second call to the helper
    // would draw another identifier.
    BatchPlanV1 plan = BatchPlanDigestV1::makePlan(request, planItems(count));
    return {std::move(request), std::move(plan)};
}

// One line per durable record: "prepared item-1", "cancelled item-2 request-cancelled", ...
std::vector<std::string> journalTrace(const InMemoryJournalStore& store)
{
    std::vector<std::string> lines;
    // A store call that failed leaves no durable record and so no line here, which lets the
    // failure tests see where the journal stopped.
    for (const JournalRecordV1& record : store.durableRecords()) {
        const JournalEventV1& e = record.event;
        switch (e.kind) {
        case JournalEventKindV1::journalCreated: lines.push_back("created"); break;
        // The prepared event carries the whole item, while the later item events carry its
        // identifier alone. The cases dereference just the optional fields that belong to their
        // kind.
        case JournalEventKindV1::itemPrepared: lines.push_back("prepared " + e.item->itemID); break;
        case JournalEventKindV1::itemExecuting: lines.push_back("executing " + *e.itemID); break;
        case JournalEventKindV1::itemCommitted: lines.push_back("committed " + *e.itemID); break;
        case JournalEventKindV1::itemFailed: lines.push_back("failed " + *e.itemID + " " + *e.reasonCode); break;
        case JournalEventKindV1::itemCancelled: lines.push_back("cancelled " + *e.itemID + " " + *e.reasonCode); break;
        case JournalEventKindV1::cancellationRequested: lines.push_back("cancellation-requested"); break;
        case JournalEventKindV1::journalFinished:
            lines.push_back("finished " + std::string(rawValue(*e.terminalState)));
            break;
        // An event kind without a case of its own still gives a line, so an unexpected record
        // breaks the comparison instead of going unnoticed.
        default: lines.push_back(std::string(rawValue(e.kind))); break;
        }
    }
    return lines;
}

std::vector<std::int64_t> journalStamps(const InMemoryJournalStore& store)
{
    std::vector<std::int64_t> stamps;
    for (const JournalRecordV1& record : store.durableRecords()) stamps.push_back(record.event.timestampMilliseconds);
    return stamps;
}

// Item states in order, one letter each: C committed, F failed, X cancelled, N not started.
std::string itemStates(const Envelope& envelope)
{
    std::string letters;
    for (const ResultItemV1& item : envelope.items()) {
        switch (item.state()) {
        case ItemState::committed: letters += 'C'; break;
        case ItemState::failed: letters += 'F'; break;
        case ItemState::cancelled: letters += 'X'; break;
        case ItemState::notStarted: letters += 'N'; break;
        // A state outside the four shows as '?', which keeps the letters lined up with the items
        // and fails the comparison.
        default: letters += '?'; break;
        }
    }
    return letters;
}

std::vector<Outcome> outcomes(const Envelope& envelope)
{
    std::vector<Outcome> ids;
    for (const ResultItemV1& item : envelope.items()) ids.push_back(item.outcomeID());
    return ids;
}

bool isJournalRef(const std::optional<std::string>& ref)
{
    // The prefix "journal:" has 8 characters and the UUID text 36, which makes 44. Calling rfind
    // with position 0 tests the start of the string and nothing further along.
    if (!ref || ref->size() != 44 || ref->rfind("journal:", 0) != 0) return false;
    const auto id = UUID::parse(ref->substr(8));
    // Printing the parsed identifier again and comparing rejects uppercase spellings, which would
    // parse just as well.
    return id && id->lowercaseString() == ref->substr(8);
}

// A coordinator over the scripted executor, the standard describer and the in-memory store.
struct Harness {
    // Without a wall clock the stamps count up by one from initialTimestamp, so the timestamps of
    // a whole run can be predicted.
    explicit Harness(std::int64_t initialTimestamp = 1000, OperationCoordinator::WallClockMilliseconds wallClock = {},
                     JournalRetentionPolicyV1 retention = JournalRetentionPolicyV1(60'000, 120'000))
        : coordinator(executor, store, std::make_shared<PlanJournalItemDescriptorV1>(), retention, initialTimestamp,
                      std::move(wallClock), threads)
    {
    }

    // Submits, expects acceptance and waits for the envelope.
    Envelope run(const Submission& submission)
    {
        const CoordinatorSubmissionV1 answer = coordinator.submit(submission.request, submission.plan);
        EXPECT_EQ(answer.kind(), CoordinatorSubmissionV1::Case::accepted);
        // Blocks while the request is running. An empty answer means that the index does not know
        // the identifier.
        std::optional<Envelope> envelope = coordinator.result(submission.request.requestID());
        // GoogleTest's ASSERT macros need a function returning void, so a missing envelope ends
        // the test with an exception instead.
        if (!envelope) throw std::logic_error("no result");
        return *envelope;
    }

    std::shared_ptr<ScriptedExecutor> executor = std::make_shared<ScriptedExecutor>();
    std::shared_ptr<InMemoryJournalStore> store = std::make_shared<InMemoryJournalStore>();
    std::shared_ptr<Fakes::RefusingWorkerThreadStarting> threads = std::make_shared<Fakes::RefusingWorkerThreadStarting>();
    // Declared last because it is constructed from executor, store and threads, and members are
    // initialized in declaration order. For the same reason it is destroyed first.
    OperationCoordinator coordinator;
};

using Lines = std::vector<std::string>;

// ---- Preview, rejection and the plain execution ----

TEST(OperationCoordinator, PreviewAnswersPlannedWithoutJournalAndReplaysIt)
{
    Harness h;
    const Submission s = makeSubmission(2, OperationModeV1::preview);
    const Envelope envelope = h.run(s);

    EXPECT_EQ(envelope.state(), OperationCoordinatorState::planned);
    EXPECT_EQ(itemStates(envelope), "NN");
    EXPECT_EQ(outcomes(envelope), (std::vector{Outcome::out001, Outcome::out001}));
    // The first count is the total and the last the items not started, so a preview of two items
    // shows 2 in both places and zeros between them.
    EXPECT_EQ(envelope.counts(), ResultCountsV1(2, 0, 0, 0, 2));
    EXPECT_EQ(envelope.planDigest(), s.plan.planDigest());
    EXPECT_FALSE(envelope.recoveryAction());
    EXPECT_FALSE(envelope.journalRef());
    EXPECT_EQ(h.store->callCount(), 0u);
    EXPECT_TRUE(h.executor->authorizations().empty());

    // A preview ends in the index like an executed request, so submitting it again returns the
    // stored envelope.
    EXPECT_EQ(h.coordinator.submit(s.request, s.plan), CoordinatorSubmissionV1::replayed(envelope));
}

struct RefusedPlanCase {
    const char* name;
    OperationModeV1 mode;
    // Builds a plan for the request that the run must refuse.
    std::function<BatchPlanV1(const OperationRequestV1&)> plan;
};
void PrintTo(const RefusedPlanCase& row, std::ostream* os) { *os << row.name; }

class RefusedPlan : public ::testing::TestWithParam<RefusedPlanCase> {};

TEST_P(RefusedPlan, EndsRejectedWithRebuildPlanAndNoJournal)
{
    Harness h;
    const OperationRequestV1 request = operationCoordinatorMakeRequest(GetParam().mode);
    const BatchPlanV1 plan = GetParam().plan(request);
    // submit() still answers accepted, which run() checks. The refusal shows in the envelope and
    // not in the submission answer.
    const Envelope envelope = h.run({request, plan});

    EXPECT_EQ(envelope.state(), OperationCoordinatorState::rejected);
    EXPECT_EQ(envelope.recoveryAction(), "rebuild-plan");
    EXPECT_FALSE(envelope.journalRef());
    // The plan's items are still listed, repeated identifiers included: the duplicate row expects
    // "NNN" for its three entries.
    EXPECT_EQ(itemStates(envelope), std::string(plan.items().size(), 'N'));
    for (const ResultItemV1& item : envelope.items()) EXPECT_EQ(item.outcomeID(), Outcome::out008);
    EXPECT_EQ(h.store->callCount(), 0u);
    EXPECT_TRUE(h.executor->authorizations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPlan,
    ::testing::Values(
        RefusedPlanCase{"OtherRequestID", OperationModeV1::execute,
                        [](const OperationRequestV1& r) {
                            // The helper draws a new identifier here, so this plan is properly
                            // sealed but belongs to another request.
                            return BatchPlanDigestV1::makePlan(operationCoordinatorMakeRequest(r.mode(), r.entrypoint()), planItems(2));
                        }},
        RefusedPlanCase{"OtherPayloadDigest", OperationModeV1::execute,
                        [](const OperationRequestV1& r) {
                            // The identifier matches and the plan is sealed over its own content;
                            // the disagreement is in the payload digest.
                            return BatchPlanDigestV1::makePlan(
                                operationCoordinatorMakeRequest(r.mode(), r.entrypoint(), "other payload", r.requestID()), planItems(2));
                        }},
        RefusedPlanCase{"DuplicateItemIDs", OperationModeV1::execute,
                        [](const OperationRequestV1& r) {
                            // Sealed after the duplicate was put in, so its digest fits and the
                            // repeated identifier is the reason left for refusing it.
                            return BatchPlanDigestV1::makePlan(r, {planItem(1), planItem(2), planItem(1)});
                        }},
        RefusedPlanCase{"WrongPlanDigest", OperationModeV1::execute,
                        [](const OperationRequestV1& r) {
                            // Built without makePlan(): identifier and payload digest match the
                            // request, and the plan digest alone is wrong.
                            return BatchPlanV1(r.requestID(), r.payloadDigest(), DigestV1::sha256("forged"),
                                               planItems(2));
                        }},
        RefusedPlanCase{"PreviewIsCheckedToo", OperationModeV1::preview,
                        [](const OperationRequestV1& r) {
                            return BatchPlanV1(r.requestID(), r.payloadDigest(), DigestV1::sha256("forged"),
                                               planItems(2));
                        }},
        RefusedPlanCase{"ItemWithoutJournalFields", OperationModeV1::execute,
                        [](const OperationRequestV1& r) {
                            // The first item could be described and the second could not.
                            // Descriptions are made before the journal begins, so nothing is
                            // stored for item-1 either.
                            return BatchPlanDigestV1::makePlan(
                                r, {planItem(1), BatchPlanItemV1("item-2", PlanItemEligibilityV1::eligible)});
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OperationCoordinator, ARunWhoseThreadCannotStartIsForgottenAndItsCallerTold)
{
    Harness h;
    const Submission s = makeSubmission(2);
    const UUID id = s.request.requestID();
    h.threads->refuseNext(1);
    // The failure to start a thread comes out of submit() itself, on the caller's thread, and the
    // registration made for the run is undone.
    EXPECT_THROW(h.coordinator.submit(s.request, s.plan), std::system_error);
    ASSERT_EQ(h.threads->refusedCount(), 1);
    // A fatal check, because result() on the next line would wait forever for a request still
    // registered as running.
    ASSERT_FALSE(h.coordinator.cancel(id)) << "the request must not stay running";
    EXPECT_FALSE(h.coordinator.result(id));
    EXPECT_TRUE(h.store->calls().empty());

    // The same request submitted again runs afresh, and so does the next one.
    EXPECT_EQ(h.run(s).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(h.run(makeSubmission(1)).state(), ResultEnvelopeStateV1::succeeded);
    // The refused attempt is not counted, which leaves one start for each of the two runs that
    // went ahead.
    EXPECT_EQ(h.threads->startedCount(), 2);
}

TEST(OperationCoordinator, ExecutesEveryItemBetweenItsJournalSteps)
{
    Harness h(100);
    const Submission s = makeSubmission(2);
    const Envelope envelope = h.run(s);

    EXPECT_EQ(envelope.state(), OperationCoordinatorState::succeeded);
    EXPECT_EQ(envelope.counts(), ResultCountsV1(2, 2, 0, 0, 0));
    EXPECT_EQ(outcomes(envelope), (std::vector{Outcome::out002, Outcome::out002}));
    EXPECT_EQ(envelope.items()[1].finalName(), "name-item-2");
    EXPECT_TRUE(envelope.items()[1].undoEligible());
    EXPECT_FALSE(envelope.recoveryAction());
    ASSERT_TRUE(isJournalRef(envelope.journalRef())) << envelope.journalRef().value_or("none");
    EXPECT_EQ(journalTrace(*h.store), (Lines{"created", "prepared item-1", "executing item-1", "committed item-1",
                                             "prepared item-2", "executing item-2", "committed item-2",
                                             "finished succeeded"}));
    // Each item was handed over with the proof of its own durable executing record.
    const auto authorizations = h.executor->authorizations();
    ASSERT_EQ(authorizations.size(), 2u);
    EXPECT_EQ(authorizations[0].itemID, "item-1");
    EXPECT_EQ(authorizations[1].itemID, "item-2");
    // Counted from 0 at the creation, item-1 takes records 1 to 3, item-2 is prepared in 4 and
    // executing in 5. The proof names the executing record.
    EXPECT_EQ(authorizations[1].sequence, 5);
    // The proof names the same journal as the envelope, so an executor can tell which journal
    // covers its work.
    EXPECT_EQ("journal:" + authorizations[0].journalID.lowercaseString(), *envelope.journalRef());
}

TEST(OperationCoordinator, EmptyPlanFinishesItsJournalSucceeded)
{
    Harness h;
    const Envelope envelope = h.run(makeSubmission(0));
    // With no item to fail or cancel the ending is succeeded, and the journal is still created and
    // finished.
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::succeeded);
    EXPECT_EQ(envelope.counts(), ResultCountsV1(0, 0, 0, 0, 0));
    EXPECT_EQ(journalTrace(*h.store), (Lines{"created", "finished succeeded"}));
}

TEST(OperationCoordinator, EmptyPlanCancelledBeforeItStartsEndsCancelled)
{
    Harness h;
    const Submission s = makeSubmission(0);
    // Cancelled while the journal's creation is being stored.
    h.store->setHook([&](std::size_t call) {
        // Store calls count from 0, and the first one creates the journal.
        if (call == 0) {
            EXPECT_TRUE(h.coordinator.cancel(s.request.requestID()));
        }
    });
    const Envelope envelope = h.run(s);
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::cancelled);
    // The record can only follow the creation, which was still being stored when cancel() was
    // called. It has to come before the finish, whose ending reflects it.
    EXPECT_EQ(journalTrace(*h.store), (Lines{"created", "cancellation-requested", "finished cancelled"}));
}

// ---- Outcomes by entrypoint ----

struct OutcomeCase {
    const char* name;
    OperationEntrypointV1 entrypoint;
    // Two of these cover more than their name: failedFinal is also expected for the items of a
    // refused plan, and cancelled for items left unstarted after a cancellation.
    Outcome planned, committed, failedRetryable, failedFinal, cancelled;
};
void PrintTo(const OutcomeCase& row, std::ostream* os) { *os << row.name; }

class OutcomesByEntrypoint : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomesByEntrypoint, DrawFromTheEntrypointsCatalogueGroup)
{
    const OutcomeCase& row = GetParam();
    Harness h;
    // Committed, failed and retryable, failed for good, cancelled by the executor; the fifth is
    // then not started.
    h.executor->setScript([](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-2") return CoordinatorItemExecutionV1::failed("disk-busy", true);
        if (item.itemID() == "item-3") return CoordinatorItemExecutionV1::failed("name-taken", false);
        if (item.itemID() == "item-4") return CoordinatorItemExecutionV1::cancelled();
        return ScriptedExecutor::commit(item);
    });
    const Envelope executed = h.run(makeSubmission(5, OperationModeV1::execute, row.entrypoint));
    EXPECT_EQ(itemStates(executed), "CFFXN");
    EXPECT_EQ(outcomes(executed),
              (std::vector{row.committed, row.failedRetryable, row.failedFinal, row.cancelled, row.cancelled}));
    // One item was committed before the cancellation, so the request as a whole ends partial and
    // not cancelled.
    EXPECT_EQ(executed.state(), OperationCoordinatorState::partial);

    const Envelope planned = h.run(makeSubmission(1, OperationModeV1::preview, row.entrypoint));
    EXPECT_EQ(outcomes(planned), std::vector{row.planned});

    const OperationRequestV1 request = operationCoordinatorMakeRequest(OperationModeV1::execute, row.entrypoint);
    // Submitting this plan again cannot succeed, so its item gets the outcome of a final failure
    // rather than the retryable one.
    const Envelope rejected = h.run({request, BatchPlanV1(request.requestID(), request.payloadDigest(),
                                                          DigestV1::sha256("forged"), planItems(1))});
    EXPECT_EQ(outcomes(rejected), std::vector{row.failedFinal});
}

// Values follow the order of the fields. Gui, SingleInstance and Recovery share one group of
// outcomes, the two Finder entrypoints share another, and Cli has its own.
INSTANTIATE_TEST_SUITE_P(
    Table, OutcomesByEntrypoint,
    ::testing::Values(
        OutcomeCase{"Gui", OperationEntrypointV1::gui, Outcome::out001, Outcome::out002, Outcome::out006,
                    Outcome::out008, Outcome::out007},
        OutcomeCase{"SingleInstance", OperationEntrypointV1::singleInstance, Outcome::out001, Outcome::out002,
                    Outcome::out006, Outcome::out008, Outcome::out007},
        OutcomeCase{"Recovery", OperationEntrypointV1::recovery, Outcome::out001, Outcome::out002, Outcome::out006,
                    Outcome::out008, Outcome::out007},
        OutcomeCase{"FinderService", OperationEntrypointV1::finderService, Outcome::out036, Outcome::out037,
                    Outcome::out041, Outcome::out043, Outcome::out042},
        OutcomeCase{"FinderAction", OperationEntrypointV1::finderAction, Outcome::out036, Outcome::out037,
                    Outcome::out041, Outcome::out043, Outcome::out042},
        OutcomeCase{"Cli", OperationEntrypointV1::cli, Outcome::out016, Outcome::out017, Outcome::out018,
                    Outcome::out022, Outcome::out021}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The executor's answers ----

struct ExecutorFaultCase {
    const char* name;
    // Answers for item-2 alone. The items around it are committed, which shows that a faulty
    // answer costs one item and does not end the run.
    ScriptedExecutor::Script onSecondItem;
};
void PrintTo(const ExecutorFaultCase& row, std::ostream* os) { *os << row.name; }

class ExecutorFault : public ::testing::TestWithParam<ExecutorFaultCase> {};

TEST_P(ExecutorFault, FailsTheItemAsExecutorFailureAndGoesOn)
{
    Harness h;
    h.executor->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1& authorization) {
        if (item.itemID() == "item-2") return GetParam().onSecondItem(item, authorization);
        return ScriptedExecutor::commit(item);
    });
    const Envelope envelope = h.run(makeSubmission(3));

    EXPECT_EQ(envelope.state(), OperationCoordinatorState::partial);
    EXPECT_EQ(itemStates(envelope), "CFC");
    const ResultItemV1& failed = envelope.items()[1];
    EXPECT_EQ(failed.errorCode(), "executor-failure");
    EXPECT_TRUE(failed.retryEligible());
    EXPECT_FALSE(failed.undoEligible());
    EXPECT_FALSE(failed.redoEligible());
    EXPECT_FALSE(failed.finalName());
    // In the gui group this is the retryable failure, in step with the retryEligible check above.
    EXPECT_EQ(failed.outcomeID(), Outcome::out006);
    // Index 6 follows created at 0, the three records of item-1 at 1 to 3, and prepared and
    // executing for item-2 at 4 and 5.
    EXPECT_EQ(journalTrace(*h.store)[6], "failed item-2 executor-failure");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExecutorFault,
    ::testing::Values(
        ExecutorFaultCase{"Throws",
                          [](const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&)
                              -> CoordinatorItemExecutionV1 { throw std::runtime_error("device gone"); }},
        ExecutorFaultCase{"CommitsWithoutIdentity",
                          [](const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&) {
                              // Filled in field by field because committed() takes an identity,
                              // and this case needs a commit that has none.
                              CoordinatorItemExecutionV1 execution;
                              execution.state = ResultItemStateV1::committed;
                              execution.finalName = "name";
                              return execution;
                          }},
        ExecutorFaultCase{"AnswersNotStarted",
                          [](const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&) {
                              // The executor returns normally here, yet a default-constructed
                              // answer is handled just like an exception.
                              return CoordinatorItemExecutionV1();
                          }},
        ExecutorFaultCase{"FailsWithEmptyCode",
                          [](const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&) {
                              CoordinatorItemExecutionV1 execution;
                              execution.state = ResultItemStateV1::failed;
                              execution.errorCode = "";
                              return execution;
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OperationCoordinator, ExecutorCancellingAnItemCancelsTheRequest)
{
    // Without a code the envelope leaves the error code empty, while the journal writes
    // "request-cancelled"; with "user-stop" both carry the executor's code.
    for (const std::optional<std::string>& code : {std::optional<std::string>(), std::optional<std::string>("user-stop")}) {
        SCOPED_TRACE(code.value_or("no code"));
        Harness h;
        h.executor->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
            if (item.itemID() == "item-2") return CoordinatorItemExecutionV1::cancelled(code);
            return ScriptedExecutor::commit(item);
        });
        const Envelope envelope = h.run(makeSubmission(3));

        EXPECT_EQ(envelope.state(), OperationCoordinatorState::partial);
        EXPECT_EQ(itemStates(envelope), "CXN");
        EXPECT_EQ(envelope.items()[1].errorCode(), code);
        EXPECT_EQ(envelope.items()[1].outcomeID(), Outcome::out007);
        // The cancellation of the request is recorded ahead of the item's own cancelled record,
        // and the journal holds nothing about item-3, which was never prepared.
        EXPECT_EQ(journalTrace(*h.store),
                  (Lines{"created", "prepared item-1", "executing item-1", "committed item-1", "prepared item-2",
                         "executing item-2", "cancellation-requested",
                         "cancelled item-2 " + code.value_or("request-cancelled"), "finished partial"}));
    }
}

// ---- Cancellation ----

TEST(OperationCoordinator, CancelAnswersOnlyForRunningRequests)
{
    Harness h;
    EXPECT_FALSE(h.coordinator.cancel(UUID::random()));

    const Submission s = makeSubmission(3);
    Gate entered, release;
    // The script reports that item-1 has been reached and then blocks, which keeps the run in the
    // middle of an item while the test cancels.
    h.executor->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            entered.open();
            release.wait();
        }
        return ScriptedExecutor::commit(item);
    });
    ASSERT_EQ(h.coordinator.submit(s.request, s.plan).kind(), CoordinatorSubmissionV1::Case::accepted);
    entered.wait();

    // Taken twice while running; the journal holds the request as soon as the first returns.
    EXPECT_TRUE(h.coordinator.cancel(s.request.requestID()));
    // The run's thread is still blocked in the script, so this record must have been written by
    // cancel() itself.
    EXPECT_EQ(journalTrace(*h.store).back(), "cancellation-requested");
    EXPECT_TRUE(h.coordinator.cancel(s.request.requestID()));
    release.open();

    const Envelope envelope = *h.coordinator.result(s.request.requestID());
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::partial);
    // An item already executing is allowed to finish. The run stops before preparing the next one.
    EXPECT_EQ(itemStates(envelope), "CNN");
    EXPECT_EQ(outcomes(envelope), (std::vector{Outcome::out002, Outcome::out007, Outcome::out007}));
    // The second cancel() answered true but added no second record.
    EXPECT_EQ(journalTrace(*h.store), (Lines{"created", "prepared item-1", "executing item-1", "cancellation-requested",
                                             "committed item-1", "finished partial"}));

    // Terminal: refused, and the stored result stays as it was.
    EXPECT_FALSE(h.coordinator.cancel(s.request.requestID()));
    EXPECT_EQ(h.coordinator.submit(s.request, s.plan), CoordinatorSubmissionV1::replayed(envelope));
}

TEST(OperationCoordinator, CancelWhileTheLastItemRunsChangesOnlyTheTerminalState)
{
    Harness h;
    const Submission s = makeSubmission(2);
    h.executor->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-2") {
            // Called from inside execute(), so cancel() has to return without waiting for the item
            // in progress; waiting would block the run on itself.
            EXPECT_TRUE(h.coordinator.cancel(s.request.requestID()));
        }
        return ScriptedExecutor::commit(item);
    });
    const Envelope envelope = h.run(s);
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::partial);
    // There was nothing left to stop, but a cancellation taken before the finish still turns
    // succeeded into partial.
    EXPECT_EQ(itemStates(envelope), "CC");
    EXPECT_EQ(journalTrace(*h.store).back(), "finished partial");
}

TEST(OperationCoordinator, CancelBeforeTheJournalBeginsStopsBeforeTheFirstItem)
{
    Harness h;
    const Submission s = makeSubmission(2);
    // The describer runs before the journal is begun.
    struct CancellingDescriber final : CoordinatorJournalItemDescribing {
        // Must be set before submit(), because descriptor() calls it without a check and calling
        // an empty std::function throws. It cannot be set earlier than the coordinator is built,
        // since it calls back into that coordinator.
        std::function<void()> hook;
        JournalItemDescriptorV1 descriptor(const BatchPlanItemV1& item) const override
        {
            hook();
            return PlanJournalItemDescriptorV1().descriptor(item);
        }
    };
    auto cancelling = std::make_shared<CancellingDescriber>();
    // A separate coordinator is needed because Harness always uses the standard describer. It
    // shares the executor and store of h, so their records can be inspected as usual.
    OperationCoordinator coordinator(h.executor, h.store, cancelling, JournalRetentionPolicyV1(1, 1), 0);
    // Runs for both items of the plan, so cancel() is called twice before a journal exists and has
    // to answer true both times.
    cancelling->hook = [&] { EXPECT_TRUE(coordinator.cancel(s.request.requestID())); };

    ASSERT_EQ(coordinator.submit(s.request, s.plan).kind(), CoordinatorSubmissionV1::Case::accepted);
    const Envelope envelope = *coordinator.result(s.request.requestID());
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::cancelled);
    EXPECT_EQ(itemStates(envelope), "NN");
    EXPECT_TRUE(isJournalRef(envelope.journalRef()));
    // At the time of the cancellation there was no journal to write it to, so it is recorded
    // directly after the creation and before any item.
    EXPECT_EQ(journalTrace(*h.store), (Lines{"created", "cancellation-requested", "finished cancelled"}));
    EXPECT_TRUE(h.executor->authorizations().empty());
}

// A cancellation taken while the store holds each journal call of a three-item run in turn: the
// run stops at its next safe point, never for recovery, and its journal and envelope agree.
struct CancelAtCallCase {
    // Number of the store call during which cancel() is made. With three items, 0 is the creation,
    // 1 to 3 belong to item-1, 4 to 6 to item-2, 7 to 9 to item-3, and 10 is the finish.
    std::size_t call;
    // Names the record being stored at that call and also serves as the test's name.
    const char* storedCall;
    OperationCoordinatorState state;
    const char* items;
    Lines trace;
};
void PrintTo(const CancelAtCallCase& row, std::ostream* os) { *os << row.storedCall; }

class CancelAtJournalCall : public ::testing::TestWithParam<CancelAtCallCase> {};

TEST_P(CancelAtJournalCall, StopsAtTheNextSafePoint)
{
    const CancelAtCallCase& row = GetParam();
    Harness h;
    const Submission s = makeSubmission(3);
    h.store->setHook([&](std::size_t call) {
        // On the run's thread, inside its journal call: cancel() must not wait for the call.
        if (call == row.call) {
            // True is expected even during the finish at call 10, because the request counts as
            // running until its envelope has been stored.
            EXPECT_TRUE(h.coordinator.cancel(s.request.requestID()));
        }
    });
    const Envelope envelope = h.run(s);

    EXPECT_EQ(envelope.state(), row.state);
    EXPECT_EQ(itemStates(envelope), row.items);
    EXPECT_FALSE(envelope.recoveryAction());
    EXPECT_EQ(journalTrace(*h.store), row.trace);
}

// The records of an item that runs through undisturbed. Expected traces are put together from
// these blocks, so a deviation stands out as a line written separately.
const Lines kItem1{"prepared item-1", "executing item-1", "committed item-1"};
const Lines kItem2{"prepared item-2", "executing item-2", "committed item-2"};

// Joins the parts in the order given. A braced part becomes a Lines of its own, so single records
// can stand beside the item blocks.
Lines concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An item cancelled while it is being prepared ends as X, because it has not been handed to the
// executor. Once its executing record is under way it is carried through to C. The ending is
// cancelled while nothing has been committed and partial after that.
INSTANTIATE_TEST_SUITE_P(
    Table, CancelAtJournalCall,
    ::testing::Values(
        CancelAtCallCase{0, "Created", OperationCoordinatorState::cancelled, "NNN",
                         {"created", "cancellation-requested", "finished cancelled"}},
        CancelAtCallCase{1, "Item1Prepared", OperationCoordinatorState::cancelled, "XNN",
                         {"created", "prepared item-1", "cancellation-requested",
                          "cancelled item-1 request-cancelled", "finished cancelled"}},
        CancelAtCallCase{2, "Item1Executing", OperationCoordinatorState::partial, "CNN",
                         {"created", "prepared item-1", "executing item-1", "cancellation-requested",
                          "committed item-1", "finished partial"}},
        CancelAtCallCase{3, "Item1Committed", OperationCoordinatorState::partial, "CNN",
                         concat({{"created"}, kItem1, {"cancellation-requested", "finished partial"}})},
        CancelAtCallCase{4, "Item2Prepared", OperationCoordinatorState::partial, "CXN",
                         concat({{"created"}, kItem1,
                                 {"prepared item-2", "cancellation-requested", "cancelled item-2 request-cancelled",
                                  "finished partial"}})},
        CancelAtCallCase{8, "Item3Executing", OperationCoordinatorState::partial, "CCC",
                         concat({{"created"}, kItem1, kItem2,
                                 {"prepared item-3", "executing item-3", "cancellation-requested",
                                  "committed item-3", "finished partial"}})},
        CancelAtCallCase{9, "Item3Committed", OperationCoordinatorState::partial, "CCC",
                         concat({{"created"}, kItem1, kItem2,
                                 {"prepared item-3", "executing item-3", "committed item-3",
                                  "cancellation-requested", "finished partial"}})},
        // The terminal state was read in the finish's own turn; nothing follows the finish.
        CancelAtCallCase{10, "Finished", OperationCoordinatorState::succeeded, "CCC",
                         concat({{"created"}, kItem1, kItem2,
                                 {"prepared item-3", "executing item-3", "committed item-3",
                                  "finished succeeded"}})}),
    [](const auto& info) { return std::string(info.param.storedCall); });

// A cancellation racing a long run from another thread: wherever it lands, the run ends with a
// finished journal that agrees with its envelope, never for recovery and never with a refused
// journal call.
TEST(OperationCoordinator, CancelRacingALongRunNeverNeedsRecovery)
{
    constexpr int kItems = 60;
    // Steps of 7 give the landings 0, 7, 14 and so on up to 56, spreading the cancellation over
    // the run without testing all sixty items.
    for (int landing = 0; landing < kItems; landing += 7) {
        SCOPED_TRACE(landing);
        Harness h;
        const Submission s = makeSubmission(kItems);
        Gate reached;
        // The target name is built once and stored in the closure. One is added because items are
        // numbered from 1: landing 0 means item-1.
        h.executor->setScript([&, target = "item-" + std::to_string(landing + 1)](
                                  const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
            // The script does not wait here, so the run continues while the test thread is still
            // on its way to cancel().
            if (item.itemID() == target) reached.open();
            return ScriptedExecutor::commit(item);
        });
        ASSERT_EQ(h.coordinator.submit(s.request, s.plan).kind(), CoordinatorSubmissionV1::Case::accepted);
        reached.wait();
        // May be false when the run has ended first. Both answers are valid, and the checks below
        // allow for either.
        const bool taken = h.coordinator.cancel(s.request.requestID());
        const Envelope envelope = *h.coordinator.result(s.request.requestID());

        ASSERT_NE(envelope.state(), OperationCoordinatorState::recoveryRequired);
        const Lines trace = journalTrace(*h.store);
        // The journal and the envelope must give the same ending, whichever thread got ahead.
        EXPECT_EQ(trace.back(), "finished " + std::string(rawValue(envelope.state())));
        for (const Fakes::JournalStoreCall& call : h.store->calls()) EXPECT_FALSE(call.failed);
        // A cancellation taken after the finish read the terminal state changes nothing.
        if (!taken || envelope.state() == OperationCoordinatorState::succeeded) {
            // The cancellation had no effect on these runs, so all sixty items must have been
            // committed.
            EXPECT_EQ(itemStates(envelope), std::string(kItems, 'C'));
        } else {
            // Cancelled is ruled out: cancel() came after the target item had been handed to the
            // executor, so at least that item is committed.
            EXPECT_EQ(envelope.state(), OperationCoordinatorState::partial);
        }
    }
}

// ---- Journal failures ----

struct StoreFailureCase {
    // Number of the store call that fails, counted from 0 at the creation of the journal.
    std::size_t call;
    const char* failedCall;
    const char* items;
    // Tells a failure before the executor was reached from one after it, which is the difference
    // between N and F for the item concerned.
    std::size_t executorCalls;
};
void PrintTo(const StoreFailureCase& row, std::ostream* os) { *os << row.failedCall; }

class JournalStoreFailure : public ::testing::TestWithParam<StoreFailureCase> {};

TEST_P(JournalStoreFailure, StopsForRecoveryAndReplaysThatEnding)
{
    const StoreFailureCase& row = GetParam();
    Harness h;
    h.store->failAt(row.call, StoreFailure(5));
    const Submission s = makeSubmission(3);
    const Envelope envelope = h.run(s);

    EXPECT_EQ(envelope.state(), OperationCoordinatorState::recoveryRequired);
    EXPECT_EQ(envelope.recoveryAction(), "resume-from-journal-safe-point");
    EXPECT_TRUE(isJournalRef(envelope.journalRef()));
    EXPECT_EQ(itemStates(envelope), row.items);
    EXPECT_EQ(h.executor->authorizations().size(), row.executorCalls);
    // The journal is left unfinished, holding exactly what was stored before the failure.
    EXPECT_EQ(h.store->lastRecordCount(), static_cast<std::int64_t>(row.call));
    // The failed call is the last one, with no second attempt and no finish. For call 3, three
    // records are stored and four calls are made.
    EXPECT_EQ(h.store->callCount(), row.call + 1);
    for (const ResultItemV1& item : envelope.items()) {
        if (item.state() == ItemState::notStarted) {
            // Items left unstarted by a journal failure get the outcome that a cancellation would
            // give them in the gui group.
            EXPECT_EQ(item.outcomeID(), Outcome::out007);
        }
        if (item.state() == ItemState::failed) {
            // Executed, outcome not durable: the item needs recovery.
            EXPECT_EQ(item.errorCode(), "recovery-required-journal-safe-point-unconfirmed");
            EXPECT_EQ(item.outcomeID(), Outcome::out008);
            // The executor has already acted on this item, so an ordinary retry could carry it out
            // a second time.
            EXPECT_FALSE(item.retryEligible());
        }
    }

    // Stopping for recovery is a terminal ending like the others: submitting again returns the
    // same envelope and, as the call count shows, does not touch the journal.
    EXPECT_EQ(h.coordinator.submit(s.request, s.plan), CoordinatorSubmissionV1::replayed(envelope));
    EXPECT_EQ(h.store->callCount(), row.call + 1);
}

// When preparing or authorizing fails, the executor is not reached and the item stays N. When the
// commit record fails, the item has been executed and becomes F. A failed finish leaves the items
// at CCC but still ends in recovery, as the journal has no terminal record.
INSTANTIATE_TEST_SUITE_P(Table, JournalStoreFailure,
                         ::testing::Values(StoreFailureCase{1, "Prepare", "NNN", 0},
                                           StoreFailureCase{2, "Authorize", "NNN", 0},
                                           StoreFailureCase{3, "Commit", "FNN", 1},
                                           StoreFailureCase{5, "SecondAuthorize", "CNN", 1},
                                           StoreFailureCase{6, "SecondCommit", "CFN", 2},
                                           StoreFailureCase{10, "Finish", "CCC", 3}),
                         [](const auto& info) { return std::string(info.param.failedCall); });

TEST(OperationCoordinator, JournalRefusingAnOutcomeLeavesTheItemUnconfirmed)
{
    Harness h;
    h.executor->setScript([](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        // The executor reports a commit, but the journal does not accept an identity containing
        // spaces. No store failure is set up here; the refusal alone leaves the item without a
        // recorded outcome.
        if (item.itemID() == "item-2") return CoordinatorItemExecutionV1::committed("identity with spaces", "x");
        return ScriptedExecutor::commit(item);
    });
    const Envelope envelope = h.run(makeSubmission(3));
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::recoveryRequired);
    EXPECT_EQ(itemStates(envelope), "CFN");
    EXPECT_EQ(envelope.items()[1].errorCode(), "recovery-required-journal-safe-point-unconfirmed");
    // The executing record is the last one, so the journal does not claim an outcome for item-2,
    // and the run neither goes on to item-3 nor finishes the journal.
    EXPECT_EQ(journalTrace(*h.store).back(), "executing item-2");
}

// A full disk names itself in the item codes: the item whose outcome could not be recorded needs
// recovery, and a journal that could not begin leaves a failed batch with nothing to resume.
TEST(OperationCoordinator, AFullDiskIsNamedInTheItemCodes)
{
    {
        Harness h;
        // Call 6 is the commit of item-2, after the creation, three calls for item-1, and prepared
        // and executing for item-2. By then the item has been executed.
        h.store->failAt(6, std::system_error(ENOSPC, std::generic_category(), "store"));
        const Envelope envelope = h.run(makeSubmission(3));
        EXPECT_EQ(envelope.state(), OperationCoordinatorState::recoveryRequired);
        EXPECT_EQ(itemStates(envelope), "CFN");
        EXPECT_EQ(envelope.items()[1].errorCode(), "recovery-required-disk-full");
    }
    {
        Harness h;
        // Here the creation itself fails, so no item has been started and the code comes without
        // the recovery prefix.
        h.store->failAt(0, std::system_error(ENOSPC, std::generic_category(), "store"));
        const Envelope envelope = h.run(makeSubmission(2));
        EXPECT_EQ(envelope.state(), OperationCoordinatorState::failed);
        EXPECT_EQ(itemStates(envelope), "NN");
        for (const ResultItemV1& item : envelope.items()) EXPECT_EQ(item.errorCode(), "disk-full");
        EXPECT_FALSE(envelope.recoveryAction());
        EXPECT_FALSE(envelope.journalRef());
    }
}

// No journal exists, so nothing is to be resumed and no journal is named.
TEST(OperationCoordinator, AJournalThatCannotBeginFailsTheBatchWithNothingStarted)
{
    // Covers two ways for a journal not to begin: a retention policy of zeros that is refused, and
    // an accepted policy whose creation record the store fails to write.
    for (const bool refusedPolicy : {true, false}) {
        SCOPED_TRACE(refusedPolicy);
        Harness h(1000, {}, refusedPolicy ? JournalRetentionPolicyV1(0, 0) : JournalRetentionPolicyV1(86'400'000, 604'800'000));
        if (!refusedPolicy) h.store->failAt(0, StoreFailure(5));
        const Submission s = makeSubmission(2);
        const Envelope envelope = h.run(s);
        EXPECT_EQ(envelope.state(), OperationCoordinatorState::failed);
        EXPECT_EQ(itemStates(envelope), "NN");
        for (const ResultItemV1& item : envelope.items()) {
            EXPECT_EQ(item.errorCode(), "journal-begin-failed");
            EXPECT_EQ(item.outcomeID(), Outcome::out008);
        }
        EXPECT_FALSE(envelope.recoveryAction());
        EXPECT_FALSE(envelope.journalRef());
        EXPECT_EQ(h.executor->authorizations().size(), 0u);
        // The failed ending is kept, so submitting the same request again replays it and does not
        // try to begin another journal.
        EXPECT_EQ(h.coordinator.submit(s.request, s.plan), CoordinatorSubmissionV1::replayed(envelope));
    }
}

// The cancellation record itself fails. Store calls of the run: 0 created, 1 prepared item-1,
// 2 executing item-1, then the record.
TEST(OperationCoordinator, CancellationRecordThatFailsIsRetriedAtTheNextSafePoint)
{
    Harness h;
    const Submission s = makeSubmission(3);
    h.store->failAt(3, StoreFailure(1));
    h.executor->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            // Answers true although writing the record fails: the cancellation has been taken and
            // the run still has to honour it.
            EXPECT_TRUE(h.coordinator.cancel(s.request.requestID()));
        }
        return ScriptedExecutor::commit(item);
    });
    const Envelope envelope = h.run(s);
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::partial);
    EXPECT_EQ(itemStates(envelope), "CNN");
    // The failed attempt at call 3 leaves no line. Call 4 then commits item-1, call 5 records the
    // cancellation and call 6 finishes the journal.
    EXPECT_EQ(journalTrace(*h.store),
              concat({{"created"}, kItem1, {"cancellation-requested", "finished partial"}}));
}

TEST(OperationCoordinator, CancellationThatCannotBeRecordedStopsForRecovery)
{
    Harness h;
    const Submission s = makeSubmission(3);
    // The two failures surround call 4, which stores the commit of item-1. That commit stays valid
    // although both attempts to record the cancellation are lost.
    h.store->failAt(3, StoreFailure(1)); // cancel()'s record
    h.store->failAt(5, StoreFailure(2)); // the run's retry after committing item-1
    h.executor->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            EXPECT_TRUE(h.coordinator.cancel(s.request.requestID()));
        }
        return ScriptedExecutor::commit(item);
    });
    const Envelope envelope = h.run(s);
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::recoveryRequired);
    EXPECT_EQ(itemStates(envelope), "CNN");
    // No finish is written, because a plain ending would hide the cancellation that the journal
    // could not record.
    EXPECT_EQ(journalTrace(*h.store), concat({{"created"}, kItem1}));
}

TEST(OperationCoordinator, ExecutorCancellationThatCannotBeRecordedWritesNoItemCancelled)
{
    Harness h;
    // Calls 0 to 2 bring item-1 to executing. Call 3 is the record of the request's cancellation,
    // which comes before the item's own.
    h.store->failAt(3, StoreFailure(1));
    h.executor->setScript([](const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&) {
        return CoordinatorItemExecutionV1::cancelled();
    });
    const Envelope envelope = h.run(makeSubmission(2));
    EXPECT_EQ(envelope.state(), OperationCoordinatorState::recoveryRequired);
    // The executor ran for item-1 and the journal still shows it executing: it needs recovery.
    EXPECT_EQ(itemStates(envelope), "FN");
    EXPECT_EQ(envelope.items()[0].errorCode(), "recovery-required-journal-safe-point-unconfirmed");
    EXPECT_EQ(journalTrace(*h.store), (Lines{"created", "prepared item-1", "executing item-1"}));
    // The failed record is the fourth and last call, so no cancelled record for the item was even
    // attempted.
    EXPECT_EQ(h.store->callCount(), 4u);
}

// ---- Registration: attach, replay, reject, prune ----

TEST(OperationCoordinator, ResubmissionAttachesReplaysOrIsRejected)
{
    Harness h;
    const Submission s = makeSubmission(2);
    Gate entered, release;
    h.executor->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        entered.open();
        // Item-2 waits on this gate as well, so the test depends on a gate staying open once it
        // has been opened.
        release.wait();
        return ScriptedExecutor::commit(item);
    });
    const CoordinatorHandleV1 handle(s.request.requestID());
    EXPECT_EQ(h.coordinator.submit(s.request, s.plan), CoordinatorSubmissionV1::accepted(handle));
    entered.wait();

    // The run is held in the script of item-1, so the answers from here until the release are
    // those for a running request.
    EXPECT_EQ(h.coordinator.submit(s.request, s.plan), CoordinatorSubmissionV1::attached(handle));
    const OperationRequestV1 otherPayload =
        operationCoordinatorMakeRequest(OperationModeV1::execute, OperationEntrypointV1::gui, "other", s.request.requestID());
    // The plan is sealed for the changed request, so the pair is consistent in itself and
    // conflicts just with what is registered under the identifier.
    EXPECT_EQ(h.coordinator.submit(otherPayload, BatchPlanDigestV1::makePlan(otherPayload, planItems(1))),
              CoordinatorSubmissionV1::rejected(
                  CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(s.request.requestID())));
    // Same request, but one item instead of two gives another plan digest, which is reported as a
    // plan conflict.
    EXPECT_EQ(h.coordinator.submit(s.request, BatchPlanDigestV1::makePlan(s.request, planItems(1))),
              CoordinatorSubmissionV1::rejected(
                  CoordinatorRequestRejectionV1::planDigestIntegrityConflict(s.request.requestID())));

    // Several callers wait on the same run.
    std::optional<Envelope> first, second;
    // The waiters write to separate variables, and these are read after both joins, so no lock is
    // needed. A waiter that starts late still gets the stored envelope.
    std::jthread waiter1([&] { first = h.coordinator.result(handle); });
    std::jthread waiter2([&] { second = h.coordinator.result(s.request.requestID()); });
    release.open();
    waiter1.join();
    waiter2.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(first->state(), OperationCoordinatorState::succeeded);

    EXPECT_EQ(h.coordinator.submit(s.request, s.plan), CoordinatorSubmissionV1::replayed(*first));
    // Two calls for the two items of the accepted run: attaching, the rejected submissions and the
    // replay executed nothing.
    EXPECT_EQ(h.executor->authorizations().size(), 2u);
    EXPECT_FALSE(h.coordinator.result(UUID::random()));
}

TEST(OperationCoordinator, PruningForgetsTheOlderTerminalRequests)
{
    Harness h;
    const Submission older = makeSubmission(1);
    const Submission newer = makeSubmission(1);
    // run() returns after the envelope is available, so the two requests complete in a known
    // order, which is what pruning ranks by.
    h.run(older);
    const Envelope newerEnvelope = h.run(newer);

    h.coordinator.pruneTerminalResults(1);
    EXPECT_FALSE(h.coordinator.result(older.request.requestID()));
    EXPECT_EQ(h.coordinator.submit(newer.request, newer.plan), CoordinatorSubmissionV1::replayed(newerEnvelope));

    // The identifier is free again, for another payload too.
    const OperationRequestV1 reused =
        operationCoordinatorMakeRequest(OperationModeV1::preview, OperationEntrypointV1::gui, "other", older.request.requestID());
    // Accepted as a new request, as run() checks, although identifier and payload would have been
    // a conflict before the prune.
    const Envelope reusedEnvelope = h.run({reused, BatchPlanDigestV1::makePlan(reused, planItems(2))});
    EXPECT_EQ(reusedEnvelope.state(), OperationCoordinatorState::planned);

    // A negative count keeps no terminal result, so the newer request and the reused one both go.
    h.coordinator.pruneTerminalResults(-1);
    EXPECT_FALSE(h.coordinator.result(newer.request.requestID()));
    EXPECT_FALSE(h.coordinator.result(reused.requestID()));
}

// ---- The journal clock ----

TEST(OperationCoordinator, ClockStampsEveryJournalCallOnceAcrossRuns)
{
    Harness h(100);
    h.run(makeSubmission(1));
    // A run of one item makes five journal calls: created, prepared, executing, committed and
    // finished.
    EXPECT_EQ(journalStamps(*h.store), (std::vector<std::int64_t>{100, 101, 102, 103, 104}));
    h.run(makeSubmission(0));
    // The clock belongs to the coordinator and carries on from 104, although this is a new
    // journal. The store shows just the records of the second run here.
    EXPECT_EQ(journalStamps(*h.store), (std::vector<std::int64_t>{105, 106}));
}

TEST(OperationCoordinator, ClockStartsAtZeroForANegativeSeed)
{
    // Counting on from the seed would give -5 and -4; the clock is raised to 0 before its first
    // stamp.
    Harness h(-5);
    h.run(makeSubmission(0));
    EXPECT_EQ(journalStamps(*h.store), (std::vector<std::int64_t>{0, 1}));
}

TEST(OperationCoordinator, ClockFollowsTheWallClockButNeverRepeatsOrGoesBack)
{
    // The stamp is the reading if that is later than the last stamp, otherwise the last stamp plus
    // one. 5000 is taken as it is, the two readings of 10 become 5001 and 5002, the first 7000 is
    // taken, and the second becomes 7001.
    std::vector<std::int64_t> readings{5000, 10, 10, 7000, 7000};
    std::size_t next = 0;
    // The index stops at the last reading, so further calls would keep seeing 7000. The lambda
    // refers to readings and next, which are declared before the harness and therefore outlive its
    // coordinator.
    Harness h(100, [&] { return readings[std::min(next++, readings.size() - 1)]; });
    h.run(makeSubmission(1));
    EXPECT_EQ(journalStamps(*h.store), (std::vector<std::int64_t>{5000, 5001, 5002, 7000, 7001}));
}

} // namespace
} // namespace BatchRenameCore
