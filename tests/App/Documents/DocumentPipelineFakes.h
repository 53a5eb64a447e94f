/*
 * Stands in for the encoder, the output store, the reopener and the writer that a document
 * pipeline is built from, and turns what that pipeline reports into strings a test can compare.
 * The fakes are steered through public fields set before the call: a non-null exception_ptr is
 * rethrown, a filled optional replaces the usual answer, and otherwise a plausible success comes
 * back. FakeOutputPorts keeps the persisted requests, so a later read can hand back the last of
 * them. RecordedDiagnostics and RecordedTrace lend their context and trace to the code under test,
 * and summary() then flattens the captured events in order.
 */
#pragma once

// Fakes for the ports of the document pipeline, each recording its calls and able to fail,
// plus recorders for the two report channels (diagnostic events, trace events).

#include "App/Documents/DocumentPipelinePortsV1.h"
#include "Features/Extraction/ExtractionOperationTraceV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

// Encodes every request as the given bytes, in the given format; or throws.
class FakeEncoder final : public DocumentPayloadEncodingV1 {
public:
    explicit FakeEncoder(Infrastructure::ExtractionOutputFormat format, std::string bytes = "payload")
        : m_format(format), m_bytes(std::move(bytes)) {}
    Infrastructure::ExtractionOutputFormat format() const override { return m_format; }
    EncodedDocumentV1 encode(const Infrastructure::DocumentWriteRequest&) const override {
        ++calls;
        if (failure) std::rethrow_exception(failure);
        return EncodedDocumentV1::make(answerFormat.value_or(m_format), std::vector<std::uint8_t>(m_bytes.begin(), m_bytes.end()));
    }
    std::exception_ptr failure;
    // When set, the encoded document claims this format while format() goes on answering m_format,
    // which lets a test build an encoder that contradicts its own declaration.
    std::optional<Infrastructure::ExtractionOutputFormat> answerFormat;
    // Mutable because encode() is const. It is raised before the failure check, so calls that
    // throw are counted too.
    mutable int calls = 0;

private:
    Infrastructure::ExtractionOutputFormat m_format;
    std::string m_bytes;
};

// Authorizer, persistence and reader in one, over an in-memory folder.
class FakeOutputPorts final : public DocumentOutputAuthorizingV1, public DocumentOutputPersistingV1, public DocumentOutputReadingV1 {
public:
    DocumentOutputAuthorizationV1 authorization(const std::string& grant) override {
        ++authorizations;
        if (authorizationFailure) std::rethrow_exception(authorizationFailure);
        if (authorizationOverride) return *authorizationOverride;
        // The counter has already been raised, so the first call yields "entry-1". A call that
        // throws or is overridden uses up a number as well.
        return {grant, "entry-" + std::to_string(authorizations)};
    }
    PersistedDocumentV1 persist(const DocumentPersistRequestV1& request) override {
        // Recorded before the failure is thrown, so a test can inspect the request of a failed
        // persist. It also moves the numbering: after one failure the next success is "output-2".
        persisted.push_back(request);
        if (persistFailure) std::rethrow_exception(persistFailure);
        return {"output-" + std::to_string(persisted.size()), reportedDigest.value_or(request.encodedDocument.contentDigest),
                journalOwned};
    }
    PersistedDocumentPayloadV1 readPersistedDocument(const std::string&) override {
        // The identity asked for is ignored and the latest request is returned. At least one
        // persist() must have come before, since back() on an empty vector is undefined.
        const auto& document = persisted.back().encodedDocument;
        return {document.format, document.bytes, document.contentDigest};
    }

    int authorizations = 0;
    std::vector<DocumentPersistRequestV1> persisted;
    std::exception_ptr authorizationFailure;
    std::optional<DocumentOutputAuthorizationV1> authorizationOverride;
    std::exception_ptr persistFailure;
    // Replaces the digest persist() reports, while the recorded document keeps its own, so the two
    // can be made to differ.
    std::optional<std::string> reportedDigest;
    bool journalOwned = true;
};

// Answers a fixed openability or throws.
class FakeReopener final : public Infrastructure::DocumentReopening {
public:
    Infrastructure::DocumentOpenability reopenAndValidate(const Infrastructure::DocumentResult& result) override {
        seen.push_back(result);
        if (failure) std::rethrow_exception(failure);
        return answer;
    }
    Infrastructure::DocumentOpenability answer = Infrastructure::DocumentOpenability::reopenValidated;
    std::exception_ptr failure;
    std::vector<Infrastructure::DocumentResult> seen;
};

// A writer without diagnostics.
class FakePlainWriter final : public Infrastructure::DocumentWriting {
public:
    Infrastructure::DocumentResult write(const Infrastructure::DocumentWriteRequest&) override {
        if (failure) std::rethrow_exception(failure);
        return result;
    }
    Infrastructure::DocumentResult result{1, "plain-output", true, std::string(64, 'b'),
                                          Infrastructure::DocumentOpenability::notChecked};
    std::exception_ptr failure;
};

// A diagnostics context over a recording receiver.
struct RecordedDiagnostics {
    // Must stay above context: members are initialized in declaration order, and the initializer
    // of context reads receiver.
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    DocumentDiagnosticContextV1 context{BatchRenameCore::RenameDiagnosticsV1(receiver),
                                        BatchRenameCore::UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"),
                                        BatchRenameCore::RenameDiagnosticOperationV1::extractFileNames,
                                        BatchRenameCore::RenameDiagnosticCountsV1(2, 0, 0, 0, 0, 0, 2)};

    // "stage" for started/succeeded events, "stage:code" for failed ones.
    std::vector<std::string> summary() const {
        std::vector<std::string> out;
        for (const auto& event : receiver->snapshot()) {
            std::string line(BatchRenameCore::rawValue(event.stage()));
            if (event.errorCode()) line += ":" + event.errorCode()->rawValue();
            out.push_back(line);
        }
        return out;
    }
};

// A started trace whose events are kept as "stage/outcome[/code]".
struct RecordedTrace {
    // Must stay above trace, whose callback copies this pointer. Holding a shared copy instead of
    // a reference to the member keeps the list alive for as long as the callback exists.
    std::shared_ptr<std::vector<ExtractionOperationEventV1>> events = std::make_shared<std::vector<ExtractionOperationEventV1>>();
    ExtractionOperationTraceV1 trace{BatchRenameCore::UUID::random(), ExtractionOperationSourceKindV1::file, 2,
                                     Infrastructure::ExtractionOutputFormat::txt,
                                     ExtractionOperationDiagnosticsV1([events = events](const ExtractionOperationEventV1& e) {
                                         events->push_back(e);
                                     })};
    RecordedTrace() { trace.start(); }

    std::vector<std::string> summary() const {
        std::vector<std::string> out;
        // Index 0 is the event that start() in the constructor produces. It is skipped, so a trace
        // nobody else touched gives an empty summary.
        for (std::size_t i = 1; i < events->size(); ++i) {
            const auto& e = (*events)[i];
            std::string line = std::string(BatchRenameCore::rawValue(e.stage)) + "/" + std::string(BatchRenameCore::rawValue(e.outcome));
            if (e.failureCode) line += "/" + std::string(BatchRenameCore::rawValue(*e.failureCode));
            out.push_back(line);
        }
        return out;
    }
};

} // namespace LQBatchRename::Testing
