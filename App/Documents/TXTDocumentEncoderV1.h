#pragma once

#include "App/Documents/DocumentPipelinePortsV1.h"

namespace LQBatchRename {

// The .txt format: one line per row, the row's values in field order joined by two spaces,
// every line ended by CR LF; UTF-8 without byte-order mark; no header line. Values are written
// as they are (no quoting). A txt creation request gives an empty file.
class PlainTextDocumentEncoderV1 final : public DocumentPayloadEncodingV1 {
public:
    Infrastructure::ExtractionOutputFormat format() const override { return Infrastructure::ExtractionOutputFormat::txt; }
    // Throws unsupportedCreationKind for a creation kind other than txt and encoderUnavailable for
    // an extraction in another format.
    EncodedDocumentV1 encode(const Infrastructure::DocumentWriteRequest& request) const override;
};

} // namespace LQBatchRename
