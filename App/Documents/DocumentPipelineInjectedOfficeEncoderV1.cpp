/*
 * Adapts a supplied function to the encoder interface and checks the format on both sides of the
 * call.
 */
#include "App/Documents/DocumentPipelineInjectedOfficeEncoderV1.h"

#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

namespace LQBatchRename {

using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::ExtractionOutputFormat;

InjectedOfficeDocumentEncoderV1::InjectedOfficeDocumentEncoderV1(ExtractionOutputFormat format, Encoding encoding)
    : m_format(format), m_encoding(std::move(encoding)) {
    // Throwing in the constructor means that no instance for txt can exist.
    if (format == ExtractionOutputFormat::txt) throw DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::txt);
}

EncodedDocumentV1 InjectedOfficeDocumentEncoderV1::encode(const Infrastructure::DocumentWriteRequest& request) const {
    // Calling an empty std::function would throw std::bad_function_call; this test reports the
    // pipeline's own error instead.
    if (!m_encoding) throw DocumentAdapterErrorV1::encoderUnavailable(m_format);
    EncodedDocumentV1 document = m_encoding(request);
    if (document.format != m_format) throw DocumentAdapterErrorV1::encoderUnavailable(m_format);
    return document;
}

} // namespace LQBatchRename
