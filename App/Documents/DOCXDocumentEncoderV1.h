#pragma once

// The .docx writer: one paragraph per record (the record's values joined by two spaces) and an
// A4 section, in a stored ZIP package of three parts ("[Content_Types].xml", "_rels/.rels",
// "word/document.xml"). The header and the sheet name are not written. Equal requests give
// identical bytes.

#include "App/Documents/DocumentPipelinePortsV1.h"

#include <string>

namespace LQBatchRename {

struct TabularDocumentV1;

class OOXMLWordDocumentEncoderV1 final : public DocumentPayloadEncodingV1 {
public:
    explicit OOXMLWordDocumentEncoderV1(
        Infrastructure::ExtractionOutputFormat format = Infrastructure::ExtractionOutputFormat::docx)
        : m_format(format) {}

    Infrastructure::ExtractionOutputFormat format() const override { return m_format; }
    // Throws DocumentAdapterErrorV1 from the table step and StoredZIPArchiveErrorV1 from packing.
    EncodedDocumentV1 encode(const Infrastructure::DocumentWriteRequest& request) const override;

    static std::string documentXML(const TabularDocumentV1& table);

private:
    Infrastructure::ExtractionOutputFormat m_format;
};

} // namespace LQBatchRename
