/*
 * Checks the path rules that grants are compared by: cleaning a path as text alone, following
 * links for a grant's key, and deciding whether one path lies inside another.
 */
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

namespace LQBatchRename::Infrastructure {
namespace {

using namespace FileAccessPaths;

TEST(FileAccessPaths, StandardizesLexically) {
    struct Case { const char* input; const char* expected; };
    // A ".." at the root is dropped: in "/a/../../b" the first one cancels "a", the second has
    // nothing left to remove, and "/b" remains.
    for (Case c : {Case{"/", "/"}, Case{"/a/b/", "/a/b"}, Case{"//a//b", "/a/b"}, Case{"/a/./b/../c", "/a/c"},
                   Case{"/..", "/"}, Case{"/a/../../b", "/b"}, Case{"/home/", "/home"}, Case{"/home/../home", "/home"}}) {
        EXPECT_EQ(standardizedPath(c.input), c.expected) << c.input;
    }
    // With a null buffer getcwd allocates the result, hence the free below.
    char* cwd = ::getcwd(nullptr, 0);
    EXPECT_EQ(standardizedPath("x/y"), standardizedPath(std::string(cwd) + "/x/y"));
    std::free(cwd);
}

TEST(FileAccessPaths, ResolvesLinksInTheExistingPartOfAPath) {
    Testing::TemporaryFolder dir;
    Testing::makeFolder(dir / "real");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);

    EXPECT_EQ(grantKey(dir / "alias"), dir / "real");
    EXPECT_EQ(grantKey(dir / "alias/"), dir / "real");
    // The missing remainder is kept as written.
    EXPECT_EQ(grantKey(dir / "alias/missing/deeper"), dir / "real/missing/deeper");
}

TEST(FileAccessPaths, ContainmentNeedsAWholeComponent) {
    EXPECT_TRUE(liesUnder("/a/b/c", "/a/b"));
    EXPECT_TRUE(liesUnder("/a", "/"));
    // A bare prefix test would accept this pair. A path is not under itself either, not even the
    // root.
    EXPECT_FALSE(liesUnder("/a/bc", "/a/b"));
    EXPECT_FALSE(liesUnder("/a/b", "/a/b"));
    EXPECT_FALSE(liesUnder("/", "/"));
}

} // namespace
} // namespace LQBatchRename::Infrastructure
