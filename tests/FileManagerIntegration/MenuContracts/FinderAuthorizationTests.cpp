/*
 * Checks how folder grants are saved, looked up and pruned, and how selected paths are matched
 * against granted ones. Most store tests go through Grants, which hands an in-memory store,
 * labelled bookmarks and a fake clock to save and bookmarkData, then decodes the stored value to
 * see what was kept. Each save or lookup made through it moves the clock on by one second, so the
 * order of calls decides which records are the least recently used. One test lets the store open a
 * real file instead, and the last ones call the selection functions with plain path lists.
 */
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderAuthorization.h"
#include "Infrastructure/FileAccess/Base64.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeClock.h"
#include "support/TemporaryFolder.h"
#include "tests/Infrastructure/FileAccess/FileAccessFakes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

namespace Store = LQBatchRenameFinderAuthorizationStore;
namespace Selection = LQBatchRenameFinderAuthorizedSelection;
using Infrastructure::BookmarkCreationOption;
using Infrastructure::Testing::InMemoryKeyValueStore;
using namespace std::chrono_literals;

constexpr std::string_view kGroup = "com.example.finder-tests";

// Bookmarks that name the path, the option and a generation, so a test sees which one was made
// and when; each option can be refused.
class LabelBookmarks final : public Infrastructure::FileBookmarking {
public:
    // Refusals add up and are not taken back: refusing securityScope and later none leaves no
    // option that works.
    void refuse(BookmarkCreationOption option) { m_refused.insert(option); }
    // A refused option throws before the counter moves, so the number after # counts only
    // bookmarks really made. The first one for /grants/a reads "scoped:/grants/a#1".
    std::string bookmarkData(const std::string& path, BookmarkCreationOption option) const override {
        if (m_refused.contains(option)) throw Infrastructure::FileBookmarkError(Infrastructure::FileBookmarkError::Case::itemUnreadable);
        return std::string(option == BookmarkCreationOption::securityScope ? "scoped:" : "plain:") + path + "#" +
               std::to_string(++m_generation);
    }
    // Fails on each call, so no expectation here can rest on what a bookmark resolves to.
    Infrastructure::BookmarkResolution resolveBookmarkData(std::string_view, Infrastructure::BookmarkResolutionOption) const override {
        throw Infrastructure::FileBookmarkError(Infrastructure::FileBookmarkError::Case::malformedBookmark);
    }

private:
    std::set<BookmarkCreationOption> m_refused;
    // Mutable because bookmarkData is const in the interface but must still number its results.
    mutable int m_generation = 0;
};

struct Grants {
    InMemoryKeyValueStore defaults;
    LabelBookmarks bookmarks;
    Fakes::FakeClock clock;
    // Holds pointers to this object's members, so the Grants must outlive the environment. The
    // fourth field, which the suite test fills with file system calls, keeps its default here.
    LQBatchRenameFinderAuthorizationEnvironment environment() { return {&defaults, &bookmarks, &clock}; }

    long save(const std::vector<std::string>& paths) {
        // Gives each save a later time than the one before. With equal times the pruning tests
        // could not tell which record is older.
        clock.advance(1s);
        return Store::save(paths, kGroup, environment());
    }
    std::vector<std::string> bookmarksFor(const std::vector<std::string>& paths) {
        // A lookup gets its own later time too, so the use it records ranks after all earlier
        // saves.
        clock.advance(1s);
        return Store::bookmarkData(paths, kGroup, environment());
    }
    // The stored map, read as its format says: the Base64 text of a JSON object of paths to
    // Base64 bookmarks.
    std::map<std::string, std::string> stored() {
        std::map<std::string, std::string> map;
        std::optional<BatchRenameCore::JSONValue> value = defaults.value(Store::recordsKey);
        // Nothing stored yet reads as an empty map, not as a failure.
        if (!value) return map;
        const std::optional<std::string> bytes = Infrastructure::Base64::decode(value->asString());
        EXPECT_TRUE(bytes.has_value());
        // When the Base64 text was unreadable, the check above has already failed the test; the
        // empty object lets the parse go on without touching an empty optional.
        const BatchRenameCore::JSONValue document = BatchRenameCore::parseJSON(bytes.value_or("{}"));
        for (const auto& [path, text] : document.asObject()) {
            // value() throws if a bookmark is not Base64, which fails the test instead of leaving
            // the entry out unnoticed.
            map.emplace(path, Infrastructure::Base64::decode(text.asString()).value());
        }
        return map;
    }
};

// Pads the number to three digits so that paths sort in number order: item(7) gives
// /grants/item-007, which comes before /grants/item-010. The pruning tests need this to tell order
// by name from order by time.
std::string item(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/grants/item-%03d", i);
    return name;
}

// --- save -----------------------------------------------------------------------------------

TEST(FinderAuthorizationSave, SavingAPathAgainKeepsOneRecordWithTheNewerBookmark) {
    Grants grants;
    EXPECT_EQ(grants.save({"/grants/folder"}), 1);
    // The dot and the trailing slash go before the path becomes a key, so this replaces the first
    // record. The bookmark is made from the cleaned path as well, hence the label /grants/folder
    // with generation 2.
    EXPECT_EQ(grants.save({"/grants/./folder/"}), 1);
    EXPECT_EQ(grants.stored(), (std::map<std::string, std::string>{{"/grants/folder", "scoped:/grants/folder#2"}}));
}

TEST(FinderAuthorizationSave, FallsBackToAPlainBookmarkAndSkipsWhatCannotBeBookmarked) {
    Grants grants;
    grants.bookmarks.refuse(BookmarkCreationOption::securityScope);
    EXPECT_EQ(grants.save({"/grants/a"}), 1);
    // Generation 1 although two options were tried, because the refused attempt did not count.
    EXPECT_EQ(grants.stored().at("/grants/a"), "plain:/grants/a#1");
    grants.bookmarks.refuse(BookmarkCreationOption::none);
    // Both options are refused now, so /grants/b is skipped. The answer is still 1 because save
    // returns the number of records held, not the number added.
    EXPECT_EQ(grants.save({"/grants/b"}), 1);
    EXPECT_EQ(grants.stored().size(), 1u);
}

TEST(FinderAuthorizationSave, AStoreThatCannotBeWrittenStoresNothing) {
    Grants grants;
    grants.defaults.failWrites(true);
    EXPECT_EQ(grants.save({"/grants/a"}), 0);
    grants.defaults.failWrites(false);
    EXPECT_TRUE(grants.stored().empty());
}

TEST(FinderAuthorizationSave, AnUnreadableStoredValueCountsAsNoRecordsAndIsReplaced) {
    // Four ways to be unreadable: text that is not Base64, Base64 of broken JSON, a sound object
    // whose bookmark is not Base64, and a number where text belongs. Each gets a fresh store.
    for (const BatchRenameCore::JSONValue& junk :
         {BatchRenameCore::JSONValue("not base64!"), BatchRenameCore::JSONValue(Infrastructure::Base64::encode("{not json")),
          BatchRenameCore::JSONValue(Infrastructure::Base64::encode(R"({"/grants/a":"###"})")), BatchRenameCore::JSONValue(7)}) {
        Grants grants;
        grants.defaults.setValue(Store::recordsKey, junk);
        EXPECT_TRUE(grants.bookmarksFor({"/grants/a"}).empty());
        EXPECT_EQ(grants.save({"/grants/b"}), 1);
        // One record means the damaged entry for /grants/a was not carried over beside the new
        // one.
        EXPECT_EQ(grants.stored().size(), 1u);
    }
}

// --- the 256-record limit: least recently used go first ----------------------------------------

TEST(FinderAuthorizationPruning, KeepsTheMostRecentlySavedWhateverTheirNames) {
    Grants grants;
    // Saved from the last name down: the newest grants are the ones whose paths sort first.
    long count = 0;
    // Makes 300 saves, a second apart, from item 299 down to item 0. With a limit of 256, the
    // first 44 saved, items 299 to 256, have to go. Only the last answer is kept in count.
    for (int i = 299; i >= 0; --i) count = grants.save({item(i)});
    EXPECT_EQ(count, 256);
    const std::map<std::string, std::string> stored = grants.stored();
    ASSERT_EQ(stored.size(), 256u);
    EXPECT_TRUE(stored.contains(item(0)));   // the newest
    EXPECT_TRUE(stored.contains(item(255)));
    EXPECT_FALSE(stored.contains(item(256))); // the 44 oldest are gone
    EXPECT_FALSE(stored.contains(item(299)));
}

TEST(FinderAuthorizationPruning, ABookmarkAnsweredCountsAsAUse) {
    Grants grants;
    // Fills the store exactly to its limit, so nothing has been pruned yet.
    for (int i = 0; i < 256; ++i) grants.save({item(i)});
    // The first path lies inside item 0, so the use is credited to the record that covers it, not
    // to a record of its own.
    ASSERT_EQ(grants.bookmarksFor({item(0) + "/inside", item(1)}).size(), 2u); // the two oldest, used again
    // One save brings the total to 259, so three records must go. Items 0 and 1 were just used,
    // which leaves 2, 3 and 4 as the oldest.
    EXPECT_EQ(grants.save({item(256), item(257), item(258)}), 256);
    const std::map<std::string, std::string> stored = grants.stored();
    EXPECT_TRUE(stored.contains(item(0)));
    EXPECT_TRUE(stored.contains(item(1)));
    EXPECT_FALSE(stored.contains(item(2)));
    EXPECT_FALSE(stored.contains(item(3)));
    EXPECT_FALSE(stored.contains(item(4)));
    EXPECT_TRUE(stored.contains(item(5)));
    EXPECT_TRUE(stored.contains(item(258)));
}

// Records stored before times of use were kept (or whose time was lost) go before any timed one,
// lowest path first.
TEST(FinderAuthorizationPruning, RecordsWithoutATimeAreTheOldest) {
    Grants grants;
    for (int i = 0; i < 256; ++i) grants.save({item(i)});
    // Drops the times but leaves the 256 records, which are now all untimed.
    grants.defaults.removeValue(Store::useTimesKey);
    // Each of these saves goes one over the limit: item 300 pushes out item 0, and item 301 pushes
    // out item 1.
    for (int i = 300; i < 302; ++i) grants.save({item(i)});
    std::map<std::string, std::string> stored = grants.stored();
    EXPECT_FALSE(stored.contains(item(0)));
    EXPECT_FALSE(stored.contains(item(1)));
    EXPECT_TRUE(stored.contains(item(2)));
    grants.bookmarksFor({item(2)}); // used: it now has a time
    // Again one record too many. Item 2 has a time by now, so item 3 is the lowest path without
    // one and goes instead.
    grants.save({item(302)});
    stored = grants.stored();
    EXPECT_TRUE(stored.contains(item(2)));
    EXPECT_FALSE(stored.contains(item(3)));
    EXPECT_TRUE(stored.contains(item(300)));
}

// --- bookmarkData ---------------------------------------------------------------------------

TEST(FinderAuthorizationBookmarks, AFolderCoversWhatLiesBelowItOnce) {
    Grants grants;
    grants.save({"/grants/folder", "/grants/folder/sub", "/grants/other"});
    // The expected bookmarks are taken from the store, so the test does not depend on the order in
    // which one save numbers its three bookmarks.
    const std::map<std::string, std::string> stored = grants.stored();
    // The relative and the empty path are skipped. The other three are covered by the same record,
    // the last because a folder covers itself, so its bookmark comes back once.
    EXPECT_EQ(grants.bookmarksFor({"/grants/folder/a", "/grants/folder/b/c", "relative/path", "", "/grants/folder"}),
              std::vector<std::string>{stored.at("/grants/folder")});
    // Covering goes by whole path components: /grants/folderish begins with the text
    // /grants/folder but does not lie below it.
    EXPECT_TRUE(grants.bookmarksFor({"/grants/folderish", "/grants/fold", "/elsewhere"}).empty());
    // The innermost covering record wins; each bookmark once, in the order of first use.
    EXPECT_EQ(grants.bookmarksFor({"/grants/folder/sub/x", "/grants/other", "/grants/folder/sub/../sub/y", "/grants/folder/z"}),
              (std::vector<std::string>{stored.at("/grants/folder/sub"), stored.at("/grants/other"), stored.at("/grants/folder")}));
}

TEST(FinderAuthorizationBookmarks, PathsAreComparedWithLinksResolved) {
    TestSupport::TemporaryFolder root;
    ASSERT_EQ(::mkdir((root / "real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((root / "real").c_str(), (root / "link").c_str()), 0);
    Grants grants;
    grants.save({root / "link"});
    const std::map<std::string, std::string> stored = grants.stored();
    // Stops the test here if there is no record, because begin() is dereferenced next.
    ASSERT_EQ(stored.size(), 1u);
    const std::string key = stored.begin()->first;
    // Only the last five characters are compared, since the temporary folder's own path may change
    // when links are resolved.
    EXPECT_EQ(key.substr(key.size() - 5), "/real");
    EXPECT_EQ(grants.bookmarksFor({root / "real/x"}), std::vector<std::string>{stored.begin()->second});
    EXPECT_EQ(grants.bookmarksFor({root / "link/y"}), std::vector<std::string>{stored.begin()->second});
}

// Without a store of its own the app group's suite in the configuration folder is used.
TEST(FinderAuthorizationStore, WithoutAStoreUsesTheAppGroupsSuite) {
    TestSupport::TemporaryFolder config;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv runs, because the pointer from getenv may not survive a change to the
    // environment.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    LabelBookmarks bookmarks;
    Fakes::FakeClock clock;
    // The null store makes save and bookmarkData open the group's own suite, below the folder that
    // XDG_CONFIG_HOME now names.
    const LQBatchRenameFinderAuthorizationEnvironment environment{nullptr, &bookmarks, &clock,
                                                                &Infrastructure::LinuxFileSystemCalls::shared()};
    const long count = Store::save({"/grants/a"}, kGroup, environment);
    const std::vector<std::string> found = Store::bookmarkData({"/grants/a/b"}, kGroup, environment);
    // An identifier that cannot name a suite opens none.
    const long unnamed = Store::save({"/grants/a"}, "../elsewhere", environment);
    const std::vector<std::string> unnamedFound = Store::bookmarkData({"/grants/a"}, "", environment);
    // A variable that was not set before must be removed again; setting it to an empty text would
    // be a different state.
    if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(count, 1);
    EXPECT_EQ(found, std::vector<std::string>{"scoped:/grants/a#1"});
    EXPECT_EQ(unnamed, 0);
    EXPECT_TRUE(unnamedFound.empty());
    EXPECT_FALSE(TestSupport::exists(config / "elsewhere"));
    // Opens the expected file, com.example.finder-tests/defaults.json below the configuration
    // folder, through a separate store, which shows that the save reached the disk and where.
    Infrastructure::UserDefaultsFileStore suite(config / (std::string(kGroup) + "/defaults.json"), Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_TRUE(suite.value(Store::recordsKey).has_value());
}

// --- authorized selection -------------------------------------------------------------------

struct ImportCase {
    // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<std::string> selected;
    std::vector<std::string> granted;
    // No value means the grants do not cover the whole selection, or that there is nothing to
    // cover.
    std::optional<std::vector<std::string>> expected;
};

class FinderAuthorizedImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(FinderAuthorizedImport, CoversTheSelectionOrNothing) {
    EXPECT_EQ(Selection::importURLs(GetParam().selected, GetParam().granted), GetParam().expected);
}

// The answer is all or nothing: with /sel granted, /sel/a together with /other/b gives no value,
// not a shorter list. Results follow the order of the selection, not of the grants, and come
// cleaned, so /sel/b/../c gives /sel/c.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderAuthorizedImport,
    ::testing::Values(ImportCase{"NoGrants", {"/sel/a"}, {}, std::nullopt},
                      ImportCase{"NoSelection", {}, {"/sel"}, std::nullopt},
                      ImportCase{"ParentGrantedGivesCanonicalSelection",
                                 {"/sel/./a/", "/sel/b/../c"},
                                 {"/sel/"},
                                 std::vector<std::string>{"/sel/a", "/sel/c"}},
                      ImportCase{"ItemsThemselvesGranted", {"/sel/a", "/x"}, {"/x", "/sel/a"}, std::vector<std::string>{"/sel/a", "/x"}},
                      ImportCase{"OneOutsideEveryGrant", {"/sel/a", "/other/b"}, {"/sel"}, std::nullopt},
                      ImportCase{"SiblingWhoseNameExtendsTheGrant", {"/selection/a"}, {"/sel"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinderAuthorizedHandoff, ItemPathsWinOverTheFallback) {
    // One absolute path is enough to leave the fallback unused; the relative and empty ones are
    // dropped. Unlike the import above, a trailing slash survives: /folder/x/../ becomes /folder/.
    EXPECT_EQ(Selection::handoffURLs({"relative", "/a/./b/../c", "", "/folder/x/../"}, {"/fallback"}),
              (std::vector<std::string>{"/a/c", "/folder/"}));
    EXPECT_EQ(Selection::handoffURLs({"/"}, {}), std::vector<std::string>{"/"});
}

TEST(FinderAuthorizedHandoff, WithoutAbsolutePathsTheFallbackComesCanonical) {
    TestSupport::TemporaryFolder root;
    ASSERT_EQ(::mkdir((root / "real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((root / "real").c_str(), (root / "link").c_str()), 0);
    char resolved[PATH_MAX];
    // The expected path is resolved too, because the temporary folder may itself be reached
    // through a link.
    ASSERT_NE(::realpath((root / "real").c_str(), resolved), nullptr);
    // The fallback has its links resolved, so link/./x/.. ends at the real folder even though x
    // does not exist. A path with missing parts is still cleaned: /missing/../m gives /m.
    EXPECT_EQ(Selection::handoffURLs({"rel/a", ""}, {root / "link/./x/..", "/missing/../m"}),
              (std::vector<std::string>{resolved, "/m"}));
    EXPECT_TRUE(Selection::handoffURLs({}, {}).empty());
}

} // namespace
} // namespace LQBatchRename
