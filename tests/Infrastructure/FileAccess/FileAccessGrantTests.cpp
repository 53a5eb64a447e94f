/*
 * Tests how access grants are described, made, looked up, resolved and removed, mostly through the
 * destination store on real temporary folders. The fixture puts the scope and bookmark fakes into
 * the Linux platform and keeps shared pointers to them. A test can therefore change what they
 * refuse even after the store is built, and read their records afterwards. Identities are compared
 * with a fresh reading of the folder by LinuxFileIdentityReader.
 */
#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "support/RealFileSystemFixtures.h"
#include "FileAccessFakes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::UUID;
using Testing::FakeFileBookmarks;
using Testing::FakeSecurityScopeAccessor;
using Testing::TemporaryFolder;

// Sets only the volume and the kind; the description test needs some identity but does not expect
// to see it in the text.
StableFileIdentity someIdentity() {
    StableFileIdentity identity;
    identity.volume = StableIdentityToken::hashing("volume");
    identity.kind = FileObjectKind::file;
    return identity;
}

TEST(FileAccessGrantKind, RoundTripsEveryRawValue) {
    for (FileAccessGrantKind kind : BatchRenameCore::allCases<FileAccessGrantKind>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<FileAccessGrantKind>(BatchRenameCore::rawValue(kind)), kind);
    }
    EXPECT_EQ(BatchRenameCore::rawValue(FileAccessGrantKind::securityScopedBookmark), "security-scoped-bookmark");
    // Raw values match by exact case: the capitals alone make this one unknown, and an unknown
    // value gives nothing instead of a default.
    EXPECT_EQ(BatchRenameCore::fromRawValue<FileAccessGrantKind>("Ordinary-Bookmark"), std::nullopt);
}

TEST(FileAccessGrant, DescriptionNeverShowsTheBookmark) {
    UUID id = *UUID::parse("0b5c1f7e-6a8d-4c3e-9f21-7d4e5a6b8c9d");
    // The bookmark holds a recognisable path, so any part of it reaching the description would
    // break the exact comparison below.
    FileAccessGrant grant(id, FileAccessGrantKind::ordinaryBookmark, "SECRET-/home/user/private", someIdentity());
    EXPECT_EQ(grant.description(),
              "FileAccessGrant(id: 0B5C1F7E-6A8D-4C3E-9F21-7D4E5A6B8C9D, kind: ordinary-bookmark, bookmark: <redacted>)");
}

TEST(GrantBookmarkRule, FallsBackToAPlainBookmarkOnlyWhenTheScopedOneFails) {
    TemporaryFolder dir;
    Testing::writeFile(dir / "a");

    FakeFileBookmarks bookmarks;
    EXPECT_EQ(makeGrantBookmark(bookmarks, dir / "a")->kind, FileAccessGrantKind::securityScopedBookmark);
    bookmarks.refuseCreation(BookmarkCreationOption::securityScope);
    EXPECT_EQ(makeGrantBookmark(bookmarks, dir / "a")->kind, FileAccessGrantKind::ordinaryBookmark);
    // The fake keeps the earlier refusal, so now both options fail, and the rule answers with
    // nothing instead of letting the error out.
    bookmarks.refuseCreation(BookmarkCreationOption::none);
    EXPECT_FALSE(makeGrantBookmark(bookmarks, dir / "a"));
}

class DestinationGrantStore : public ::testing::Test {
protected:
    DestinationGrantStore() {
        Testing::makeFolder(dir / "dest");
        Testing::writeFile(dir / "file.txt");
    }
    // Replaces just these two ports; the rest stay as linuxAdapters() set them, so folders and
    // identities are read for real.
    FileAccessPlatform platform() {
        FileAccessPlatform p = FileAccessPlatform::linuxAdapters();
        p.scopeAccessor = scopes;
        p.bookmarks = bookmarks;
        return p;
    }

    TemporaryFolder dir;
    std::shared_ptr<FakeSecurityScopeAccessor> scopes = std::make_shared<FakeSecurityScopeAccessor>();
    std::shared_ptr<FakeFileBookmarks> bookmarks = std::make_shared<FakeFileBookmarks>();
};

TEST_F(DestinationGrantStore, RegistersFoldersOnlyAndLeavesNoScopeOpen) {
    InMemoryProcessingDestinationGrantStoreV1 store(platform());

    EXPECT_FALSE(store.registerDestination(dir / "file.txt"));
    EXPECT_FALSE(store.registerDestination(dir / "missing"));

    // The trailing slash is not kept: the grant resolves to the path without it, as checked below.
    std::optional<std::string> id = store.registerDestination(dir / "dest/");
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, UUID::parse(*id)->lowercaseString());
    std::optional<FileAccessGrant> grant = store.grant(*id);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->kind(), FileAccessGrantKind::securityScopedBookmark);
    EXPECT_EQ(grant->expectedIdentity(), LinuxFileIdentityReader().identity(dir / "dest"));
    EXPECT_EQ(store.resolvedURL(*id), dir / "dest");

    // Without this check the next one would also pass if no scope had ever been started, since an
    // empty record counts as balanced.
    EXPECT_GT(scopes->starts(), 0);
    EXPECT_TRUE(scopes->unbalanced().empty());
    // A second registration of the same folder is another grant.
    EXPECT_NE(store.registerDestination(dir / "dest"), id);
}

// A bookmark made of a link's own path names the link, so both the recorded identity and the
// resolved path are compared with the folder behind it.
TEST_F(DestinationGrantStore, GrantsTheTargetOfALink) {
    ASSERT_EQ(::symlink((dir / "dest").c_str(), (dir / "link").c_str()), 0);
    InMemoryProcessingDestinationGrantStoreV1 store(platform());
    std::optional<std::string> id = store.registerDestination(dir / "link");
    ASSERT_TRUE(id);
    EXPECT_EQ(store.grant(*id)->expectedIdentity(), LinuxFileIdentityReader().identity(dir / "dest"));
    EXPECT_EQ(store.resolvedURL(*id), dir / "dest");
}

TEST_F(DestinationGrantStore, FindsGrantsByIdentifierRegardlessOfCaseAndSurroundingSpace) {
    InMemoryProcessingDestinationGrantStoreV1 store(platform());
    std::string id = *store.registerDestination(dir / "dest");
    std::string upper = UUID::parse(id)->uuidString();

    // Trimming has to cover Unicode spaces as well as ASCII ones: here an ideographic space, a
    // no-break space and a line separator.
    for (std::string lookup : {upper, " \t" + id + "\n", "\u3000" + upper + "\u00a0\u2028"}) {
        EXPECT_TRUE(store.grant(lookup)) << lookup;
    }
    // Blank text finds nothing, and a stray letter on either side is not trimmed away.
    for (std::string lookup : {std::string(""), std::string(" \n\t"), id + "x", "x" + id}) {
        EXPECT_FALSE(store.grant(lookup)) << lookup;
    }
    // Removal must accept the same loose spelling as lookup, or a grant that can be found could
    // not be removed.
    store.removeGrant("  " + upper + " ");
    EXPECT_FALSE(store.grant(id));
}

TEST_F(DestinationGrantStore, ResolvesStaleBookmarksButNotLostOnes) {
    InMemoryProcessingDestinationGrantStoreV1 store(platform());
    std::string id = *store.registerDestination(dir / "dest");

    // The new name is in the same parent folder, where the bookmark can still find the item by its
    // inode. The resolution is then marked stale, and the store must still accept it.
    ASSERT_EQ(std::rename((dir / "dest").c_str(), (dir / "renamed").c_str()), 0);
    EXPECT_EQ(store.resolvedURL(id), dir / "renamed");

    ASSERT_EQ(::rmdir((dir / "renamed").c_str()), 0);
    EXPECT_FALSE(store.resolvedURL(id));
    // A failed resolution does not drop the grant; it stays until it is removed by its identifier.
    EXPECT_TRUE(store.grant(id));
}

TEST_F(DestinationGrantStore, UsesAPlainBookmarkWhenTheScopedOneCannotBeMade) {
    bookmarks->refuseCreation(BookmarkCreationOption::securityScope);
    InMemoryProcessingDestinationGrantStoreV1 store(platform());
    std::string id = *store.registerDestination(dir / "dest");
    EXPECT_EQ(store.grant(id)->kind(), FileAccessGrantKind::ordinaryBookmark);
    store.resolvedURL(id);
    // The exact list shows two things: a plain bookmark is resolved without asking for a security
    // scope, and registering did not resolve any bookmark itself.
    EXPECT_EQ(bookmarks->resolutionOptions(), std::vector{BookmarkResolutionOption::withoutUI});

    bookmarks->refuseCreation(BookmarkCreationOption::none);
    EXPECT_FALSE(store.registerDestination(dir / "dest"));
    // Holds after the failed registration too, so a scope started on the way to a failure has to
    // be stopped again.
    EXPECT_TRUE(scopes->unbalanced().empty());
}

} // namespace
} // namespace LQBatchRename::Infrastructure
