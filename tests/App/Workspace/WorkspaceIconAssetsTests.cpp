/*
 * Checks the lookup from a workspace feature to its home tile asset name against a fixed table,
 * and that creating files yields no asset at all.
 */
#include "App/Workspace/WorkspaceIconAssets.h"

#include <gtest/gtest.h>

#include <set>

namespace LQBatchRename {
namespace {

using F = WorkspaceFeature;

TEST(WorkspaceIconAssets, GivesEveryFeatureButCreatingFilesItsOwnHomeTile) {
    const std::pair<F, const char*> expected[] = {
        {F::fileRename, "HomeFileRename"},         {F::folderRename, "HomeFolderRename"},
        {F::fileAttributes, "HomeFileAttributes"}, {F::folderAttributes, "HomeFolderAttributes"},
        {F::fileExtraction, "HomeFileExtraction"}, {F::folderExtraction, "HomeFolderExtraction"},
        {F::createFolders, "HomeCreateFolders"},
    };
    std::set<std::string_view> names;
    for (const auto& [feature, name] : expected) {
        EXPECT_EQ(WorkspaceIconAssets::homeTileAsset(feature), std::optional<std::string_view>(name)) << name;
        names.insert(name);
    }
    // The set drops duplicates, so a name that appeared twice in the table would leave fewer than
    // seven entries here.
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(WorkspaceIconAssets::homeTileAsset(F::createFiles), std::nullopt);
}

} // namespace
} // namespace LQBatchRename
