/*
 * Checks a store that holds access to files and folders, using real temporary files and fakes that
 * count started and stopped accesses. A path handed to the store is resolved to a key; it then
 * gets a grant of its own or, beneath a folder with an active access, is recorded as inherited.
 * Later calls look a path up again, move its records after a rename on disk, or release them.
 * Folders saved through a port are restored by a new store and again after a full release.
 */
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "support/RealFileSystemFixtures.h"
#include "FileAccessFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::UUID;
using Testing::FakeDirectoryAuthorizationStore;
using Testing::FakeFileBookmarks;
using Testing::FakeSecurityScopeAccessor;
using Testing::TemporaryFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds one small tree for each test. folderX has the name of folder as a prefix, so comparing
// paths as plain text instead of by component would show up as a wrong match. The fakes are shared
// by all stores made in one test, so their counts add up over those stores, while file identities
// are read from the real file system.
class ScopeStore : public ::testing::Test {
protected:
    ScopeStore() {
        Testing::makeFolder(dir / "folder");
        Testing::makeFolder(dir / "folder/sub");
        Testing::writeFile(dir / "folder/a.txt");
        Testing::writeFile(dir / "folder/sub/b.txt");
        Testing::writeFile(dir / "loose.txt");
        Testing::makeFolder(dir / "folderX");
        Testing::writeFile(dir / "folderX/c.txt");
    }

    FileAccessPlatform platform() const {
        return FileAccessPlatform{scopes, bookmarks, std::make_shared<LinuxFileIdentityReader>()};
    }
    std::unique_ptr<WorkspaceSecurityScopeStore> makeStore(std::shared_ptr<FakeDirectoryAuthorizationStore> port = nullptr) {
        return std::make_unique<WorkspaceSecurityScopeStore>(std::move(port), platform());
    }
    // Makes a saved record as an earlier run would have left it. The bookmark is taken from the
    // real folder, so the folder must exist when this is called; tests move or delete it
    // afterwards.
    WorkspacePersistedDirectoryAuthorization persisted(const std::string& folder, UUID id = UUID::random()) const {
        return {id, folder, LinuxFileBookmarks().bookmarkData(folder, BookmarkCreationOption::securityScope)};
    }

    TemporaryFolder dir;
    std::shared_ptr<FakeSecurityScopeAccessor> scopes = std::make_shared<FakeSecurityScopeAccessor>();
    std::shared_ptr<FakeFileBookmarks> bookmarks = std::make_shared<FakeFileBookmarks>();
};

TEST_F(ScopeStore, RetainsAnEntryOnceAndInheritsWhatLiesBeneathARetainedFolder) {
    auto store = makeStore();
    // Three spellings of one folder give one key and one access. In the next call the two files
    // beneath it are inherited and start nothing, while folderX/c.txt needs its own access, which
    // makes two starts in all. Retaining the folder again adds none.
    store->retain({dir / "folder", dir / "folder/", dir / "folder/./sub/.."});
    store->retain({dir / "folder/a.txt", dir / "folder/sub/b.txt", dir / "folderX/c.txt"});
    store->retain({dir / "folder"});

    auto s = store->snapshot();
    EXPECT_THAT(s.retainedKeys, ElementsAre(dir / "folder", dir / "folderX/c.txt"));
    EXPECT_THAT(s.retainedDirectoryKeys, ElementsAre(dir / "folder"));
    EXPECT_THAT(s.grantKeys, ElementsAre(dir / "folder", dir / "folderX/c.txt"));
    EXPECT_THAT(s.inheritedDescendantKeys, ElementsAre(dir / "folder/a.txt", dir / "folder/sub/b.txt"));
    EXPECT_EQ(scopes->starts(), 2);
}

TEST_F(ScopeStore, ADirectoryScopeCoversItselfAndItsDescendantsOnly) {
    auto store = makeStore();
    store->retain({dir / "folder", dir / "loose.txt"});
    EXPECT_TRUE(store->hasActiveDirectoryScope(dir / "folder"));
    EXPECT_TRUE(store->hasActiveDirectoryScope(dir / "folder/sub/b.txt"));
    // Coverage is decided from the path, so an entry that does not exist yet is covered too.
    EXPECT_TRUE(store->hasActiveDirectoryScope(dir / "folder/not/yet/there"));
    EXPECT_FALSE(store->hasActiveDirectoryScope(dir / "folderX/c.txt"));
    EXPECT_FALSE(store->hasActiveDirectoryScope(dir.path()));
    EXPECT_FALSE(store->hasActiveDirectoryScope(dir / "loose.txt")); // a retained file is no directory scope
}

TEST_F(ScopeStore, ARetainedRootCoversEverythingAndDeepPathsFindTheirAncestor) {
    auto store = makeStore();
    std::string deep = dir / "folder/sub";
    store->retain({deep});
    // Neither of the last two paths lies beneath folder/sub: subway shares its leading letters,
    // and a.txt is in the parent. The store has to stop at a component boundary when it looks for
    // a retained ancestor.
    store->retain({deep + "/b.txt", dir / "folder/subway", dir / "folder/a.txt"});
    EXPECT_THAT(store->snapshot().inheritedDescendantKeys, ElementsAre(deep + "/b.txt"));

    auto rooted = makeStore();
    // The root needs care in an ancestor search, since it already ends in a slash and appending
    // another would match nothing. A plain retain accepts it, whereas
    // retainUserAuthorizedDirectory refuses it.
    rooted->retain({"/"});
    rooted->retain({dir / "loose.txt"});
    EXPECT_THAT(rooted->snapshot().inheritedDescendantKeys, ElementsAre(dir / "loose.txt"));
    EXPECT_TRUE(rooted->hasActiveDirectoryScope(dir / "folder/sub/b.txt"));
}

TEST_F(ScopeStore, ARefusedAccessKeepsTheBookmarkButCoversNothing) {
    // A grant and an access are separate things. The folder keeps its grant without being
    // retained, so it covers nothing, and a.txt has to start an access of its own instead of being
    // inherited.
    scopes->refuse(dir / "folder");
    auto store = makeStore();
    store->retain({dir / "folder"});
    store->retain({dir / "folder/a.txt"});
    auto s = store->snapshot();
    EXPECT_THAT(s.retainedKeys, ElementsAre(dir / "folder/a.txt"));
    EXPECT_THAT(s.grantKeys, ElementsAre(dir / "folder", dir / "folder/a.txt"));
    EXPECT_THAT(s.inheritedDescendantKeys, IsEmpty());
    EXPECT_FALSE(store->hasActiveDirectoryScope(dir / "folder/a.txt"));
}

TEST_F(ScopeStore, DiscoveredDescendantsAreInheritedWithoutBookmarksAndOthersRetained) {
    auto store = makeStore();
    store->retain({dir / "folder"});
    int startsBefore = scopes->starts();
    // Of the four paths, two are inherited without a grant, folderX/c.txt lies outside and costs
    // the one extra start, and the folder itself is already retained, so it is not listed as its
    // own descendant.
    store->retainDiscoveredDescendants({dir / "folder/a.txt", dir / "folder/sub", dir / "folderX/c.txt", dir / "folder"});
    auto s = store->snapshot();
    EXPECT_THAT(s.inheritedDescendantKeys, ElementsAre(dir / "folder/a.txt", dir / "folder/sub"));
    EXPECT_THAT(s.grantKeys, ElementsAre(dir / "folder", dir / "folderX/c.txt"));
    EXPECT_EQ(scopes->starts(), startsBefore + 1);
}

// Entries found through a linked folder take their real place; an entry that is itself a link
// is the place it leads to (here outside the retained folder, so it is retained on its own).
TEST_F(ScopeStore, DiscoveredDescendantsAreKnownByTheirResolvedPaths) {
    ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "alias").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "folderX/c.txt").c_str(), (dir / "folder/link.txt").c_str()), 0);
    auto store = makeStore();
    store->retain({dir / "folder"});
    store->retainDiscoveredDescendants({dir / "alias/a.txt", dir / "alias/sub/b.txt", dir / "folder/link.txt",
                                        dir / "alias/missing.txt"});
    auto s = store->snapshot();
    // missing.txt has no file behind it, yet its folder resolves, so it is keyed as
    // folder/missing.txt. Keys come out in path order: it precedes sub/b.txt although it was given
    // last.
    EXPECT_THAT(s.inheritedDescendantKeys,
                ElementsAre(dir / "folder/a.txt", dir / "folder/missing.txt", dir / "folder/sub/b.txt"));
    EXPECT_THAT(s.grantKeys, ElementsAre(dir / "folder", dir / "folderX/c.txt"));
}

// What the walk read of each entry, as the walk reads it (statx and the folder's statfs).
DiscoveredEntryStatus walkedStatus(const std::string& path) {
    // Splits the path into folder and entry name. The path needs a folder other than the root and
    // no trailing slash, because the text before and after the last slash must both be non-empty.
    const std::size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A fatal assertion works only in functions returning void, so these checks record a failure
    // and carry on.
    EXPECT_GE(fd, 0) << folder;
    struct statx entry {};
    struct statfs fileSystem {};
    // Not following links makes a link describe itself, which is how the store can learn that the
    // entry must still be resolved. The file system is read from the folder's descriptor, not from
    // the entry.
    EXPECT_EQ(::statx(fd, path.c_str() + slash + 1, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                      STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_MNT_ID, &entry),
              0)
        << path;
    EXPECT_EQ(::fstatfs(fd, &fileSystem), 0);
    ::close(fd);
    return DiscoveredEntryStatus::of(entry, fileSystem);
}

// With what the walk read, entries are keyed and inherited as without it, and an inherited entry
// is found again only because its recorded fingerprint is the one read afresh; a link the walk
// saw as a link takes the place it leads to.
TEST_F(ScopeStore, DiscoveredDescendantsWithWhatTheWalkReadAreRecordedAsWithout) {
    ASSERT_EQ(::symlink((dir / "folderX/c.txt").c_str(), (dir / "folder/link.txt").c_str()), 0);
    const std::vector<std::string> urls{dir / "folder/a.txt", dir / "folder/sub", dir / "folder/sub/b.txt",
                                        dir / "folder/link.txt"};
    std::vector<DiscoveredEntryStatus> statuses;
    // Statuses pair with paths by position, so both lists must have the same length and order.
    for (const auto& url : urls) statuses.push_back(walkedStatus(url));

    auto plain = makeStore();
    plain->retain({dir / "folder"});
    plain->retainDiscoveredDescendants(urls);
    auto walked = makeStore();
    walked->retain({dir / "folder"});
    walked->retainDiscoveredDescendants(urls, statuses);

    const auto s = walked->snapshot();
    EXPECT_THAT(s.inheritedDescendantKeys, ElementsAre(dir / "folder/a.txt", dir / "folder/sub", dir / "folder/sub/b.txt"));
    EXPECT_THAT(s.grantKeys, ElementsAre(dir / "folder", dir / "folderX/c.txt"));
    EXPECT_EQ(s.inheritedDescendantKeys, plain->snapshot().inheritedDescendantKeys);
    EXPECT_EQ(s.grantKeys, plain->snapshot().grantKeys);
    // These three entries have no grant to fall back on, so a lookup succeeds only if the identity
    // built from the walk's data equals the one read now. A field filled in differently by the two
    // routes would make it fail.
    for (const char* name : {"folder/a.txt", "folder/sub", "folder/sub/b.txt"}) {
        EXPECT_EQ(walked->refreshedURL(dir / name), std::optional<std::string>(dir / name)) << name;
    }
    // Another object under the same name since: not the inherited entry any more.
    ASSERT_EQ(::unlink((dir / "folder/a.txt").c_str()), 0);
    // The new file has the same name and default content, and it may even be given the freed inode
    // number, so none of these alone can tell the two files apart.
    Testing::writeFile(dir / "folder/a.txt");
    EXPECT_EQ(walked->refreshedURL(dir / "folder/a.txt"), std::nullopt);
}

TEST_F(ScopeStore, RebindMovesTheGrantAndTheAccessToTheNewName) {
    auto store = makeStore();
    store->retain({dir / "loose.txt"});
    ASSERT_EQ(std::rename((dir / "loose.txt").c_str(), (dir / "renamed.txt").c_str()), 0);
    store->rebind(dir / "loose.txt", dir / "renamed.txt");
    // Rebinding a name to itself must leave the entry in place. Code that stored under the new key
    // and then erased the old one would lose it here.
    store->rebind(dir / "renamed.txt", dir / "renamed.txt");

    EXPECT_THAT(store->snapshot().retainedKeys, ElementsAre(dir / "renamed.txt"));
    EXPECT_EQ(store->refreshedURL(dir / "renamed.txt"), dir / "renamed.txt");
    // The access moved along with the grant: still one start after both rebinds, so nothing was
    // stopped and started again.
    EXPECT_EQ(scopes->starts(), 1);

    // Onto a name that holds an access already: the moved access is stopped.
    store->retain({dir / "folder/a.txt"});
    store->rebind(dir / "renamed.txt", dir / "folder/a.txt");
    // The fake still counts this access under loose.txt, the path it was started with, even though
    // its key had become renamed.txt. The target keeps its own access, because two under one key
    // could not both be tracked.
    EXPECT_EQ(scopes->open(dir / "loose.txt"), 0);
    EXPECT_THAT(store->snapshot().retainedKeys, ElementsAre(dir / "folder/a.txt"));
}

TEST_F(ScopeStore, RebindCarriesAnInheritedEntry) {
    auto store = makeStore();
    // The folder comes first in the same call, and the file is inherited from it without a
    // separate access.
    store->retain({dir / "folder", dir / "folder/a.txt"});
    ASSERT_EQ(std::rename((dir / "folder/a.txt").c_str(), (dir / "folder/z.txt").c_str()), 0);
    store->rebind(dir / "folder/a.txt", dir / "folder/z.txt");
    EXPECT_THAT(store->snapshot().inheritedDescendantKeys, ElementsAre(dir / "folder/z.txt"));
    EXPECT_EQ(store->refreshedURL(dir / "folder/z.txt"), dir / "folder/z.txt");

    // The identity it was found with moved along: another file put in its place is refused.
    ASSERT_EQ(::unlink((dir / "folder/z.txt").c_str()), 0);
    Testing::writeFile(dir / "folder/z.txt", "impostor");
    EXPECT_EQ(store->refreshedURL(dir / "folder/z.txt"), std::nullopt);
}

// A batch's renames applied at once land where one rebind per entry puts them: names given
// through a link to their folder, an entry whose folder was renamed, a retained loose file.
TEST_F(ScopeStore, RebindOfManyEntriesMovesEachAsOneRebindDoes) {
    ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);
    auto batch = makeStore();
    auto oneByOne = makeStore();
    // Both stores start from the same entries and the disk is changed once, so any difference in
    // the snapshots comes from how the moves are applied.
    for (auto* store : {batch.get(), oneByOne.get()}) {
        store->retain({dir / "folder", dir / "folder/a.txt", dir / "folder/sub/b.txt", dir / "loose.txt"});
    }
    ASSERT_EQ(std::rename((dir / "folder/a.txt").c_str(), (dir / "folder/a2.txt").c_str()), 0);
    ASSERT_EQ(std::rename((dir / "folder/sub").c_str(), (dir / "folder/sub2").c_str()), 0);
    ASSERT_EQ(std::rename((dir / "loose.txt").c_str(), (dir / "loose2.txt").c_str()), 0);
    const std::vector<std::pair<std::string, std::string>> moves{
        {dir / "link/a.txt", dir / "link/a2.txt"},
        {dir / "folder/sub/b.txt", dir / "folder/sub2/b.txt"},
        {dir / "loose.txt", dir / "loose2.txt"},
    };

    batch->rebind(moves);
    for (const auto& [from, to] : moves) oneByOne->rebind(from, to);

    const auto s = batch->snapshot();
    EXPECT_THAT(s.retainedKeys, ElementsAre(dir / "folder", dir / "loose2.txt"));
    EXPECT_THAT(s.grantKeys, ElementsAre(dir / "folder", dir / "loose2.txt"));
    EXPECT_THAT(s.inheritedDescendantKeys, ElementsAre(dir / "folder/a2.txt", dir / "folder/sub2/b.txt"));
    const auto expected = oneByOne->snapshot();
    EXPECT_EQ(s.retainedKeys, expected.retainedKeys);
    EXPECT_EQ(s.grantKeys, expected.grantKeys);
    EXPECT_EQ(s.inheritedDescendantKeys, expected.inheritedDescendantKeys);
    EXPECT_EQ(batch->refreshedURL(dir / "link/a2.txt"), dir / "folder/a2.txt");
    EXPECT_EQ(batch->refreshedURL(dir / "loose2.txt"), dir / "loose2.txt");
}

// Files chosen one by one, many in one folder reached through a link to it, with the program's own
// bookmark maker: each grant is known by its real path, records the file itself (a file put in
// its place is refused, a file moved within its folder is found) and a link chosen as such is
// known by the place it leads to, as one retain per file knows them.
TEST_F(ScopeStore, FilesChosenTogetherAreGrantedAsOneByOne) {
    ASSERT_EQ(::symlink((dir / "folderX").c_str(), (dir / "aliasX").c_str()), 0);
    Testing::writeFile(dir / "folderX/d.txt");
    Testing::writeFile(dir / "folderX/e.txt");
    ASSERT_EQ(::symlink((dir / "loose.txt").c_str(), (dir / "folderX/link.txt").c_str()), 0);
    const auto reader = std::make_shared<LinuxFileIdentityReader>();
    // Bookmarks are real here, so a replaced or moved file is judged by its actual identity.
    // Accesses still go to the counting fake.
    const FileAccessPlatform real{scopes, std::make_shared<LinuxFileBookmarks>(reader), reader};
    const std::vector<std::string> chosen{dir / "aliasX/c.txt", dir / "aliasX/d.txt", dir / "aliasX/e.txt",
                                          dir / "aliasX/link.txt", dir / "aliasX/missing.txt"};
    WorkspaceSecurityScopeStore together(nullptr, real);
    together.retain(chosen);
    WorkspaceSecurityScopeStore oneByOne(nullptr, real);
    for (const auto& url : chosen) oneByOne.retain({url});

    const auto s = together.snapshot();
    // Five paths give four grants. link.txt is known as loose.txt, and missing.txt gets none,
    // since there is no file to make a bookmark from; a missing discovered entry, by contrast, is
    // still recorded as inherited.
    EXPECT_THAT(s.grantKeys, ElementsAre(dir / "folderX/c.txt", dir / "folderX/d.txt", dir / "folderX/e.txt",
                                         dir / "loose.txt"));
    EXPECT_EQ(s.grantKeys, oneByOne.snapshot().grantKeys);
    EXPECT_EQ(s.retainedKeys, oneByOne.snapshot().retainedKeys);
    EXPECT_EQ(together.refreshedURL(dir / "aliasX/c.txt"), dir / "folderX/c.txt");

    ASSERT_EQ(::unlink((dir / "folderX/c.txt").c_str()), 0);
    Testing::writeFile(dir / "folderX/c.txt", "impostor");
    EXPECT_EQ(together.refreshedURL(dir / "folderX/c.txt"), std::nullopt);
    ASSERT_EQ(std::rename((dir / "folderX/d.txt").c_str(), (dir / "folderX/d2.txt").c_str()), 0);
    // The old name is free and the file is still in the same folder, so the lookup answers with
    // its new name. For c.txt above, the name was taken by another file and the answer was empty.
    EXPECT_EQ(together.refreshedURL(dir / "folderX/d.txt"), dir / "folderX/d2.txt");
    EXPECT_EQ(together.refreshedURL(dir / "aliasX/e.txt"), dir / "folderX/e.txt");
}

TEST_F(ScopeStore, RefreshFindsAnEntryMovedByAnotherProgramAndRetainsItThere) {
    auto store = makeStore();
    store->retain({dir / "loose.txt"});
    ASSERT_EQ(std::rename((dir / "loose.txt").c_str(), (dir / "moved.txt").c_str()), 0);

    // The lookup changes the store as well: the file is retained under its new path, and the old
    // key stays beside it, so two keys remain.
    EXPECT_EQ(store->refreshedURL(dir / "loose.txt"), dir / "moved.txt");
    EXPECT_THAT(store->snapshot().retainedKeys, ElementsAre(dir / "loose.txt", dir / "moved.txt"));
    // Asked under its new name, the relocation search finds it through the old entry's bookmark.
    auto fresh = makeStore();
    fresh->retain({dir / "moved.txt"});
    ASSERT_EQ(std::rename((dir / "moved.txt").c_str(), (dir / "again.txt").c_str()), 0);
    EXPECT_EQ(fresh->refreshedURL(dir / "again.txt"), dir / "again.txt");
}

TEST_F(ScopeStore, RefreshRefusesAnInheritedEntryThatWasReplaced) {
    auto store = makeStore();
    store->retain({dir / "folder", dir / "folder/a.txt"});
    EXPECT_EQ(store->refreshedURL(dir / "folder/a.txt"), dir / "folder/a.txt");

    ASSERT_EQ(::unlink((dir / "folder/a.txt").c_str()), 0);
    Testing::writeFile(dir / "folder/a.txt", "impostor");
    EXPECT_EQ(store->refreshedURL(dir / "folder/a.txt"), std::nullopt);
    // A path with neither a grant nor an inherited record has nothing to be checked against, so
    // the answer is empty.
    EXPECT_EQ(store->refreshedURL(dir / "never-listed"), std::nullopt);
}

TEST_F(ScopeStore, ReleaseAllForgetsEverythingButTheRestorablePersistedFolders) {
    auto port = std::make_shared<FakeDirectoryAuthorizationStore>();
    auto store = makeStore(port);
    // Saving goes through the port, which is what lets this folder come back after a release.
    // folderX is retained too but never saved, so it is dropped with the loose file.
    ASSERT_TRUE(store->retainUserAuthorizedDirectory(dir / "folder", true));
    store->retain({dir / "loose.txt", dir / "folder/a.txt", dir / "folderX"});

    store->releaseAll();
    auto s = store->snapshot();
    EXPECT_THAT(s.retainedKeys, ElementsAre(dir / "folder"));
    EXPECT_THAT(s.persistedDirectoryKeys, ElementsAre(dir / "folder"));
    EXPECT_THAT(s.inheritedDescendantKeys, IsEmpty());
    EXPECT_EQ(scopes->open(dir / "folder"), 1);
    EXPECT_EQ(scopes->open(dir / "loose.txt"), 0);
    EXPECT_EQ(scopes->open(dir / "folderX"), 0);

    // The first rename alone would leave the folder among its old neighbours, where a moved folder
    // can be found again. The second takes it into another parent, and the restore then fails.
    ASSERT_EQ(::rename((dir / "folder").c_str(), (dir / "gone").c_str()), 0);
    ASSERT_EQ(::rename((dir / "gone").c_str(), (dir / "folderX/gone").c_str()), 0);
    store->releaseAll();
    EXPECT_THAT(store->snapshot().retainedKeys, IsEmpty());
    EXPECT_THAT(scopes->unbalanced(), IsEmpty());
    EXPECT_EQ(port->load().size(), 1u); // a folder that cannot be restored stays saved
}

TEST_F(ScopeStore, ReleasingAllButTheKeptEntriesKeepsWhatTheyNeedAndStopsTheRest) {
    auto port = std::make_shared<FakeDirectoryAuthorizationStore>();
    auto store = makeStore(port);
    ASSERT_TRUE(store->retainUserAuthorizedDirectory(dir / "folderX", true));
    Testing::makeFolder(dir / "other");
    Testing::writeFile(dir / "other/d.txt");
    ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "link").c_str()), 0);
    // One list walked "folder"; another holds the loose file, one file found in "folder" and a
    // file it reached through a symbolic link.
    store->retain({dir / "folder"});
    store->retainDiscoveredDescendants({dir / "folder/a.txt", dir / "folder/sub/b.txt"});
    store->retain({dir / "loose.txt", dir / "other/d.txt"});

    // Each kept path holds on to something different: b.txt was inherited and needs the access of
    // folder, loose.txt has its own, and link/d.txt must be recognised as other/d.txt. a.txt is
    // not named, so its record goes although the folder stays. folderX stays because it is saved.
    store->releaseAllExcept({dir / "folder/sub/b.txt", dir / "loose.txt", dir / "link/d.txt"});

    auto s = store->snapshot();
    EXPECT_THAT(s.retainedKeys, ElementsAre(dir / "folder", dir / "folderX", dir / "loose.txt", dir / "other/d.txt"));
    EXPECT_THAT(s.inheritedDescendantKeys, ElementsAre(dir / "folder/sub/b.txt"));
    EXPECT_THAT(s.persistedDirectoryKeys, ElementsAre(dir / "folderX"));
    EXPECT_TRUE(store->hasActiveDirectoryScope(dir / "folder/sub/b.txt"));
    EXPECT_EQ(store->refreshedURL(dir / "folder/sub/b.txt"), dir / "folder/sub/b.txt");
    EXPECT_EQ(scopes->open(dir / "folder"), 1);
    EXPECT_EQ(scopes->open(dir / "folderX"), 1);

    // Nothing kept in "folder": it goes with everything found in it.
    store->releaseAllExcept({dir / "loose.txt"});
    s = store->snapshot();
    EXPECT_THAT(s.retainedKeys, ElementsAre(dir / "folderX", dir / "loose.txt"));
    EXPECT_THAT(s.inheritedDescendantKeys, IsEmpty());
    EXPECT_THAT(s.grantKeys, ElementsAre(dir / "folderX", dir / "loose.txt"));
    EXPECT_EQ(scopes->open(dir / "folder"), 0);
    EXPECT_EQ(scopes->open(dir / "other/d.txt"), 0);
    EXPECT_EQ(scopes->open(dir / "loose.txt"), 1);

    store->releaseAll();
    EXPECT_THAT(store->snapshot().retainedKeys, ElementsAre(dir / "folderX"));
    // The saved folder survives even a full release with exactly one access open: one start more
    // than stops, not one for each restore.
    EXPECT_THAT(scopes->unbalanced(), ElementsAre(std::pair{dir / "folderX", 1}));
}

TEST_F(ScopeStore, PersistingAUserAuthorizationNeedsAPortAndKeepsOneAccess) {
    auto without = makeStore();
    // The request to save cannot be met without a port, and the whole call fails: the access
    // started for it must not be left open. The same folder without saving is accepted next.
    EXPECT_FALSE(without->retainUserAuthorizedDirectory(dir / "folder", true));
    EXPECT_THAT(scopes->unbalanced(), IsEmpty());
    EXPECT_TRUE(without->retainUserAuthorizedDirectory(dir / "folder", false));
    EXPECT_FALSE(without->retainUserAuthorizedDirectory(dir / "loose.txt", false));
    EXPECT_FALSE(without->retainUserAuthorizedDirectory("/", false));
    EXPECT_FALSE(without->retainUserAuthorizedDirectory("/home", false));

    auto port = std::make_shared<FakeDirectoryAuthorizationStore>();
    auto store = makeStore(port);
    ASSERT_TRUE(store->retainUserAuthorizedDirectory(dir / "folder", false));
    EXPECT_TRUE(port->load().empty());
    // A folder already retained can be saved afterwards without a second access. Repeating the
    // request, even with a trailing slash, finds the saved record and writes nothing more, hence
    // one upsert.
    ASSERT_TRUE(store->retainUserAuthorizedDirectory(dir / "folder/", true));
    ASSERT_TRUE(store->retainUserAuthorizedDirectory(dir / "folder", true));
    ASSERT_EQ(port->load().size(), 1u);
    EXPECT_EQ(port->load()[0].directoryPath, dir / "folder");
    EXPECT_EQ(port->upserts, 1);
    EXPECT_EQ(scopes->open(dir / "folder"), 2); // one for `without`, one for `store`

    // A persisted folder is restored by the next store with the same identifier.
    auto next = makeStore(port);
    EXPECT_THAT(next->snapshot().persistedDirectoryKeys, ElementsAre(dir / "folder"));
}

TEST_F(ScopeStore, AFailedSaveLeavesNoAccessAndNoEntry) {
    auto port = std::make_shared<FakeDirectoryAuthorizationStore>();
    // Saving can fail after an access has been started, so the failure path has to undo both the
    // access and the entry.
    port->failUpsert = true;
    auto store = makeStore(port);
    EXPECT_FALSE(store->retainUserAuthorizedDirectory(dir / "folder", true));
    EXPECT_THAT(store->snapshot().retainedKeys, IsEmpty());
    EXPECT_THAT(scopes->unbalanced(), IsEmpty());

    port->failUpsert = false;
    bookmarks->refuseCreation(BookmarkCreationOption::securityScope);
    EXPECT_FALSE(store->retainUserAuthorizedDirectory(dir / "folder", true)); // a plain bookmark is not enough
    // The refusal concerns the one kind of bookmark that saving needs. Without saving, the folder
    // can still be retained for the life of the store.
    EXPECT_TRUE(store->retainUserAuthorizedDirectory(dir / "folder", false));
    EXPECT_THAT(scopes->unbalanced(), ElementsAre(std::pair{dir / "folder", 1}));
}

TEST_F(ScopeStore, RestoreFollowsAMovedFolderAndSkipsWhatItCannotUse) {
    Testing::makeFolder(dir / "kept");
    auto port = std::make_shared<FakeDirectoryAuthorizationStore>();
    auto moved = persisted(dir / "folder");
    auto deleted = persisted(dir / "folderX");
    auto file = persisted(dir / "loose.txt");
    // One record for each outcome: a folder that moved, a folder that is gone, and a path that is
    // a file and so cannot serve as a directory authorization.
    for (const auto& r : {moved, deleted, file}) port->upsert(r);
    ASSERT_EQ(std::rename((dir / "folder").c_str(), (dir / "folder-renamed").c_str()), 0);
    ASSERT_EQ(::unlink((dir / "folderX/c.txt").c_str()), 0);
    ASSERT_EQ(::rmdir((dir / "folderX").c_str()), 0);
    int upserts = port->upserts;

    auto store = makeStore(port);
    auto s = store->snapshot();
    EXPECT_THAT(s.retainedDirectoryKeys, ElementsAre(dir / "folder-renamed"));
    EXPECT_THAT(s.persistedDirectoryKeys, ElementsAre(dir / "folder-renamed"));
    // Only the moved folder is written back, under its old identifier with the new path, and
    // upserting puts it last. The two unusable records stay saved, so the list still has three.
    EXPECT_EQ(port->upserts, upserts + 1);
    auto stored = port->load();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back().id, moved.id);
    EXPECT_EQ(stored.back().directoryPath, dir / "folder-renamed");

    auto failing = std::make_shared<FakeDirectoryAuthorizationStore>();
    // A port that cannot be read leaves the store empty; the constructor must not let the error
    // out.
    failing->failLoad = true;
    EXPECT_THAT(makeStore(failing)->snapshot().retainedKeys, IsEmpty());
}

TEST_F(ScopeStore, RevokingRemovesTheSavedFolderAndItsAccess) {
    auto port = std::make_shared<FakeDirectoryAuthorizationStore>();
    port->upsert(persisted(dir / "folder"));
    UUID id = port->load()[0].id;
    auto store = makeStore(port);
    store->retain({dir / "folder/a.txt"});

    // An identifier that is not saved counts as revoked already: the answer is true and the
    // folder's access stays.
    EXPECT_TRUE(store->revokePersistedDirectoryAuthorization(UUID::random()));
    EXPECT_EQ(store->snapshot().retainedKeys.size(), 1u);

    port->failRemove = true;
    // A removal that fails is reported, and the same identifier can be tried again once the port
    // works.
    EXPECT_FALSE(store->revokePersistedDirectoryAuthorization(id));
    port->failRemove = false;
    EXPECT_TRUE(store->revokePersistedDirectoryAuthorization(id));
    auto s = store->snapshot();
    EXPECT_THAT(s.retainedKeys, IsEmpty());
    EXPECT_THAT(s.persistedDirectoryKeys, IsEmpty());
    EXPECT_THAT(s.inheritedDescendantKeys, ElementsAre(dir / "folder/a.txt")); // stays, but no longer validates
    EXPECT_EQ(store->refreshedURL(dir / "folder/a.txt"), std::nullopt);
    EXPECT_TRUE(port->load().empty());
    EXPECT_THAT(scopes->unbalanced(), IsEmpty());

    // Without a port there is nothing to revoke from, so the answer is false even though an
    // unknown identifier gives true with one.
    EXPECT_FALSE(makeStore()->revokePersistedDirectoryAuthorization(id));
}

// The tables' lock is never held across a file-system call: from inside every such call, another
// thread can still use the store.
TEST_F(ScopeStore, NoLockIsHeldWhileTheFileSystemIsCalled) {
    auto port = std::make_shared<FakeDirectoryAuthorizationStore>();
    auto store = makeStore(port);
    std::atomic<int> probes{0};
    std::atomic<int> blocked{0};
    std::mutex pendingLock;
    std::vector<std::future<bool>> pending; // a blocked probe finishes once the store lets go
    auto probe = [&] {
        // The question is put from another thread because the calling thread may be the one
        // holding the lock. Two seconds without an answer counts as blocked.
        auto answer = std::async(std::launch::async, [&] { return store->hasActiveDirectoryScope(dir / "folder/a.txt"); });
        if (answer.wait_for(std::chrono::seconds(2)) != std::future_status::ready) ++blocked;
        ++probes;
        std::scoped_lock lock(pendingLock);
        // The destructor of a future from std::async waits for its task. Dropping a blocked one
        // inside the hook would wait for a lock that the hook's own caller holds, so the futures
        // are kept until the store's calls are over.
        pending.push_back(std::move(answer));
    };
    bookmarks->setHook(probe);
    scopes->setStartHook([&](const std::string&) { probe(); });

    // The calls below take the store through retaining, inheriting, relocating, saving and
    // restoring, so the hooks fire from each kind of work.
    store->retain({dir / "folder", dir / "loose.txt"});
    store->retainDiscoveredDescendants({dir / "folder/a.txt", dir / "folderX/c.txt"});
    ASSERT_EQ(std::rename((dir / "loose.txt").c_str(), (dir / "moved.txt").c_str()), 0);
    store->refreshedURL(dir / "loose.txt");
    store->retainUserAuthorizedDirectory(dir / "folderX", true);
    store->releaseAll();

    // The fakes belong to the fixture and outlive these locals, to which the hooks refer, so the
    // hooks are removed before the body ends.
    bookmarks->setHook({});
    scopes->setStartHook({});
    for (auto& answer : pending) answer.wait();
    // Without a lower bound the test would also pass if the hooks hardly ever ran.
    EXPECT_GT(probes.load(), 8);
    EXPECT_EQ(blocked.load(), 0);
}

TEST_F(ScopeStore, ManyThreadsRetainingAndLookingUpKeepEveryAccessBalanced) {
    constexpr int kThreads = 8;
    constexpr int kFilesPerThread = 40;
    for (int t = 0; t < kThreads; ++t) {
        Testing::makeFolder(dir / ("t" + std::to_string(t)));
        for (int i = 0; i < kFilesPerThread; ++i) Testing::writeFile(dir / ("t" + std::to_string(t) + "/f" + std::to_string(i)));
    }
    auto store = makeStore();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            std::string own = dir / ("t" + std::to_string(t));
            // Each thread also works on the folder of the next one, and the last wraps round to
            // t0, so two threads contend for each file.
            std::string shared = dir / ("t" + std::to_string((t + 1) % kThreads));
            for (int i = 0; i < kFilesPerThread; ++i) {
                std::string name = "/f" + std::to_string(i);
                store->retain({own + name, shared + name});
                // Retaining the folder halfway, at i = 20, mixes both states: files taken earlier
                // may have an access of their own, later ones are inherited. The other thread may
                // be adding the same files at that moment.
                if (i == kFilesPerThread / 2) store->retain({own});
                store->retainDiscoveredDescendants({shared + name});
                store->hasActiveDirectoryScope(own + name);
                store->refreshedURL(shared + name);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    auto s = store->snapshot();
    // Whatever the interleaving, a retained key has exactly one open access and is not inherited
    // as well. If two threads start an access for one key, the surplus one must have been stopped.
    for (const std::string& key : s.retainedKeys) {
        EXPECT_EQ(scopes->open(key), 1) << key;
        EXPECT_THAT(s.inheritedDescendantKeys, ::testing::Not(::testing::Contains(key)));
    }
    EXPECT_EQ(s.retainedDirectoryKeys.size(), static_cast<std::size_t>(kThreads));
    // The total has to agree too: an access still open under a key that the snapshot does not list
    // would show up here and not in the loop above.
    EXPECT_EQ(scopes->starts() - scopes->stops(), static_cast<int>(s.retainedKeys.size()));
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(store->hasActiveDirectoryScope(dir / ("t" + std::to_string(t) + "/f0")));

    // This store has no port, so nothing is restored and every start must now have its stop.
    store->releaseAll();
    EXPECT_THAT(scopes->unbalanced(), IsEmpty());
}

} // namespace
} // namespace LQBatchRename::Infrastructure
