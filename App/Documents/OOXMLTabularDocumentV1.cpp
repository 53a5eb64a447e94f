/*
 * Turns a write request into a plain table of strings. The constructor first settles whether the
 * request is a creation or an extraction and whether its format is the one the caller encodes, and
 * throws before filling in anything if it is not. The helpers then map field keys to header labels
 * and cells to text, walking the same field list, so header and rows share one column order.
 */
#include "App/Documents/OOXMLTabularDocumentV1.h"

#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"

#include <optional>

namespace LQBatchRename {

using Infrastructure::CreationOutputKind;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::ExtractionOutputFormat;
using Infrastructure::WorkbookCellValue;
using Infrastructure::WorkbookRow;

namespace {

// A key without a label of its own comes back unchanged, so a field "size" gets the header "size".
std::string headerLabel(const std::string& field) {
    if (field == "name") return std::string(Infrastructure::extractionNameHeader);
    if (field == "path") return "文件路径";
    if (field == "creation-time") return "创建时间";
    if (field == "modification-time") return "修改时间";
    return field;
}

// Text, numbers and dates pass through as the string the value holds; nothing is formatted here.
std::string rendered(const WorkbookCellValue& value) {
    switch (value.kind()) {
    case WorkbookCellValue::Case::text:
    case WorkbookCellValue::Case::number:
    case WorkbookCellValue::Case::date: return value.stringValue();
    case WorkbookCellValue::Case::boolean: return value.booleanValue() ? "true" : "false";
    case WorkbookCellValue::Case::blank: return {};
    }
    return {};
}

std::string cellText(const WorkbookRow& row, const std::string& field) {
    for (const auto& cell : row.cells) {
        if (cell.field == field) return rendered(cell.value);
    }
    return {};
}

std::optional<ExtractionOutputFormat> formatOfCreation(CreationOutputKind kind) {
    switch (kind) {
    case CreationOutputKind::docx: return ExtractionOutputFormat::docx;
    case CreationOutputKind::xlsx: return ExtractionOutputFormat::xlsx;
    case CreationOutputKind::txt: return ExtractionOutputFormat::txt;
    default: return std::nullopt;
    }
}

} // namespace

TabularDocumentV1::TabularDocumentV1(const Infrastructure::DocumentWriteRequest& request,
                                     ExtractionOutputFormat expectedFormat) {
    if (const auto* creation = request.asCreation()) {
        const auto format = formatOfCreation(creation->spec.outputKind);
        if (!format) throw DocumentAdapterErrorV1::unsupportedCreationKind(creation->spec.outputKind);
        // The error carries the format that was asked for, not expectedFormat.
        if (*format != expectedFormat) throw DocumentAdapterErrorV1::encoderUnavailable(*format);
        sheetName = "工作表";
        return;
    }
    const auto& extraction = *request.asExtraction();
    const auto& spec = extraction.spec;
    if (spec.format != expectedFormat) throw DocumentAdapterErrorV1::encoderUnavailable(spec.format);
    // front() is reached only when there is a row. Rows of other sheets still land in this one
    // table.
    sheetName = extraction.rows.empty() ? std::string("Sheet1") : extraction.rows.front().sheet;
    header.reserve(spec.fields.size());
    for (const auto& field : spec.fields) header.push_back(headerLabel(field));
    rows.reserve(extraction.rows.size());
    for (const WorkbookRow& row : extraction.rows) {
        std::vector<std::string> line;
        line.reserve(spec.fields.size());
        // One string per requested field, even when the row lacks it: fields name and path with
        // only a path cell "/a" give {"", "/a"}, so the columns stay under their labels.
        for (const auto& field : spec.fields) line.push_back(cellText(row, field));
        rows.push_back(std::move(line));
    }
}

} // namespace LQBatchRename
