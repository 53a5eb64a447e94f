#include "Packages/BatchRenameCore/OperationCore/Coordinator/Unreached/OperationCoordinator.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/JournalCancellationRecording.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/StorageFailureCodeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecuting.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalItemStandingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace BatchRenameCore {

namespace {

constexpr const char* kRequestCancelled = "request-cancelled";
constexpr const char* kExecutorFailure = "executor-failure";
constexpr const char* kJournalBeginFailed = "journal-begin-failed";
constexpr const char* kJournalSafePointUnconfirmed = "journal-safe-point-unconfirmed";
constexpr const char* kRebuildPlan = "rebuild-plan";
constexpr const char* kResumeFromJournalSafePoint = "resume-from-journal-safe-point";

// The outcome identifiers of one entrypoint's catalogue group.
struct Outcomes {
    StableOutcomeIDV1 planned;         // not started, in a planned envelope
    StableOutcomeIDV1 committed;       // executed, committed
    StableOutcomeIDV1 failedRetryable; // executed, failed, retry-eligible
    StableOutcomeIDV1 failedFinal;     // failed otherwise; not started in a rejected envelope
    StableOutcomeIDV1 cancelled;       // cancelled; not started in an executed run

    static Outcomes forEntrypoint(OperationEntrypointV1 entrypoint) {
        using enum StableOutcomeIDV1;
        switch (entrypoint) {
        case OperationEntrypointV1::finderService:
        case OperationEntrypointV1::finderAction:
            return {out036, out037, out041, out043, out042};
        case OperationEntrypointV1::cli:
            return {out016, out017, out018, out022, out021};
        case OperationEntrypointV1::gui:
        case OperationEntrypointV1::singleInstance:
        case OperationEntrypointV1::recovery:
            break;
        }
        return {out001, out002, out006, out008, out007};
    }
};

ResultItemV1 makeResultItem(const std::string& itemID, const CoordinatorItemExecutionV1& execution,
                            const Outcomes& outcomes) {
    StableOutcomeIDV1 outcome = outcomes.cancelled;
    if (execution.state == ResultItemStateV1::committed) outcome = outcomes.committed;
    if (execution.state == ResultItemStateV1::failed)
        outcome = execution.retryEligible ? outcomes.failedRetryable : outcomes.failedFinal;
    return ResultItemV1(itemID, outcome, execution.state, execution.finalName, execution.errorCode,
                        execution.retryEligible, execution.undoEligible, execution.redoEligible);
}

ResultItemV1 makeCancelledItem(const std::string& itemID, const Outcomes& outcomes) {
    return ResultItemV1(itemID, outcomes.cancelled, ResultItemStateV1::cancelled, std::nullopt,
                        std::string(kRequestCancelled), false, false, false);
}

// An item the journal still shows executing when the run stops: its side effect may have happened,
// so it needs recovery ("recovery-required-<reasonCode>") and is offered nothing.
ResultItemV1 makeRecoveryRequiredItem(const std::string& itemID, std::string_view reasonCode,
                                      const Outcomes& outcomes) {
    return ResultItemV1(itemID, outcomes.failedFinal, ResultItemStateV1::failed, std::nullopt,
                        recoveryRequiredItemCode(reasonCode), false, false, false);
}

ResultItemV1 makeNotStartedItem(const std::string& itemID, StableOutcomeIDV1 outcome,
                                std::optional<std::string> errorCode = std::nullopt) {
    return ResultItemV1(itemID, outcome, ResultItemStateV1::notStarted, std::nullopt, std::move(errorCode), false,
                        false, false);
}

// Inside a catch handler: the errno behind the error being handled, when it carries one.
std::optional<std::int32_t> errnoInFlight() { return RenameDiagnosticEventV1::nativeErrno(std::current_exception()); }

// Counts are always derived from the items; the coordinator makes no prepared or executing items.
ResultEnvelopeV1 makeEnvelope(const OperationRequestV1& request, const BatchPlanV1& plan, ResultEnvelopeStateV1 state,
                              std::vector<ResultItemV1> items, std::optional<std::string> recoveryAction,
                              std::optional<std::string> journalRef) {
    std::int64_t succeeded = 0, failed = 0, cancelled = 0, notStarted = 0;
    for (const ResultItemV1& item : items) {
        switch (item.state()) {
        case ResultItemStateV1::committed: ++succeeded; break;
        case ResultItemStateV1::failed: ++failed; break;
        case ResultItemStateV1::cancelled: ++cancelled; break;
        case ResultItemStateV1::notStarted: ++notStarted; break;
        case ResultItemStateV1::prepared:
        case ResultItemStateV1::executing: assert(false && "the coordinator ends every item"); break;
        }
    }
    ResultCountsV1 counts(static_cast<std::int64_t>(items.size()), succeeded, failed, cancelled, notStarted);
    return ResultEnvelopeV1(request.requestID(), plan.planDigest(), state, std::move(counts), std::move(items),
                            std::move(recoveryAction), std::move(journalRef));
}

// An envelope made without a journal: every plan item not started under `outcome`.
ResultEnvelopeV1 makeUnstartedEnvelope(const OperationRequestV1& request, const BatchPlanV1& plan,
                                       ResultEnvelopeStateV1 state, StableOutcomeIDV1 outcome,
                                       std::optional<std::string> recoveryAction,
                                       std::optional<std::string> errorCode = std::nullopt) {
    std::vector<ResultItemV1> items;
    items.reserve(plan.items().size());
    for (const BatchPlanItemV1& item : plan.items())
        items.push_back(makeNotStartedItem(item.itemID(), outcome, errorCode));
    return makeEnvelope(request, plan, state, std::move(items), std::move(recoveryAction), std::nullopt);
}

ResultEnvelopeV1 makePreviewResult(const OperationRequestV1& request, const BatchPlanV1& plan) {
    return makeUnstartedEnvelope(request, plan, ResultEnvelopeStateV1::planned,
                                 Outcomes::forEntrypoint(request.entrypoint()).planned, std::nullopt);
}

ResultEnvelopeV1 makeRejectedResult(const OperationRequestV1& request, const BatchPlanV1& plan) {
    return makeUnstartedEnvelope(request, plan, ResultEnvelopeStateV1::rejected,
                                 Outcomes::forEntrypoint(request.entrypoint()).failedFinal, std::string(kRebuildPlan));
}

// The first rule that applies decides.
ResultEnvelopeStateV1 terminalState(const std::vector<ResultItemV1>& items, bool cancellationRequested) {
    bool anyCommitted = false, anyFailed = false, anyUnfinished = false;
    for (const ResultItemV1& item : items) {
        anyCommitted = anyCommitted || item.state() == ResultItemStateV1::committed;
        anyFailed = anyFailed || item.state() == ResultItemStateV1::failed;
        anyUnfinished = anyUnfinished || item.state() == ResultItemStateV1::cancelled ||
                        item.state() == ResultItemStateV1::notStarted;
    }
    if (anyUnfinished || cancellationRequested)
        return anyCommitted || anyFailed ? ResultEnvelopeStateV1::partial : ResultEnvelopeStateV1::cancelled;
    if (!anyFailed) return ResultEnvelopeStateV1::succeeded;
    return anyCommitted ? ResultEnvelopeStateV1::partial : ResultEnvelopeStateV1::failed;
}

JournalTerminalStateV1 journalTerminalState(ResultEnvelopeStateV1 state) {
    switch (state) {
    case ResultEnvelopeStateV1::succeeded: return JournalTerminalStateV1::succeeded;
    case ResultEnvelopeStateV1::partial: return JournalTerminalStateV1::partial;
    case ResultEnvelopeStateV1::failed: return JournalTerminalStateV1::failed;
    case ResultEnvelopeStateV1::cancelled: return JournalTerminalStateV1::cancelled;
    default: return JournalTerminalStateV1::recoveryRequired;
    }
}

// What the executor's answer stands for: a value that breaks the rules of an execution is taken
// as a failure of the executor, like a thrown error.
CoordinatorItemExecutionV1 runExecutor(CoordinatorItemExecuting& executor, const BatchPlanItemV1& item,
                                       const JournalSideEffectAuthorizationV1& authorization) {
    try {
        CoordinatorItemExecutionV1 execution = executor.execute(item, authorization);
        if (execution.isValid()) return execution;
    } catch (...) {
        // Discarded: the item fails and the run goes on.
    }
    return CoordinatorItemExecutionV1::failed(kExecutorFailure, true);
}

} // namespace

// A serial queue for the journal calls of one request. `run` waits for its turn and runs its task
// on the calling thread; `post` runs its task at once when no turn is in flight, else hands it to
// the turn in flight, which runs it as soon as its own task has returned and before any waiting
// `run` gets a turn. No lock is held while a task runs, and `post` never waits, so a collaborator
// called inside a turn may post without deadlock.
class OperationCoordinator::JournalStrand {
public:
    template <class Task>
    std::invoke_result_t<Task&> run(Task&& task) {
        {
            std::unique_lock lock(m_mutex);
            m_turnFree.wait(lock, [&] { return !m_busy; });
            m_busy = true;
        }
        const TurnEnd end(*this);
        return task();
    }

    // `task` must not throw.
    void post(std::function<void()> task) {
        {
            std::scoped_lock lock(m_mutex);
            if (m_busy) {
                m_pending.push_back(std::move(task));
                return;
            }
            m_busy = true;
        }
        const TurnEnd end(*this);
        task();
    }

private:
    class TurnEnd {
    public:
        explicit TurnEnd(JournalStrand& strand) : m_strand(strand) {}
        ~TurnEnd() { m_strand.endTurn(); }
        TurnEnd(const TurnEnd&) = delete;
        TurnEnd& operator=(const TurnEnd&) = delete;

    private:
        JournalStrand& m_strand;
    };

    void endTurn() noexcept {
        for (;;) {
            std::function<void()> next;
            {
                std::scoped_lock lock(m_mutex);
                if (m_pending.empty()) {
                    m_busy = false;
                    break;
                }
                next = std::move(m_pending.front());
                m_pending.pop_front();
            }
            next();
        }
        m_turnFree.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_turnFree;
    bool m_busy = false;
    std::deque<std::function<void()>> m_pending;
};

struct OperationCoordinator::Run {
    Run(OperationRequestV1 request, BatchPlanV1 plan) : request(std::move(request)), plan(std::move(plan)) {}

    const OperationRequestV1 request;
    const BatchPlanV1 plan;
    JournalStrand strand;
    // Guarded by the coordinator's mutex and changed only inside a strand turn: the open journal,
    // from the turn that began it to the turn of its last call.
    std::shared_ptr<OperationJournalSession> session;
    std::optional<ResultEnvelopeV1> result; // guarded by the coordinator's mutex; set once the run ended
    std::jthread worker;                    // guarded by the coordinator's mutex
};

OperationCoordinator::OperationCoordinator(std::shared_ptr<CoordinatorItemExecuting> executor,
                                           std::shared_ptr<OperationJournalDurableStore> journalStore,
                                           std::shared_ptr<const CoordinatorJournalItemDescribing> descriptorProvider,
                                           JournalRetentionPolicyV1 retentionPolicy,
                                           std::int64_t initialTimestampMilliseconds,
                                           WallClockMilliseconds wallClockMilliseconds,
                                           std::shared_ptr<WorkerThreadStarting> threadStarting)
    : m_executor(std::move(executor)), m_journalStore(std::move(journalStore)),
      m_descriptorProvider(std::move(descriptorProvider)), m_retentionPolicy(retentionPolicy),
      m_wallClock(std::move(wallClockMilliseconds)),
      m_threadStarting(threadStarting ? std::move(threadStarting) : systemWorkerThreadStarting()),
      m_timestampMilliseconds(std::max<std::int64_t>(initialTimestampMilliseconds, 0)) {
    assert(m_executor && m_journalStore && m_descriptorProvider);
}

OperationCoordinator::~OperationCoordinator() {
    std::vector<std::jthread> workers;
    {
        std::scoped_lock lock(m_mutex);
        workers.swap(m_finishedWorkers);
        for (auto& [requestID, run] : m_tasks) {
            if (run->worker.joinable()) workers.push_back(std::move(run->worker));
        }
    }
    for (std::jthread& worker : workers) worker.join();
}

// MARK: - Submission, results, cancellation, pruning

CoordinatorSubmissionV1 OperationCoordinator::submit(const OperationRequestV1& request, const BatchPlanV1& plan) {
    const UUID& requestID = request.requestID();
    std::vector<std::jthread> endedWorkers; // joined on return, without the lock
    std::scoped_lock lock(m_mutex);
    endedWorkers.swap(m_finishedWorkers);
    RequestIndexRegistrationV1 registration = m_requestIndex.registerRequest(request, plan.planDigest());
    switch (registration.kind()) {
    case RequestIndexRegistrationV1::Case::accepted: {
        auto run = std::make_shared<Run>(request, plan);
        // The worker waits for this lock before it touches the coordinator, so the handle is
        // stored before the run can end.
        try {
            run->worker = m_threadStarting->start([this, run] { perform(*run); });
        } catch (...) {
            // No run will ever end this request: it must not stay running. Nothing else saw the
            // registration, as the lock was held throughout.
            m_requestIndex.withdraw(requestID);
            throw;
        }
        m_tasks.insert_or_assign(requestID, std::move(run));
        return CoordinatorSubmissionV1::accepted(CoordinatorHandleV1(requestID));
    }
    case RequestIndexRegistrationV1::Case::attached:
        return CoordinatorSubmissionV1::attached(CoordinatorHandleV1(requestID));
    case RequestIndexRegistrationV1::Case::replayed:
        return CoordinatorSubmissionV1::replayed(*registration.result());
    case RequestIndexRegistrationV1::Case::rejected:
        break;
    }
    return CoordinatorSubmissionV1::rejected(*registration.rejection());
}

std::optional<ResultEnvelopeV1> OperationCoordinator::result(const CoordinatorHandleV1& handle) {
    return result(handle.requestID);
}

std::optional<ResultEnvelopeV1> OperationCoordinator::result(const UUID& requestID) {
    std::unique_lock lock(m_mutex);
    if (const auto it = m_tasks.find(requestID); it != m_tasks.end()) {
        const std::shared_ptr<Run> run = it->second; // kept alive even if pruned meanwhile
        m_runEnded.wait(lock, [&] { return run->result.has_value(); });
        return run->result;
    }
    return m_requestIndex.terminalResult(requestID);
}

bool OperationCoordinator::cancel(const UUID& requestID) {
    std::shared_ptr<Run> run;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_requestIndex.requestCancellation(requestID)) return false;
        m_cancellationRequests.insert(requestID);
        if (const auto it = m_tasks.find(requestID); it != m_tasks.end()) run = it->second;
    }
    // Never waits for the run: with a journal call in flight, the record follows that call. The
    // answer is ignored; the run tries again at its next safe point.
    if (run) run->strand.post([this, run] { recordCancellationInTurn(*run); });
    return true;
}

void OperationCoordinator::pruneTerminalResults(std::int64_t keepingMostRecent) {
    std::vector<std::jthread> endedWorkers;
    std::vector<std::shared_ptr<Run>> pruned; // released without the lock
    std::scoped_lock lock(m_mutex);
    endedWorkers.swap(m_finishedWorkers);
    for (const UUID& requestID : m_requestIndex.pruneTerminal(keepingMostRecent)) {
        if (const auto it = m_tasks.find(requestID); it != m_tasks.end()) {
            pruned.push_back(std::move(it->second));
            m_tasks.erase(it);
        }
        m_cancellationRequests.erase(requestID);
    }
}

// MARK: - The run

void OperationCoordinator::perform(Run& run) {
    const OperationRequestV1& request = run.request;
    const BatchPlanV1& plan = run.plan;
    const ResultEnvelopeV1 result = [&] {
        // The error that leads to a rejected envelope is discarded.
        try {
            BatchPlanDigestV1::verify(plan, request);
        } catch (...) {
            return makeRejectedResult(request, plan);
        }
        if (request.mode() != OperationModeV1::execute) return makePreviewResult(request, plan);

        std::vector<JournalItemDescriptorV1> descriptors;
        descriptors.reserve(plan.items().size());
        try {
            for (const BatchPlanItemV1& item : plan.items()) descriptors.push_back(m_descriptorProvider->descriptor(item));
        } catch (...) {
            return makeRejectedResult(request, plan);
        }
        return execute(run, descriptors);
    }();
    complete(run, result);
}

// One execution of a sealed plan: the run's journal session and the items ended so far, in plan
// order. execute() begins the journal, takes each item through its safe points, its side effect
// and its recorded outcome, and finishes the journal; a stage that cannot go on ends the run with
// the envelope it returns.
struct OperationCoordinator::Execution {
    // A safe point, inside a strand turn: whether the run goes on, stops cancelled (the journal
    // holds the cancellation request) or must stop for recovery (it could not be recorded).
    enum class SafePoint { proceed, cancelled, unrecorded };

    Execution(OperationCoordinator& coordinator, Run& run, const std::vector<JournalItemDescriptorV1>& descriptors)
        : coordinator(coordinator), run(run), descriptors(descriptors), request(run.request), plan(run.plan),
          items(plan.items()), requestID(request.requestID()), outcomes(Outcomes::forEntrypoint(request.entrypoint())),
          journalID(UUID::random()), journalRef("journal:" + journalID.lowercaseString()) {
        results.reserve(items.size());
    }

    std::optional<ResultEnvelopeV1> beginJournal();
    SafePoint safePointInTurn();
    std::optional<ResultEnvelopeV1> runItem(std::size_t index);
    SafePoint prepareItem(std::size_t index);
    SafePoint authorizeItem(const std::string& itemID, std::optional<JournalSideEffectAuthorizationV1>& authorization);
    std::optional<ResultEnvelopeV1> cancelPreparedItem(std::size_t index);
    std::optional<ResultEnvelopeV1> recordOutcome(const std::string& itemID, const CoordinatorItemExecutionV1& execution,
                                                  const JournalSideEffectAuthorizationV1& authorization);
    ResultEnvelopeV1 finish();
    void appendNotStarted(std::size_t from);
    void closeJournal();
    ResultEnvelopeV1 stopForRecovery(std::optional<std::int32_t> rawErrno = std::nullopt);

    OperationCoordinator& coordinator;
    Run& run;
    const std::vector<JournalItemDescriptorV1>& descriptors;
    const OperationRequestV1& request;
    const BatchPlanV1& plan;
    const std::vector<BatchPlanItemV1>& items;
    const UUID& requestID;
    const Outcomes outcomes;
    const UUID journalID;
    const std::string journalRef;
    std::vector<ResultItemV1> results; // the items ended so far, in plan order
    std::shared_ptr<OperationJournalSession> session;
};

// Begins the run's journal; when it cannot be begun, the envelope of a batch that failed with
// nothing started and nothing to resume.
std::optional<ResultEnvelopeV1> OperationCoordinator::Execution::beginJournal() {
    try {
        run.strand.run([&] {
            session = OperationJournalSession::begin(journalID, requestID, plan.planDigest(), request.entrypoint(),
                                                     coordinator.nextTimestamp(), coordinator.m_retentionPolicy,
                                                     coordinator.m_journalStore);
            std::scoped_lock lock(coordinator.m_mutex);
            run.session = session;
        });
    } catch (...) {
        // No journal exists and nothing was started: the batch fails, with nothing to resume.
        return makeUnstartedEnvelope(request, plan, ResultEnvelopeStateV1::failed, outcomes.failedFinal, std::nullopt,
                                     StorageFailureCodeV1::code(kJournalBeginFailed, errnoInFlight()));
    }
    return std::nullopt;
}

// The safe point's test, inside a strand turn. It runs in the turn of the call that would follow
// it, so a cancellation recorded by cancel() just before that turn is always seen here rather
// than refused by the journal.
OperationCoordinator::Execution::SafePoint OperationCoordinator::Execution::safePointInTurn() {
    if (!coordinator.isCancellationRequested(requestID)) return SafePoint::proceed;
    return coordinator.recordCancellationInTurn(run) ? SafePoint::cancelled : SafePoint::unrecorded;
}

// One item: prepared at its safe point, authorized, its side effect run by the executor, its
// outcome recorded. Nothing when the run goes on to the next item; else the envelope the run ends
// with (a cancellation finishes the run, a journal that fails stops it for recovery).
std::optional<ResultEnvelopeV1> OperationCoordinator::Execution::runItem(std::size_t index) {
    const BatchPlanItemV1& item = items[index];
    const std::string& itemID = item.itemID();

    const SafePoint beforeItem = prepareItem(index);
    if (beforeItem == SafePoint::unrecorded) return stopForRecovery();
    if (beforeItem == SafePoint::cancelled) {
        appendNotStarted(index);
        return finish();
    }

    std::optional<JournalSideEffectAuthorizationV1> authorization;
    const SafePoint afterPrepare = authorizeItem(itemID, authorization);
    if (afterPrepare == SafePoint::unrecorded) return stopForRecovery();
    if (afterPrepare == SafePoint::cancelled) return cancelPreparedItem(index);

    const CoordinatorItemExecutionV1 execution = runExecutor(*coordinator.m_executor, item, *authorization);
    return recordOutcome(itemID, execution, *authorization);
}

// Before the item: the first item's safe point, or the one after the previous outcome. A journal
// that refuses the preparation stops the run like an unrecorded cancellation.
OperationCoordinator::Execution::SafePoint OperationCoordinator::Execution::prepareItem(std::size_t index) {
    try {
        return run.strand.run([&] {
            const SafePoint point = safePointInTurn();
            if (point == SafePoint::proceed) session->prepare(descriptors[index], coordinator.nextTimestamp());
            return point;
        });
    } catch (...) {
        return SafePoint::unrecorded;
    }
}

// After it was prepared: a cancellation ends it before its side effect; else the journal
// authorizes the side effect.
OperationCoordinator::Execution::SafePoint
OperationCoordinator::Execution::authorizeItem(const std::string& itemID,
                                               std::optional<JournalSideEffectAuthorizationV1>& authorization) {
    try {
        return run.strand.run([&] {
            const SafePoint point = safePointInTurn();
            if (point == SafePoint::proceed)
                authorization = session->authorizeSideEffect(itemID, coordinator.nextTimestamp());
            return point;
        });
    } catch (const OperationJournalError& error) {
        if (error.kind != OperationJournalError::Case::cancellationAlreadyRequested) return SafePoint::unrecorded;
        return coordinator.recordCancellationIfNeeded(run) ? SafePoint::cancelled : SafePoint::unrecorded;
    } catch (...) {
        return SafePoint::unrecorded;
    }
}

// A prepared item cancelled before its side effect; the items after it are not started.
std::optional<ResultEnvelopeV1> OperationCoordinator::Execution::cancelPreparedItem(std::size_t index) {
    const std::string& itemID = items[index].itemID();
    try {
        run.strand.run([&] { session->cancelPreparedItem(itemID, kRequestCancelled, coordinator.nextTimestamp()); });
    } catch (...) {
        return stopForRecovery();
    }
    results.push_back(makeCancelledItem(itemID, outcomes));
    appendNotStarted(index + 1);
    return finish();
}

// The outcome, stamped once the executor has answered.
std::optional<ResultEnvelopeV1>
OperationCoordinator::Execution::recordOutcome(const std::string& itemID, const CoordinatorItemExecutionV1& execution,
                                               const JournalSideEffectAuthorizationV1& authorization) {
    bool cancellationRecorded = true;
    try {
        switch (execution.state) {
        case ResultItemStateV1::committed:
            run.strand.run(
                [&] { session->markCommitted(authorization, *execution.finalIdentity, coordinator.nextTimestamp()); });
            break;
        case ResultItemStateV1::failed:
            run.strand.run([&] { session->markFailed(authorization, *execution.errorCode, coordinator.nextTimestamp()); });
            break;
        default: // cancelled: the executor marks the request itself
            coordinator.markCancellationRequested(requestID);
            run.strand.run([&] {
                cancellationRecorded = coordinator.recordCancellationInTurn(run);
                if (cancellationRecorded)
                    session->markCancelled(authorization, execution.errorCode.value_or(kRequestCancelled),
                                           coordinator.nextTimestamp());
            });
            break;
        }
    } catch (...) {
        return stopForRecovery(errnoInFlight());
    }
    // The journal would refuse "item-cancelled" without the request; nothing is written.
    if (!cancellationRecorded) return stopForRecovery();
    results.push_back(makeResultItem(itemID, execution, outcomes));
    return std::nullopt;
}

// The terminal state is read in the turn of the finish, which also closes the journal, so a
// cancellation taken after it writes nothing more.
ResultEnvelopeV1 OperationCoordinator::Execution::finish() {
    ResultEnvelopeStateV1 state = ResultEnvelopeStateV1::recoveryRequired;
    try {
        state = run.strand.run([&] {
            const ResultEnvelopeStateV1 ending = terminalState(results, coordinator.isCancellationRequested(requestID));
            session->finish(journalTerminalState(ending), coordinator.nextTimestamp());
            std::scoped_lock lock(coordinator.m_mutex);
            run.session.reset();
            return ending;
        });
    } catch (...) {
        return stopForRecovery();
    }
    return makeEnvelope(request, plan, state, std::move(results), std::nullopt, journalRef);
}

void OperationCoordinator::Execution::appendNotStarted(std::size_t from) {
    for (std::size_t i = from; i < items.size(); ++i)
        results.push_back(makeNotStartedItem(items[i].itemID(), outcomes.cancelled));
}

void OperationCoordinator::Execution::closeJournal() {
    run.strand.run([&] {
        std::scoped_lock lock(coordinator.m_mutex);
        run.session.reset();
    });
}

// Stops as recovery required: the journal stays unfinished for relaunch recovery, and closed
// to cancel(). The item at hand is judged by its state in the journal: one left executing may
// have had its side effect and needs recovery; the items not yet ended are not started.
ResultEnvelopeV1 OperationCoordinator::Execution::stopForRecovery(std::optional<std::int32_t> rawErrno) {
    closeJournal();
    if (results.size() < items.size()) {
        const std::string& itemID = items[results.size()].itemID();
        const std::optional<JournalItemStateV1> state = session->itemState(itemID);
        if (state && journalItemStanding(*state) == JournalItemStandingV1::needsRecovery)
            results.push_back(makeRecoveryRequiredItem(
                itemID, StorageFailureCodeV1::code(kJournalSafePointUnconfirmed, rawErrno), outcomes));
    }
    appendNotStarted(results.size());
    return makeEnvelope(request, plan, ResultEnvelopeStateV1::recoveryRequired, std::move(results),
                        std::string(kResumeFromJournalSafePoint), journalRef);
}

ResultEnvelopeV1 OperationCoordinator::execute(Run& run, const std::vector<JournalItemDescriptorV1>& descriptors) {
    Execution execution(*this, run, descriptors);
    if (std::optional<ResultEnvelopeV1> unstarted = execution.beginJournal()) return std::move(*unstarted);

    if (execution.items.empty()) {
        if (run.strand.run([&] { return execution.safePointInTurn(); }) == Execution::SafePoint::unrecorded)
            return execution.stopForRecovery();
    }
    for (std::size_t index = 0; index < execution.items.size(); ++index) {
        if (std::optional<ResultEnvelopeV1> ended = execution.runItem(index)) return std::move(*ended);
    }
    return execution.finish();
}

void OperationCoordinator::complete(Run& run, const ResultEnvelopeV1& result) {
    {
        std::scoped_lock lock(m_mutex);
        m_requestIndex.complete(result);
        run.result = result;
        // This thread ends right after; whoever submits or prunes next (or the destructor) joins it.
        if (run.worker.joinable()) m_finishedWorkers.push_back(std::move(run.worker));
    }
    m_runEnded.notify_all();
}

// MARK: - Clock and cancellation bookkeeping

std::int64_t OperationCoordinator::nextTimestamp() {
    std::optional<std::int64_t> wall;
    if (m_wallClock) {
        try {
            wall = m_wallClock();
        } catch (...) {
            // A wall clock that fails leaves the logical clock to count on.
        }
    }
    std::scoped_lock lock(m_mutex);
    const std::int64_t stamp = wall ? std::max(m_timestampMilliseconds, *wall) : m_timestampMilliseconds;
    // Wraps rather than overflowing.
    m_timestampMilliseconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(stamp) + 1);
    return stamp;
}

bool OperationCoordinator::isCancellationRequested(const UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    return m_cancellationRequests.contains(requestID);
}

void OperationCoordinator::markCancellationRequested(const UUID& requestID) {
    std::scoped_lock lock(m_mutex);
    m_cancellationRequests.insert(requestID);
}

bool OperationCoordinator::recordCancellationInTurn(Run& run) {
    std::shared_ptr<OperationJournalSession> session;
    {
        std::scoped_lock lock(m_mutex);
        session = run.session;
    }
    return recordJournalCancellation(session, [this] { return nextTimestamp(); });
}

bool OperationCoordinator::recordCancellationIfNeeded(Run& run) {
    return run.strand.run([&] { return recordCancellationInTurn(run); });
}

} // namespace BatchRenameCore
