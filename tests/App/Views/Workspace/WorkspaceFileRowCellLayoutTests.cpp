/*
 * Checks the arithmetic that places fields, text and badges inside a row's cells, and the strings
 * a row shows or speaks. The layout tests pass in a cell rectangle and a text height and compare
 * the rectangle that comes back, so they need no window or font. One test ties the result to the
 * widths WorkspaceListColumns reports for the same columns. The text tests build one fixed row and
 * read its label and path for several list kinds.
 */
#include "App/Views/Workspace/WorkspaceFileRowCellLayout.h"
#include "App/Views/Workspace/WorkspaceFileRowTexts.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Workspace/WorkspaceFileRow.h"

#include <gtest/gtest.h>

#include <string>

namespace LQBatchRename {
namespace {

namespace Layout = WorkspaceFileRowCellLayout;
using Kind = WorkspaceListKind;
using Rect = WorkspaceRowRect;

struct FieldHeightCase {
    const char* name;
    double textHeight;
    double rowHeight;
    double expected;
};

class NameFieldHeight : public ::testing::TestWithParam<FieldHeightCase> {};

TEST_P(NameFieldHeight, AddsTheInsetsWithinTheRow) {
    EXPECT_EQ(Layout::nameFieldHeight(GetParam().textHeight, GetParam().rowHeight), GetParam().expected);
}

// The cases fit min(text, row − 23) + 16, held to at least 1. Five lines in a 62-px row are capped
// at 39, giving 55. A 10-px row gives −13 + 16 = 3, and an empty row gives −7, which is raised to
// 1.
INSTANTIATE_TEST_SUITE_P(
    Table, NameFieldHeight,
    ::testing::Values(FieldHeightCase{"OneLine", 20, 62, 36},
                      // The text is capped at rowHeight − 23 before the insets are added.
                      FieldHeightCase{"FiveLinesInAShortRow", 100, 62, 55},
                      // In a row under 23 the text cap goes negative; the field still fits the row.
                      FieldHeightCase{"ShortRow", 100, 10, 3},
                      FieldHeightCase{"TallRowKeepsTheText", 100, 200, 116},
                      FieldHeightCase{"DegenerateRowKeepsOnePixel", 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameFieldCase {
    const char* name;
    Kind kind;
    Rect cell;
    double textHeight;
    Rect expected;
};

class NameFieldRect : public ::testing::TestWithParam<NameFieldCase> {};

TEST_P(NameFieldRect, StartsTwoInAndLeavesTheKindsPadding) {
    EXPECT_EQ(Layout::nameFieldRect(GetParam().cell, GetParam().kind, GetParam().textHeight), GetParam().expected);
}

// The cell loses 10, 8 or 6 px of width for rename, attributes and extract. The field's height is
// the text plus 16, centred in the cell: 100 + (62 − 36) / 2 = 113 in the first case, while 61 −
// 36 halves to 12.5 and becomes 12. A 5-px column would give 5 − 10 = −5, so the width is held at
// 1.
INSTANTIATE_TEST_SUITE_P(
    Table, NameFieldRect,
    ::testing::Values(NameFieldCase{"Rename", Kind::rename, {68, 100, 200, 62}, 20, {70, 113, 190, 36}},
                      NameFieldCase{"Attributes", Kind::attributes, {68, 0, 200, 62}, 20, {70, 13, 192, 36}},
                      NameFieldCase{"Extract", Kind::extract, {68, 0, 200, 62}, 20, {70, 13, 194, 36}},
                      // An odd leftover rounds the top down.
                      NameFieldCase{"OddLeftover", Kind::rename, {0, 0, 200, 61}, 20, {2, 12, 190, 36}},
                      NameFieldCase{"NarrowColumnKeepsOnePixel", Kind::rename, {0, 0, 5, 62}, 20, {2, 13, 1, 36}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameFieldRect, AttributesOriginalNameIsTheCellWidthLess606) {
    // The attribute list's name column at table width W is W − 598 wide; its field 8 less.
    for (int width : {700, 734, 1000}) {
        const auto laidOut = WorkspaceListColumns::layout(Kind::attributes, width);
        ASSERT_GE(laidOut.size(), 2u);
        const auto& name = laidOut[1];
        const Rect cell{static_cast<double>(name.x), 0, static_cast<double>(name.width), 62};
        EXPECT_EQ(Layout::nameFieldRect(cell, Kind::attributes, 20).width, width - 606) << width;
    }
}

TEST(NameFieldRect, WrapsAtTheWidthRowHeightsMeasureWith) {
    // Painting and measuring must break names at the same width, or a painted name could need more
    // lines than its row was given.
    for (Kind kind : {Kind::rename, Kind::attributes, Kind::extract}) {
        for (const auto& slot : WorkspaceListColumns::layout(kind, 901)) {
            const Rect cell{static_cast<double>(slot.x), 0, static_cast<double>(slot.width), 62};
            const auto text = WorkspaceListColumns::rowTextInsets(slot.column, kind);
            switch (slot.column) {
            case WorkspaceListColumn::originalName:
            case WorkspaceListColumn::newName:
            case WorkspaceListColumn::fileName: {
                const Rect field = Layout::nameFieldRect(cell, kind, 20);
                // The inset comes off both sides of the name field before the text wraps, so
                // rowTextWidth has to account for the field's padding and the inset together.
                EXPECT_EQ(Layout::wrapWidth(field, Layout::nameFieldInset), WorkspaceListColumns::rowTextWidth(slot, kind));
                EXPECT_EQ(Layout::textRect(field, Layout::nameFieldInset, 20).x, slot.x + text.leading);
                break;
            }
            case WorkspaceListColumn::filePath:
            case WorkspaceListColumn::path: {
                const Rect field = Layout::pathFieldRect(cell);
                // Path text has no inner inset: the field itself begins where the text begins,
                // hence the 0.
                EXPECT_EQ(Layout::wrapWidth(field, 0), WorkspaceListColumns::rowTextWidth(slot, kind));
                EXPECT_EQ(field.x, slot.x + text.leading);
                break;
            }
            case WorkspaceListColumn::createdAt:
            case WorkspaceListColumn::modifiedAt:
                EXPECT_EQ(Layout::wrapWidth(Layout::timeFieldRect(cell), 0), WorkspaceListColumns::rowTextWidth(slot, kind));
                break;
            default: break;
            }
        }
    }
}

// The inset applies on all four sides, leaving 84 by 24 of a 100 by 40 field. A 20-px text is
// centred in that, at 28 + (24 − 20) / 2 = 30.
TEST(TextRect, CentresTheTextInsideTheInsets) {
    const Rect field{10, 20, 100, 40};
    EXPECT_EQ(Layout::textRect(field, 8, 20), (Rect{18, 30, 84, 20}));
    // A text taller than the inner rectangle is clipped to it.
    EXPECT_EQ(Layout::textRect(field, 8, 200), (Rect{18, 28, 84, 24}));
    // Half of 40 − 17 is 11.5, which rounds down, so the top is 31.
    EXPECT_EQ(Layout::textRect(field, 0, 17), (Rect{10, 31, 100, 17}));
    EXPECT_EQ(Layout::wrapWidth(field, 8), 84);
    // 10 − 16 is negative, so the wrap width is held at 1.
    EXPECT_EQ(Layout::wrapWidth(Rect{0, 0, 10, 10}, 8), 1);
}

// The 10-px badge keeps 3 px from the top and right edges: 70 + 190 − 13 = 247 and 13 + 3 = 16. At
// height 11 the field ends at 24, so the badge moves up to 14. At width 8 its left edge would be
// 65 and is held at 70.
TEST(BadgeRect, SitsInTheUpperRightCorner) {
    EXPECT_EQ(Layout::badgeRect(Rect{70, 13, 190, 36}), (Rect{247, 16, 10, 10}));
    // A field too short for the 3-px inset keeps the badge's bottom on its own.
    EXPECT_EQ(Layout::badgeRect(Rect{70, 13, 190, 11}), (Rect{247, 14, 10, 10}));
    // A field narrower than 13 keeps the badge's left edge on its own.
    EXPECT_EQ(Layout::badgeRect(Rect{70, 13, 8, 36}).x, 70);
}

// Fourteen px come off the left side only, so 158 leaves 144. The path keeps 8 px above and below,
// the time 5 px. The creation label uses the full cell width and is centred vertically: (40 − 20)
// / 2 = 10.
TEST(TextColumns, PathAndTimeStartFourteenIn) {
    const Rect cell{300, 100, 158, 62};
    EXPECT_EQ(Layout::pathFieldRect(cell), (Rect{314, 108, 144, 46}));
    EXPECT_EQ(Layout::timeFieldRect(cell), (Rect{314, 105, 144, 52}));
    EXPECT_EQ(Layout::creationLabelRect(Rect{68, 0, 120, 40}, 20), (Rect{68, 10, 120, 20}));
}

WorkspaceFileRow row(bool dated) {
    WorkspaceFileImportMetadata metadata{"/data/photos/a.jpg"};
    WorkspaceFileRow result("r1", metadata);
    result.originalName = "a.jpg";
    result.previewName = "b.jpg";
    result.parentPath = "/data/photos";
    if (!dated) {
        // Without dates the attributes label prints a dash for each, so its expected string
        // depends on no date format.
        result.createdAt.reset();
        result.modifiedAt.reset();
    }
    return result;
}

struct LabelCase {
    const char* name;
    Kind kind;
    bool manual;
    std::string expected;
};

class RowAccessibilityLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(RowAccessibilityLabel, SummarisesTheRowByKind) {
    const auto r = row(false);
    // The status wording is read from the row itself, so the table below holds only the part in
    // front of it, last comma included.
    const std::string status = r.status.taskListLabel(GetParam().kind);
    EXPECT_EQ(WorkspaceFileRowTexts::accessibilityLabel(r, GetParam().kind, GetParam().manual),
              GetParam().expected + status);
}

// The manual flag adds a phrase to the rename label; the attributes case passes true as well and
// expects no such phrase.
INSTANTIATE_TEST_SUITE_P(Table, RowAccessibilityLabel,
                         ::testing::Values(LabelCase{"Rename", Kind::rename, false, "a.jpg，新名称为 b.jpg，"},
                                           LabelCase{"RenameManual", Kind::rename, true,
                                                     "a.jpg，新名称为 b.jpg，已使用列表单项名称，"},
                                           LabelCase{"Attributes", Kind::attributes, true, "a.jpg，创建 —，修改 —，"},
                                           LabelCase{"Extract", Kind::extract, false, "a.jpg，/data/photos/a.jpg，"},
                                           LabelCase{"Create", Kind::create, false, "a.jpg，/data/photos/a.jpg，"}),
                         [](const auto& info) { return std::string(info.param.name); });

// For creation lists the path column and the spoken label differ: the column gives the parent
// folder, while the label tested above gives the full path.
TEST(RowPathText, CreationListsShowTheFolderToCreateIn) {
    const auto r = row(false);
    EXPECT_EQ(WorkspaceFileRowTexts::pathText(r, Kind::create), "/data/photos");
    EXPECT_EQ(WorkspaceFileRowTexts::pathText(r, Kind::extract), "/data/photos/a.jpg");
}

} // namespace
} // namespace LQBatchRename
