/*
 * Checks which folders are too broad to be granted, and when a personal folder may be granted for
 * a set of files. Paths are judged by the place they lead to, and containment goes by whole path
 * components. The rule on broad folders comes first: a home folder that breaks it counts as no
 * folder, and a grant on one is refused even when it holds all the files.
 */
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPolicy.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <pwd.h>

namespace LQBatchRename::Infrastructure {
namespace {

namespace Policy = WorkspaceDirectoryAuthorizationPolicy;

TEST(WorkspaceDirectoryAuthorizationPolicy, RefusesOnlyTheRootAndTheFolderOfAllHomes) {
    struct Case { const char* path; bool broad; };
    // The dotted paths are refused for what they resolve to: /home/../home is /home and /tmp/.. is
    // the root. /homes merely shares its first letters with /home and stays allowed.
    for (Case c : {Case{"/", true}, Case{"//", true}, Case{"/home", true}, Case{"/home/", true}, Case{"/home/../home", true},
                   Case{"/tmp/..", true}, Case{"/home/someone", false}, Case{"/homes", false},
                   Case{"/tmp", false}}) {
        EXPECT_EQ(Policy::isProhibitedBroadDirectory(c.path), c.broad) << c.path;
    }
}

TEST(WorkspaceDirectoryAuthorizationPolicy, ALinkToABroadFolderIsBroad) {
    Testing::TemporaryFolder dir;
    // The link's own path is narrow; it is refused because of where it leads.
    ASSERT_EQ(::symlink("/", (dir / "root").c_str()), 0);
    EXPECT_TRUE(Policy::isProhibitedBroadDirectory(dir / "root"));
}

TEST(WorkspaceDirectoryAuthorizationPolicy, PersonalFolderComesFromThePasswordEntryUnlessItIsBroad) {
    EXPECT_EQ(Policy::personalDirectory(std::nullopt), std::nullopt);
    EXPECT_EQ(Policy::personalDirectory(std::string()), std::nullopt);
    EXPECT_EQ(Policy::personalDirectory(std::string("/")), std::nullopt);
    EXPECT_EQ(Policy::personalDirectory(std::string("/home/")), std::nullopt);
    EXPECT_EQ(Policy::personalDirectory(std::string("/home/someone/")), "/home/someone");

    struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // The expected value passes through the same rule, so the check also holds for an account
    // whose home is the root: both sides are then empty.
    EXPECT_EQ(Policy::currentUserPersonalDirectory(), Policy::personalDirectory(std::string(entry->pw_dir)));
    // The environment is not consulted.
    std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/tmp/elsewhere", 1);
    EXPECT_EQ(Policy::currentUserPersonalDirectory(), Policy::personalDirectory(std::string(entry->pw_dir)));
    ::setenv("HOME", saved.c_str(), 1);
}

TEST(WorkspaceDirectoryAuthorizationPolicy, APersonalGrantMustCoverAtLeastTwoItemsAllInside) {
    std::optional<std::string> home = std::string("/home/u");
    struct Case { const char* name; std::optional<std::string> directory; std::vector<std::string> paths; bool allowed; };
    // /home/uu/b begins with the text /home/u but lies in another folder, so a plain prefix
    // comparison would accept that case.
    for (const Case& c : {
             Case{"two inside", home, {"/home/u/a", "/home/u/b/c"}, true},
             Case{"the folder itself counts", home, {"/home/u", "/home/u/a"}, true},
             Case{"one inside", home, {"/home/u/a"}, false},
             Case{"one outside", home, {"/home/u/a", "/home/v/b"}, false},
             Case{"sibling with a longer name", home, {"/home/u/a", "/home/uu/b"}, false},
             Case{"no folder", std::nullopt, {"/home/u/a", "/home/u/b"}, false},
             Case{"broad folder", std::string("/home"), {"/home/u/a", "/home/v/b"}, false},
         }) {
        EXPECT_EQ(Policy::canAuthorizePersonalDirectory(c.directory, c.paths), c.allowed) << c.name;
    }
    EXPECT_FALSE(Policy::contains("/a/bc", "/a/b"));
    EXPECT_TRUE(Policy::contains("/a/b/", "/a/b"));
}

} // namespace
} // namespace LQBatchRename::Infrastructure
