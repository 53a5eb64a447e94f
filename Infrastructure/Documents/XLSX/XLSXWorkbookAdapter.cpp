/*
 * Runs a workbook import as a pipeline: check the request, read the workbook, check its structure,
 * select sheets, bind headers to target fields, then convert the data rows. Each stage ends the
 * import with a failure result if it meets an error, so conversion starts only once all selected
 * sheets have passed. Conversion itself adds only warnings, which turn the result from success
 * into partial. Between the stages, sheets, rows and cells travel as pointers into the one decoded
 * workbook, which must therefore stay alive and unmodified until the last row is converted.
 */
#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapter.h"

#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapterIssues.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapterText.h"
#include "Packages/Support/TextTrimming.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace LQBatchRename::Infrastructure {

namespace UnicodeText = BatchRenameCore::UnicodeText;
using Code = WorkbookIssueCode;

namespace {

// The sheets are borrowed from the decoded workbook. Both lists can be filled at once, when some
// of the requested names exist and others do not.
struct SheetSelectionResult {
    std::vector<const XLSXDecodedSheet*> sheets; // selection order; a sheet named twice appears twice
    std::vector<WorkbookIssue> issues;
};

// One mapping bound to a real column: the column number finds the cell in a data row, and the
// target field names the converted value.
struct HeaderColumn {
    std::string sourceHeader;
    std::string targetField;
    std::int64_t column = 0;
};

// What conversion needs from a sheet that passed. dataRows may be empty, when the header is the
// last row.
struct PreparedSheet {
    std::string name;
    std::vector<HeaderColumn> headerColumns; // mapping order
    std::vector<const XLSXDecodedRow*> dataRows; // ascending by row number
};

// A sheet without a header row. Its issue is a warning, so the other selected sheets are still
// imported.
struct PreparedEmpty {
    WorkbookIssue issue;
};

// Header problems of one sheet. prepare() returns this only with at least one issue, each of error
// severity, so the whole import fails.
struct PreparedInvalid {
    std::vector<WorkbookIssue> issues;
};

using PreparationResult = std::variant<PreparedSheet, PreparedEmpty, PreparedInvalid>;

WorkbookImportResult failed(std::vector<std::string> selectedSheets, std::vector<WorkbookIssue> issues) {
    return WorkbookImportResult{WorkbookImportResult::currentSchemaVersion, WorkbookImportStatus::failure,
                                std::move(selectedSheets), {}, std::move(issues)};
}

// For failures found before any sheet is selected, hence the empty list of sheet names.
WorkbookImportResult failed(WorkbookIssue issue) {
    return failed({}, {std::move(issue)});
}

std::vector<std::string> namesOf(const std::vector<const XLSXDecodedSheet*>& sheets) {
    std::vector<std::string> names;
    names.reserve(sheets.size());
    for (const XLSXDecodedSheet* sheet : sheets) names.push_back(sheet->name);
    return names;
}

// Checks what the later lookups rely on: sheet names are non-empty and unique, and row and column
// numbers start at 1 and are unique within their sheet or row. Order is not checked, since
// prepare() sorts.
bool isStructurallyValid(const XLSXDecodedWorkbook& workbook) {
    std::unordered_set<std::string> sheetNames;
    for (const XLSXDecodedSheet& sheet : workbook.sheets) {
        // Names are compared in composed form, the same key selectSheets() uses, so an "é" stored
        // as one code point and one stored as "e" plus an accent count as duplicates.
        if (sheet.name.empty() || !sheetNames.insert(UnicodeText::toNFC(sheet.name)).second) return false;
        std::unordered_set<std::int64_t> rowNumbers;
        rowNumbers.reserve(sheet.rows.size());
        for (const XLSXDecodedRow& row : sheet.rows) {
            if (row.row < 1 || !rowNumbers.insert(row.row).second) return false;
            std::unordered_set<std::int64_t> columns;
            columns.reserve(row.cells.size());
            for (const XLSXDecodedCell& cell : row.cells) {
                if (cell.column < 1 || !columns.insert(cell.column).second) return false;
            }
        }
    }
    return true;
}

// Any cell that is not blank counts, including a formula or invalid one, so a sheet picked this
// way can still turn out to have no header row.
bool isNonEmpty(const XLSXDecodedSheet& sheet) {
    for (const XLSXDecodedRow& row : sheet.rows) {
        for (const XLSXDecodedCell& cell : row.cells) {
            if (cell.value.kind() != XLSXDecodedValue::Kind::blank) return true;
        }
    }
    return false;
}

SheetSelectionResult selectSheets(const XLSXDecodedWorkbook& workbook, const WorkbookSheetSelection& selection) {
    SheetSelectionResult result;
    switch (selection.kind()) {
    case WorkbookSheetSelection::Case::all:
        for (const XLSXDecodedSheet& sheet : workbook.sheets) result.sheets.push_back(&sheet);
        break;
    case WorkbookSheetSelection::Case::named: {
        std::unordered_map<std::string, const XLSXDecodedSheet*> byName;
        // isStructurallyValid() has already ruled out equal keys, so emplace drops no sheet.
        for (const XLSXDecodedSheet& sheet : workbook.sheets) byName.emplace(UnicodeText::toNFC(sheet.name), &sheet);
        for (const std::string& name : selection.names()) {
            const auto it = byName.find(UnicodeText::toNFC(name));
            if (it == byName.end()) {
                // The loop goes on after a missing name, so each one gets its own issue and the
                // sheets that were found can still be listed in the failure.
                result.issues.push_back(makeWorkbookAdapterIssue(Code::sheetNotFound));
            } else {
                result.sheets.push_back(it->second);
            }
        }
        break;
    }
    case WorkbookSheetSelection::Case::firstNonEmpty: {
        const auto it = std::find_if(workbook.sheets.begin(), workbook.sheets.end(), isNonEmpty);
        if (it == workbook.sheets.end()) {
            result.issues.push_back(makeWorkbookAdapterIssue(Code::emptyWorkbook));
        } else {
            result.sheets.push_back(&*it);
        }
        break;
    }
    }
    return result;
}

// The text a cell offers as a header, or nothing if it has none or an empty one. Only text values
// are trimmed. With trimming, a cell of two spaces is no header; without it, the spaces are one.
std::optional<std::string> headerText(const XLSXDecodedValue& value, bool trims) {
    std::optional<std::string> text = WorkbookText::plainValueText(value);
    if (text && trims && value.kind() == XLSXDecodedValue::Kind::text) {
        *text = std::string(trimmedWhiteSpaceAndLineBreaks(*text));
    }
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::string trimmedIf(bool trims, const std::string& text) {
    return trims ? std::string(trimmedWhiteSpaceAndLineBreaks(text)) : text;
}

// Finds the header row, indexes its texts by column, binds the mappings to those columns and takes
// the rows below as data. Cell values are not converted here, so the row limit can be applied
// first.
PreparationResult prepare(const XLSXDecodedSheet& sheet, const WorkbookImportSpec& spec) {
    const bool trims = spec.normalization.trimsTextWhitespace;

    // Sorting pointers leaves the const workbook as it is and avoids copying rows, which may
    // arrive in any order.
    std::vector<const XLSXDecodedRow*> rows;
    rows.reserve(sheet.rows.size());
    for (const XLSXDecodedRow& row : sheet.rows) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const XLSXDecodedRow* a, const XLSXDecodedRow* b) { return a->row < b->row; });

    // The header is the first row with at least one usable header text; rows above it are dropped.
    // If row 1 is blank and row 3 holds "Name", row 3 is the header and data starts with the next
    // row present.
    const auto headerRow = std::find_if(rows.begin(), rows.end(), [&](const XLSXDecodedRow* row) {
        return std::any_of(row->cells.begin(), row->cells.end(),
                           [&](const XLSXDecodedCell& cell) { return headerText(cell.value, trims).has_value(); });
    });
    if (headerRow == rows.end()) {
        // Row and column 0 mean no particular place, as real ones start at 1.
        return PreparedEmpty{makeWorkbookAdapterIssue(Code::emptySheet, WorkbookCoordinate{sheet.name, 0, 0})};
    }
    const std::int64_t headerRowNumber = (*headerRow)->row;

    std::vector<const XLSXDecodedCell*> headerCells;
    for (const XLSXDecodedCell& cell : (*headerRow)->cells) headerCells.push_back(&cell);
    // Left-to-right order makes the leftmost of two equal headers the one that is kept, and sets
    // the field order when no mappings are given.
    std::stable_sort(headerCells.begin(), headerCells.end(),
                     [](const XLSXDecodedCell* a, const XLSXDecodedCell* b) { return a->column < b->column; });

    std::unordered_map<std::string, std::int64_t> columnByHeader; // keyed by the composed form
    std::vector<std::string> headersInColumnOrder;
    std::vector<WorkbookIssue> issues;
    for (const XLSXDecodedCell* cell : headerCells) {
        std::optional<std::string> text = headerText(cell->value, trims);
        if (!text) continue;
        // emplace keeps the first column and reports the later one: "Name" in columns 1 and 3
        // gives one issue, at column 3.
        if (!columnByHeader.emplace(UnicodeText::toNFC(*text), cell->column).second) {
            issues.push_back(makeWorkbookAdapterIssue(Code::duplicateHeader, WorkbookCoordinate{sheet.name, headerRowNumber, cell->column}));
        } else {
            headersInColumnOrder.push_back(std::move(*text));
        }
    }
    // Stops before binding, because a mapping to a repeated header would have no single column.
    if (!issues.empty()) return PreparedInvalid{std::move(issues)};

    std::vector<WorkbookHeaderMapping> implicitMappings;
    // Without mappings, every header found becomes a target field of the same name.
    if (spec.headerMappings.empty()) {
        for (const std::string& header : headersInColumnOrder) implicitMappings.push_back(WorkbookHeaderMapping{header, header});
    }
    const std::vector<WorkbookHeaderMapping>& mappings = spec.headerMappings.empty() ? implicitMappings : spec.headerMappings;

    std::vector<HeaderColumn> headerColumns;
    std::unordered_set<std::string> claimedTargets;
    for (const WorkbookHeaderMapping& mapping : mappings) {
        std::string source = trimmedIf(trims, mapping.sourceHeader);
        std::string target = trimmedIf(trims, mapping.targetField);
        bool bound = false;
        // The target is claimed last, so a mapping with an empty source does not use it up. One
        // whose header is missing does, and a later mapping to that target then fails as well. Two
        // mappings may share a source, but not a target.
        if (!source.empty() && !target.empty() && claimedTargets.insert(UnicodeText::toNFC(target)).second) {
            const auto it = columnByHeader.find(UnicodeText::toNFC(source));
            if (it != columnByHeader.end()) {
                headerColumns.push_back(HeaderColumn{std::move(source), std::move(target), it->second});
                bound = true;
            }
        }
        if (!bound) issues.push_back(makeWorkbookAdapterIssue(Code::invalidHeader, WorkbookCoordinate{sheet.name, headerRowNumber, 0}));
    }
    if (!issues.empty()) return PreparedInvalid{std::move(issues)};

    PreparedSheet prepared{sheet.name, std::move(headerColumns), {}};
    // Blank rows below the header are kept and count towards the row limit.
    prepared.dataRows.assign(std::next(headerRow), rows.end());
    return prepared;
}

// Converts one value. `issue` is set only when the value cannot be carried over, and the cell is
// then blank; otherwise it is left untouched, so the caller passes it in empty.
WorkbookCellValue convert(const XLSXDecodedValue& value, const WorkbookNormalizationPolicy& policy, std::optional<Code>& issue) {
    switch (value.kind()) {
    case XLSXDecodedValue::Kind::text: {
        std::string text = trimmedIf(policy.trimsTextWhitespace, value.string());
        // Tested after trimming: a cell of two spaces becomes blank when both policies are on, but
        // stays as two spaces when only this one is.
        if (policy.emptyTextIsBlank && text.empty()) return WorkbookCellValue::blank();
        return WorkbookCellValue::text(std::move(text));
    }
    case XLSXDecodedValue::Kind::number: return WorkbookCellValue::number(value.number().plainText());
    case XLSXDecodedValue::Kind::boolean: return WorkbookCellValue::boolean(value.boolean());
    case XLSXDecodedValue::Kind::date: {
        // A date the contract's text cannot hold (outside the four-digit years) is unreadable.
        std::string iso = value.date().iso8601InternetDateTime();
        if (iso.empty()) {
            issue = Code::invalidCell;
            return WorkbookCellValue::blank();
        }
        return WorkbookCellValue::date(std::move(iso));
    }
    case XLSXDecodedValue::Kind::formula: issue = Code::unsupportedFormula; return WorkbookCellValue::blank();
    case XLSXDecodedValue::Kind::invalid: issue = Code::invalidCell; return WorkbookCellValue::blank();
    case XLSXDecodedValue::Kind::blank: return WorkbookCellValue::blank();
    }
    return WorkbookCellValue::blank();
}

// Builds one output cell per bound column, in mapping order, whatever cells the row really has.
// Problems are appended to the list shared by all rows.
WorkbookRow normalize(const XLSXDecodedRow& row, const PreparedSheet& sheet, const WorkbookNormalizationPolicy& policy,
                      std::vector<WorkbookIssue>& issues) {
    std::unordered_map<std::int64_t, const XLSXDecodedCell*> cellsByColumn;
    cellsByColumn.reserve(row.cells.size());
    for (const XLSXDecodedCell& cell : row.cells) cellsByColumn.emplace(cell.column, &cell);

    // A row error only adds a warning; the cells that were decoded are still converted.
    if (row.hasRowError) issues.push_back(makeWorkbookAdapterIssue(Code::invalidRow, WorkbookCoordinate{sheet.name, row.row, 0}));

    WorkbookRow out{sheet.name, row.row, {}};
    out.cells.reserve(sheet.headerColumns.size());
    for (const HeaderColumn& column : sheet.headerColumns) {
        WorkbookCoordinate at{sheet.name, row.row, column.column};
        // Stays default-constructed, with no issue, when the row has no cell in this column.
        WorkbookCellValue value;
        const auto it = cellsByColumn.find(column.column);
        if (it != cellsByColumn.end()) {
            std::optional<Code> issue;
            value = convert(it->second->value, policy, issue);
            // The issue copies `at`, so it has to be built before the cell below moves it away.
            if (issue) issues.push_back(makeWorkbookAdapterIssue(*issue, at));
        }
        out.cells.push_back(WorkbookCell{std::move(at), column.targetField, std::move(value)});
    }
    return out;
}

// A cancelled read is reported like a failed one, as both leave the switch for the shared return.
WorkbookIssue issueForReaderFailure(XLSXReaderFailure::Case kind) {
    switch (kind) {
    case XLSXReaderFailure::Case::encrypted: return makeWorkbookAdapterIssue(Code::encryptedWorkbook);
    case XLSXReaderFailure::Case::corrupt: return makeWorkbookAdapterIssue(Code::corruptWorkbook);
    case XLSXReaderFailure::Case::unsupportedFeature: return makeWorkbookAdapterIssue(Code::unsupportedFormat);
    case XLSXReaderFailure::Case::readFailed:
    case XLSXReaderFailure::Case::cancelled: break;
    }
    return makeWorkbookAdapterIssue(Code::readFailed);
}

} // namespace

// Takes ownership of the opener. A null one is accepted here and makes each import that gets as
// far as reading end in readFailed.
XLSXWorkbookAdapter::XLSXWorkbookAdapter(std::unique_ptr<XLSXWorkbookReaderOpening> readerOpening)
    : m_readerOpening(std::move(readerOpening)) {}

WorkbookImportResult XLSXWorkbookAdapter::importWorkbook(const WorkbookImportSpec& spec) {
    if (spec.schemaVersion != WorkbookImportSpec::currentSchemaVersion) return failed(makeWorkbookAdapterIssue(Code::invalidSchemaVersion));
    if (spec.format != WorkbookFormat::xlsx) return failed(makeWorkbookAdapterIssue(Code::unsupportedFormat));
    // A limit outside the range is refused under the same code as too many rows. The lower bound
    // also keeps the later cast to std::size_t from turning a negative limit into a huge one.
    if (spec.rowLimit < 1 || spec.rowLimit > WorkbookImportSpec::maximumRowLimit) {
        return failed(makeWorkbookAdapterIssue(Code::rowLimitExceeded));
    }

    // Declared outside the try block because the later stages point into it, while the reader is
    // destroyed when the block ends.
    XLSXDecodedWorkbook workbook;
    try {
        if (!m_readerOpening) return failed(makeWorkbookAdapterIssue(Code::readFailed));
        std::unique_ptr<XLSXWorkbookReading> reader = m_readerOpening->openReader();
        if (!reader) return failed(makeWorkbookAdapterIssue(Code::readFailed));
        workbook = reader->readWorkbook();
    } catch (const XLSXReaderFailure& failure) {
        return failed(issueForReaderFailure(failure.kind));
    } catch (...) {
        return failed(makeWorkbookAdapterIssue(Code::readFailed));
    }

    if (workbook.sheets.empty()) return failed(makeWorkbookAdapterIssue(Code::emptyWorkbook));
    // Has to come before selection and conversion, whose maps would silently drop duplicate sheets
    // or cells.
    if (!isStructurallyValid(workbook)) return failed(makeWorkbookAdapterIssue(Code::corruptWorkbook));

    SheetSelectionResult selection = selectSheets(workbook, spec.sheetSelection);
    // Taken before the issues are checked, so a failure still lists what was found: asking for "A"
    // and "B" when only "A" exists returns "A" with one sheetNotFound.
    std::vector<std::string> selectedNames = namesOf(selection.sheets);
    if (!selection.issues.empty()) return failed(std::move(selectedNames), std::move(selection.issues));

    std::vector<PreparedSheet> prepared;
    std::vector<WorkbookIssue> issues;
    std::size_t dataRowCount = 0;
    // All sheets are prepared before any error is acted on, so one import reports the header
    // problems of each of them.
    for (const XLSXDecodedSheet* sheet : selection.sheets) {
        PreparationResult result = prepare(*sheet, spec);
        if (auto* success = std::get_if<PreparedSheet>(&result)) {
            dataRowCount += success->dataRows.size();
            prepared.push_back(std::move(*success));
        } else if (auto* empty = std::get_if<PreparedEmpty>(&result)) {
            issues.push_back(std::move(empty->issue));
        } else {
            auto& invalid = std::get<PreparedInvalid>(result);
            issues.insert(issues.end(), std::make_move_iterator(invalid.issues.begin()), std::make_move_iterator(invalid.issues.end()));
        }
    }
    // Empty sheets alone do not stop the import: if every selected sheet is empty, the result is
    // partial, with no rows.
    const bool anyError = std::any_of(issues.begin(), issues.end(),
                                      [](const WorkbookIssue& issue) { return issue.severity == WorkbookIssueSeverity::error; });
    if (anyError) return failed(std::move(selectedNames), std::move(issues));
    // The limit covers all selected sheets together, and a sheet named twice counts twice: 6 data
    // rows selected twice make 12 and exceed a limit of 10. Exactly 10 would pass.
    if (dataRowCount > static_cast<std::size_t>(spec.rowLimit)) {
        issues.push_back(makeWorkbookAdapterIssue(Code::rowLimitExceeded));
        return failed(std::move(selectedNames), std::move(issues));
    }

    std::vector<WorkbookRow> rows;
    rows.reserve(dataRowCount);
    for (const PreparedSheet& sheet : prepared) {
        for (const XLSXDecodedRow* row : sheet.dataRows) rows.push_back(normalize(*row, sheet, spec.normalization, issues));
    }
    // Decided only after the loop, since normalize() adds issues as it goes.
    const WorkbookImportStatus status = issues.empty() ? WorkbookImportStatus::success : WorkbookImportStatus::partial;
    return WorkbookImportResult{WorkbookImportResult::currentSchemaVersion, status, std::move(selectedNames), std::move(rows),
                                std::move(issues)};
}

} // namespace LQBatchRename::Infrastructure
