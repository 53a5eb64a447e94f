/*
 * Checks the plain rules behind the task list's faces: which toolbar items, panels, texts, colours
 * and rectangles follow from a feature and a few flags. The tests pass simple values in and
 * compare the result with a literal expectation; they build no window and need no event loop.
 * Several walk a table of cases and stream the inputs into the failure message, which tells a
 * failing row from its neighbours. No state is shared between the tests, so they can run in any
 * order.
 */
#include "App/Views/Workspace/WorkspaceTaskListFaceRules.h"

#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Item = WorkspaceToolbarItem;
using Feature = WorkspaceFeature;

// A divider stands only between two items: folderAttributes without rows gives just addFolders,
// while folderRename with rows gives addFolders, divider, clearList. The creation features keep an
// empty group even with rows, as the createFiles case shows.
TEST(WorkspaceToolbarItems, FollowTheFeatureGroupAndTheClearButton) {
    struct Case {
        Feature feature;
        bool hasRows;
        std::vector<Item> items;
    };
    const std::vector<Case> cases{
        {Feature::fileRename, false, {Item::addFiles, Item::divider, Item::importFilesFromFolders}},
        {Feature::fileExtraction, true,
         {Item::addFiles, Item::divider, Item::importFilesFromFolders, Item::divider, Item::clearList}},
        {Feature::folderAttributes, false, {Item::addFolders}},
        {Feature::folderRename, true, {Item::addFolders, Item::divider, Item::clearList}},
        {Feature::createFiles, true, {}},
        {Feature::createFolders, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workspaceToolbarItems(c.feature, c.hasRows), c.items) << caseName(c.feature);
    }
}

// The result is empty for an item that opens no panel, so clearList is tested for emptiness while
// the others are dereferenced. Adding folders and importing files from folders differ in the
// prompt alone.
TEST(WorkspaceToolbarItems, OpenTheirPanelsWithTheirPrompts) {
    EXPECT_EQ(*workspaceToolbarItemChoice(Item::addFiles), (WorkspaceItemChoice{true, false, true, false, "添加"}));
    EXPECT_EQ(*workspaceToolbarItemChoice(Item::addFolders), (WorkspaceItemChoice{false, true, true, false, "添加"}));
    EXPECT_EQ(*workspaceToolbarItemChoice(Item::importFilesFromFolders),
              (WorkspaceItemChoice{false, true, true, false, "导入"}));
    EXPECT_FALSE(workspaceToolbarItemChoice(Item::clearList));
    EXPECT_EQ(workspaceProcessingDestinationChoice(), (WorkspaceItemChoice{false, true, false, true, "选择"}));
}

TEST(WorkspaceMetaBar, CountIsAPlainIntegerAndUndoBelongsToRenameAndAttributes) {
    EXPECT_EQ(workspaceMetaCountText(12345), "12345");
    // This count does not fit in 32 bits, so narrowing it on the way to the text would show here.
    EXPECT_EQ(workspaceMetaCountText(1234567890123), "1234567890123");
    EXPECT_EQ(workspaceMetaAccessibilityLabel(Feature::createFiles, CreationOutputKindV1::textFile, 3), "文件 3");
    EXPECT_EQ(workspaceMetaAccessibilityLabel(Feature::createFolders, CreationOutputKindV1::directory, 7), "文件夹 7");
    // Creation names what it makes: Word files from the folder feature's import tab are files.
    EXPECT_EQ(workspaceMetaAccessibilityLabel(Feature::createFolders, CreationOutputKindV1::wordDocument, 9), "文件 9");
    // Outside the creation features the output kind has no say: wordDocument is passed in, yet
    // folderRename still counts folders.
    EXPECT_EQ(workspaceMetaAccessibilityLabel(Feature::folderRename, CreationOutputKindV1::wordDocument, 2), "文件夹 2");
    EXPECT_EQ(workspaceMetaUndoTitle(Feature::folderRename), "命名撤销");
    EXPECT_EQ(workspaceMetaUndoTitle(Feature::fileAttributes), "修改撤销");
    EXPECT_FALSE(workspaceMetaUndoTitle(Feature::fileExtraction));
    EXPECT_FALSE(workspaceMetaUndoTitle(Feature::createFiles));
}

// The width is W − 64 held within 300 to 460, the height is H × 0.46 held within 200 to 294, and
// the centre lies 12 above the middle of the area. For 1000 × 1000 that is 936 cut to 460 and 460
// cut to 294, placed at x 270, y 341. For 200 × 300 x becomes −50, so the card sticks out equally
// on both sides.
TEST(WorkspaceEmptyCard, GeometryIsClampedAndCentredAboveTheMiddle) {
    struct Case {
        double width, height;
        WorkspaceRect card;
    };
    const std::vector<Case> cases{
        // Small areas still get 300 × 200 and may overflow.
        {200, 300, {100 - 150, 150 - 12 - 100, 300, 200}},
        // In between: W − 64 and H × 0.46.
        {464, 500, {32, 250 - 12 - 115, 400, 230}},
        // Large areas stop at 460 × 294.
        {1000, 1000, {500 - 230, 500 - 12 - 147, 460, 294}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workspaceEmptyCardRect(c.width, c.height), c.card) << c.width << " × " << c.height;
    }
    // For a 600 × 600 area the creation picture is centred at 300 across and 270 down, 30 above
    // the middle. Its size is not whole, about 186.67 × 216.33, so it is compared as doubles.
    const auto creation = workspaceCreationEmptyStateRect(600, 600);
    EXPECT_DOUBLE_EQ(creation.width, 560.0 / 3);
    EXPECT_DOUBLE_EQ(creation.height, 649.0 / 3);
    EXPECT_DOUBLE_EQ(creation.x + creation.width / 2, 300);
    EXPECT_DOUBLE_EQ(creation.y + creation.height / 2, 270);
}

// Drop target and hover share one fill, #F2F3F5, so the cases can only tell resting, highlighted
// and busy apart. The case with all three flags set shows that busy overrides the other two.
TEST(WorkspaceEmptyCard, FillBusyWinsThenDropTargetThenHover) {
    struct Case {
        bool busy, dropTargeted, hovered;
        std::string_view fill;
    };
    const std::vector<Case> cases{
        {false, false, false, "#F8F9FA"}, {false, false, true, "#F2F3F5"}, {false, true, false, "#F2F3F5"},
        {true, true, true, "#FBFCFC"},    {true, false, true, "#FBFCFC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workspaceEmptyCardBackgroundHex(c.busy, c.dropTargeted, c.hovered), c.fill)
            << c.busy << c.dropTargeted << c.hovered;
    }
}

TEST(WorkspaceEmptyCard, PictureTitleAndPanelFollowTheFeature) {
    EXPECT_EQ(workspaceEmptyStateAssetName(Feature::folderExtraction), "WorkspaceDragIconExtractFolderName");
    EXPECT_EQ(workspaceEmptyStateAssetName(Feature::fileAttributes), "WorkspaceDragIconFileTime");
    EXPECT_EQ(workspaceEmptyCardTitle(Feature::fileRename, false), "点击添加/拖拽文件到此处");
    EXPECT_EQ(workspaceEmptyCardTitle(Feature::folderRename, false), "点击添加/拖拽文件夹到此处");
    EXPECT_EQ(workspaceEmptyCardTitle(Feature::folderRename, true), "松开即可添加");
    EXPECT_EQ(workspaceEmptyCardChoice(Feature::fileExtraction), (WorkspaceItemChoice{true, false, true, false, "添加"}));
    EXPECT_EQ(workspaceEmptyCardChoice(Feature::folderRename), (WorkspaceItemChoice{false, true, true, false, "添加"}));
    // Two conditions must hold together, a creation feature and no rows; each of the two checks
    // that follow breaks one of them.
    EXPECT_TRUE(workspaceShowsCreationEmptyState(Feature::createFiles, false));
    EXPECT_FALSE(workspaceShowsCreationEmptyState(Feature::createFiles, true));
    EXPECT_FALSE(workspaceShowsCreationEmptyState(Feature::fileRename, false));
}

// The scale is the available 254 divided by the natural width, held within 0.78 to 1. A width of
// 282.2 gives about 0.9, and 600 would give 0.42 but stops at 0.78. A natural width of 0 must give
// 1 instead of a division by zero. The pixel size is not simply 16 × scale rounded: 14.4 is
// expected as 14, but 12.48 as 13.
TEST(WorkspaceValidationToast, TextShrinksToTheMinimumScaleBeforeWrapping) {
    struct Case {
        double natural;
        double scale;
        int pixelSize;
    };
    for (const Case c : {Case{200, 1, 16}, Case{254, 1, 16}, Case{282.2, 254 / 282.2, 14},
                         Case{254 / 0.78, 0.78, 13}, Case{600, 0.78, 13}, Case{0, 1, 16}}) {
        EXPECT_DOUBLE_EQ(workspaceToastTextScale(c.natural, 254), c.scale) << c.natural;
        EXPECT_EQ(workspaceToastTextPixelSize(c.natural, 254), c.pixelSize) << c.natural;
    }
}

TEST(WorkspaceProcessingBar, ShowsForRenameListsWithRowsOnly) {
    EXPECT_TRUE(workspaceShowsProcessingControls(Feature::folderRename, true));
    EXPECT_TRUE(workspaceShowsProcessingControls(Feature::fileRename, true));
    EXPECT_FALSE(workspaceShowsProcessingControls(Feature::fileAttributes, true));
    EXPECT_FALSE(workspaceShowsProcessingControls(Feature::fileRename, false));
}

// The title is the last part of the path. One trailing slash is skipped, while a trailing space
// belongs to the name and is kept. The root has no last part and stands for itself, and an empty
// path gives the prompt to choose a folder.
TEST(WorkspaceProcessingBar, DestinationTitleIsTheFolderNameAsGiven) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "选择文件夹"},
        {"/home/user/Exports", "Exports"},
        {"/home/user/Exports/", "Exports"},
        {"/home/user/ends in space ", "ends in space "},
        {"/", "/"},
        {"relative", "relative"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(workspaceProcessingDestinationTitle(path), title) << path;
}

// Only the title and the message depend on the feature. The three identifiers are the same for
// both, so a lookup by identifier finds the undo dialog whichever feature raised it.
TEST(WorkspaceConfirmationTexts, UndoChoosesItsRowByAttributeFeature) {
    const auto attributes = workspaceUndoConfirmationTexts(Feature::folderAttributes);
    EXPECT_EQ(attributes.title, "撤回时间属性");
    EXPECT_EQ(attributes.message, "确认要撤回时间属性修改吗？");
    const auto naming = workspaceUndoConfirmationTexts(Feature::folderRename);
    EXPECT_EQ(naming.title, "撤回命名");
    EXPECT_EQ(naming.message, "确认要撤回文件命名吗？");
    for (const auto& texts : {attributes, naming}) {
        EXPECT_EQ(texts.accessibilityIdentifier, "undo-file-name-confirmation");
        EXPECT_EQ(texts.cancelAccessibilityIdentifier, "undo-file-name-cancel");
        EXPECT_EQ(texts.confirmAccessibilityIdentifier, "undo-file-name-confirm");
    }
    const auto clear = workspaceClearListConfirmationTexts();
    EXPECT_EQ(clear.title, "清空列表");
    EXPECT_EQ(clear.message, "是否清空列表中所有文件？");
    EXPECT_EQ(clear.accessibilityIdentifier, "clear-list-confirmation");
}

} // namespace
} // namespace LQBatchRename
