#pragma once

// The .xlsx writer: one worksheet of inline strings in a stored ZIP package of five parts
// ("[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
// "xl/worksheets/sheet1.xml"), no styles, shared strings or document properties. Equal requests
// give identical bytes: nothing time-dependent is written.

#include "App/Documents/DocumentPipelinePortsV1.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace LQBatchRename {

struct TabularDocumentV1;

class OOXMLSpreadsheetDocumentEncoderV1 final : public DocumentPayloadEncodingV1 {
public:
    explicit OOXMLSpreadsheetDocumentEncoderV1(
        Infrastructure::ExtractionOutputFormat format = Infrastructure::ExtractionOutputFormat::xlsx)
        : m_format(format) {}

    Infrastructure::ExtractionOutputFormat format() const override { return m_format; }
    // Throws DocumentAdapterErrorV1 from the table step and StoredZIPArchiveErrorV1 from packing.
    EncodedDocumentV1 encode(const Infrastructure::DocumentWriteRequest& request) const override;

    // The workbook part naming its one sheet: the first 31 user-perceived characters of
    // `sheetName`, sanitized and escaped as an attribute.
    static std::string workbookXML(std::string_view sheetName);
    // The worksheet part: the header line (when there is one) in row 1, then one row per record;
    // every cell an inline string, empty ones included.
    static std::string worksheetXML(const TabularDocumentV1& table);
    // Bijective base-26 column letters: 1 "A", 26 "Z", 27 "AA", 703 "AAA"; "" below 1.
    static std::string columnName(std::int64_t column);

private:
    Infrastructure::ExtractionOutputFormat m_format;
};

} // namespace LQBatchRename
