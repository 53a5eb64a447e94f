#pragma once

// The ports of the document write-and-reopen pipeline. All are synchronous and may throw; an
// implementation's errors pass through the pipeline unchanged.

#include "App/Documents/DocumentPipelineTypesV1.h"
#include "Infrastructure/Documents/Contracts/DocumentPorts.h"
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"

#include <string>

namespace LQBatchRename {

class ExtractionOperationTraceV1;

// Turns a request into the complete bytes of one document format. Touches no file.
class DocumentPayloadEncodingV1 {
public:
    virtual ~DocumentPayloadEncodingV1() = default;
    virtual Infrastructure::ExtractionOutputFormat format() const = 0;
    virtual EncodedDocumentV1 encode(const Infrastructure::DocumentWriteRequest& request) const = 0;
};

// Hands out a journal authorization to write one document under a folder grant.
class DocumentOutputAuthorizingV1 {
public:
    virtual ~DocumentOutputAuthorizingV1() = default;
    virtual DocumentOutputAuthorizationV1 authorization(const std::string& targetGrantID) = 0;
};

// Writes an encoded document as a new file, never replacing anything.
class DocumentOutputPersistingV1 {
public:
    virtual ~DocumentOutputPersistingV1() = default;
    virtual PersistedDocumentV1 persist(const DocumentPersistRequestV1& request) = 0;
};

// Reads a persisted document back by the identity persistence gave it.
class DocumentOutputReadingV1 {
public:
    virtual ~DocumentOutputReadingV1() = default;
    virtual PersistedDocumentPayloadV1 readPersistedDocument(const std::string& outputIdentity) = 0;
};

// A writer that reports its own stages: diagnostic events to the context and stage events to
// the trace, each only when given (null = none). The outcome never depends on either.
class DocumentWritingWithDiagnosticsV1 : public Infrastructure::DocumentWriting {
public:
    using Infrastructure::DocumentWriting::write;
    virtual Infrastructure::DocumentResult write(const Infrastructure::DocumentWriteRequest& request,
                                                 const DocumentDiagnosticContextV1* diagnosticContext,
                                                 const ExtractionOperationTraceV1* extractionTrace) = 0;
};

} // namespace LQBatchRename
