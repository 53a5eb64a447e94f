#pragma once

#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Packages/BatchRenameCore/OperationContracts/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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
// be laid over the listed items in order. There is no header row. The name column is the leftmost
// column the sheet delivers any cell in. Pure; never fails.
struct XLSXRuleNameImporter {
    static constexpr std::int64_t maximumRowCount = 10'000;

    // An out-of-range sheet index or a row limit below 1 gives an empty result.
    XLSXRuleNameImportResult importNames(const XLSXDecodedWorkbook& workbook, std::int64_t sheetIndex,
                                         std::int64_t rowLimit) const;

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
