/*
 * Turns a pipeline step and its optional error into one diagnostic event for the caller's context.
 * The emit function fills the event from the context and uses stableErrorCode for the error part.
 */
#include "App/Documents/DocumentPipelineDiagnosticsV1.h"

#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

namespace LQBatchRename::DocumentDiagnosticErrorSupportV1 {

std::string stableErrorCode(const std::exception& error) {
    // The pointer form of dynamic_cast gives null for other error types instead of throwing, so
    // they fall through to the keyword lookup.
    if (const auto* adapterError = dynamic_cast<const Infrastructure::DocumentAdapterErrorV1*>(&error)) {
        return std::string(adapterError->stableCode());
    }
    return ExtractionOperationLog::keywordErrorCode(error).value_or("unclassified-failure");
}

void emit(const DocumentDiagnosticContextV1* context, BatchRenameCore::RenameDiagnosticStageV1 stage,
          BatchRenameCore::RenameDiagnosticOutcomeV1 outcome, const std::exception* error) noexcept {
    if (context == nullptr) return;
    // The function is noexcept, so an exception leaving it would end the program. The block
    // therefore covers building the fields as well as sending the event.
    try {
        BatchRenameCore::RenameDiagnosticEventV1::Fields fields{.stage = stage};
        fields.requestID = context->requestID;
        fields.operation = context->operation;
        fields.outcome = outcome;
        fields.counts = context->counts;
        if (error != nullptr) {
            fields.errorCode = BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode(stableErrorCode(*error));
            fields.rawErrno = rawErrno(*error);
        }
        context->diagnostics.emit(BatchRenameCore::RenameDiagnosticEventV1(std::move(fields)));
    } catch (...) {
        // A report that cannot be built is dropped; it never changes the outcome.
    }
}

} // namespace LQBatchRename::DocumentDiagnosticErrorSupportV1
