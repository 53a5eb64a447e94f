/*
 * Runs one document write as a fixed chain: validate the request, find the encoder, authorize the
 * target, encode, persist, then verify what persistence answered. Each step works on the result of
 * the one before, and the first failure ends the chain with an exception. Diagnostic events and
 * trace records run alongside through Support::emit and TraceReporter, both of which do nothing
 * when their target is null. The encoder map is filled in the constructor and only read
 * afterwards.
 */
#include "App/Documents/DocumentOutputAdapterV1.h"

#include "App/Documents/DocumentPipelineDiagnosticsV1.h"
#include "Features/Extraction/ExtractionOperationTraceV1.h"
#include "Features/Extraction/ExtractionPlannerV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

#include <cassert>
#include <optional>

namespace LQBatchRename {

using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using Infrastructure::CreationOutputKind;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentResult;
using Infrastructure::DocumentWriteRequest;
using Infrastructure::ExtractionOutputFormat;
using Stage = ExtractionOperationStageV1;
using Code = ExtractionOperationFailureCodeV1;
namespace Support = DocumentDiagnosticErrorSupportV1;

namespace {

// Clock readings and stage reports go to the trace only when there is one.
class TraceReporter {
public:
    // Keeps a plain pointer without owning it, so the trace must outlive the reporter.
    explicit TraceReporter(const ExtractionOperationTraceV1* trace) : m_trace(trace) {}

    std::optional<std::uint64_t> now() const {
        // Without a trace the clock is not read, and the empty start time is passed on to calls
        // that do nothing either.
        return m_trace ? std::optional<std::uint64_t>(m_trace->timestamp()) : std::nullopt;
    }
    void succeeded(Stage stage, std::optional<std::uint64_t> startedAt) const {
        if (m_trace) m_trace->recordSucceeded(stage, startedAt);
    }
    // Takes a fixed code, for failures that write detects itself; the overload below takes an
    // exception caught from a step.
    void failed(Stage stage, Code code, std::optional<std::uint64_t> startedAt) const {
        if (m_trace) m_trace->recordFailure(stage, code, startedAt);
    }
    void failed(Stage stage, const std::exception& error, std::optional<std::uint64_t> startedAt) const {
        if (m_trace) m_trace->recordFailure(stage, error, startedAt);
    }
    void markPersisted() const {
        if (m_trace) m_trace->markPersisted();
    }

private:
    const ExtractionOperationTraceV1* m_trace;
};

// Creation kinds outside these three give nullopt, which descriptor turns into
// unsupportedCreationKind.
std::optional<ExtractionOutputFormat> formatOfCreationKind(CreationOutputKind kind) {
    switch (kind) {
    case CreationOutputKind::txt: return ExtractionOutputFormat::txt;
    case CreationOutputKind::xlsx: return ExtractionOutputFormat::xlsx;
    case CreationOutputKind::docx: return ExtractionOutputFormat::docx;
    default: return std::nullopt;
    }
}

} // namespace

DocumentOutputAdapterV1::DocumentOutputAdapterV1(
    const std::vector<std::shared_ptr<const DocumentPayloadEncodingV1>>& encoders,
    std::shared_ptr<DocumentOutputAuthorizingV1> authorizer, std::shared_ptr<DocumentOutputPersistingV1> persistence)
    : m_authorizer(std::move(authorizer)), m_persistence(std::move(persistence)) {
    // Tests the members because the parameters have been moved from and are null by now.
    assert(m_authorizer && m_persistence);
    for (const auto& encoder : encoders) {
        assert(encoder);
        // emplace leaves an existing entry alone and returns false in second, so a repeated format
        // is noticed instead of replacing the earlier encoder.
        if (!m_encoders.emplace(encoder->format(), encoder).second) {
            throw DocumentAdapterErrorV1::duplicateEncoder(encoder->format());
        }
    }
}

DocumentRequestDescriptorV1 DocumentOutputAdapterV1::descriptor(const DocumentWriteRequest& request) {
    DocumentRequestDescriptorV1 descriptor;
    if (const auto* extraction = request.asExtraction()) {
        if (extraction->spec.schemaVersion != Infrastructure::ExtractionSpec::schemaVersionCurrent) {
            throw DocumentAdapterErrorV1::invalidSchemaVersion();
        }
        descriptor = {extraction->spec.format, extraction->spec.outputName, extraction->spec.targetGrantID};
    } else {
        // A request that is not an extraction is taken to be a creation, so the pointer is used
        // without a test.
        const auto& spec = request.asCreation()->spec;
        if (spec.schemaVersion != Infrastructure::CreationSpec::schemaVersionCurrent) {
            throw DocumentAdapterErrorV1::invalidSchemaVersion();
        }
        // One call writes one document, so a creation with a count of 0 or 3 is refused here.
        if (spec.count != 1) throw DocumentAdapterErrorV1::creationBatchRequiresCreationFeature();
        const std::optional<ExtractionOutputFormat> format = formatOfCreationKind(spec.outputKind);
        if (!format) throw DocumentAdapterErrorV1::unsupportedCreationKind(spec.outputKind);
        descriptor = {*format, spec.namingPattern, spec.targetGrantID};
    }
    // From here on both kinds of request share the same checks. The order decides which error is
    // reported: an empty grant together with a bad name gives invalidTargetGrantID.
    if (descriptor.targetGrantID.empty()) throw DocumentAdapterErrorV1::invalidTargetGrantID();
    // The name becomes a file name in the chosen folder, as a name a person gives.
    if (!ExtractionOutputNameRules::isOutputName(descriptor.outputName)) throw DocumentAdapterErrorV1::invalidOutputName();
    // The error carries the format that was asked for, not the extension that was found.
    if (!ExtractionOutputNameRules::hasExtension(descriptor.outputName, BatchRenameCore::rawValue(descriptor.format))) {
        throw DocumentAdapterErrorV1::outputExtensionMismatch(descriptor.format);
    }
    return descriptor;
}

DocumentResult DocumentOutputAdapterV1::write(const DocumentWriteRequest& request) {
    // With both pointers null the same checks and steps run, only without reports.
    return write(request, nullptr, nullptr);
}

DocumentResult DocumentOutputAdapterV1::write(const DocumentWriteRequest& request,
                                              const DocumentDiagnosticContextV1* context,
                                              const ExtractionOperationTraceV1* extractionTrace) {
    const TraceReporter trace(extractionTrace);

    const auto t0 = trace.now();
    DocumentRequestDescriptorV1 descriptor;
    try {
        // The class name is needed because the local variable hides the static function of the
        // same name.
        descriptor = DocumentOutputAdapterV1::descriptor(request);
    } catch (const DocumentAdapterErrorV1& error) {
        Support::emit(context, RenameDiagnosticStageV1::extractionAdapterValidationFailed, RenameDiagnosticOutcomeV1::failed,
                      &error);
        trace.failed(Stage::documentValidation, error, t0);
        // Rethrows the original object, so the caller sees the same error type that was reported.
        throw;
    }
    trace.succeeded(Stage::documentValidation, t0);

    const auto t1 = trace.now();
    // The lookup comes before authorization, so a format without an encoder never uses up a
    // journal authorization. It is reported as an encoding failure, although no encoding has
    // started.
    const auto encoderEntry = m_encoders.find(descriptor.format);
    if (encoderEntry == m_encoders.end()) {
        const auto error = DocumentAdapterErrorV1::encoderUnavailable(descriptor.format);
        Support::emit(context, RenameDiagnosticStageV1::extractionEncodingFailed, RenameDiagnosticOutcomeV1::failed, &error);
        trace.failed(Stage::encoding, Code::encoderUnavailable, t1);
        throw error;
    }

    Support::emit(context, RenameDiagnosticStageV1::extractionAuthorizationStarted, RenameDiagnosticOutcomeV1::started);
    const auto t2 = trace.now();
    DocumentOutputAuthorizationV1 authorization;
    try {
        authorization = m_authorizer->authorization(descriptor.targetGrantID);
    } catch (const std::exception& error) {
        Support::emit(context, RenameDiagnosticStageV1::extractionAuthorizationFailed, RenameDiagnosticOutcomeV1::failed,
                      &error);
        trace.failed(Stage::authorization, error, t2);
        throw;
    }
    // The answer is not taken on faith: an authorization for grant "B" when "A" was asked for, or
    // one without a journal entry, stops the write before anything is encoded.
    if (authorization.targetGrantID != descriptor.targetGrantID || authorization.journalEntryID.empty()) {
        const auto error = DocumentAdapterErrorV1::unauthorizedTarget();
        Support::emit(context, RenameDiagnosticStageV1::extractionAuthorizationFailed, RenameDiagnosticOutcomeV1::failed,
                      &error);
        trace.failed(Stage::authorization, Code::unauthorizedTarget, t2);
        throw error;
    }
    Support::emit(context, RenameDiagnosticStageV1::extractionAuthorizationCompleted, RenameDiagnosticOutcomeV1::succeeded);
    Support::emit(context, RenameDiagnosticStageV1::extractionEncodingStarted, RenameDiagnosticOutcomeV1::started);
    trace.succeeded(Stage::authorization, t2);

    const auto t3 = trace.now();
    EncodedDocumentV1 encoded;
    try {
        // Encoders receive the whole request, not the descriptor, and so read the content from it
        // themselves.
        encoded = encoderEntry->second->encode(request);
    } catch (const std::exception& error) {
        Support::emit(context, RenameDiagnosticStageV1::extractionEncodingFailed, RenameDiagnosticOutcomeV1::failed, &error);
        trace.failed(Stage::encoding, error, t3);
        throw;
    }
    // The map key came from the encoder's format() at construction, which does not prove the
    // format of this document. Without the test, bytes of one format could be stored under the
    // extension of another.
    if (encoded.format != descriptor.format) {
        const auto error = DocumentAdapterErrorV1::encoderUnavailable(descriptor.format);
        Support::emit(context, RenameDiagnosticStageV1::extractionEncodingFailed, RenameDiagnosticOutcomeV1::failed, &error);
        trace.failed(Stage::encoding, Code::encoderUnavailable, t3);
        throw error;
    }
    Support::emit(context, RenameDiagnosticStageV1::extractionEncodingCompleted, RenameDiagnosticOutcomeV1::succeeded);
    Support::emit(context, RenameDiagnosticStageV1::extractionPersistStarted, RenameDiagnosticOutcomeV1::started);
    trace.succeeded(Stage::encoding, t3);
    // The encoded document is moved into the request, so later code must read its digest from
    // persistRequest and not from encoded. The final true sets noOverwrite.
    const DocumentPersistRequestV1 persistRequest{descriptor.outputName, std::move(encoded), authorization, true};

    const auto t4 = trace.now();
    PersistedDocumentV1 persisted;
    try {
        persisted = m_persistence->persist(persistRequest);
    } catch (const std::exception& error) {
        Support::emit(context, RenameDiagnosticStageV1::extractionPersistFailed, RenameDiagnosticOutcomeV1::failed, &error);
        trace.failed(Stage::persistenceCommit, error, t4);
        throw;
    }
    // Marked as soon as persist has returned, before the two checks below. If one of them fails,
    // the trace therefore holds both the mark and the failure, and nothing in this method removes
    // the output again.
    trace.markPersisted();
    // Compares the digest made at encoding with the one persistence reports, so bytes that changed
    // on the way are not returned as a success.
    if (persisted.contentDigest != persistRequest.encodedDocument.contentDigest) {
        const auto error = DocumentAdapterErrorV1::digestMismatch();
        Support::emit(context, RenameDiagnosticStageV1::extractionPersistFailed, RenameDiagnosticOutcomeV1::failed, &error);
        trace.failed(Stage::persistenceCommit, Code::persistedDigestMismatch, t4);
        throw error;
    }
    // A matching digest is not enough: output that the journal does not own is refused too.
    if (!persisted.isJournalOwned) {
        const auto error = DocumentAdapterErrorV1::outputNotJournalOwned();
        Support::emit(context, RenameDiagnosticStageV1::extractionPersistFailed, RenameDiagnosticOutcomeV1::failed, &error);
        trace.failed(Stage::persistenceCommit, Code::persistedJournalMismatch, t4);
        throw error;
    }
    Support::emit(context, RenameDiagnosticStageV1::extractionPersistCompleted, RenameDiagnosticOutcomeV1::succeeded);
    trace.succeeded(Stage::persistenceCommit, t4);

    // Openability stays notChecked because this method does not reopen the document it has
    // written.
    return DocumentResult{Infrastructure::DocumentResult::schemaVersionCurrent, persisted.outputIdentity, true,
                          persisted.contentDigest, Infrastructure::DocumentOpenability::notChecked};
}

} // namespace LQBatchRename
