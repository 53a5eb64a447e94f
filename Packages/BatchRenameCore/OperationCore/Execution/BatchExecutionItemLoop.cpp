// The execution road of BatchExecutionEngineV1: one journal, the plan's items one at a time in
// plan order, each prepared and authorized in the journal before its adapter runs and its outcome
// recorded after, with cancellation honoured only between those steps.
//
// How a run that ends early reports its items:
// - the journal cannot begin: nothing was started and no journal exists, so the batch fails with
//   every item not started and neither a recovery action nor a journal reference;
// - a journal failure after that stops the run for recovery: the item at hand is judged by its
//   state in the journal (JournalItemStandingV1), so an item left executing, whose side effect may
//   have happened, is reported as needing recovery and never as not started;
// - an interruption (a quit) stops the run before an item, its journal left open like a crash's;
// - an adapter's batchResourceFailed fails its item and leaves the later items not started, and
//   the journal is finished as usual.
// A failure whose errno says the storage is exhausted gives its items the code "disk-full", and
// its errno goes into the diagnostic events.

#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"

#include "Packages/BatchRenameCore/OperationContracts/StorageFailureCodeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalItemStandingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <cstdint>
#include <exception>
#include <map>
#include <type_traits>
#include <utility>

namespace BatchRenameCore {

namespace Rules = BatchExecutionRulesV1;

namespace {

bool isCancellationAlreadyRequested(const OperationJournalError& error) {
    return error.kind == OperationJournalError::Case::cancellationAlreadyRequested;
}

// Inside a catch handler: the errno behind the error being handled, when it carries one.
std::optional<std::int32_t> errnoInFlight() { return RenameDiagnosticEventV1::nativeErrno(std::current_exception()); }

} // namespace

class BatchExecutionEngineV1::ItemLoop {
public:
    ItemLoop(BatchExecutionEngineV1& engine, Run& run)
        : m_engine(engine), m_run(run), m_request(*run.request), m_plan(*run.plan), m_requestID(m_request.requestID()),
          m_total(m_plan.items().size()), m_operation(Rules::diagnosticOperation(m_request.operation(), m_request.operationSpec())),
          m_profile(Rules::OutcomeProfile::forEntrypoint(m_request.entrypoint())),
          m_accumulator(m_requestID, static_cast<std::int64_t>(m_total)) {
        m_results.reserve(m_total);
    }

    BatchExecutionReportV1 run() {
        m_lastSent = m_accumulator.progress();
        m_engine.reportProgress(m_lastSent, m_operation);

        const UUID journalID = UUID::random();
        m_journalRef = "journal:" + journalID.lowercaseString();
        std::optional<std::int32_t> beginErrno;
        try {
            m_session = OperationJournalSession::begin(journalID, m_requestID, m_plan.planDigest(), m_request.entrypoint(),
                                                       m_engine.nextTimestamp(), m_engine.m_retentionPolicy,
                                                       m_engine.m_journalStore);
        } catch (...) {
            m_session.reset();
            beginErrno = errnoInFlight();
        }
        if (!m_session) return notBegun(beginErrno);
        // Up to three records per item (prepared, executing, its end), then the finish.
        m_session->reserveRecords(3 * m_total + 1);
        emitJournalEvent(RenameDiagnosticStageV1::journalStarted, RenameDiagnosticOutcomeV1::succeeded);
        {
            std::scoped_lock lock(m_engine.m_mutex);
            m_run.session = m_session;
        }

        for (std::size_t i = 0; i < m_total; ++i) {
            const std::optional<Step> step = runItem(i);
            if (!step) continue;
            if (step->stopCode) return stop(*step->stopCode, step->rawErrno);
            break; // cancelled at a safe point or halted; the remaining results are in
        }
        return finishRun();
    }

private:
    // How an item ended the loop early: a stop (recovery report, with the errno behind it when
    // known), or a cancellation or halt whose results are all in (end of run).
    struct Step {
        std::optional<std::string_view> stopCode;
        std::optional<std::int32_t> rawErrno;
    };
    static Step stopWith(std::string_view code, std::optional<std::int32_t> rawErrno = std::nullopt) {
        return Step{code, rawErrno};
    }
    static Step cancelledAtSafePoint() { return Step{std::nullopt, std::nullopt}; }

    // One item; nothing when the loop goes on with the next one.
    std::optional<Step> runItem(std::size_t i) {
        const BatchPlanItemV1& item = m_plan.items()[i];

        // Safe point A: nothing of this item is journaled yet. A hold waits here; an interruption
        // leaves the journal open here, as a crash would, for the next start to finish.
        if (m_engine.waitWhileHeldAndCheckInterrupted(m_requestID)) return stopWith(Rules::requestInterrupted);
        if (m_engine.isCancellationRequested(m_requestID)) return cancelFrom(i);

        JournalItemDescriptorV1 descriptor;
        try {
            descriptor = m_engine.m_descriptorProvider->descriptor(item);
        } catch (...) {
            return stopWith(Rules::journalPrepareFailed, errnoInFlight());
        }
        try {
            journal([&](std::int64_t at) { m_session->prepare(descriptor, at); });
        } catch (const OperationJournalError& error) {
            // cancel() recorded the cancellation after the check above; the item was not prepared.
            if (isCancellationAlreadyRequested(error)) return cancelFrom(i);
            return stopWith(Rules::journalPrepareFailed);
        } catch (...) {
            return stopWith(Rules::journalPrepareFailed, errnoInFlight());
        }
        emitJournalEvent(RenameDiagnosticStageV1::journalItemPrepared, RenameDiagnosticOutcomeV1::succeeded, &item);

        // Safe point B: prepared, not authorized.
        if (m_engine.isCancellationRequested(m_requestID)) {
            if (!m_engine.recordCancellationIfNeeded(m_run)) return stopWith(Rules::journalCancellationFailed);
            return cancelPrepared(i);
        }

        std::optional<JournalSideEffectAuthorizationV1> authorization;
        try {
            authorization = journal([&](std::int64_t at) { return m_session->authorizeSideEffect(item.itemID(), at); });
        } catch (const OperationJournalError& error) {
            // The cancellation is recorded: the item stays prepared unless it is ended here, and a
            // journal cannot be finished with an item still prepared.
            if (isCancellationAlreadyRequested(error)) return cancelPrepared(i);
            return stopWith(Rules::journalAuthorizationFailed);
        } catch (...) {
            return stopWith(Rules::journalAuthorizationFailed, errnoInFlight());
        }
        emitJournalEvent(RenameDiagnosticStageV1::journalSideEffectAuthorized, RenameDiagnosticOutcomeV1::accepted, &item);

        // Safe point C: authorized, side effect not started.
        if (m_engine.isCancellationRequested(m_requestID)) {
            if (!m_engine.recordCancellationIfNeeded(m_run)) return stopWith(Rules::journalCancellationFailed);
            try {
                journal([&](std::int64_t at) {
                    m_session->markCancelled(*authorization, std::string(Rules::requestCancelled), at);
                });
            } catch (...) {
                return stopWith(Rules::journalCancellationFailed, errnoInFlight());
            }
            appendCancelled(item);
            appendRemaining(i + 1, true);
            return cancelledAtSafePoint();
        }

        CoordinatorItemExecutionV1 execution;
        std::optional<BatchExecutionErrorV1> resourceFailure;
        try {
            execution = m_engine.m_itemAdapter->execute(m_request, item, *authorization);
        } catch (const BatchExecutionErrorV1& error) {
            if (error.kind == BatchExecutionErrorV1::Case::batchResourceFailed) {
                // Every later item needs the same resource: this item fails, the rest do not start.
                resourceFailure = error;
                execution = CoordinatorItemExecutionV1::failed(
                    error.code.empty() ? std::string(Rules::adapterFailure) : error.code, false);
            } else {
                execution = CoordinatorItemExecutionV1::failed(std::string(Rules::adapterFailure), true);
            }
        } catch (...) {
            // The error itself is neither recorded nor reported; the batch goes on.
            execution = CoordinatorItemExecutionV1::failed(std::string(Rules::adapterFailure), true);
        }
        // Anything but a well-formed committed, failed or cancelled execution leaves the item
        // executing in the journal, for recovery to decide.
        if (!execution.isValid()) return stopWith(Rules::adapterResultInvalid);

        if (const std::optional<Step> step = recordOutcome(*authorization, execution)) return step;
        emitJournalEvent(RenameDiagnosticStageV1::journalItemTerminal, itemOutcome(execution.state), &item,
                         execution.errorCode, resourceFailure ? resourceFailure->rawErrno : std::nullopt);

        append(Rules::executionItem(item.itemID(), execution, m_profile));
        if (resourceFailure) {
            m_run.endingErrno = resourceFailure->rawErrno;
            const std::string& code = *execution.errorCode;
            for (BatchExecutionItemResultV1& result : Rules::notStartedResults(i + 1, m_plan, m_request, code))
                append(std::move(result));
            return cancelledAtSafePoint();
        }
        const BatchExecutionProgressV1 current = m_accumulator.progress();
        if (Rules::shouldSendProgress(current, m_lastSent)) {
            m_engine.reportProgress(current, m_operation);
            m_lastSent = current;
        }

        // Safe point D: the outcome is durable.
        if (m_engine.isCancellationRequested(m_requestID) && i + 1 < m_total) {
            m_engine.recordCancellationIfNeeded(m_run); // the finish below goes ahead either way
            appendRemaining(i + 1, true);
            return cancelledAtSafePoint();
        }
        return std::nullopt;
    }

    std::optional<Step> recordOutcome(const JournalSideEffectAuthorizationV1& authorization,
                                      const CoordinatorItemExecutionV1& execution) {
        if (execution.state == ResultItemStateV1::cancelled) {
            // The adapter's cancellation stops the batch. An item can only be journaled as
            // cancelled once the journal holds the cancellation request, so without one nothing
            // is written and the item stays executing for recovery.
            m_engine.markCancellationRequested(m_requestID);
            if (!m_engine.recordCancellationIfNeeded(m_run)) return stopWith(Rules::journalCancellationFailed);
        }
        try {
            journal([&](std::int64_t at) {
                switch (execution.state) {
                case ResultItemStateV1::committed: m_session->markCommitted(authorization, *execution.finalIdentity, at); break;
                case ResultItemStateV1::failed: m_session->markFailed(authorization, *execution.errorCode, at); break;
                default:
                    m_session->markCancelled(authorization, execution.errorCode.value_or(std::string(Rules::requestCancelled)),
                                             at);
                    break;
                }
            });
        } catch (...) {
            return stopWith(Rules::journalSafePointUnconfirmed, errnoInFlight());
        }
        return std::nullopt;
    }

    // The item at `i` was not prepared: it and every later item are not started.
    Step cancelFrom(std::size_t i) {
        appendRemaining(i, true);
        return cancelledAtSafePoint();
    }

    // The item at `i` is prepared and the journal holds the cancellation: end the item there.
    Step cancelPrepared(std::size_t i) {
        const BatchPlanItemV1& item = m_plan.items()[i];
        try {
            journal([&](std::int64_t at) {
                m_session->cancelPreparedItem(item.itemID(), std::string(Rules::requestCancelled), at);
            });
        } catch (...) {
            return stopWith(Rules::journalCancellationFailed, errnoInFlight());
        }
        appendCancelled(item);
        appendRemaining(i + 1, true);
        return cancelledAtSafePoint();
    }

    BatchExecutionReportV1 finishRun() {
        const bool cancellationRequested = m_engine.isCancellationRequested(m_requestID);
        if (m_results.size() < m_total) appendRemaining(m_results.size(), cancellationRequested);
        const ResultEnvelopeStateV1 state = Rules::terminalState(m_results, cancellationRequested);
        try {
            journal([&](std::int64_t at) { m_session->finish(Rules::journalTerminalState(state), at); });
        } catch (...) {
            return stop(Rules::journalFinishFailed, errnoInFlight());
        }
        m_engine.closeSession(m_run);

        RenameDiagnosticEventV1::FailureReasons reasons;
        for (const BatchExecutionItemResultV1& result : m_results) {
            if (result.errorCode) ++reasons[*result.errorCode];
        }
        m_engine.m_diagnostics.emit(RenameDiagnosticEventV1({
            .stage = RenameDiagnosticStageV1::journalTerminal,
            .requestID = m_requestID,
            .operation = m_operation,
            .outcome = Rules::diagnosticOutcome(state),
            .failureReasons = std::move(reasons),
        }));

        const BatchExecutionProgressV1 final = m_accumulator.progress();
        if (final != m_lastSent) m_engine.reportProgress(final, m_operation);
        return Rules::makeReport(m_request, m_plan, state, std::move(m_results), final, std::nullopt, m_journalRef);
    }

    // The item at hand, if any, is judged by its state in the journal; closing the session first
    // keeps cancel() from writing while it is read.
    BatchExecutionReportV1 stop(std::string_view code, std::optional<std::int32_t> rawErrno) {
        m_engine.closeSession(m_run);
        if (m_results.size() < m_total) {
            const BatchPlanItemV1& item = m_plan.items()[m_results.size()];
            const std::optional<JournalItemStateV1> state = m_session->itemState(item.itemID());
            if (state && journalItemStanding(*state) == JournalItemStandingV1::needsRecovery) {
                const std::string reason = StorageFailureCodeV1::code(code, rawErrno);
                append(Rules::recoveryRequiredItem(item.itemID(), reason, m_profile));
            }
        }
        m_run.endingErrno = rawErrno;
        return m_engine.recoveryReport(m_run, std::move(m_results), code, rawErrno, m_journalRef);
    }

    // The journal could not begin: nothing was started and there is no journal to resume from.
    BatchExecutionReportV1 notBegun(std::optional<std::int32_t> rawErrno) {
        m_run.endingErrno = rawErrno;
        m_engine.m_diagnostics.emit(RenameDiagnosticEventV1({
            .stage = RenameDiagnosticStageV1::journalTerminal,
            .requestID = m_requestID,
            .operation = m_operation,
            .outcome = RenameDiagnosticOutcomeV1::failed,
            .errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(Rules::journalBeginFailed),
            .rawErrno = rawErrno,
        }));
        const std::string code = StorageFailureCodeV1::code(Rules::journalBeginFailed, rawErrno);
        for (BatchExecutionItemResultV1& result : Rules::notStartedResults(0, m_plan, m_request, code))
            append(std::move(result));
        const BatchExecutionProgressV1 final = m_accumulator.progress();
        if (final != m_lastSent) m_engine.reportProgress(final, m_operation);
        return Rules::makeReport(m_request, m_plan, ResultEnvelopeStateV1::failed, std::move(m_results), final,
                                 std::nullopt, std::nullopt);
    }

    // Runs one journal call in the request's strand, stamped when its turn has come, so stamps in
    // the journal increase even when cancel() writes in between.
    template <class Call>
    std::invoke_result_t<Call&, std::int64_t> journal(Call&& call) {
        return m_run.strand.run([&] { return call(m_engine.nextTimestamp()); });
    }

    void append(BatchExecutionItemResultV1 result) {
        m_accumulator.append(result);
        m_results.push_back(std::move(result));
    }
    void appendCancelled(const BatchPlanItemV1& item) { append(Rules::cancelledItem(item.itemID(), m_profile)); }
    void appendRemaining(std::size_t start, bool cancellationRequested) {
        for (BatchExecutionItemResultV1& result : Rules::remainingResults(start, m_plan, m_request, cancellationRequested))
            append(std::move(result));
    }

    static RenameDiagnosticOutcomeV1 itemOutcome(ResultItemStateV1 state) {
        switch (state) {
        case ResultItemStateV1::committed: return RenameDiagnosticOutcomeV1::succeeded;
        case ResultItemStateV1::failed: return RenameDiagnosticOutcomeV1::failed;
        default: return RenameDiagnosticOutcomeV1::cancelled;
        }
    }

    void emitJournalEvent(RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome,
                          const BatchPlanItemV1* item = nullptr,
                          const std::optional<std::string>& errorCode = std::nullopt,
                          std::optional<std::int32_t> rawErrno = std::nullopt) const {
        m_engine.m_diagnostics.emit(RenameDiagnosticEventV1({
            .stage = stage,
            .requestID = m_requestID,
            .itemID = item ? std::optional(RenameDiagnosticItemIDV1::fromStableID(item->itemID())) : std::nullopt,
            .operation = m_operation,
            .outcome = outcome,
            .errorCode = errorCode ? std::optional(RenameDiagnosticErrorCodeV1::fromStableCode(*errorCode)) : std::nullopt,
            .rawErrno = rawErrno,
        }));
    }

    BatchExecutionEngineV1& m_engine;
    Run& m_run;
    const OperationRequestV1& m_request;
    const BatchPlanV1& m_plan;
    const UUID m_requestID;
    const std::size_t m_total;
    const RenameDiagnosticOperationV1 m_operation;
    const Rules::OutcomeProfile m_profile;
    Rules::ProgressAccumulator m_accumulator;
    std::vector<BatchExecutionItemResultV1> m_results;
    BatchExecutionProgressV1 m_lastSent;
    std::string m_journalRef;
    std::shared_ptr<OperationJournalSession> m_session;
};

BatchExecutionReportV1 BatchExecutionEngineV1::execute(Run& run) { return ItemLoop(*this, run).run(); }

} // namespace BatchRenameCore
