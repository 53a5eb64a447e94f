/*
 * Checks each workspace feature against a table of the constants the interface takes from it:
 * titles, icon, list kind, nouns and yes-or-no traits. The table's order is also the enum's order,
 * so one loop can compare position, value and constants together. Two further tests cover turning
 * a title back into a feature and the two selections shown to the user, which leave out one
 * feature and differ in order.
 */
#include "App/Workspace/WorkspaceFeature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

// One expected row per feature. The rows below are filled by position, so the six flags at the end
// must stay in this order: swapping two of them still compiles and silently tests the wrong trait.
struct FeatureRow {
    WorkspaceFeature feature;
    const char* raw;
    const char* image;
    WorkspaceListKind kind;
    const char* primary;
    const char* noun;
    const char* undo;
    bool attribute, extraction, creation, nameSort, importsFiles, listUndo;
};

// Written from the feature table, not from the code.
const std::vector<FeatureRow> kRows{
    {WorkspaceFeature::fileRename, "文件重命名", "doc.text", WorkspaceListKind::rename, "开始重命名", "文件",
     "命名撤销", false, false, false, true, true, true},
    {WorkspaceFeature::folderRename, "文件夹重命名", "folder", WorkspaceListKind::rename, "开始重命名", "文件夹",
     "命名撤销", false, false, false, true, false, true},
    {WorkspaceFeature::fileAttributes, "文件时间属性", "clock", WorkspaceListKind::attributes, "开始修改", "文件",
     "修改撤销", true, false, false, true, true, true},
    {WorkspaceFeature::folderAttributes, "文件夹时间属性", "clock", WorkspaceListKind::attributes, "开始修改",
     "文件夹", "修改撤销", true, false, false, true, false, true},
    {WorkspaceFeature::fileExtraction, "提取文件名称", "doc.text.magnifyingglass", WorkspaceListKind::extract,
     "开始提取", "文件", "撤销", false, true, false, true, true, false},
    {WorkspaceFeature::folderExtraction, "提取文件夹名称", "folder.badge.gearshape", WorkspaceListKind::extract,
     "开始提取", "文件夹", "撤销", false, true, false, true, false, false},
    {WorkspaceFeature::createFolders, "批量新建文件夹", "folder.badge.plus", WorkspaceListKind::create, "开始生成",
     "文件夹", "撤销", false, false, true, false, false, false},
    {WorkspaceFeature::createFiles, "批量创建文件", "doc.badge.plus", WorkspaceListKind::create, "开始生成", "文件",
     "撤销", false, false, true, false, false, false},
};

TEST(WorkspaceFeature, EveryCaseHasTheConstantsOfItsRow)
{
    // Must stop the test on a mismatch, because the loop indexes both sequences with the same i.
    ASSERT_EQ(WorkspaceFeatureCases::allCases.size(), kRows.size());
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const auto& row = kRows[i];
        // Names the feature in every failure of this pass; the index alone would not say which row
        // went wrong.
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(WorkspaceFeatureCases::allCases[i], row.feature);
        // The enum's numeric values run from 0 without gaps in table order, so inserting or moving
        // an enumerator means moving its row too.
        EXPECT_EQ(static_cast<std::size_t>(row.feature), i);
        EXPECT_EQ(rawValue(row.feature), row.raw);
        // The title is also the raw value, so it has to lead back to the same feature and be
        // unique among the rows.
        EXPECT_EQ(workspaceFeatureFromRawValue(row.raw), row.feature);
        EXPECT_EQ(systemImage(row.feature), row.image);
        EXPECT_EQ(listKind(row.feature), row.kind);
        EXPECT_EQ(primaryActionTitle(row.feature), row.primary);
        EXPECT_EQ(countNoun(row.feature), row.noun);
        EXPECT_EQ(undoActionTitle(row.feature), row.undo);
        EXPECT_EQ(isAttributeFeature(row.feature), row.attribute);
        EXPECT_EQ(isExtractionFeature(row.feature), row.extraction);
        EXPECT_EQ(isCreationFeature(row.feature), row.creation);
        EXPECT_EQ(allowsListNameSort(row.feature), row.nameSort);
        EXPECT_EQ(importsFilesFromFolders(row.feature), row.importsFiles);
        EXPECT_EQ(showsListUndo(row.feature), row.listUndo);
        // The same for all features, and therefore not a column of the table.
        EXPECT_EQ(workbenchTitle(row.feature), "工作台");
    }
}

TEST(WorkspaceFeature, OnlyAWholeTitleNamesAFeature)
{
    EXPECT_EQ(workspaceFeatureFromRawValue("文件重命名"), WorkspaceFeature::fileRename);
    // Matching is exact: no trimming, no prefixes and no enumerator names. "文件" begins several
    // titles and still names none of them.
    for (const char* text : {"fileRename", " 文件重命名", "文件重命名 ", "", "文件", "批量创建文件\n"}) {
        EXPECT_FALSE(workspaceFeatureFromRawValue(text).has_value()) << text;
    }
}

TEST(WorkspaceFeature, NavigationAndHomeGridOfferSevenFeaturesWithoutCreateFiles)
{
    using F = WorkspaceFeature;
    // Copied into vectors so that both sides of the comparison have one type and the order counts
    // along with the members.
    const std::vector<F> navigation(WorkspaceFeatureCases::navigationCases.begin(),
                                    WorkspaceFeatureCases::navigationCases.end());
    const std::vector<F> homeGrid(WorkspaceFeatureCases::homeGridCases.begin(),
                                  WorkspaceFeatureCases::homeGridCases.end());
    EXPECT_EQ(navigation, (std::vector<F>{F::fileRename, F::folderRename, F::fileAttributes, F::folderAttributes,
                                          F::fileExtraction, F::folderExtraction, F::createFolders}));
    // The same seven as in the navigation, arranged differently: the grid puts the three file
    // features and folder creation first, then the three folder features.
    EXPECT_EQ(homeGrid, (std::vector<F>{F::fileRename, F::fileExtraction, F::fileAttributes, F::createFolders,
                                        F::folderRename, F::folderExtraction, F::folderAttributes}));
}

} // namespace
} // namespace LQBatchRename
