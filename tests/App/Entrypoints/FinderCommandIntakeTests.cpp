#include "App/Entrypoints/FinderCommandIntake.h"

#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

using Status = FinderBookmarkResolution::Status;

TEST(FinderAuthorizationStoreAdapter, AnswersEachBookmarkInOrderWithWhereItPointsOrWhyNot) {
    TestSupport::TemporaryFolder folder;
    folder.write("kept.txt", "k");
    folder.write("gone.txt", "g");
    folder.write("moved.txt", "m");
    Infrastructure::LinuxFileBookmarks bookmarks;
    FinderAuthorizationStore store({nullptr, &bookmarks, nullptr});
    const auto bookmark = [&](const char* name) {
        return bookmarks.bookmarkData(folder / name, Infrastructure::BookmarkCreationOption::securityScope);
    };
    const std::string kept = bookmark("kept.txt");
    const std::string gone = bookmark("gone.txt");
    const std::string moved = bookmark("moved.txt");
    ASSERT_EQ(::unlink((folder / "gone.txt").c_str()), 0);
    // Found again under another name in its folder: the bookmark is stale.
    ASSERT_EQ(std::rename((folder / "moved.txt").c_str(), (folder / "renamed.txt").c_str()), 0);

    EXPECT_EQ(store.resolve({gone, kept, "not a bookmark", moved}),
              (std::vector<FinderBookmarkResolution>{{Status::failed, ""},
                                                     {Status::resolved, folder / "kept.txt"},
                                                     {Status::failed, ""},
                                                     {Status::stale, ""}}));
    EXPECT_TRUE(store.resolve({}).empty());
}

} // namespace
} // namespace LQBatchRename
