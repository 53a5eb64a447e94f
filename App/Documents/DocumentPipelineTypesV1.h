#pragma once

// The values that cross the ports of the document write-and-reopen pipeline.

#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// A complete document file as an encoder made it.
struct EncodedDocumentV1 {
    Infrastructure::ExtractionOutputFormat format = Infrastructure::ExtractionOutputFormat::txt;
    std::vector<std::uint8_t> bytes;
    std::string contentDigest; // SHA-256 of `bytes`, 64 lower-case hexadecimal digits

    // Builds the value with the digest of `bytes`.
    static EncodedDocumentV1 make(Infrastructure::ExtractionOutputFormat format, std::vector<std::uint8_t> bytes);

    friend bool operator==(const EncodedDocumentV1&, const EncodedDocumentV1&) = default;
};

// A one-shot permission to write one document under a folder grant. Usable only when it names
// the grant it was asked for and a non-empty journal entry.
struct DocumentOutputAuthorizationV1 {
    std::string targetGrantID;
    std::string journalEntryID;
    friend bool operator==(const DocumentOutputAuthorizationV1&, const DocumentOutputAuthorizationV1&) = default;
};

// What persistence is asked to write. The adapter always sets `noOverwrite`.
struct DocumentPersistRequestV1 {
    std::string outputName; // validated file name, no folder part
    EncodedDocumentV1 encodedDocument;
    DocumentOutputAuthorizationV1 authorization;
    bool noOverwrite = true;
    friend bool operator==(const DocumentPersistRequestV1&, const DocumentPersistRequestV1&) = default;
};

// What persistence wrote: its identity of the file, the digest of the bytes as persisted, and
// whether it recorded the file under the authorization's journal entry.
struct PersistedDocumentV1 {
    std::string outputIdentity;
    std::string contentDigest;
    bool isJournalOwned = false;
    friend bool operator==(const PersistedDocumentV1&, const PersistedDocumentV1&) = default;
};

// A persisted document as read back: its bytes as on disk now, and the digest recorded when it
// was persisted (not recomputed by the reader).
struct PersistedDocumentPayloadV1 {
    Infrastructure::ExtractionOutputFormat format = Infrastructure::ExtractionOutputFormat::txt;
    std::vector<std::uint8_t> bytes;
    std::string contentDigest;
    friend bool operator==(const PersistedDocumentPayloadV1&, const PersistedDocumentPayloadV1&) = default;
};

// Where, and under which request, operation and counts, the pipeline's diagnostic events go.
struct DocumentDiagnosticContextV1 {
    BatchRenameCore::RenameDiagnosticsV1 diagnostics;
    std::optional<BatchRenameCore::UUID> requestID;
    BatchRenameCore::RenameDiagnosticOperationV1 operation;
    BatchRenameCore::RenameDiagnosticCountsV1 counts;
};

} // namespace LQBatchRename
