#include "App/Documents/TXTDocumentEncoderV1.h"

#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

#include <string>

namespace LQBatchRename {

using Infrastructure::CreationOutputKind;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::ExtractionOutputFormat;
using Infrastructure::WorkbookCell;
using Infrastructure::WorkbookCellValue;
using Infrastructure::WorkbookRow;

namespace {

void appendValue(std::string& out, const WorkbookRow& row, const std::string& field) {
    for (const WorkbookCell& cell : row.cells) {
        if (cell.field != field) continue;
        switch (cell.value.kind()) {
        case WorkbookCellValue::Case::text:
        case WorkbookCellValue::Case::number:
        case WorkbookCellValue::Case::date: out += cell.value.stringValue(); break;
        case WorkbookCellValue::Case::boolean: out += cell.value.booleanValue() ? "true" : "false"; break;
        case WorkbookCellValue::Case::blank: break;
        }
        return;
    }
}

} // namespace

EncodedDocumentV1 PlainTextDocumentEncoderV1::encode(const Infrastructure::DocumentWriteRequest& request) const {
    if (const auto* creation = request.asCreation()) {
        if (creation->spec.outputKind != CreationOutputKind::txt) {
            throw DocumentAdapterErrorV1::unsupportedCreationKind(creation->spec.outputKind);
        }
        return EncodedDocumentV1::make(ExtractionOutputFormat::txt, {});
    }
    const auto& extraction = *request.asExtraction();
    if (extraction.spec.format != ExtractionOutputFormat::txt) {
        throw DocumentAdapterErrorV1::encoderUnavailable(extraction.spec.format);
    }
    std::string text;
    for (const WorkbookRow& row : extraction.rows) {
        const std::vector<std::string>& fields = extraction.spec.fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) text += "  ";
            appendValue(text, row, fields[i]);
        }
        text += "\r\n";
    }
    return EncodedDocumentV1::make(ExtractionOutputFormat::txt, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace LQBatchRename
