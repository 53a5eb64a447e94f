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
class XLSXXMLHandler;

// Reads the entry `path` of `archive` through `handler`, inflated and parsed piece by piece
// (XLSXXML::PartParse) under `budget`; false when there is no such entry. Throws as
// SafeXLSXZIPArchive::stream() and the parse.
bool parseArchivePart(const SafeXLSXZIPArchive& archive, std::string_view path, XLSXXMLHandler& handler,
                      XLSXDecodeBudget& budget);

// The sheet list and date system of the workbook part.
struct WorkbookSheetManifest {
    struct Sheet {
        std::string name;
        std::string relationshipID;
        friend bool operator==(const Sheet&, const Sheet&) = default;
    };
    std::vector<Sheet> sheets; // document order
    bool uses1904DateSystem = false;

    // The most characters of a sheet name kept (spreadsheet programs write at most 31). A longer
    // name is cut to its first maximumSheetNameLength characters followed by "…", so whoever shows
    // it can tell it was cut; the rest of the name is never copied.
    static constexpr std::size_t maximumSheetNameLength = 255;

    // Throws corrupt when the part is not well-formed or names no usable sheet, unsupportedFeature
    // when it names more sheets than `budget` allows or its sheets pass the budget's bytes.
    static WorkbookSheetManifest parse(std::string_view bytes, XLSXDecodeBudget& budget);
    // The same for the entry `path` of `archive`, never held whole; nothing when there is none.
    static std::optional<WorkbookSheetManifest> parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                                      XLSXDecodeBudget& budget);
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
    // The same for the entry `path` of `archive`, never held whole; nothing when there is none.
    static std::optional<WorkbookRelationships> parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                                      XLSXDecodeBudget& budget);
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

// The same for the worksheet entry `path` of `archive`, inflated and parsed piece by piece,
// charging rows, cells and the parse work to `budget`; nothing when there is no such entry. Throws as
// SafeXLSXZIPArchive::data() and parse(), and unsupportedFeature past the budget's limits.
std::optional<std::vector<XLSXDecodedRow>> parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                                 const XLSXSharedStringTable& sharedStrings,
                                                 const XLSXNumberFormats& numberFormats, XLSXDecodeBudget& budget);

// The 1-based column of a cell reference's leading letters (either case); nothing for no
// reference, a reference without leading letters, or one too long to count.
std::optional<std::int64_t> column(const char* reference);

} // namespace WorksheetRows

} // namespace LQBatchRename::Infrastructure
