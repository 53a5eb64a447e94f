#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// The list's columns. The raw value is the persisted form and the default header.
enum class WorkspaceListColumn : std::uint8_t {
    sort,
    originalName,
    newName,
    fileName,
    filePath,
    path,
    createdAt,
    modifiedAt,
    status,
    operate,
};

inline constexpr std::array kWorkspaceListColumnRaw{
    std::pair{WorkspaceListColumn::sort, std::string_view{"排序"}},
    std::pair{WorkspaceListColumn::originalName, std::string_view{"原文件名"}},
    std::pair{WorkspaceListColumn::newName, std::string_view{"新文件名"}},
    std::pair{WorkspaceListColumn::fileName, std::string_view{"文件名称"}},
    std::pair{WorkspaceListColumn::filePath, std::string_view{"文件路径"}},
    std::pair{WorkspaceListColumn::path, std::string_view{"路径"}},
    std::pair{WorkspaceListColumn::createdAt, std::string_view{"创建时间"}},
    std::pair{WorkspaceListColumn::modifiedAt, std::string_view{"修改时间"}},
    std::pair{WorkspaceListColumn::status, std::string_view{"状态"}},
    std::pair{WorkspaceListColumn::operate, std::string_view{"操作"}},
};

enum class WorkspaceListSortDirection : std::uint8_t { ascending, descending };

inline constexpr std::array kWorkspaceListSortDirectionRaw{
    std::pair{WorkspaceListSortDirection::ascending, std::string_view{"ascending"}},
    std::pair{WorkspaceListSortDirection::descending, std::string_view{"descending"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceListColumn> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceListColumnRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceListSortDirection> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceListSortDirectionRaw;
};

namespace LQBatchRename {

// The header shown: the raw value, except fileName: "文件名" for fileExtraction, "文件夹名" for
// folderExtraction.
std::string_view title(WorkspaceListColumn column, WorkspaceFeature feature);
// originalName, newName, fileName and filePath.
bool supportsListNameSort(WorkspaceListColumn column);

// The columns of a list family in display order, and its table's least width in points.
std::vector<WorkspaceListColumn> columns(WorkspaceListKind kind);
double minimumTableWidth(WorkspaceListKind kind);

std::string_view systemImageName(WorkspaceListSortDirection direction); // "chevron.up" / "chevron.down"
std::string_view accessibilityLabel(WorkspaceListSortDirection direction); // "升序" / "降序"
WorkspaceListSortDirection toggled(WorkspaceListSortDirection direction);

// A colour as plain values; the views convert it.
struct WorkspaceRGBA {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    friend bool operator==(const WorkspaceRGBA&, const WorkspaceRGBA&) = default;
};

// "#RRGGBB" (six hexadecimal digits, either case) as an opaque colour; nothing for other text.
std::optional<WorkspaceRGBA> rgbaFromHex(std::string_view hex);

// Metrics of the task list. Lengths are points; colours "#RRGGBB".
namespace WorkspaceTaskListLayout {
inline constexpr double formalTableWidth = 734;
inline constexpr double pathColumnWidth = 150;
inline constexpr double extractNameColumnWidth = 170;
inline constexpr double extractPathColumnWidth = 170;
inline constexpr double extractTimeColumnWidth = 100;
inline constexpr double extractStatusColumnWidth = 135;
inline constexpr double bodyFontSize = 14;
inline constexpr std::string_view bodyInkHex = "#5F5F64";
inline constexpr int maximumBodyTextLines = 5;
inline constexpr int bodyTextLineLimit = 5;
inline constexpr int filenameLineLimit = 5;
inline constexpr int timeLineLimit = 5;
inline constexpr int pathLineLimit = 5;
inline constexpr double inlineRenameControlHeight = 34;
inline constexpr double rowActionControlHeight = 24;
inline constexpr double pathCellVerticalInset = 8;
inline constexpr double filenameHoverOuterInset = 2;
inline constexpr double filenameHoverContentInset = 8;
inline constexpr double filenameHoverTrailingInset = 6;
inline constexpr double attributeFilenameHoverTrailingInset = 4;
inline constexpr double extractFilenameHoverTrailingInset = 2;
inline constexpr double filenameHoverStrokeWidth = 1.5;
inline constexpr int headerDragHandleColumns = 2;
inline constexpr int headerDragHandleRows = 4;
inline constexpr int headerDragHandleDotCount = 8;
inline constexpr double headerDragHandleDotDiameter = 2.5;
inline constexpr double headerDragHandleDotSpacing = 2;
inline constexpr double dragPreviewWidth = 734;
inline constexpr double dragPreviewAnchorX = 44;
inline constexpr double dragPreviewCanvasWidth = 1468;

// `bodyLineHeight` is the default line height of the 14-point body font rounded up to a whole
// point; the view measures it with its own font metrics and passes it in.
double minimumRowHeight(WorkspaceListKind kind, double bodyLineHeight);
double maximumRowHeight(WorkspaceListKind kind, double bodyLineHeight);
inline double rowHeight(double bodyLineHeight) { return minimumRowHeight(WorkspaceListKind::rename, bodyLineHeight); }
// 6 for rename, 4 for attributes, 2 for extract, 0 for create.
double filenameHoverTrailingInsetFor(WorkspaceListKind kind);
bool showsFilenameHoverChrome(WorkspaceListKind kind);
// rowHeight - 23.
constexpr double filenameHoverMaxTextHeight(double rowHeight) { return rowHeight - 16 - 4 - 3; }
// The larger of 1 and the viewport width less the vertical scroll bar's width.
double nativeTableContentWidth(double viewportWidth, double scrollBarWidth);
} // namespace WorkspaceTaskListLayout

namespace WorkspaceDropdownPalette {
inline constexpr std::string_view fieldHex = "#F6F6F8";
inline constexpr std::string_view hoverHex = "#F2F3F5";
inline constexpr std::string_view selectedRowHex = "#F6F6F8";
inline constexpr std::string_view menuHex = "#FFFFFF";
inline constexpr std::string_view textHex = "#5F5F64";
inline constexpr std::string_view chevronHex = "#ABACAD";
} // namespace WorkspaceDropdownPalette

namespace WorkspaceDateTimePickerLayout {
inline constexpr double monthFieldWidth = 68;
inline constexpr double monthMenuWidth = 84;
inline constexpr double yearFieldWidth = 60;
inline constexpr double yearMenuWidth = 76;
inline constexpr double fieldTitleLeading = 6;
inline constexpr double fieldChevronReserve = 18;
} // namespace WorkspaceDateTimePickerLayout

// Pages of ten consecutive years for the picker's year menu, 1900 to 2100.
namespace WorkspaceDateYearPage {
inline constexpr int pageSize = 10;
inline constexpr int minimumYear = 1900;
inline constexpr int maximumYear = 2100;

// The Gregorian year of `secondsSinceEpoch` in the local time zone.
int currentYear(std::int64_t secondsSinceEpoch);
// The page that ends with `year` when it lies ten or more years back, the page that ends with
// the current year when it lies in the last ten years, else the page that starts with it.
std::vector<int> page(int year, int currentYear);
// The page `pages` pages after (or before, when negative) `page`; for an empty page, the ten
// years that end with `currentYear`.
std::vector<int> pageAfter(const std::vector<int>& page, int pages, int currentYear);
// The page that starts with `year`, clamped to 1900...2091.
std::vector<int> clampPage(int year);
} // namespace WorkspaceDateYearPage

} // namespace LQBatchRename
