#pragma once

#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {

// Why an imported name cannot be used as a file or folder name.
enum class XLSXRuleNameIssue { emptyName, forbiddenCharacter, reservedName, nameTooLong, unsupportedCell };
inline constexpr std::array kXLSXRuleNameIssueRaw{
    std::pair{XLSXRuleNameIssue::emptyName, std::string_view{"emptyName"}},
    std::pair{XLSXRuleNameIssue::forbiddenCharacter, std::string_view{"forbiddenCharacter"}},
    std::pair{XLSXRuleNameIssue::reservedName, std::string_view{"reservedName"}},
    std::pair{XLSXRuleNameIssue::nameTooLong, std::string_view{"nameTooLong"}},
    std::pair{XLSXRuleNameIssue::unsupportedCell, std::string_view{"unsupportedCell"}},
};

struct XLSXImportedRuleName {
    std::int64_t sourceRow = 0; // 1-based sheet row
    std::string value;          // empty when there is none
    std::optional<XLSXRuleNameIssue> issue;

    bool isValid() const { return !issue.has_value(); }
    friend bool operator==(const XLSXImportedRuleName&, const XLSXImportedRuleName&) = default;
};

struct XLSXRuleNameImportResult {
    std::string sheetName;
    std::vector<XLSXImportedRuleName> names; // one per row from row 1, no gaps
    bool exceededRowLimit = false;           // the sheet holds names beyond the last imported row

    // Rows of the entries with an issue, in list order.
    std::vector<std::int64_t> invalidRows() const;
    // The entries without an issue, in list order.
    std::vector<XLSXImportedRuleName> validNames() const;

    friend bool operator==(const XLSXRuleNameImportResult&, const XLSXRuleNameImportResult&) = default;
};

// Takes a list of names out of one worksheet: row n of the sheet becomes entry n, so the list can
// be laid over the listed items in order. There is no header row, but for the one an extraction
// writes: a first row of exactly extractionNameHeader is skipped, and the entries start at row 2.
// The name column is the leftmost column the sheet delivers any cell in.
//
// The result is bounded whatever the workbook holds: at most maximumRowCount entries, each name at
// most maximumNameBytes long, so at most maximumResultBytes in all. A text longer than a file name
// can be is refused as nameTooLong before it is copied, and the entry keeps no text (the user is
// shown the row and the reason, never the text). A text the workbook shares between cells is
// copied, and charged, once per row that uses it.
struct XLSXRuleNameImporter {
    static constexpr std::int64_t maximumRowCount = 10'000;
    static constexpr std::size_t maximumNameBytes = 255; // NAME_MAX of Linux file systems
    static constexpr std::int64_t maximumResultBytes =
        maximumRowCount * static_cast<std::int64_t>(maximumNameBytes + sizeof(XLSXImportedRuleName));

    // An out-of-range sheet index or a row limit below 1 gives an empty result. Fails only with
    // cancelled, once `stop` is requested (checked on every row).
    XLSXRuleNameImportResult importNames(const XLSXDecodedWorkbook& workbook, std::int64_t sheetIndex,
                                         std::int64_t rowLimit, std::stop_token stop = {}) const;

    // The first rule a name breaks, or nothing when it may be used as it is. Besides the rules for
    // names in general, a name must fit a Linux file name: at most 255 bytes of UTF-8 (reported as
    // nameTooLong, like a name over 255 UTF-16 units) and well-formed UTF-8 (forbiddenCharacter).
    static std::optional<XLSXRuleNameIssue> validate(std::string_view name);
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::XLSXRuleNameIssue> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kXLSXRuleNameIssueRaw;
};
