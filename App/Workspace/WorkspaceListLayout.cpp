/*
 * Holds the calculations behind the task list and the year menu, as free functions without shared
 * state. The column set of a list kind feeds the row heights: each column asks for a height, the
 * tallest wins, and the row's control sets a floor. Year pages are worked out as a first year,
 * which is clamped before ten years are filled in from it. The rest are small lookups for headers,
 * sort direction, colours and insets.
 */
#include "App/Workspace/WorkspaceListLayout.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace LQBatchRename {

using Column = WorkspaceListColumn;
using Kind = WorkspaceListKind;

std::string_view title(WorkspaceListColumn column, WorkspaceFeature feature) {
    if (column == Column::fileName) {
        if (feature == WorkspaceFeature::fileExtraction) return "文件名";
        if (feature == WorkspaceFeature::folderExtraction) return "文件夹名";
    }
    return BatchRenameCore::rawValue(column);
}

bool supportsListNameSort(WorkspaceListColumn column) {
    return column == Column::originalName || column == Column::newName || column == Column::fileName ||
           column == Column::filePath;
}

// The row height functions walk this list too, so adding or removing a column here can change how
// tall the rows are.
std::vector<WorkspaceListColumn> columns(WorkspaceListKind kind) {
    switch (kind) {
    case Kind::rename: return {Column::sort, Column::originalName, Column::newName, Column::filePath, Column::status, Column::operate};
    case Kind::attributes:
        return {Column::sort, Column::fileName, Column::createdAt, Column::modifiedAt, Column::status, Column::operate};
    case Kind::extract:
        return {Column::sort,       Column::fileName, Column::filePath, Column::createdAt,
                Column::modifiedAt, Column::status,   Column::operate};
    case Kind::create: return {Column::sort, Column::fileName, Column::path, Column::status, Column::operate};
    }
    return {};
}

double minimumTableWidth(WorkspaceListKind kind) { return kind == Kind::create ? 620 : 734; }

std::string_view systemImageName(WorkspaceListSortDirection direction) {
    return direction == WorkspaceListSortDirection::ascending ? "chevron.up" : "chevron.down";
}

std::string_view accessibilityLabel(WorkspaceListSortDirection direction) {
    return direction == WorkspaceListSortDirection::ascending ? "升序" : "降序";
}

WorkspaceListSortDirection toggled(WorkspaceListSortDirection direction) {
    return direction == WorkspaceListSortDirection::ascending ? WorkspaceListSortDirection::descending
                                                              : WorkspaceListSortDirection::ascending;
}

std::optional<WorkspaceRGBA> rgbaFromHex(std::string_view hex) {
    // The exact length check is what makes the indexes 1 to 6 read below valid.
    if (hex.size() != 7 || hex.front() != '#') return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::uint8_t channels[3];
    for (int i = 0; i < 3; ++i) {
        // Channel i takes the digits at 1 + 2i and 2 + 2i. For "#5F5F64" the last channel reads
        // '6' and '4', giving 6 * 16 + 4 = 100.
        const int high = digit(hex[1 + 2 * i]);
        const int low = digit(hex[2 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return WorkspaceRGBA{channels[0], channels[1], channels[2], 255};
}

namespace WorkspaceTaskListLayout {

namespace {

// The height a column asks for when its text takes `textHeight`.
double contribution(Column column, Kind kind, double textHeight) {
    switch (column) {
    case Column::originalName:
    case Column::newName:
    case Column::fileName:
        if (kind == Kind::create) return textHeight;
        // The insets and stroke count on both sides: 16 + 4 + 3 = 23 points above the text height.
        // filenameHoverMaxTextHeight subtracts the same 23 as literals, so the two must change
        // together.
        return textHeight + 2 * filenameHoverContentInset + 2 * filenameHoverOuterInset + 2 * filenameHoverStrokeWidth;
    case Column::filePath:
    case Column::path: return textHeight + 2 * pathCellVerticalInset;
    default: return textHeight;
    }
}

double controlHeight(Kind kind) { return kind == Kind::rename ? inlineRenameControlHeight : rowActionControlHeight; }

double tallest(Kind kind, double textHeight) {
    double height = textHeight;
    for (Column column : columns(kind)) height = std::max(height, contribution(column, kind, textHeight));
    return height;
}

} // namespace

double minimumRowHeight(WorkspaceListKind kind, double bodyLineHeight) {
    // With a 17-point line, a rename row needs 17 + 23 = 40, which beats its 34-point control. A
    // create row has no hover chrome, so its path cell decides with 17 + 16 = 33.
    return std::ceil(std::max(tallest(kind, bodyLineHeight), controlHeight(kind)));
}

double maximumRowHeight(WorkspaceListKind kind, double bodyLineHeight) {
    // Five lines of 17 points make 85, so a rename row may grow to 85 + 23 = 108. Taking the
    // larger of this and the minimum keeps the range from inverting.
    const double tall = tallest(kind, maximumBodyTextLines * bodyLineHeight);
    return std::ceil(std::max(tall, minimumRowHeight(kind, bodyLineHeight)));
}

double filenameHoverTrailingInsetFor(WorkspaceListKind kind) {
    switch (kind) {
    case Kind::rename: return filenameHoverTrailingInset;
    case Kind::attributes: return attributeFilenameHoverTrailingInset;
    case Kind::extract: return extractFilenameHoverTrailingInset;
    case Kind::create: return 0;
    }
    return 0;
}

bool showsFilenameHoverChrome(WorkspaceListKind kind) { return kind != Kind::create; }

double nativeTableContentWidth(double viewportWidth, double scrollBarWidth) {
    // The floor of 1 keeps the width positive even when the scroll bar is wider than the viewport.
    return std::max(1.0, viewportWidth - scrollBarWidth);
}

} // namespace WorkspaceTaskListLayout

namespace WorkspaceDateYearPage {

namespace {
// The last page that still fits starts at 2100 - 10 + 1 = 2091.
constexpr int lastFirstYear = maximumYear - pageSize + 1;

std::vector<int> pageStartingAt(int first) {
    std::vector<int> years(pageSize);
    for (int i = 0; i < pageSize; ++i) years[static_cast<std::size_t>(i)] = first + i;
    return years;
}
} // namespace

int currentYear(std::int64_t secondsSinceEpoch) {
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // A time that cannot be converted falls back to 1900; otherwise tm_year counts from 1900,
    // hence the addition below.
    if (::localtime_r(&time, &local) == nullptr) return minimumYear;
    return local.tm_year + 1900;
}

// Clamping the first year rather than the entries keeps every page at ten years: 2099 gives 2091
// to 2100.
std::vector<int> clampPage(int year) { return pageStartingAt(std::clamp(year, minimumYear, lastFirstYear)); }

std::vector<int> page(int year, int current) {
    // 64-bit sums, so no year near the integer limits can overflow.
    std::int64_t first = 0;
    // With 2024 as the current year, 2014 gives 2005 to 2014, 2015 gives 2015 to 2024, and 2030
    // gives 2030 to 2039. The first two pages meet without a gap or an overlap.
    if (static_cast<std::int64_t>(year) <= static_cast<std::int64_t>(current) - pageSize) {
        first = static_cast<std::int64_t>(year) - (pageSize - 1);
    } else if (year <= current) {
        first = static_cast<std::int64_t>(current) - (pageSize - 1);
    } else {
        first = year;
    }
    // The clamp has to come before the cast, while the value is still 64 bits wide.
    return clampPage(static_cast<int>(std::clamp<std::int64_t>(first, minimumYear, lastFirstYear)));
}

std::vector<int> pageAfter(const std::vector<int>& current, int pages, int currentYearValue) {
    if (current.empty()) return page(currentYearValue, currentYearValue);
    // From a page starting at 2015, -1 leads to 2005. Near the limits a step is cut short, so 2085
    // moves to 2091 and overlaps the previous page, and 2091 stays where it is.
    const std::int64_t first = static_cast<std::int64_t>(current.front()) + static_cast<std::int64_t>(pageSize) * pages;
    return clampPage(static_cast<int>(std::clamp<std::int64_t>(first, minimumYear, lastFirstYear)));
}

} // namespace WorkspaceDateYearPage
} // namespace LQBatchRename
