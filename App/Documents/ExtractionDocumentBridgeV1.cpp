/*
 * Converts an extraction plan into a write request made of a column specification and rows of text
 * cells. The chosen fields, less the extension, fix the columns; each record then gives one row,
 * in plan order, with its id added to the ordering at the same position. The extension survives
 * only as a suffix in the name column.
 */
#include "App/Documents/ExtractionDocumentBridgeV1.h"

#include <algorithm>

namespace LQBatchRename {

using Infrastructure::WorkbookCell;
using Infrastructure::WorkbookCellValue;
using Infrastructure::WorkbookRow;

Infrastructure::DocumentWriteRequest ExtractionDocumentBridgeV1::makeWriteRequest(const ExtractionPlanV1& plan) const {
    std::vector<ExtractionFieldV1> columns;
    for (ExtractionFieldV1 field : plan.fields) {
        if (field != ExtractionFieldV1::extensionName) columns.push_back(field);
    }
    // For folders this stays false, so a chosen extension field is simply dropped. It also has no
    // effect when the name field is not among the columns.
    const bool fullNames = plan.sourceKind == ExtractionSourceKindV1::file &&
                           std::find(plan.fields.begin(), plan.fields.end(), ExtractionFieldV1::extensionName) !=
                               plan.fields.end();

    Infrastructure::ExtractionSpec spec;
    spec.schemaVersion = Infrastructure::ExtractionSpec::schemaVersionCurrent;
    for (ExtractionFieldV1 column : columns) spec.fields.emplace_back(BatchRenameCore::rawValue(column));
    spec.ordering.reserve(plan.records.size());
    spec.outputName = plan.outputName;
    spec.format = plan.outputFormat;
    spec.targetGrantID = plan.targetGrantID;

    const std::string sheet(sheetName);
    std::vector<WorkbookRow> rows;
    rows.reserve(plan.records.size());
    for (std::size_t k = 0; k < plan.records.size(); ++k) {
        const ExtractionRecordV1& record = plan.records[k];
        spec.ordering.push_back(record.id);
        // Row 1 is left free of records: the record at k = 0 gets row 2, the one at k = 1 gets row
        // 3.
        const auto rowNumber = static_cast<std::int64_t>(k + 2);
        WorkbookRow row{sheet, rowNumber, {}};
        row.cells.reserve(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto value = record.values.find(columns[c]);
            // A record lacking a value still gets a cell with empty text, so every row has one
            // cell per column.
            std::string text = value == record.values.end() ? std::string() : value->second;
            if (fullNames && columns[c] == ExtractionFieldV1::name) {
                const auto extension = record.values.find(ExtractionFieldV1::extensionName);
                // Name "report" with extension "pdf" becomes "report.pdf"; an empty extension adds
                // no trailing dot.
                if (extension != record.values.end() && !extension->second.empty()) text += "." + extension->second;
            }
            row.cells.push_back(WorkbookCell{{sheet, rowNumber, static_cast<std::int64_t>(c + 1)},
                                             spec.fields[c],
                                             WorkbookCellValue::text(std::move(text))});
        }
        rows.push_back(std::move(row));
    }
    return Infrastructure::DocumentWriteRequest::extraction(std::move(spec), std::move(rows));
}

} // namespace LQBatchRename
