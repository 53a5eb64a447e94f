/*
 * Carries an extraction plan through the bridge and then the write-and-reopen pipeline, with log
 * lines and diagnostic events around both. Request id, operation and counts are worked out once,
 * up front, and shared by the bridge events and the context given to the pipeline, so the events
 * can be matched to each other. The overload with a trace does the work and throws on failure; the
 * completion overload wraps it and turns an exception into part of the outcome.
 */
#include "App/Documents/ExtractionDocumentRouterV1.h"

#include "Features/Extraction/ExtractionOperationLog.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

namespace LQBatchRename {

using BatchRenameCore::LogLevel;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::rawValue;

ExtractionDocumentRouterV1::ExtractionDocumentRouterV1(ExtractionDocumentBridgeV1 bridge,
                                                       DocumentWriteAndReopenPipelineV1 pipeline,
                                                       BatchRenameCore::RenameDiagnosticsV1 diagnostics)
    : m_bridge(bridge), m_pipeline(std::move(pipeline)), m_diagnostics(std::move(diagnostics)) {}

Infrastructure::DocumentResult ExtractionDocumentRouterV1::exportPlan(const ExtractionPlanV1& plan,
                                                                      const ExtractionOperationTraceV1* trace) const {
    // An id that does not parse leaves this empty: events then carry no request id, and the log
    // shows an opaque label in place of the plan's text.
    const std::optional<BatchRenameCore::UUID> requestID = BatchRenameCore::UUID::parse(plan.requestID);
    const auto items = static_cast<std::int64_t>(plan.records.size());
    // Only the first and last counts are set, both to the number of records; a plan of 12 records
    // gives 12, five zeros, 12.
    const RenameDiagnosticCountsV1 counts(items, 0, 0, 0, 0, 0, items);
    const RenameDiagnosticOperationV1 operation = plan.sourceKind == ExtractionSourceKindV1::file
                                                      ? RenameDiagnosticOperationV1::extractFileNames
                                                      : RenameDiagnosticOperationV1::extractFolderNames;
    const DocumentDiagnosticContextV1 context{m_diagnostics, requestID, operation, counts};

    const BatchRenameCore::Logger& logger = ExtractionOperationLog::logger();
    const std::string requestLabel =
        requestID ? requestID->lowercaseString() : ExtractionOperationLog::opaqueLabel(plan.requestID);
    const std::string summary = "request=" + requestLabel + " source=" + std::string(rawValue(plan.sourceKind)) +
                                " format=" + std::string(rawValue(plan.outputFormat));
    // Checked first so that the message and its labels are not built when the level is off.
    if (logger.isEnabled(LogLevel::notice)) {
        logger.log(LogLevel::notice,
                   "extraction bridge begin " + summary + " fields=" + ExtractionOperationLog::fieldsLabel(plan.fields) +
                       " items=" + std::to_string(items) +
                       " target=" + ExtractionOperationLog::opaqueLabel(plan.targetGrantID));
    }

    auto bridgeEvent = [&](RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome) {
        RenameDiagnosticEventV1::Fields fields{.stage = stage};
        fields.requestID = requestID;
        fields.operation = operation;
        fields.outcome = outcome;
        fields.counts = counts;
        m_diagnostics.emit(RenameDiagnosticEventV1(std::move(fields)));
    };
    bridgeEvent(RenameDiagnosticStageV1::extractionBridgeStarted, RenameDiagnosticOutcomeV1::started);
    // Built outside the try block: an exception here leaves the started event without a completed
    // one and reaches the caller without the failure line logged below.
    const Infrastructure::DocumentWriteRequest request = m_bridge.makeWriteRequest(plan);
    bridgeEvent(RenameDiagnosticStageV1::extractionBridgeCompleted, RenameDiagnosticOutcomeV1::succeeded);

    try {
        // Passing true makes a failed or unconfirmed reopen come back as a result, so it is logged
        // as a result with its openability and not as an error.
        Infrastructure::DocumentResult result = m_pipeline.writeAndValidate(request, &context, trace, true);
        if (logger.isEnabled(LogLevel::notice)) {
            logger.log(LogLevel::notice, "extraction bridge result " + summary + " items=" +
                                                       std::to_string(items) + " openability=" +
                                                       std::string(rawValue(result.openability)));
        }
        return result;
    } catch (const std::exception& error) {
        if (logger.isEnabled(LogLevel::error)) {
            logger.log(LogLevel::error, "extraction bridge failed " + summary + " items=" +
                                                      std::to_string(items) +
                                                      " error=" + ExtractionOperationLog::stableErrorCode(error));
        }
        // Rethrows the original exception object, so callers can still catch it by its own type.
        throw;
    }
}

void ExtractionDocumentRouterV1::exportPlan(const ExtractionPlanV1& plan, Completion completion) {
    ExtractionExportOutcomeV1 outcome;
    try {
        // The typed null selects the overload that returns the result; this route records no
        // trace.
        outcome.result = exportPlan(plan, static_cast<const ExtractionOperationTraceV1*>(nullptr));
    } catch (...) {
        // Catches exceptions of any type, so a failed export still reaches the completion, with
        // the error set and no result assigned.
        outcome.error = std::current_exception();
    }
    // Called outside the try block, so an exception thrown by the completion itself goes to the
    // caller and cannot cause a second call.
    completion(std::move(outcome));
}

} // namespace LQBatchRename
