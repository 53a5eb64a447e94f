#pragma once

// The pure rules behind the execution engine's results: which outcome identifier an item gets,
// how progress is counted and thinned, what an adapter's execution becomes, the results of items
// never run, the final state of a batch, and how reports are assembled. No clock, no journal, no
// threads; the engine calls these from its workers.

#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemResultV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionReportV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalEnumsV1.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BatchRenameCore {

class BatchPlanV1;
class OperationRequestV1;
struct CoordinatorItemExecutionV1;

namespace BatchExecutionRulesV1 {

// Item codes and stop codes of the engine.
inline constexpr std::string_view adapterFailure = "adapter-failure";
inline constexpr std::string_view requestCancelled = "request-cancelled";
inline constexpr std::string_view requestCancelledBeforeStart = "request-cancelled-before-start";
inline constexpr std::string_view requestInterrupted = "request-interrupted";
inline constexpr std::string_view notStarted = "not-started";
inline constexpr std::string_view journalBeginFailed = "journal-begin-failed";
inline constexpr std::string_view journalPrepareFailed = "journal-prepare-failed";
inline constexpr std::string_view journalAuthorizationFailed = "journal-authorization-failed";
inline constexpr std::string_view journalCancellationFailed = "journal-cancellation-failed";
inline constexpr std::string_view adapterResultInvalid = "adapter-result-invalid";
inline constexpr std::string_view journalSafePointUnconfirmed = "journal-safe-point-unconfirmed";
inline constexpr std::string_view journalFinishFailed = "journal-finish-failed";
inline constexpr std::string_view resumeFromJournalSafePoint = "resume-from-journal-safe-point";

// The five outcome identifiers every result of one request draws on, by its entrypoint.
struct OutcomeProfile {
    StableOutcomeIDV1 planReady;
    StableOutcomeIDV1 executed;
    StableOutcomeIDV1 retryableFailure;
    StableOutcomeIDV1 cancelled;
    StableOutcomeIDV1 terminalFailure;

    static OutcomeProfile forEntrypoint(OperationEntrypointV1 entrypoint);

    friend bool operator==(const OutcomeProfile&, const OutcomeProfile&) = default;
};

// Running counts of one batch, kept incrementally while its results are appended.
class ProgressAccumulator {
public:
    ProgressAccumulator(UUID requestID, std::int64_t total) : m_requestID(requestID), m_total(total) {}

    void append(const BatchExecutionItemResultV1& result);
    void append(const std::vector<BatchExecutionItemResultV1>& results);
    // completed = succeeded + failed + cancelled; notStarted = max(explicit not started,
    // total - completed), so items not reached yet count as not started.
    BatchExecutionProgressV1 progress() const;

private:
    UUID m_requestID;
    std::int64_t m_total;
    std::int64_t m_succeeded = 0;
    std::int64_t m_failed = 0;
    std::int64_t m_cancelled = 0;
    std::int64_t m_explicitNotStarted = 0;
};

// The same snapshot from a whole list of results.
BatchExecutionProgressV1 makeProgress(const UUID& requestID, std::int64_t total,
                                      const std::vector<BatchExecutionItemResultV1>& items);

// max(1, ceil(total / 500)): at most about 500 snapshots per batch.
std::int64_t progressStride(std::int64_t total);
// Whether a snapshot taken after an item result goes out, given the last one sent: it must show
// more completed items, and either all of them or at least a stride more.
bool shouldSendProgress(const BatchExecutionProgressV1& current, const BatchExecutionProgressV1& lastSent);

// The result of an item whose adapter ran; only committed, failed and cancelled executions.
BatchExecutionItemResultV1 executionItem(const std::string& itemID, const CoordinatorItemExecutionV1& execution,
                                         const OutcomeProfile& profile);
// An item cancelled at a safe point, before its side effect.
BatchExecutionItemResultV1 cancelledItem(const std::string& itemID, const OutcomeProfile& profile);
// An item a stopped run leaves executing in its journal: the side effect may have happened, so it
// is failed with "recovery-required-<reasonCode>", the terminal failure outcome and no retry, undo
// or redo; recovery decides from the journal.
BatchExecutionItemResultV1 recoveryRequiredItem(const std::string& itemID, std::string_view reasonCode,
                                                const OutcomeProfile& profile);
// Not-started results with `code` and the terminal failure outcome for the plan items from `start` on.
std::vector<BatchExecutionItemResultV1> notStartedResults(std::size_t start, const BatchPlanV1& plan,
                                                          const OperationRequestV1& request, std::string_view code);
// Not-started results for the plan items from `start` on (empty when start is past the end).
std::vector<BatchExecutionItemResultV1> remainingResults(std::size_t start, const BatchPlanV1& plan,
                                                         const OperationRequestV1& request, bool cancellationRequested);

// succeeded, partial, failed or cancelled; never another state.
ResultEnvelopeStateV1 terminalState(const std::vector<BatchExecutionItemResultV1>& items, bool cancellationRequested);
// The journal's terminal state for an envelope state.
JournalTerminalStateV1 journalTerminalState(ResultEnvelopeStateV1 state);
// The outcome of the request's and the journal's terminal events for an envelope state.
RenameDiagnosticOutcomeV1 diagnosticOutcome(ResultEnvelopeStateV1 state);
// The outcome of an item's terminal event.
RenameDiagnosticOutcomeV1 itemDiagnosticOutcome(const BatchExecutionItemResultV1& item);

// The report: the envelope built from the results, the results unchanged and the snapshot.
BatchExecutionReportV1 makeReport(const OperationRequestV1& request, const BatchPlanV1& plan, ResultEnvelopeStateV1 state,
                                  std::vector<BatchExecutionItemResultV1> items, const BatchExecutionProgressV1& progress,
                                  std::optional<std::string> recoveryAction, std::optional<std::string> journalRef);
// The engine's results an envelope made by makeReport was built from, in the same order.
std::vector<BatchExecutionItemResultV1> itemResults(const ResultEnvelopeV1& envelope);
// The items of a recovery report: the results so far (at most one per plan item), then every other
// plan item not started with the stop code.
std::vector<BatchExecutionItemResultV1> recoveryItems(const OperationRequestV1& request, const BatchPlanV1& plan,
                                                      std::vector<BatchExecutionItemResultV1> completed,
                                                      std::string_view stopCode);

// The diagnostic operation of a request's operation key (exact match).
RenameDiagnosticOperationV1 diagnosticOperation(const std::string& operation, const std::optional<JSONObject>& operationSpec);

} // namespace BatchExecutionRulesV1
} // namespace BatchRenameCore
