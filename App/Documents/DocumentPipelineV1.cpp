/*
 * Runs a document through two steps, writing and reading back, and merges both into one result.
 * The writer goes first; its result has to be journal-owned before the reopener sees it, and the
 * reopener's answer then decides the openability handed to the caller. Diagnostic events and trace
 * records are made along the way, and both the context and the trace may be null. Failures leave
 * as exceptions, except that a caller can ask to get an unconfirmed document back as a result.
 */
#include "App/Documents/DocumentPipelineV1.h"

#include "App/Documents/DocumentPipelineDiagnosticsV1.h"
#include "Features/Extraction/ExtractionOperationTraceV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

#include <cassert>

namespace LQBatchRename {

using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::DocumentResult;
using Stage = ExtractionOperationStageV1;
using Code = ExtractionOperationFailureCodeV1;
namespace Support = DocumentDiagnosticErrorSupportV1;

DocumentWriteAndReopenPipelineV1::DocumentWriteAndReopenPipelineV1(
    std::shared_ptr<Infrastructure::DocumentWriting> writer, std::shared_ptr<Infrastructure::DocumentReopening> reopener)
    : m_writer(std::move(writer)), m_reopener(std::move(reopener)) {
    assert(m_writer && m_reopener);
}

DocumentResult DocumentWriteAndReopenPipelineV1::writeAndValidate(const Infrastructure::DocumentWriteRequest& request,
                                                                  const DocumentDiagnosticContextV1* context,
                                                                  const ExtractionOperationTraceV1* trace,
                                                                  bool returnUnverifiedResult) const {
    DocumentResult written;
    // A writer with the wider interface receives the context and trace itself, so nothing is
    // emitted here when it throws. For a plain writer the failure event is emitted below, before
    // the exception goes on unchanged.
    auto* diagnosticWriter = dynamic_cast<DocumentWritingWithDiagnosticsV1*>(m_writer.get());
    if (diagnosticWriter != nullptr) {
        written = diagnosticWriter->write(request, context, trace);
    } else {
        try {
            written = m_writer->write(request);
        } catch (const std::exception& error) {
            Support::emit(context, RenameDiagnosticStageV1::extractionWriterFailed, RenameDiagnosticOutcomeV1::failed, &error);
            throw;
        }
    }
    // Marked before the ownership check, so a failure recorded further down lands on a trace that
    // already counts the document as persisted.
    if (trace) trace->markPersisted();

    if (!written.isJournalOwned) {
        const auto error = DocumentAdapterErrorV1::outputNotJournalOwned();
        Support::emit(context, RenameDiagnosticStageV1::extractionPersistFailed, RenameDiagnosticOutcomeV1::failed, &error);
        if (trace) trace->recordFailure(Stage::persistenceCommit, Code::persistedJournalMismatch);
        throw error;
    }

    Support::emit(context, RenameDiagnosticStageV1::extractionReopenStarted, RenameDiagnosticOutcomeV1::started);
    // Taken before the reopen so that success and failure records share the same start; without a
    // trace there is no timestamp at all.
    const std::optional<std::uint64_t> startedAt = trace ? std::optional<std::uint64_t>(trace->timestamp()) : std::nullopt;
    DocumentOpenability openability = DocumentOpenability::reopenFailed;
    try {
        openability = m_reopener->reopenAndValidate(written);
    } catch (const std::exception& error) {
        Support::emit(context, RenameDiagnosticStageV1::extractionReopenFailed, RenameDiagnosticOutcomeV1::failed, &error);
        if (trace) trace->recordFailure(Stage::reopenValidation, error, startedAt);
        if (!returnUnverifiedResult) throw;
        // Identity, ownership and digest come from the writer; only the openability is replaced,
        // so the caller can still locate the document.
        return DocumentResult{DocumentResult::schemaVersionCurrent, written.outputIdentity, written.isJournalOwned,
                              written.contentDigest, DocumentOpenability::reopenFailed};
    }
    if (openability == DocumentOpenability::reopenValidated) {
        Support::emit(context, RenameDiagnosticStageV1::extractionReopenCompleted, RenameDiagnosticOutcomeV1::succeeded);
        if (trace) trace->recordSucceeded(Stage::reopenValidation, startedAt);
    } else {
        // Every answer other than reopenValidated counts as a failure in events and trace. With
        // returnUnverifiedResult the reopener's own answer is still returned: notChecked stays
        // notChecked, while without the flag it ends in a thrown reopenFailed.
        const auto error = DocumentAdapterErrorV1::reopenFailed();
        Support::emit(context, RenameDiagnosticStageV1::extractionReopenFailed, RenameDiagnosticOutcomeV1::failed, &error);
        if (trace) trace->recordFailure(Stage::reopenValidation, Code::reopenValidationFailed, startedAt);
        if (!returnUnverifiedResult) throw error;
    }
    return DocumentResult{DocumentResult::schemaVersionCurrent, written.outputIdentity, written.isJournalOwned,
                          written.contentDigest, openability};
}

} // namespace LQBatchRename
