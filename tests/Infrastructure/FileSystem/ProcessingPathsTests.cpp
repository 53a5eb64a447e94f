/*
 * Pins down how ProcessingPaths splits, joins and standardizes paths, using tables of plain
 * strings. Splitting with parent() and lastComponent() drops extra slashes and "." but keeps "..",
 * because the folder before it may be a link. standardized() does cancel ".." against the name
 * before it, so the two agree only for paths without "..". Joining with appending() is checked
 * alone and as the reverse of a split.
 */
#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <gtest/gtest.h>

#include <ostream>

namespace LQBatchRename::Infrastructure {
namespace {

using namespace ProcessingPaths;

// One row of the table. name becomes the suffix of the test's name, so it must be unique and use
// only letters, digits and underscores.
struct SplitCase {
    const char* name;
    std::string path;
    std::string parent;
    std::string lastComponent;
    // GoogleTest finds this by argument-dependent lookup and prints the path on a failure instead
    // of the raw bytes of the struct.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }
};

class PathSplit : public ::testing::TestWithParam<SplitCase> {};

// An empty last component means that the path names no entry, as for "/", "." or "/a/..". The
// parent is then the folder itself: "/a/b/." gives "/a/b" and "".
TEST_P(PathSplit, GivesTheHoldingFolderAndTheEntryName) {
    EXPECT_EQ(parent(GetParam().path), GetParam().parent);
    EXPECT_EQ(lastComponent(GetParam().path), GetParam().lastComponent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathSplit,
    ::testing::Values(SplitCase{"Root", "/", "/", ""},
                      SplitCase{"Empty", "", ".", ""},
                      SplitCase{"TopLevel", "/a", "/", "a"},
                      SplitCase{"TopLevelTrailingSlash", "/a/", "/", "a"},
                      SplitCase{"Nested", "/a/b", "/a", "b"},
                      SplitCase{"NestedTrailingSlash", "/a/b/", "/a", "b"},
                      SplitCase{"RepeatedSlashes", "//a//b//", "/a", "b"},
                      SplitCase{"LeadingDoubleSlash", "//a", "/", "a"},
                      // ".." is never resolved: "a" may be a link.
                      SplitCase{"EndsInDotDot", "/a/..", "/a", ""},
                      SplitCase{"DotDotInside", "/a/../b", "/a/..", "b"},
                      SplitCase{"DotDotAlone", "..", ".", ""},
                      // "." inside changes nothing about the entry named; at the end it names none.
                      SplitCase{"DotInside", "/a/./b", "/a", "b"},
                      SplitCase{"EndsInDot", "/a/b/.", "/a/b", ""},
                      SplitCase{"DotAlone", ".", ".", ""},
                      SplitCase{"EndsInDotAndSlash", "/a/b/./", "/a/b", ""},
                      SplitCase{"RootDot", "/.", "/", ""},
                      SplitCase{"Relative", "a", ".", "a"},
                      SplitCase{"RelativeNested", "a/b", "a", "b"},
                      SplitCase{"Spaces", "/my folder/a b.txt", "/my folder", "a b.txt"},
                      SplitCase{"Unicode", "/照片/旅行 2024/海边.jpg", "/照片/旅行 2024", "海边.jpg"},
                      SplitCase{"DotFile", "/a/.hidden", "/a", ".hidden"},
                      SplitCase{"ThreeDots", "/a/...", "/a", "..."}),
    [](const auto& info) { return std::string(info.param.name); });

struct JoinCase {
    const char* name;
    std::string folder;
    std::string entry;
    std::string joined;
    friend void PrintTo(const JoinCase& c, std::ostream* os) { *os << '"' << c.folder << "\" + \"" << c.entry << '"'; }
};

class PathJoin : public ::testing::TestWithParam<JoinCase> {};

// Exactly one slash goes between the parts, whether or not the folder ends in one. An empty folder
// adds none: "" and "a" give "a", since "/a" would turn a relative path into an absolute one.
TEST_P(PathJoin, NeverDoublesASlash) {
    EXPECT_EQ(appending(GetParam().folder, GetParam().entry), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(Table, PathJoin,
                         ::testing::Values(JoinCase{"Root", "/", "a", "/a"},
                                           JoinCase{"Folder", "/a", "b", "/a/b"},
                                           JoinCase{"FolderWithSlash", "/a/", "b", "/a/b"},
                                           JoinCase{"Relative", ".", "a", "./a"},
                                           JoinCase{"EmptyFolder", "", "a", "a"},
                                           JoinCase{"Unicode", "/照片", "海 边.jpg", "/照片/海 边.jpg"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Splitting and joining again names the same entry for every path that has a name.
TEST(PathSplit, JoiningTheSplitGivesTheEntryBack) {
    // "//a//b" splits into "/a" and "b" and joins to "/a/b", the standardized form. A path with
    // ".." does not belong here: "/a/../b" joins back to "/a/../b" but standardizes to "/b".
    for (const char* path : {"/a", "/a/b", "/a/b/", "//a//b", "/my folder/a b.txt", "a/b"}) {
        EXPECT_EQ(appending(parent(path), lastComponent(path)), standardized(path)) << path;
    }
}

TEST(PathStandardized, RemovesDotsAndSlashes) {
    struct Case { const char* input; const char* expected; };
    // In "a/../.." the first ".." cancels "a" and the second has nothing left to cancel, so a
    // relative path keeps it. Below the root it is dropped: "/.." gives "/". Names such as ".b",
    // "..c" and "..." only begin with dots and stay.
    for (Case c : {Case{"/", "/"}, Case{"", "."}, Case{"/a/b/", "/a/b"}, Case{"//a//b", "/a/b"}, Case{"/a/./b/../c", "/a/c"},
                   Case{"/..", "/"}, Case{"a/../..", ".."}, Case{"a/./b", "a/b"},
                   // Already standard, and forms one character away from it.
                   Case{"/a/b", "/a/b"}, Case{"a", "a"}, Case{"/a/.b/..c/...", "/a/.b/..c/..."}, Case{"/a/.", "/a"},
                   Case{"./a", "a"}, Case{"//", "/"}, Case{"a//", "a"}, Case{"/a/..", "/"}, Case{"..", ".."}}) {
        EXPECT_EQ(standardized(c.input), c.expected) << c.input;
    }
}

} // namespace
} // namespace LQBatchRename::Infrastructure
