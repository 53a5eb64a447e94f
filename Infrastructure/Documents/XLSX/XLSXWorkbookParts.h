#pragma once

#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {

struct XLSXNumberFormats;
class SafeXLSXZIPArchive;
class XLSXDecodeBudget;
class XLSXSharedStringTable;

// The sheet list and date system of the workbook part.
struct WorkbookSheetManifest {
    struct Sheet {
        std::string name;
        std::string relationshipID;
        friend bool operator==(const Sheet&, const Sheet&) = default;
    };
    std::vector<Sheet> sheets; // document order
    bool uses1904DateSystem = false;

    // Throws corrupt when the part is not well-formed or names no usable sheet, unsupportedFeature
    // when it names more sheets than `budget` allows or its sheets pass the budget's bytes.
    static WorkbookSheetManifest parse(std::string_view bytes, XLSXDecodeBudget& budget);
};

// The workbook part's relationships by id (a repeated id replaces the earlier one).
struct WorkbookRelationships {
    struct Relationship {
        std::string target;
        std::string type;
        friend bool operator==(const Relationship&, const Relationship&) = default;
    };
    std::map<std::string, Relationship> relationships;

    // Throws corrupt when the part is not well-formed, unsupportedFeature past `budget`'s limits.
    static WorkbookRelationships parse(std::string_view bytes, XLSXDecodeBudget& budget);
    // The first relationship (by id) whose type ends with `suffix`.
    const Relationship* firstOfTypeEndingWith(std::string_view suffix) const;
};

// The package path of a relationship target of the workbook part ("xl"): percent-decoded, dot
// segments resolved; nothing when it cannot be resolved.
std::optional<std::string> normalizedWorkbookTarget(std::string_view target);

namespace WorksheetRows {

// The rows of one worksheet part in document order, decoded under the standard limits. Throws
// corrupt when it is not well-formed, unsupportedFeature past the limits.
std::vector<XLSXDecodedRow> parse(std::string_view bytes, const XLSXSharedStringTable& sharedStrings,
                                  const XLSXNumberFormats& numberFormats);

// The same for the worksheet entry `path` of `archive`, extracted straight into the XML parser's
// buffer, charging rows and cells to `budget`; nothing when there is no such entry. Throws as
// SafeXLSXZIPArchive::data() and parse(), and unsupportedFeature past the budget's limits.
std::optional<std::vector<XLSXDecodedRow>> parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                                 const XLSXSharedStringTable& sharedStrings,
                                                 const XLSXNumberFormats& numberFormats, XLSXDecodeBudget& budget);

// The 1-based column of a cell reference's leading letters (either case); nothing for no
// reference, a reference without leading letters, or one too long to count.
std::optional<std::int64_t> column(const char* reference);

} // namespace WorksheetRows

} // namespace LQBatchRename::Infrastructure
