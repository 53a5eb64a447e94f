// The read-back of a written document: the bytes found on disk must be a stored archive whose
// named parts are well-formed XML holding their markers, or the document is refused as not
// reopenable. Each input is read back as each of the three formats.

#include "FuzzSupport.h"
#include "App/Documents/DocumentPipelineTypesV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"

using namespace LQBatchRename;
using Infrastructure::ExtractionOutputFormat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PersistedDocumentPayloadV1 payload;
    payload.bytes.assign(data, data + size);
    for (const auto format : {ExtractionOutputFormat::xlsx, ExtractionOutputFormat::docx, ExtractionOutputFormat::txt}) {
        payload.format = format;
        LQFuzz::Expecting<Infrastructure::DocumentAdapterErrorV1>::run(
            [&] { SupportedDocumentPayloadValidatorV1::validate(payload); });
    }
    SupportedDocumentPayloadValidatorV1::isWellFormedXML(data, size);
    return 0;
}
