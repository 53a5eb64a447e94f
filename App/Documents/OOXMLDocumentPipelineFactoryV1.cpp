/*
 * Wires up a complete pipeline: an output adapter holding the encoders, authorizer and persistence
 * does the writing, and a reopener around the reader does the checking.
 */
#include "App/Documents/OOXMLDocumentReopenerV1.h"

#include "App/Documents/DOCXDocumentEncoderV1.h"
#include "App/Documents/DocumentOutputAdapterV1.h"
#include "App/Documents/DocumentPipelineV1.h"
#include "App/Documents/TXTDocumentEncoderV1.h"
#include "App/Documents/XLSXDocumentEncoderV1.h"

namespace LQBatchRename {

using Infrastructure::ExtractionOutputFormat;

DocumentWriteAndReopenPipelineV1 SupportedDocumentOutputPipelineFactoryV1::make(
    std::shared_ptr<DocumentOutputAuthorizingV1> authorizer, std::shared_ptr<DocumentOutputPersistingV1> persistence,
    std::shared_ptr<DocumentOutputReadingV1> reader) {
    // A further format also needs a case in the payload validator, which answers a format it does
    // not know with reopenFailed.
    const std::vector<std::shared_ptr<const DocumentPayloadEncodingV1>> encoders{
        std::make_shared<OOXMLSpreadsheetDocumentEncoderV1>(ExtractionOutputFormat::xlsx),
        std::make_shared<OOXMLWordDocumentEncoderV1>(ExtractionOutputFormat::docx),
        std::make_shared<PlainTextDocumentEncoderV1>(),
    };
    auto adapter = std::make_shared<DocumentOutputAdapterV1>(encoders, std::move(authorizer), std::move(persistence));
    // The reader is asked for the output identity the adapter reports, so it must be able to find
    // what persistence stored.
    return DocumentWriteAndReopenPipelineV1(std::move(adapter),
                                            std::make_shared<EffectBoundDocumentReopenerV1>(std::move(reader)));
}

} // namespace LQBatchRename
