/*
 * Holds one table that gives each issue code its severity, recoverability and English message, so
 * that equal codes always produce equal issues apart from their coordinate. Both public functions
 * read from it.
 */
#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapterIssues.h"

namespace LQBatchRename::Infrastructure {

namespace {

// The message is a view, which works because the table fills it from string literals that live as
// long as the program.
struct IssueShape {
    WorkbookIssueSeverity severity;
    bool isRecoverable;
    std::string_view message;
};

// Severity steers the import: the adapter fails on an error found while preparing sheets, but
// carries on after a warning. Making emptySheet an error, for example, would let one empty sheet
// fail the whole import.
IssueShape shapeOf(WorkbookIssueCode code) {
    using C = WorkbookIssueCode;
    constexpr auto error = WorkbookIssueSeverity::error;
    constexpr auto warning = WorkbookIssueSeverity::warning;
    switch (code) {
    case C::invalidSchemaVersion: return {error, false, "Unsupported workbook schema version."};
    case C::unsupportedFormat: return {error, false, "Unsupported workbook format or feature."};
    case C::emptyWorkbook: return {error, true, "The workbook contains no importable sheet."};
    case C::emptySheet: return {warning, true, "The selected sheet is empty."};
    case C::sheetNotFound: return {error, true, "A selected sheet was not found."};
    case C::invalidHeader: return {error, true, "The workbook header does not match the import mapping."};
    case C::duplicateHeader: return {error, true, "The workbook contains a duplicate header."};
    case C::invalidRow: return {warning, true, "A row could not be normalized completely."};
    case C::invalidCell: return {warning, true, "A cell could not be normalized."};
    case C::unsupportedFormula: return {warning, true, "A formula cell is unsupported."};
    case C::rowLimitExceeded: return {error, true, "The workbook exceeds the configured row limit."};
    case C::encryptedWorkbook: return {error, true, "The workbook is encrypted."};
    case C::corruptWorkbook: return {error, true, "The workbook is corrupt."};
    case C::readFailed: return {error, true, "The workbook could not be read."};
    }
    // Reached only by a value outside the listed codes, which then reads like readFailed.
    return {error, true, "The workbook could not be read."};
}

} // namespace

WorkbookIssue makeWorkbookAdapterIssue(WorkbookIssueCode code, std::optional<WorkbookCoordinate> coordinate) {
    const IssueShape shape = shapeOf(code);
    // The message is copied into the issue, which therefore owns its text.
    return WorkbookIssue{code, shape.severity, std::move(coordinate), shape.isRecoverable, std::string(shape.message)};
}

std::string_view workbookAdapterMessage(WorkbookIssueCode code) {
    return shapeOf(code).message;
}

} // namespace LQBatchRename::Infrastructure
