#pragma once

// The read-back half of the document pipeline: a written document is read back through the
// store, its digest compared (as recorded and as recomputed), and its payload checked to be a
// readable document of its format.

#include "App/Documents/DocumentPipelinePortsV1.h"
#include "Infrastructure/Documents/Contracts/DocumentPorts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {

class DocumentWriteAndReopenPipelineV1;

namespace SupportedDocumentPayloadValidatorV1 {

// Part path to the texts that must all occur in that part.
using MarkerTable = std::map<std::string, std::vector<std::string>>;

// The marker table of an .xlsx or .docx package (empty for txt).
const MarkerTable& markers(Infrastructure::ExtractionOutputFormat format);

// txt: the bytes are UTF-8 (no bytes is the empty text). xlsx and docx: validateArchive with
// the format's table. Throws DocumentAdapterErrorV1::reopenFailed.
void validate(const PersistedDocumentPayloadV1& payload);

// The bytes are a stored archive our reader accepts, and every part the table names is present,
// not empty, UTF-8, well-formed XML without a document type declaration (so without entity
// declarations or external entities), and holds each of its texts. Parts the table does not
// name are not looked at. Throws DocumentAdapterErrorV1::reopenFailed; an archive error is not
// passed on.
void validateArchive(const std::vector<std::uint8_t>& archive, const MarkerTable& markers);

// Whether `xml` is well-formed UTF-8 XML without a document type declaration.
bool isWellFormedXML(const std::uint8_t* data, std::size_t size);

} // namespace SupportedDocumentPayloadValidatorV1

// Reads a journal-owned document back through `reader` and answers reopenValidated, or throws:
// outputNotJournalOwned for a result the journal does not own, the reader's own errors,
// digestMismatch when the recorded or the recomputed digest differs from the result's, and
// reopenFailed for a payload that is not a valid document of its format.
class EffectBoundDocumentReopenerV1 final : public Infrastructure::DocumentReopening {
public:
    explicit EffectBoundDocumentReopenerV1(std::shared_ptr<DocumentOutputReadingV1> reader) : m_reader(std::move(reader)) {}

    Infrastructure::DocumentOpenability reopenAndValidate(const Infrastructure::DocumentResult& result) override;

    const std::shared_ptr<DocumentOutputReadingV1>& reader() const { return m_reader; }

private:
    std::shared_ptr<DocumentOutputReadingV1> m_reader;
};

namespace SupportedDocumentOutputPipelineFactoryV1 {
// The write-and-reopen pipeline over the .xlsx, .docx and .txt encoders (in that order), with
// the given authorizer and persistence, and a reopener reading through `reader`.
DocumentWriteAndReopenPipelineV1 make(std::shared_ptr<DocumentOutputAuthorizingV1> authorizer,
                                      std::shared_ptr<DocumentOutputPersistingV1> persistence,
                                      std::shared_ptr<DocumentOutputReadingV1> reader);
} // namespace SupportedDocumentOutputPipelineFactoryV1

} // namespace LQBatchRename
