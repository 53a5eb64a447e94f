/*
 * Turns one column of a decoded worksheet into a list of names, with an issue on those that cannot
 * be used. importNames finds the leftmost column, the last filled row and a possible header, then
 * indexes the wanted rows by number and builds one entry for each row in the range. Each cell is
 * first turned into text, which may already fail, and the text is then checked by validate. A
 * budget object runs through the whole import: it accounts for the bytes and is asked on every row
 * whether to stop.
 */
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"

#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"
#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapterText.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr std::size_t kMaximumNameBytes = XLSXRuleNameImporter::maximumNameBytes;

// A cell holds something that counts as a name when looking for the last row.
bool isFormalNonBlank(const XLSXDecodedValue& value) {
    switch (value.kind()) {
    case XLSXDecodedValue::Kind::text: return !value.string().empty();
    case XLSXDecodedValue::Kind::number:
    case XLSXDecodedValue::Kind::boolean:
    case XLSXDecodedValue::Kind::date: return true;
    // A formula with a string counts as filled, though without display text it later becomes an
    // unsupportedCell entry. That way the row shows up in the list with its issue instead of being
    // cut off at the end.
    case XLSXDecodedValue::Kind::formula: return !value.string().empty();
    case XLSXDecodedValue::Kind::invalid:
    case XLSXDecodedValue::Kind::blank: return false;
    }
    return false;
}

// Holds either a text or the reason there is none: the functions below leave text empty whenever
// they set issue.
struct NameText {
    std::string text;
    std::optional<XLSXRuleNameIssue> issue;
};

// A text longer than any file name is refused before it is copied.
NameText copied(const std::string& text) {
    if (text.size() > kMaximumNameBytes) return {{}, XLSXRuleNameIssue::nameTooLong};
    return {text, std::nullopt};
}

// Display text wins over the typed value, so even a formula or invalid cell gives a name if it has
// some. Without it the kind decides, and a boolean, for instance, becomes "true" or "false".
NameText text(const XLSXDecodedValue& value, const std::optional<std::string>& displayText) {
    if (displayText && !displayText->empty()) return copied(*displayText);
    switch (value.kind()) {
    case XLSXDecodedValue::Kind::text:
        if (value.string().empty()) return {{}, XLSXRuleNameIssue::emptyName};
        return copied(value.string());
    case XLSXDecodedValue::Kind::number: {
        NameText plain{value.number().plainText(), std::nullopt}; // at most about a thousand digits
        // The length is known only once the digits are written out, so this check follows the
        // conversion.
        if (plain.text.size() > kMaximumNameBytes) return {{}, XLSXRuleNameIssue::nameTooLong};
        return plain;
    }
    case XLSXDecodedValue::Kind::boolean: return {value.boolean() ? "true" : "false", std::nullopt};
    case XLSXDecodedValue::Kind::date: return {value.date().iso8601FullDate(), std::nullopt};
    case XLSXDecodedValue::Kind::formula:
    case XLSXDecodedValue::Kind::invalid: return {{}, XLSXRuleNameIssue::unsupportedCell};
    case XLSXDecodedValue::Kind::blank: break;
    }
    return {{}, XLSXRuleNameIssue::emptyName};
}

// Scans from the front, so cells need not be sorted and the first one wins if a column is listed
// twice. Null means the row has no cell there.
const XLSXDecodedCell* firstCellInColumn(const XLSXDecodedRow& row, std::int64_t column) {
    for (const XLSXDecodedCell& cell : row.cells) {
        if (cell.column == column) return &cell;
    }
    return nullptr;
}

} // namespace

// Gives sheet row numbers, not indexes into names: after a skipped header the first entry has row
// 2.
std::vector<std::int64_t> XLSXRuleNameImportResult::invalidRows() const {
    std::vector<std::int64_t> rows;
    for (const XLSXImportedRuleName& name : names) {
        if (!name.isValid()) rows.push_back(name.sourceRow);
    }
    return rows;
}

std::vector<XLSXImportedRuleName> XLSXRuleNameImportResult::validNames() const {
    std::vector<XLSXImportedRuleName> valid;
    std::copy_if(names.begin(), names.end(), std::back_inserter(valid), [](const XLSXImportedRuleName& n) { return n.isValid(); });
    return valid;
}

std::optional<XLSXRuleNameIssue> XLSXRuleNameImporter::validate(std::string_view name) {
    if (name.empty()) return XLSXRuleNameIssue::emptyName;
    // A name past the byte limit is too long whatever else it holds, and is not read further.
    if (name.size() > kMaximumNameBytes) return XLSXRuleNameIssue::nameTooLong;
    const BatchRenameCore::FileNameProblems problems = BatchRenameCore::fileNameProblems(name);
    // Tested before the other problems, so a name that starts with a dot is reported as
    // reservedName whatever else is wrong with it.
    if (problems.has(BatchRenameCore::FileNameProblem::leadingDot)) return XLSXRuleNameIssue::reservedName;
    if (!problems.none()) return XLSXRuleNameIssue::forbiddenCharacter;
    return std::nullopt;
}

XLSXRuleNameImportResult XLSXRuleNameImporter::importNames(const XLSXDecodedWorkbook& workbook, std::int64_t sheetIndex,
                                                           std::int64_t rowLimit, std::stop_token stop) const {
    // Every copy is charged: with each name refused past maximumNameBytes the account never
    // passes maximumResultBytes; the account also carries the stop.
    XLSXDecodeLimits limits;
    // The text share of this limit is 10,000 names of 255 bytes, or 2,550,000 bytes; the rest is
    // for the entries themselves.
    limits.decodedBytes = maximumResultBytes;
    XLSXDecodeBudget budget(limits, std::move(stop));
    budget.checkStop();
    XLSXRuleNameImportResult result;
    // The sign is tested first because a negative index would turn into a huge unsigned number in
    // the cast.
    if (sheetIndex < 0 || static_cast<std::uint64_t>(sheetIndex) >= workbook.sheets.size() || rowLimit < 1) return result;

    const XLSXDecodedSheet& sheet = workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    // Set before the early returns below, so a sheet without names still reports which sheet was
    // read.
    result.sheetName = sheet.name;

    // The largest value stands for "no cell seen yet". Blank cells count here too, so one can
    // decide the column.
    std::int64_t nameColumn = std::numeric_limits<std::int64_t>::max();
    for (const XLSXDecodedRow& row : sheet.rows) {
        budget.checkStop();
        for (const XLSXDecodedCell& cell : row.cells) nameColumn = std::min(nameColumn, cell.column);
    }
    if (nameColumn == std::numeric_limits<std::int64_t>::max()) nameColumn = 1;

    // Keeps the highest filled row number, not the last one listed, so rows may come in any order.
    // Blank rows after it are dropped, while blank rows before it become emptyName entries.
    std::optional<std::int64_t> lastRow;
    for (const XLSXDecodedRow& row : sheet.rows) {
        budget.checkStop();
        const XLSXDecodedCell* cell = firstCellInColumn(row, nameColumn);
        if (cell != nullptr && isFormalNonBlank(cell->value) && (!lastRow || row.row > *lastRow)) lastRow = row.row;
    }
    if (!lastRow || *lastRow < 1) return result;

    // A list that starts with the header an extraction writes above its names (one read back
    // after editing) starts below it.
    std::int64_t firstRow = 1;
    for (const XLSXDecodedRow& row : sheet.rows) {
        if (row.row != 1) continue;
        const XLSXDecodedCell* cell = firstCellInColumn(row, nameColumn);
        if (cell != nullptr && cell->value.kind() == XLSXDecodedValue::Kind::text &&
            cell->value.string() == extractionNameHeader) {
            firstRow = 2;
        }
        break;
    }
    // With nothing but the header, lastRow is 1 and firstRow is 2, so no entry is left.
    if (*lastRow < firstRow) return result;

    const std::int64_t skipped = firstRow - 1;
    // This is a row number, not a count, so both count limits are moved down by the skipped
    // header. With a header, a rowLimit of 5 and names down to row 20, it is min(6, 20, 10001) =
    // 6, and rows 2 to 6 give 5 entries.
    const std::int64_t limit = std::min({rowLimit + skipped, *lastRow, maximumRowCount + skipped});

    // Only rows that can become entries go into the table (at most maximumRowCount slots, by
    // row number); the first listing of a number wins.
    const auto slots = static_cast<std::size_t>(limit - skipped);
    std::vector<const XLSXDecodedRow*> rowsByNumber(slots, nullptr);
    for (const XLSXDecodedRow& row : sheet.rows) {
        budget.checkStop();
        // Must come before the subtraction below, which would otherwise give an index outside the
        // table.
        if (row.row < firstRow || row.row > limit) continue;
        const XLSXDecodedRow*& slot = rowsByNumber[static_cast<std::size_t>(row.row - firstRow)];
        if (slot == nullptr) slot = &row;
    }

    // Charged before the reservation, so the budget hears of the memory before it is taken.
    budget.chargeBytes(slots * sizeof(XLSXImportedRuleName));
    result.names.reserve(slots);
    for (std::int64_t r = firstRow; r <= limit; ++r) {
        budget.checkStop();
        const XLSXDecodedRow* row = rowsByNumber[static_cast<std::size_t>(r - firstRow)];
        const XLSXDecodedCell* cell = row == nullptr ? nullptr : firstCellInColumn(*row, nameColumn);
        // A missing row and a missing cell both give an entry, which keeps entry positions in step
        // with the rows.
        if (cell == nullptr) {
            result.names.push_back(XLSXImportedRuleName{r, {}, XLSXRuleNameIssue::emptyName});
            continue;
        }
        NameText name = text(cell->value, cell->displayText);
        budget.chargeBytes(name.text.size());
        // An issue found while making the text is kept. A name that fails here keeps its text next
        // to the issue.
        if (!name.issue) name.issue = validate(name.text);
        result.names.push_back(XLSXImportedRuleName{r, std::move(name.text), name.issue});
    }
    // lastRow is a filled row, so blank rows beyond the limit do not set this. In the example
    // above, 6 < 20 gives true.
    result.exceededRowLimit = limit < *lastRow;
    return result;
}

} // namespace LQBatchRename::Infrastructure
