#pragma once

#include "App/Documents/DocumentPipelinePortsV1.h"

#include <functional>

namespace LQBatchRename {

// An .xlsx or .docx encoder made from a function, checking that the function answers in its
// format.
class InjectedOfficeDocumentEncoderV1 final : public DocumentPayloadEncodingV1 {
public:
    using Encoding = std::function<EncodedDocumentV1(const Infrastructure::DocumentWriteRequest&)>;

    // Throws encoderUnavailable(txt) for the txt format.
    InjectedOfficeDocumentEncoderV1(Infrastructure::ExtractionOutputFormat format, Encoding encoding);

    Infrastructure::ExtractionOutputFormat format() const override { return m_format; }
    // The function's document, or encoderUnavailable(format) when it is in another format.
    EncodedDocumentV1 encode(const Infrastructure::DocumentWriteRequest& request) const override;

private:
    Infrastructure::ExtractionOutputFormat m_format;
    Encoding m_encoding;
};

} // namespace LQBatchRename
