#pragma once

// The value types of a workbook import: the request, its result, the row model (also the row model
// of extraction documents), the issue vocabulary, and the port an import adapter implements.
//
// Every record is a plain aggregate built from all its fields in order. Strings compare by
// canonical equivalence (NFC), case significant. Every type has one JSON form: camelCase keys;
// enumerations with raw values are their raw string; a case that may carry a value is an object
// with one key, the case name, holding an object that has the payload under "_0".

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONValue;

// ---------------------------------------------------------------------------------------------
// Enumerations with raw values

enum class WorkbookFormat { xls, xlsx };
inline constexpr std::array kWorkbookFormatRaw{
    std::pair{WorkbookFormat::xls, std::string_view{"xls"}},
    std::pair{WorkbookFormat::xlsx, std::string_view{"xlsx"}},
};

enum class WorkbookIssueCode {
    invalidSchemaVersion,
    unsupportedFormat,
    emptyWorkbook,
    emptySheet,
    sheetNotFound,
    invalidHeader,
    duplicateHeader,
    invalidRow,
    invalidCell,
    unsupportedFormula,
    rowLimitExceeded,
    encryptedWorkbook,
    corruptWorkbook,
    readFailed,
};
inline constexpr std::array kWorkbookIssueCodeRaw{
    std::pair{WorkbookIssueCode::invalidSchemaVersion, std::string_view{"invalidSchemaVersion"}},
    std::pair{WorkbookIssueCode::unsupportedFormat, std::string_view{"unsupportedFormat"}},
    std::pair{WorkbookIssueCode::emptyWorkbook, std::string_view{"emptyWorkbook"}},
    std::pair{WorkbookIssueCode::emptySheet, std::string_view{"emptySheet"}},
    std::pair{WorkbookIssueCode::sheetNotFound, std::string_view{"sheetNotFound"}},
    std::pair{WorkbookIssueCode::invalidHeader, std::string_view{"invalidHeader"}},
    std::pair{WorkbookIssueCode::duplicateHeader, std::string_view{"duplicateHeader"}},
    std::pair{WorkbookIssueCode::invalidRow, std::string_view{"invalidRow"}},
    std::pair{WorkbookIssueCode::invalidCell, std::string_view{"invalidCell"}},
    std::pair{WorkbookIssueCode::unsupportedFormula, std::string_view{"unsupportedFormula"}},
    std::pair{WorkbookIssueCode::rowLimitExceeded, std::string_view{"rowLimitExceeded"}},
    std::pair{WorkbookIssueCode::encryptedWorkbook, std::string_view{"encryptedWorkbook"}},
    std::pair{WorkbookIssueCode::corruptWorkbook, std::string_view{"corruptWorkbook"}},
    std::pair{WorkbookIssueCode::readFailed, std::string_view{"readFailed"}},
};

enum class WorkbookIssueSeverity { warning, error };
inline constexpr std::array kWorkbookIssueSeverityRaw{
    std::pair{WorkbookIssueSeverity::warning, std::string_view{"warning"}},
    std::pair{WorkbookIssueSeverity::error, std::string_view{"error"}},
};

enum class WorkbookImportStatus { success, partial, failure };
inline constexpr std::array kWorkbookImportStatusRaw{
    std::pair{WorkbookImportStatus::success, std::string_view{"success"}},
    std::pair{WorkbookImportStatus::partial, std::string_view{"partial"}},
    std::pair{WorkbookImportStatus::failure, std::string_view{"failure"}},
};

// ---------------------------------------------------------------------------------------------
// Cases that may carry a value

// Which sheets an import reads.
class WorkbookSheetSelection {
public:
    enum class Case { firstNonEmpty, named, all };

    static WorkbookSheetSelection firstNonEmpty() { return WorkbookSheetSelection(Case::firstNonEmpty, {}); }
    static WorkbookSheetSelection named(std::vector<std::string> names) {
        return WorkbookSheetSelection(Case::named, std::move(names));
    }
    static WorkbookSheetSelection all() { return WorkbookSheetSelection(Case::all, {}); }

    Case kind() const { return m_kind; }
    // The requested names, in order; empty unless the case is `named`.
    const std::vector<std::string>& names() const { return m_names; }

    JSONValue toJSON() const;
    static WorkbookSheetSelection fromJSON(const JSONValue& value, const std::string& path = {});

    friend bool operator==(const WorkbookSheetSelection& a, const WorkbookSheetSelection& b);

private:
    WorkbookSheetSelection(Case kind, std::vector<std::string> names) : m_kind(kind), m_names(std::move(names)) {}
    Case m_kind;
    std::vector<std::string> m_names;
};

// A typed cell value. `number` holds the decimal text of the number, never a floating-point
// value; `date` holds ISO 8601 internet date-time text in UTC ("2024-05-01T08:30:00Z").
class WorkbookCellValue {
public:
    enum class Case { blank, text, number, boolean, date };

    WorkbookCellValue() = default; // blank
    static WorkbookCellValue blank() { return WorkbookCellValue(); }
    static WorkbookCellValue text(std::string value) { return WorkbookCellValue(Case::text, std::move(value), false); }
    static WorkbookCellValue number(std::string decimalText) {
        return WorkbookCellValue(Case::number, std::move(decimalText), false);
    }
    static WorkbookCellValue boolean(bool value) { return WorkbookCellValue(Case::boolean, {}, value); }
    static WorkbookCellValue date(std::string iso8601) { return WorkbookCellValue(Case::date, std::move(iso8601), false); }

    Case kind() const { return m_kind; }
    bool isBlank() const { return m_kind == Case::blank; }
    // The payload of `text`, `number` and `date`; empty for `blank` and `boolean`.
    const std::string& stringValue() const { return m_string; }
    // The payload of `boolean`; false for every other case.
    bool booleanValue() const { return m_boolean; }

    JSONValue toJSON() const;
    static WorkbookCellValue fromJSON(const JSONValue& value, const std::string& path = {});

    friend bool operator==(const WorkbookCellValue& a, const WorkbookCellValue& b);

private:
    WorkbookCellValue(Case kind, std::string text, bool flag) : m_kind(kind), m_string(std::move(text)), m_boolean(flag) {}
    Case m_kind = Case::blank;
    std::string m_string;
    bool m_boolean = false;
};

// ---------------------------------------------------------------------------------------------
// Records

// One column to import: the header text that finds it, the field it is reported under.
struct WorkbookHeaderMapping {
    std::string sourceHeader;
    std::string targetField;

    JSONValue toJSON() const;
    static WorkbookHeaderMapping fromJSON(const JSONValue& value, const std::string& path = {});
    friend bool operator==(const WorkbookHeaderMapping& a, const WorkbookHeaderMapping& b);
};

struct WorkbookNormalizationPolicy {
    bool trimsTextWhitespace; // trim white space and line breaks of text values and header texts
    bool emptyTextIsBlank;    // empty text (after trimming) is reported as blank

    JSONValue toJSON() const;
    static WorkbookNormalizationPolicy fromJSON(const JSONValue& value, const std::string& path = {});
    friend bool operator==(const WorkbookNormalizationPolicy&, const WorkbookNormalizationPolicy&) = default;
};

// The import request. Nothing here enforces the constants: adapters judge a request and report
// every problem as an issue.
struct WorkbookImportSpec {
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr std::int64_t maximumRowLimit = 10'000;

    std::int64_t schemaVersion;
    WorkbookFormat format;
    WorkbookSheetSelection sheetSelection;
    std::vector<WorkbookHeaderMapping> headerMappings;
    std::int64_t rowLimit; // data rows over all selected sheets, valid in 1 ... maximumRowLimit
    WorkbookNormalizationPolicy normalization;

    JSONValue toJSON() const;
    static WorkbookImportSpec fromJSON(const JSONValue& value, const std::string& path = {});
    friend bool operator==(const WorkbookImportSpec& a, const WorkbookImportSpec& b);
};

// A position in a workbook, 1-based. Column 0 designates a whole row; row 0 with column 0 a
// whole sheet.
struct WorkbookCoordinate {
    std::string sheet;
    std::int64_t row;
    std::int64_t column;

    JSONValue toJSON() const;
    static WorkbookCoordinate fromJSON(const JSONValue& value, const std::string& path = {});
    friend bool operator==(const WorkbookCoordinate& a, const WorkbookCoordinate& b);
};

struct WorkbookCell {
    WorkbookCoordinate coordinate;
    std::string field; // the target field of the mapping, or the key of an extracted name field
    WorkbookCellValue value;

    JSONValue toJSON() const;
    static WorkbookCell fromJSON(const JSONValue& value, const std::string& path = {});
    friend bool operator==(const WorkbookCell& a, const WorkbookCell& b);
};

struct WorkbookRow {
    std::string sheet;
    std::int64_t sourceRow; // 1-based worksheet row number
    std::vector<WorkbookCell> cells;

    JSONValue toJSON() const;
    static WorkbookRow fromJSON(const JSONValue& value, const std::string& path = {});
    friend bool operator==(const WorkbookRow& a, const WorkbookRow& b);
};

// One problem of an import. The message is a fixed English sentence that never holds workbook
// content; the location travels only in `coordinate`.
struct WorkbookIssue {
    using Code = WorkbookIssueCode;
    using Severity = WorkbookIssueSeverity;

    Code code;
    Severity severity;
    std::optional<WorkbookCoordinate> coordinate;
    bool isRecoverable;
    std::string redactedMessage;

    JSONValue toJSON() const;
    static WorkbookIssue fromJSON(const JSONValue& value, const std::string& path = {});
    friend bool operator==(const WorkbookIssue& a, const WorkbookIssue& b);
};

struct WorkbookImportResult {
    using Status = WorkbookImportStatus;
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion;
    Status status;
    std::vector<std::string> selectedSheets;
    std::vector<WorkbookRow> rows;
    std::vector<WorkbookIssue> issues;

    JSONValue toJSON() const;
    static WorkbookImportResult fromJSON(const JSONValue& value, const std::string& path = {});
    friend bool operator==(const WorkbookImportResult& a, const WorkbookImportResult& b);
};

// ---------------------------------------------------------------------------------------------
// The port of an import adapter. Never throws: a request it cannot honour, a workbook it cannot
// read and every problem of the content come back as issues.
class WorkbookImporting {
public:
    virtual ~WorkbookImporting() = default;
    virtual WorkbookImportResult importWorkbook(const WorkbookImportSpec& spec) = 0;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::WorkbookFormat> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kWorkbookFormatRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::WorkbookIssueCode> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kWorkbookIssueCodeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::WorkbookIssueSeverity> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kWorkbookIssueSeverityRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::WorkbookImportStatus> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kWorkbookImportStatusRaw;
};
