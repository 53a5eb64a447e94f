/*
 * Holds the engine's decisions as functions that work on their arguments alone; only
 * ProgressAccumulator carries counts between calls. An OutcomeProfile chosen by the request's
 * entrypoint supplies the outcome identifiers for the item results made here, and plan items that
 * never ran are filled in behind the finished ones. The item list is then reduced to one terminal
 * state, which has separate translations for the journal and for diagnostics. makeReport builds
 * the envelope from the same list, and itemResults gets a list back from an envelope.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecutionV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalItemStandingV1.h"

#include <algorithm>
#include <utility>

namespace BatchRenameCore::BatchExecutionRulesV1 {

using Out = StableOutcomeIDV1;
using ItemState = BatchExecutionItemStateV1;

// The values are positional, so their order here must stay in step with OutcomeProfile.
// Entrypoints that break out of the switch share the last set, as would a value outside the enum.
OutcomeProfile OutcomeProfile::forEntrypoint(OperationEntrypointV1 entrypoint) {
    switch (entrypoint) {
    case OperationEntrypointV1::finderService:
    case OperationEntrypointV1::finderAction: return {Out::out036, Out::out037, Out::out041, Out::out042, Out::out043};
    case OperationEntrypointV1::cli: return {Out::out016, Out::out017, Out::out018, Out::out021, Out::out022};
    case OperationEntrypointV1::gui:
    case OperationEntrypointV1::singleInstance:
    case OperationEntrypointV1::recovery: break;
    }
    return {Out::out001, Out::out002, Out::out006, Out::out007, Out::out008};
}

void ProgressAccumulator::append(const BatchExecutionItemResultV1& result) {
    switch (result.state) {
    case ItemState::succeeded: ++m_succeeded; break;
    case ItemState::failed: ++m_failed; break;
    case ItemState::cancelled: ++m_cancelled; break;
    case ItemState::notStarted: ++m_explicitNotStarted; break;
    }
}

void ProgressAccumulator::append(const std::vector<BatchExecutionItemResultV1>& results) {
    for (const BatchExecutionItemResultV1& result : results) append(result);
}

BatchExecutionProgressV1 ProgressAccumulator::progress() const {
    BatchExecutionProgressV1 p;
    p.requestID = m_requestID;
    p.total = m_total;
    p.succeeded = m_succeeded;
    p.failed = m_failed;
    p.cancelled = m_cancelled;
    // Cancelled items count as completed, while items that were never started do not.
    p.completed = m_succeeded + m_failed + m_cancelled;
    // During a run, items without a result yet count as not started: with a total of 10, 3
    // succeeded and 1 failed, this gives max(0, 6) = 6. Once those 6 are appended as notStarted it
    // gives max(6, 6), still 6, so they are not counted twice. If more results than the total came
    // in, the difference turns negative and the explicit count stands.
    p.notStarted = std::max(m_explicitNotStarted, m_total - p.completed);
    return p;
}

BatchExecutionProgressV1 makeProgress(const UUID& requestID, std::int64_t total,
                                      const std::vector<BatchExecutionItemResultV1>& items) {
    ProgressAccumulator accumulator(requestID, total);
    accumulator.append(items);
    return accumulator.progress();
}

std::int64_t progressStride(std::int64_t total) {
    if (total <= 0) return 1;
    // Rounds total / 500 up, so that a large batch is reported in at most about 500 steps: 500
    // items give 1, 501 give 2, 1200 give 2 + 1 = 3. Adding the remainder's step separately avoids
    // the overflow that adding 499 first could cause near the type's limit.
    return std::max<std::int64_t>(1, total / 500 + (total % 500 != 0 ? 1 : 0));
}

// Compares completed counts only, so a snapshot that repeats or falls behind the last one sent is
// dropped. With 1200 items the stride is 3: after 6 was sent, 8 is held back and 9 goes out. The
// snapshot that reaches the total goes out whatever the stride.
bool shouldSendProgress(const BatchExecutionProgressV1& current, const BatchExecutionProgressV1& lastSent) {
    if (current.completed <= lastSent.completed) return false;
    return current.completed == current.total || current.completed - lastSent.completed >= progressStride(current.total);
}

BatchExecutionItemResultV1 executionItem(const std::string& itemID, const CoordinatorItemExecutionV1& execution,
                                         const OutcomeProfile& profile) {
    BatchExecutionItemResultV1 result;
    result.itemID = itemID;
    switch (execution.state) {
    case ResultItemStateV1::committed:
        result.state = ItemState::succeeded;
        result.outcomeID = profile.executed;
        result.finalName = execution.finalName;
        result.undoEligible = execution.undoEligible;
        result.redoEligible = execution.redoEligible;
        break;
    case ResultItemStateV1::failed:
        result.state = ItemState::failed;
        // The outcome and the flag copied below come from the same retryEligible value, so a
        // result cannot carry the retryable outcome without being marked for retry.
        result.outcomeID = execution.retryEligible ? profile.retryableFailure : profile.terminalFailure;
        result.errorCode = execution.errorCode;
        result.retryEligible = execution.retryEligible;
        // An item that failed after part of its change took effect (some timestamps written) stays
        // undoable when its adapter says so; the other adapters never do on failure.
        result.undoEligible = execution.undoEligible;
        break;
    default: // cancelled; the loop never passes another state
        // Only the state matters here: the execution's own error code and eligibility flags are
        // dropped for the fixed ones of a cancelled item.
        return cancelledItem(itemID, profile);
    }
    return result;
}

// For an item whose own processing was cancelled. Items the run never reached get the notStarted
// state from remainingResults instead, which keeps them out of the completed count.
BatchExecutionItemResultV1 cancelledItem(const std::string& itemID, const OutcomeProfile& profile) {
    BatchExecutionItemResultV1 result;
    result.itemID = itemID;
    result.state = ItemState::cancelled;
    result.outcomeID = profile.cancelled;
    result.errorCode = std::string(requestCancelled);
    return result;
}

// Counts as a failure with the terminal outcome, not the retryable one; the reason survives only
// inside the error code. The eligibility flags are left at their defaults.
BatchExecutionItemResultV1 recoveryRequiredItem(const std::string& itemID, std::string_view reasonCode,
                                                const OutcomeProfile& profile) {
    BatchExecutionItemResultV1 result;
    result.itemID = itemID;
    result.state = ItemState::failed;
    result.outcomeID = profile.terminalFailure;
    result.errorCode = recoveryRequiredItemCode(reasonCode);
    return result;
}

namespace {

// Makes one notStarted result for each plan item from index start to the end, in plan order, all
// with the same code and outcome.
std::vector<BatchExecutionItemResultV1> notStartedFrom(std::size_t start, const BatchPlanV1& plan, std::string_view code,
                                                       StableOutcomeIDV1 outcome) {
    std::vector<BatchExecutionItemResultV1> results;
    const auto& items = plan.items();
    // A start equal to the size is the normal end of a full run and yields nothing. A larger one
    // must stop here too, because the unsigned subtraction below would wrap to a huge reservation.
    if (start >= items.size()) return results;
    results.reserve(items.size() - start);
    for (std::size_t i = start; i < items.size(); ++i) {
        BatchExecutionItemResultV1 result;
        result.itemID = items[i].itemID();
        result.state = ItemState::notStarted;
        result.outcomeID = outcome;
        result.errorCode = std::string(code);
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace

// The cancellation flag selects the error code and the outcome together, so the two agree for
// every item left over.
std::vector<BatchExecutionItemResultV1> remainingResults(std::size_t start, const BatchPlanV1& plan,
                                                         const OperationRequestV1& request, bool cancellationRequested) {
    const OutcomeProfile profile = OutcomeProfile::forEntrypoint(request.entrypoint());
    return cancellationRequested ? notStartedFrom(start, plan, requestCancelledBeforeStart, profile.cancelled)
                                 : notStartedFrom(start, plan, notStarted, profile.terminalFailure);
}

std::vector<BatchExecutionItemResultV1> notStartedResults(std::size_t start, const BatchPlanV1& plan,
                                                          const OperationRequestV1& request, std::string_view code) {
    return notStartedFrom(start, plan, code, OutcomeProfile::forEntrypoint(request.entrypoint()).terminalFailure);
}

// Reduces the list to flags, so counts and order do not matter. Any unfinished item is treated
// like a cancellation request: 2 succeeded and 1 notStarted give partial, while only notStarted
// items give cancelled. With a cancellation request, even a list of nothing but successes is
// partial. An empty list gives succeeded, or cancelled if cancellation was requested.
ResultEnvelopeStateV1 terminalState(const std::vector<BatchExecutionItemResultV1>& items, bool cancellationRequested) {
    bool anySucceeded = false, anyFailed = false, anyUnfinished = false;
    for (const BatchExecutionItemResultV1& item : items) {
        switch (item.state) {
        case ItemState::succeeded: anySucceeded = true; break;
        case ItemState::failed: anyFailed = true; break;
        case ItemState::cancelled:
        case ItemState::notStarted: anyUnfinished = true; break;
        }
    }
    if (cancellationRequested || anyUnfinished) {
        return anySucceeded || anyFailed ? ResultEnvelopeStateV1::partial : ResultEnvelopeStateV1::cancelled;
    }
    if (anyFailed) return anySucceeded ? ResultEnvelopeStateV1::partial : ResultEnvelopeStateV1::failed;
    return ResultEnvelopeStateV1::succeeded;
}

// The journal has fewer states than the envelope: cancelling is stored as cancelled, and the
// states that break out of the switch are stored as failed. Naming each one instead of using a
// default lets the compiler warn when a state is added.
JournalTerminalStateV1 journalTerminalState(ResultEnvelopeStateV1 state) {
    switch (state) {
    case ResultEnvelopeStateV1::succeeded: return JournalTerminalStateV1::succeeded;
    case ResultEnvelopeStateV1::partial: return JournalTerminalStateV1::partial;
    case ResultEnvelopeStateV1::cancelling:
    case ResultEnvelopeStateV1::cancelled: return JournalTerminalStateV1::cancelled;
    case ResultEnvelopeStateV1::recoveryRequired: return JournalTerminalStateV1::recoveryRequired;
    case ResultEnvelopeStateV1::planned:
    case ResultEnvelopeStateV1::running:
    case ResultEnvelopeStateV1::failed:
    case ResultEnvelopeStateV1::rejected:
    case ResultEnvelopeStateV1::forwarded: break;
    }
    return JournalTerminalStateV1::failed;
}

// Unlike the journal's translation, this one treats cancelling as still under way and reports it
// as progressed, along with running and forwarded.
RenameDiagnosticOutcomeV1 diagnosticOutcome(ResultEnvelopeStateV1 state) {
    switch (state) {
    case ResultEnvelopeStateV1::planned: return RenameDiagnosticOutcomeV1::planned;
    case ResultEnvelopeStateV1::succeeded: return RenameDiagnosticOutcomeV1::succeeded;
    case ResultEnvelopeStateV1::partial: return RenameDiagnosticOutcomeV1::partial;
    case ResultEnvelopeStateV1::failed: return RenameDiagnosticOutcomeV1::failed;
    case ResultEnvelopeStateV1::cancelled: return RenameDiagnosticOutcomeV1::cancelled;
    case ResultEnvelopeStateV1::recoveryRequired: return RenameDiagnosticOutcomeV1::recoveryRequired;
    case ResultEnvelopeStateV1::rejected: return RenameDiagnosticOutcomeV1::rejected;
    case ResultEnvelopeStateV1::running:
    case ResultEnvelopeStateV1::cancelling:
    case ResultEnvelopeStateV1::forwarded: break;
    }
    return RenameDiagnosticOutcomeV1::progressed;
}

RenameDiagnosticOutcomeV1 itemDiagnosticOutcome(const BatchExecutionItemResultV1& item) {
    switch (item.state) {
    case ItemState::succeeded: return RenameDiagnosticOutcomeV1::succeeded;
    case ItemState::failed: return RenameDiagnosticOutcomeV1::failed;
    case ItemState::cancelled: return RenameDiagnosticOutcomeV1::cancelled;
    case ItemState::notStarted: break;
    }
    // Reached only by notStarted items, whose state does not tell why they were left. The test is
    // on the prefix, so longer codes that begin with requestCancelled count as cancelled too; any
    // other code, or none, gives blocked.
    if (item.errorCode && item.errorCode->starts_with(requestCancelled)) return RenameDiagnosticOutcomeV1::cancelled;
    return RenameDiagnosticOutcomeV1::blocked;
}

// The caller decides the state and the progress, and neither is checked against the items. The
// counts are taken from the list itself, so their four parts add up to its size: 3 succeeded, 1
// failed and 1 notStarted give a total of 5.
BatchExecutionReportV1 makeReport(const OperationRequestV1& request, const BatchPlanV1& plan, ResultEnvelopeStateV1 state,
                                  std::vector<BatchExecutionItemResultV1> items, const BatchExecutionProgressV1& progress,
                                  std::optional<std::string> recoveryAction, std::optional<std::string> journalRef) {
    std::vector<ResultItemV1> resultItems;
    resultItems.reserve(items.size());
    std::int64_t succeeded = 0, failed = 0, cancelled = 0, notStartedCount = 0;
    for (const BatchExecutionItemResultV1& item : items) {
        ResultItemStateV1 resultState = ResultItemStateV1::notStarted;
        switch (item.state) {
        case ItemState::succeeded: resultState = ResultItemStateV1::committed; ++succeeded; break;
        case ItemState::failed: resultState = ResultItemStateV1::failed; ++failed; break;
        case ItemState::cancelled: resultState = ResultItemStateV1::cancelled; ++cancelled; break;
        case ItemState::notStarted: ++notStartedCount; break;
        }
        // Copies the item's fields instead of moving them, because the same list goes into the
        // report below.
        resultItems.emplace_back(item.itemID, item.outcomeID, resultState, item.finalName, item.errorCode,
                                 item.retryEligible, item.undoEligible, item.redoEligible);
    }
    ResultCountsV1 counts(static_cast<std::int64_t>(items.size()), succeeded, failed, cancelled, notStartedCount);
    ResultEnvelopeV1 envelope(request.requestID(), plan.planDigest(), state, counts, std::move(resultItems),
                              std::move(recoveryAction), std::move(journalRef));
    return BatchExecutionReportV1{std::move(envelope), std::move(items), progress};
}

// The way back from makeReport's mapping. It is not exact for every envelope: prepared and
// executing, which makeReport never writes, both become notStarted.
std::vector<BatchExecutionItemResultV1> itemResults(const ResultEnvelopeV1& envelope) {
    std::vector<BatchExecutionItemResultV1> items;
    items.reserve(envelope.items().size());
    for (const ResultItemV1& item : envelope.items()) {
        ItemState state = ItemState::notStarted;
        switch (item.state()) {
        case ResultItemStateV1::committed: state = ItemState::succeeded; break;
        case ResultItemStateV1::failed: state = ItemState::failed; break;
        case ResultItemStateV1::cancelled: state = ItemState::cancelled; break;
        case ResultItemStateV1::prepared:
        case ResultItemStateV1::executing:
        case ResultItemStateV1::notStarted: break;
        }
        // Here the state comes before the outcome, the reverse of the order ResultItemV1 takes in
        // makeReport.
        items.push_back(BatchExecutionItemResultV1{item.itemID(), state, item.outcomeID(), item.finalName(),
                                                   item.errorCode(), item.retryEligible(), item.undoEligible(),
                                                   item.redoEligible()});
    }
    return items;
}

// Returns exactly one result per plan item. The completed results must be those of the plan's
// first items in plan order, since only their number decides where filling starts: 2 completed out
// of 5 leaves indexes 2, 3 and 4 to be filled with the stop code.
std::vector<BatchExecutionItemResultV1> recoveryItems(const OperationRequestV1& request, const BatchPlanV1& plan,
                                                      std::vector<BatchExecutionItemResultV1> completed,
                                                      std::string_view stopCode) {
    if (completed.size() > plan.items().size()) completed.resize(plan.items().size());
    const OutcomeProfile profile = OutcomeProfile::forEntrypoint(request.entrypoint());
    std::vector<BatchExecutionItemResultV1> rest = notStartedFrom(completed.size(), plan, stopCode, profile.terminalFailure);
    completed.insert(completed.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return completed;
}

RenameDiagnosticOperationV1 diagnosticOperation(const std::string& operation, const std::optional<JSONObject>& operationSpec) {
    if (operation == "rename-file") return RenameDiagnosticOperationV1::fileRename;
    if (operation == "rename-folder") return RenameDiagnosticOperationV1::folderRename;
    if (operation == "attributes") return RenameDiagnosticOperationV1::attributes;
    if (operation != "create") return RenameDiagnosticOperationV1::unknown;
    // Only a string kind of exactly "directory" means folders. A create without a spec, without a
    // kind, or with a kind of another type or value counts as creating files; the type is tested
    // before the value is read as a string.
    if (operationSpec) {
        const auto kind = operationSpec->find("kind");
        if (kind != operationSpec->end() && kind->second.isString() && kind->second.asString() == "directory")
            return RenameDiagnosticOperationV1::createFolders;
    }
    return RenameDiagnosticOperationV1::createFiles;
}

} // namespace BatchRenameCore::BatchExecutionRulesV1
