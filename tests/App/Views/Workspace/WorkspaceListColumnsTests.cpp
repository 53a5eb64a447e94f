/*
 * Pins down the geometry and header titles of the workspace list. A table width is first derived
 * from the viewport, then laid out into slots, and hit testing, text insets and row height
 * measurement all work from those slots. Fixed columns take their width first and the flexible
 * ones share what remains after two 20 px margins. The outer sections absorb the margins, so a
 * section can be wider than its column. Header titles are tested separately, as a function of
 * column, feature and current sort.
 */
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Views/Workspace/WorkspaceListRowHeight.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Column = WorkspaceListColumn;
using WorkspaceListColumnsKind = WorkspaceListKind;
using Feature = WorkspaceFeature;
using Direction = WorkspaceListSortDirection;
using BatchRenameCore::rawValue;

// At 900 px, 900 - 40 for the margins - 48 - 112 - 82 for the fixed columns leaves 618, or 206 for
// each of three flexible columns. The first section is 20 + 48 = 68 wide and the last 82 + 20 =
// 102, ending at 798 + 102 = 900.
TEST(WorkspaceListColumns, RenameColumnsFillTheTableBetweenTheMargins) {
    const std::vector<WorkspaceListColumnSlot> expected{
        {Column::sort, 0, 68, 20, 48, 0, 14},
        {Column::originalName, 68, 206, 68, 206, 0, 14},
        {Column::newName, 274, 206, 274, 206, 0, 14},
        {Column::filePath, 480, 206, 480, 206, 14, 14},
        {Column::status, 686, 112, 686, 112, 14, 14},
        {Column::operate, 798, 102, 798, 82, 14, 14},
    };
    EXPECT_EQ(WorkspaceListColumns::layout(WorkspaceListColumnsKind::rename, 900), expected);
}

// One layout request and the column widths expected from it, in display order and without the
// margins.
struct WidthsCase {
    const char* name;
    WorkspaceListColumnsKind kind;
    int tableWidth;
    std::vector<int> widths;
};

class ColumnWidths : public ::testing::TestWithParam<WidthsCase> {};

// Besides the listed widths, this checks rules that hold for whichever case is run: sections tile
// from zero, and their total is the column widths plus both margins. That total may exceed the
// requested width, since fixed columns do not shrink: rename at 100 px still needs 48 + 112 + 82 +
// 40 = 282.
TEST_P(ColumnWidths, AreWholePixelsAndSectionsTile) {
    const auto& param = GetParam();
    const auto slots = WorkspaceListColumns::layout(param.kind, param.tableWidth);
    std::vector<int> widths;
    for (const auto& slot : slots) widths.push_back(slot.width);
    EXPECT_EQ(widths, param.widths);
    // Fatal on a mismatch, because the code below reads the first slot and would be undefined on
    // an empty list.
    ASSERT_EQ(slots.size(), columns(param.kind).size());
    // Sections follow each other without gaps from the table's left edge.
    int x = 0;
    for (const auto& slot : slots) {
        EXPECT_EQ(slot.sectionX, x) << rawValue(slot.column);
        x += slot.sectionWidth;
    }
    const int columnsWidth = std::accumulate(widths.begin(), widths.end(), 0);
    EXPECT_EQ(x, columnsWidth + 2 * WorkspaceListColumns::sideMargin);
    if (columnsWidth + 2 * WorkspaceListColumns::sideMargin >= param.tableWidth) {
        EXPECT_GE(x, param.tableWidth);
    }
    // The first column starts after the margin although its section starts at zero.
    EXPECT_EQ(slots.front().x, WorkspaceListColumns::sideMargin);
}

// The remainders behind the widths: rename at 736 leaves 454 = 152 + 151 + 151, and extraction at
// 734 leaves 452 = 4 * 113. At 650 an even share would be 368 / 4 = 92, below the 100 px a date
// needs, so the dates take 200 and the other two get 84 each. When the remainder is negative,
// flexible widths stop at zero. GoogleTest needs the case names to be unique and made of
// characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Table, ColumnWidths,
    ::testing::Values(
        // 454 px for three flexible columns: the odd pixel goes to the first.
        WidthsCase{"OddPixelsGoToTheFirstFlexibleColumns", WorkspaceListColumnsKind::rename, 736, {48, 152, 151, 151, 112, 82}},
        WidthsCase{"AttributeDatesAreFixed", WorkspaceListColumnsKind::attributes, 734, {48, 136, 158, 158, 112, 82}},
        WidthsCase{"ExtractionDatesAreFlexible", WorkspaceListColumnsKind::extract, 734, {48, 113, 113, 113, 113, 112, 82}},
        // 368 px for four flexible columns: the dates keep a date's width, the name and path share the rest.
        WidthsCase{"ExtractionDatesKeepADatesWidth", WorkspaceListColumnsKind::extract, 650, {48, 84, 84, 100, 100, 112, 82}},
        WidthsCase{"ExtractionAtItsLeastWidth", WorkspaceListColumnsKind::extract, 578, {48, 48, 48, 100, 100, 112, 82}},
        WidthsCase{"Create", WorkspaceListColumnsKind::create, 620, {48, 169, 169, 112, 82}},
        WidthsCase{"NarrowTableLeavesNothingFlexible", WorkspaceListColumnsKind::rename, 100, {48, 0, 0, 0, 112, 82}},
        WidthsCase{"NegativeWidth", WorkspaceListColumnsKind::create, -50, {48, 0, 0, 112, 82}}),
    [](const auto& info) { return std::string(info.param.name); });

// The table takes the viewport's width, the flexible columns shrinking, down to the width of the
// fixed columns, 48 px per flexible column and the margins; every column then still shows.
TEST(WorkspaceListColumns, TableFitsTheViewportDownToTheFixedColumns) {
    // The result is the larger of the viewport and the kind's least width. Rename needs 426, so
    // 500 is kept and 100 is raised; attributes need 646 because both dates are fixed at 158, so
    // 500 is raised too.
    EXPECT_EQ(WorkspaceListColumns::tableWidth(WorkspaceListColumnsKind::rename, 500), 500);
    EXPECT_EQ(WorkspaceListColumns::tableWidth(WorkspaceListColumnsKind::rename, 100), 48 + 3 * 48 + 112 + 82 + 40);
    EXPECT_EQ(WorkspaceListColumns::tableWidth(WorkspaceListColumnsKind::attributes, 500), 48 + 48 + 158 + 158 + 112 + 82 + 40);
    EXPECT_EQ(WorkspaceListColumns::tableWidth(WorkspaceListColumnsKind::create, 0), 48 + 2 * 48 + 112 + 82 + 40);
    EXPECT_EQ(WorkspaceListColumns::tableWidth(WorkspaceListColumnsKind::extract, 1200), 1200);
    // This sum is 578, the same width at which the extraction case above has its flexible columns
    // at 48, 48, 100 and 100.
    EXPECT_EQ(WorkspaceListColumns::tableWidth(WorkspaceListColumnsKind::extract, 300), 48 + 2 * 48 + 2 * 100 + 112 + 82 + 40);
    for (const WorkspaceListColumnsKind kind : {WorkspaceListColumnsKind::rename, WorkspaceListColumnsKind::attributes, WorkspaceListColumnsKind::extract, WorkspaceListColumnsKind::create}) {
        // 0 and 300 lie below the least width of every kind and 734 above it; 480 is enough for
        // rename (426) and create (378) but not for extraction (578) or attributes (646).
        for (const int viewport : {0, 300, 480, 734}) {
            const int width = WorkspaceListColumns::tableWidth(kind, viewport);
            const auto slots = WorkspaceListColumns::layout(kind, width);
            // Unlike a layout asked for an arbitrary narrow width, one given a width from
            // tableWidth ends exactly at that width, with no overflow.
            EXPECT_EQ(slots.back().sectionX + slots.back().sectionWidth, width) << viewport;
            for (const auto& slot : slots) {
                // Empty for a flexible column. Such a column must then have a least width, since
                // the optional is dereferenced without a check.
                const auto fixed = WorkspaceListColumns::resolvedWidth(slot.column, kind);
                if (fixed) {
                    EXPECT_EQ(slot.width, *fixed);
                } else {
                    EXPECT_GE(slot.width, *WorkspaceListColumns::leastWidth(slot.column, kind));
                }
            }
        }
    }
}

// Sections are half-open ranges: the first covers 0 to 67, so 68 already belongs to the second.
// Pixel 899 lies in the right margin, past the last column's end at 880, yet still hits section 5.
// Positions outside the table give no section, and the returned number is an index into the slots.
TEST(WorkspaceListColumns, MarginsBelongToTheOuterSections) {
    const auto slots = WorkspaceListColumns::layout(WorkspaceListColumnsKind::rename, 900);
    EXPECT_EQ(WorkspaceListColumns::sectionAt(slots, 0), 0u);
    EXPECT_EQ(WorkspaceListColumns::sectionAt(slots, 67), 0u);
    EXPECT_EQ(WorkspaceListColumns::sectionAt(slots, 68), 1u);
    EXPECT_EQ(WorkspaceListColumns::sectionAt(slots, 899), 5u);
    EXPECT_EQ(WorkspaceListColumns::sectionAt(slots, 900), std::nullopt);
    EXPECT_EQ(WorkspaceListColumns::sectionAt(slots, -1), std::nullopt);
}

// The padding depends on the kind of list and not on the column, so every slot of a layout is
// checked.
TEST(WorkspaceListColumns, HeaderPaddingIsNarrowerInCreationLists) {
    for (const auto& slot : WorkspaceListColumns::layout(WorkspaceListColumnsKind::create, 700)) EXPECT_EQ(slot.headerLeadingPadding, 10);
    for (const auto& slot : WorkspaceListColumns::layout(WorkspaceListColumnsKind::extract, 700)) EXPECT_EQ(slot.headerLeadingPadding, 14);
}

// Insets are the leading and trailing space taken from a column's width before its text is
// measured. The same column can differ by kind: the file name has 10 and 14 in attributes, 10 and
// 12 in extraction, and 0 and 10 in creation.
TEST(WorkspaceListColumns, TextInsetsLeaveRoomForTheNameFieldsBox) {
    struct Case {
        Column column;
        WorkspaceListColumnsKind kind;
        WorkspaceListTextInsets insets;
    };
    for (const Case& c : {Case{Column::originalName, WorkspaceListColumnsKind::rename, {10, 16}}, Case{Column::newName, WorkspaceListColumnsKind::rename, {10, 16}},
                          Case{Column::fileName, WorkspaceListColumnsKind::attributes, {10, 14}}, Case{Column::fileName, WorkspaceListColumnsKind::extract, {10, 12}},
                          Case{Column::fileName, WorkspaceListColumnsKind::create, {0, 10}}, Case{Column::filePath, WorkspaceListColumnsKind::rename, {14, 0}},
                          Case{Column::path, WorkspaceListColumnsKind::create, {14, 0}}, Case{Column::createdAt, WorkspaceListColumnsKind::attributes, {14, 0}},
                          Case{Column::sort, WorkspaceListColumnsKind::rename, {0, 0}}}) {
        EXPECT_EQ(WorkspaceListColumns::rowTextInsets(c.column, c.kind), c.insets)
            << rawValue(c.column) << " in " << static_cast<int>(c.kind);
    }
    // At 100 px the flexible name column is 0 wide, and 0 - 10 - 16 would be negative without the
    // lower bound.
    const auto narrow = WorkspaceListColumns::layout(WorkspaceListColumnsKind::rename, 100);
    EXPECT_EQ(WorkspaceListColumns::rowTextWidth(narrow[1], WorkspaceListColumnsKind::rename), 1) << "never below one pixel";
    const auto wide = WorkspaceListColumns::layout(WorkspaceListColumnsKind::attributes, 900);
    // Slot 2 is a date column fixed at 158, so 158 - 14 = 144 regardless of the table's 900 px.
    EXPECT_EQ(WorkspaceListColumns::rowTextWidth(wide[2], WorkspaceListColumnsKind::attributes), 144);
}

// Row heights are measured in the very columns the header and the cells use, also at widths
// that do not share evenly.
TEST(WorkspaceListColumns, RowHeightMeasuresTheLaidOutColumns) {
    for (const WorkspaceListColumnsKind kind : {WorkspaceListColumnsKind::rename, WorkspaceListColumnsKind::attributes, WorkspaceListColumnsKind::extract, WorkspaceListColumnsKind::create}) {
        // The widths leave different remainders: for rename, 736 leaves 454, one pixel over an
        // even three-way split, and 737 leaves 455, two over. A measurement that rounded
        // differently from the layout would wrap text at another width than the cell that shows
        // it.
        for (const int width : {620, 733, 736, 737, 1001}) {
            const auto laidOut = WorkspaceListColumns::layout(kind, width);
            const auto measured = WorkspaceListRowHeight::columnSlots(kind, width);
            // The loop indexes both lists by the same position, so unequal sizes have to stop the
            // test here.
            ASSERT_EQ(measured.size(), laidOut.size());
            for (std::size_t index = 0; index < laidOut.size(); ++index) {
                EXPECT_EQ(measured[index].column, laidOut[index].column);
                EXPECT_EQ(measured[index].width, laidOut[index].width)
                    << rawValue(laidOut[index].column) << " at " << width;
                // Compared with the row padding and not the header padding, which can differ for
                // the same slot.
                EXPECT_EQ(measured[index].leadingPadding, laidOut[index].rowLeadingPadding);
            }
        }
    }
}

// One header cell: the column being drawn, the feature it is drawn for, the list's current sort,
// and the expected title. An empty sortColumn means the list is unsorted, and sortDirection then
// has no effect on the title.
struct TitleCase {
    const char* name;
    Column column;
    Feature feature;
    std::optional<Column> sortColumn;
    Direction sortDirection;
    WorkspaceTableHeaderTitle expected;
};

class HeaderTitles : public ::testing::TestWithParam<TitleCase> {};

// The whole title is compared at once, so a wrong label, flag, direction, state text or hint fails
// the case.
TEST_P(HeaderTitles, ShowTheColumnsSortState) {
    const auto& param = GetParam();
    EXPECT_EQ(workspaceTableHeaderTitle(param.column, param.feature, param.sortColumn, param.sortDirection),
              param.expected);
}

// Expected on every sortable column in the table below, the file path included; columns that
// cannot be sorted expect an empty hint and an empty state text.
constexpr std::string_view hint = "点击按名称切换升序或降序";

// A sortable column that is not the active one expects a descending direction whatever the list's
// own direction is: with the path sorted ascending, the file name still shows descending and the
// unsorted text. Being the sort column is not enough to become active, as the creation and date
// cases pass their own column and stay plain. The file name's label also varies by feature, with
// separate wording for folder extraction, file extraction and attributes.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderTitles,
    ::testing::Values(
        TitleCase{"UnsortedNameShowsDescendingChevron", Column::originalName, Feature::fileRename, std::nullopt,
                  Direction::ascending,
                  {Column::originalName, "原文件名", true, false, Direction::descending, "未排序", hint}},
        TitleCase{"ActiveColumnShowsItsDirection", Column::newName, Feature::folderRename, Column::newName,
                  Direction::ascending, {Column::newName, "新文件名", true, true, Direction::ascending, "升序", hint}},
        TitleCase{"ActiveDescending", Column::filePath, Feature::fileExtraction, Column::filePath,
                  Direction::descending,
                  {Column::filePath, "文件路径", true, true, Direction::descending, "降序", hint}},
        TitleCase{"AnotherColumnSortedLeavesThisOneInactive", Column::fileName, Feature::fileAttributes,
                  Column::filePath, Direction::ascending,
                  {Column::fileName, "文件名称", true, false, Direction::descending, "未排序", hint}},
        TitleCase{"FolderExtractionNamesFolders", Column::fileName, Feature::folderExtraction, std::nullopt,
                  Direction::ascending,
                  {Column::fileName, "文件夹名", true, false, Direction::descending, "未排序", hint}},
        TitleCase{"FileExtractionNamesFiles", Column::fileName, Feature::fileExtraction, std::nullopt,
                  Direction::ascending,
                  {Column::fileName, "文件名", true, false, Direction::descending, "未排序", hint}},
        TitleCase{"CreationNeverSorts", Column::fileName, Feature::createFiles, Column::fileName,
                  Direction::ascending, {Column::fileName, "文件名称", false, false, Direction::descending, {}, {}}},
        TitleCase{"SortColumnIsPlain", Column::sort, Feature::fileRename, std::nullopt, Direction::ascending,
                  {Column::sort, "排序", false, false, Direction::descending, {}, {}}},
        TitleCase{"PathIsPlain", Column::path, Feature::createFolders, std::nullopt, Direction::ascending,
                  {Column::path, "路径", false, false, Direction::descending, {}, {}}},
        TitleCase{"DatesArePlain", Column::createdAt, Feature::fileAttributes, Column::createdAt,
                  Direction::ascending, {Column::createdAt, "创建时间", false, false, Direction::descending, {}, {}}},
        TitleCase{"StatusIsPlain", Column::status, Feature::fileRename, std::nullopt, Direction::ascending,
                  {Column::status, "状态", false, false, Direction::descending, {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
