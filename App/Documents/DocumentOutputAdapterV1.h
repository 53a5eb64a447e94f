#pragma once

#include "App/Documents/DocumentPipelinePortsV1.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {

// The reduced form of a write request the adapter works from.
struct DocumentRequestDescriptorV1 {
    Infrastructure::ExtractionOutputFormat format = Infrastructure::ExtractionOutputFormat::txt;
    std::string outputName;
    std::string targetGrantID;
    friend bool operator==(const DocumentRequestDescriptorV1&, const DocumentRequestDescriptorV1&) = default;
};

// Checks a write request, encodes it with the encoder of its format, obtains a journal
// authorization for the target folder (before encoding), has persistence write the bytes without
// overwriting, and returns a result only when the persisted digest equals the encoded one and the
// output journal owns the file. Immutable after construction; one instance serves concurrent calls.
class DocumentOutputAdapterV1 final : public DocumentWritingWithDiagnosticsV1 {
public:
    // Registers the encoders under their format, in order; a second encoder for a format throws
    // DocumentAdapterErrorV1::duplicateEncoder. Authorizer and persistence must not be null.
    DocumentOutputAdapterV1(const std::vector<std::shared_ptr<const DocumentPayloadEncodingV1>>& encoders,
                            std::shared_ptr<DocumentOutputAuthorizingV1> authorizer,
                            std::shared_ptr<DocumentOutputPersistingV1> persistence);

    // The write without diagnostics and trace.
    Infrastructure::DocumentResult write(const Infrastructure::DocumentWriteRequest& request) override;
    Infrastructure::DocumentResult write(const Infrastructure::DocumentWriteRequest& request,
                                         const DocumentDiagnosticContextV1* diagnosticContext,
                                         const ExtractionOperationTraceV1* extractionTrace) override;

    // Format, name and grant of a request; throws DocumentAdapterErrorV1 for the first failed
    // check (schema version, creation count and kind, grant, name rules, extension).
    static DocumentRequestDescriptorV1 descriptor(const Infrastructure::DocumentWriteRequest& request);

private:
    std::map<Infrastructure::ExtractionOutputFormat, std::shared_ptr<const DocumentPayloadEncodingV1>> m_encoders;
    std::shared_ptr<DocumentOutputAuthorizingV1> m_authorizer;
    std::shared_ptr<DocumentOutputPersistingV1> m_persistence;
};

} // namespace LQBatchRename
