/*
 * Exercises the store that keeps the startup record in config.json, mostly against real files in a
 * temporary folder. Each test builds a StoreFixture, may seed the file, and constructs a store,
 * which can itself create or rewrite the file; then it checks both the store's answers and what
 * lies on disk. Fault tests hand the store a fake set of file system calls in which chosen calls
 * fail. Two rules run through the tests: a save leaves a whole record, old or new, and a file that
 * could not be read is not overwritten. Login and session values sit in runtimeMemory and are
 * checked apart from the file.
 */
#include "UtilityPackage/Utility/Startup/StartupConfigPrinting.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "support/FakeFileSystemCalls.h"
#include "support/FaultLoop.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Infrastructure::Testing::FakeFileSystemCalls;
using LQBatchRename::TestSupport::TemporaryFolder;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

// A missing file reads as an empty string, just like an empty one, so tests that care about
// existence check it by other means.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary destroyed at the end of the statement, so the bytes are flushed and
// the file closed before a store looks at it.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Hidden names are included, so a leftover temporary file shows up whatever it is called. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Looks at the item itself rather than a link's target and keeps the permission, set-id and sticky
// bits. A failed lookup gives 0, which matches none of the modes expected here.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

JSONValue storedJSON(const std::string& path) { return BatchRenameCore::parseJSON(readFile(path)); }

// Builds the complete stored object, so comparing with it also fails when the file holds a key
// beyond these four.
JSONValue fourKeys(std::string fsi, std::string userId, std::int64_t seconds, std::string packageName) {
    return JSONObject{{"fsi", std::move(fsi)},
                      {"user_id", std::move(userId)},
                      {"last_tip_update_time", seconds},
                      {"packagename", std::move(packageName)}};
}

// A storage root <tmp>/data/Shell/ with the folder "Box"; the update cache <tmp>/cache/Updates/.
struct StoreFixture {
    // Must stay the first member: paths is initialized from it, and members are built in
    // declaration order. Creating the fixture makes none of the folders below it; seed or the
    // store does that.
    TemporaryFolder tmp;
    UtilityStorageConfiguration storage{
        StorageConfiguration{"lq.shell", "Box", StorageMode::sandboxContainer()}, DistributionMode::directDistribution};
    UtilityStoragePathProvider paths{std::nullopt, StorageFileURL::directoryURL(tmp / "data/Shell"), std::nullopt,
                                     StorageFileURL::directoryURL(tmp / "cache/Updates")};

    std::string folder() const { return tmp / "data/Shell/Box"; }
    std::string file() const { return folder() + "/config.json"; }
    // Puts `bytes` at config.json's place before any store exists.
    void seed(const std::string& bytes) const {
        // Folders are made from the outside in, because each one needs its parent to exist.
        LQBatchRename::Infrastructure::Testing::makeFolder(tmp / "data");
        LQBatchRename::Infrastructure::Testing::makeFolder(tmp / "data/Shell");
        LQBatchRename::Infrastructure::Testing::makeFolder(folder());
        writeFile(file(), bytes);
    }
};

TEST(StartupConfigStoreConstruction, FirstStoreCreatesFoldersAndDefaultRecordSecondChangesNothing) {
    StoreFixture fx;
    StartupConfigStore first(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_TRUE(first.didCreateConfigFileOnInit());
    EXPECT_EQ(first.fileURL(), StorageFileURL::directoryURL(fx.folder()) + "config.json");
    EXPECT_EQ(storedJSON(fx.file()), fourKeys("2", "", 0, ""));
    EXPECT_EQ(modeOf(fx.file()), 0600);
    EXPECT_EQ(modeOf(fx.folder()), 0700);
    // A lone config.json shows that creating the record left no temporary file behind.
    EXPECT_EQ(namesIn(fx.folder()), std::vector<std::string>{"config.json"});
    struct stat cache {};
    // The constructor also prepares the update cache folder, which lies outside the record's own
    // folder.
    ASSERT_EQ(::stat((fx.tmp / "cache/Updates").c_str(), &cache), 0);
    EXPECT_TRUE(S_ISDIR(cache.st_mode));

    // A record unlike the default is saved first; otherwise a second store that wrongly reset the
    // file would go unnoticed.
    ASSERT_TRUE(first.save(StartupConfig{"1", "u1", 5, "pkg"}));
    const std::string before = readFile(fx.file());
    StartupConfigStore second(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_FALSE(second.didCreateConfigFileOnInit());
    EXPECT_EQ(readFile(fx.file()), before);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(second.loadConfig(), (StartupConfig{"1", "u1", 5, "pkg"}));
}

TEST(StartupConfigStoreConstruction, UnresolvableRootThrowsTheStorageError) {
    StoreFixture fx;
    // With no base directories supplied, the sandbox root cannot be resolved.
    const UtilityStoragePathProvider none{};
    try {
        StartupConfigStore store(fx.storage, none, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
        FAIL() << "constructed without a root";
    } catch (const UtilityStorageConfigurationError& error) {
        EXPECT_EQ(error, UtilityStorageConfigurationError::missingBaseDirectory("sandboxApplicationSupportDirectory"));
    }
    // The error must come before anything is created, so the temporary folder is still empty.
    EXPECT_EQ(namesIn(fx.tmp.path()), std::vector<std::string>{});
}

// When rewritten is false, expected is not looked at and the table passes an empty JSONValue; the
// seeded bytes serve as the expectation instead.
struct ScrubCase {
    const char* name;
    std::string seeded;
    bool rewritten;
    JSONValue expected; // the stored record afterwards (for rewritten files)
};

class StartupConfigScrub : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(StartupConfigScrub, RewritesOnlyFilesWithLaunchFactsOfEarlierReleases) {
    StoreFixture fx;
    fx.seed(GetParam().seeded);
    StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_FALSE(store.didCreateConfigFileOnInit());
    if (GetParam().rewritten) {
        // A rewritten file is compared as parsed JSON, because its layout may differ from the
        // seed. An untouched file is compared byte for byte below, so even a mere reformatting
        // would fail.
        EXPECT_EQ(storedJSON(fx.file()), GetParam().expected);
    } else {
        EXPECT_EQ(readFile(fx.file()), GetParam().seeded);
    }
}

// The trigger is a fragment found in the file's text, not a decoded key: "version" as a
// packagename value is enough, although the record comes out the same. Text with a fragment but no
// decodable record, such as ["token"], becomes the default record. Bytes that are not UTF-8 stay
// as they are even with "token" among them, and an extra key without a fragment causes no rewrite.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupConfigScrub,
    ::testing::Values(
        ScrubCase{"EarlierReleaseKeys",
                  R"({"fsi":"1","user_id":"9","session_id":"s","m_id":"m","sysInfo":{"os":"x"},"packagename":"p"})",
                  true, fourKeys("1", "9", 0, "p")},
        ScrubCase{"FragmentAsAValueIsRewrittenIdentically", R"({"packagename":"version","fsi":"1"})", true,
                  fourKeys("1", "", 0, "version")},
        ScrubCase{"UndecodableWithFragmentGetsDefault", R"(["token"])", true, fourKeys("2", "", 0, "")},
        ScrubCase{"ExtraKeyKeptUntilNextSave", R"({"fsi":"1","extra":true})", false, JSONValue()},
        ScrubCase{"UndecodableWithoutFragmentLeftAlone", "not json", false, JSONValue()},
        ScrubCase{"NotUTF8LeftAlone", "{\"token\":\"\xFF\"}", false, JSONValue()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupConfigStoreLoading, ExtraKeyDisappearsAtTheNextSave) {
    StoreFixture fx;
    fx.seed(R"({"reserved2":"77","extra":1})");
    StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    StartupConfig config = store.loadConfig();
    EXPECT_EQ(config.userId, "77");
    // The id read from reserved2 is written back as user_id, so "77" survives while reserved2 and
    // extra both vanish from the file.
    ASSERT_TRUE(store.save(config));
    EXPECT_EQ(storedJSON(fx.file()), fourKeys("2", "77", 0, ""));
}

TEST(StartupConfigStoreLoading, UndecodableOrMissingFileIsReplacedByTheDefault) {
    for (const char* bytes : {"[]", "not json at all"}) {
        StoreFixture fx;
        fx.seed(bytes);
        StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
        // Loading is what replaces the file here, since construction leaves undecodable text
        // without a fragment alone.
        EXPECT_EQ(store.loadConfig(), StartupConfig()) << bytes;
        EXPECT_EQ(storedJSON(fx.file()), fourKeys("2", "", 0, "")) << bytes;
        // The bytes were read without trouble and only their content was unusable, so no read
        // error is reported.
        EXPECT_EQ(store.lastReadError(), std::nullopt);
    }
    StoreFixture fx;
    StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    // The file is removed after construction, because the constructor would have created a missing
    // one itself.
    ASSERT_EQ(::unlink(fx.file().c_str()), 0);
    EXPECT_EQ(store.loadConfig(), StartupConfig());
    EXPECT_EQ(storedJSON(fx.file()), fourKeys("2", "", 0, ""));
}

TEST(StartupConfigStoreLoading, TwoStoresSeeEachOthersWrites) {
    StoreFixture fx;
    StartupConfigStore graph(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    StartupConfigStore view(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    ASSERT_TRUE(graph.updateConfig([](StartupConfig& config) { config.fsi = "1"; }));
    // Both stores were built while fsi was still "2". If view saved from a copy taken back then,
    // the "1" written by graph would be lost; the final record holds both changes only because the
    // update starts from the current file.
    view.recordOptionalUpdateTipSuppressed(std::chrono::system_clock::time_point(std::chrono::seconds(1000)));
    EXPECT_EQ(graph.loadConfig(), (StartupConfig{"1", "", 1000, ""}));
}

// A read that fails for a passing reason must never cost the stored record: the default record
// is answered, the failure is reported, and nothing (default or change) is written over the file.
TEST(StartupConfigStoreReadFault, TransientReadErrorNeverResetsTheStoredRecord) {
    StoreFixture fx;
    {
        // The record is written through the real calls in a scope of its own, so the faults set up
        // below cannot touch it.
        StartupConfigStore writer(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
        ASSERT_TRUE(writer.save(StartupConfig{"1", "u42", 1700000000, "pkg"}));
    }
    const std::string stored = readFile(fx.file());

    FakeFileSystemCalls calls;
    calls.failEvery("read", EIO);
    StartupConfigStore store(fx.storage, fx.paths, calls);
    // Construction reads the file too, and a failed read there must not lead to a default record
    // being written.
    EXPECT_EQ(readFile(fx.file()), stored);

    EXPECT_EQ(store.loadConfig(), StartupConfig());
    // The error keeps the errno value, and its kind, failed, sets it apart from the refused kind
    // given for items that are not small regular files.
    EXPECT_EQ(store.lastReadError(), (StartupConfigReadError{StartupConfigReadError::Case::failed, EIO}));
    EXPECT_EQ(readFile(fx.file()), stored);

    // An update has to read the record before changing it. Applying the change to the default
    // answer instead would wipe the stored "u42" and "pkg", so the update reports false.
    EXPECT_FALSE(store.updateConfig([](StartupConfig& config) { config.fsi = "2"; }));
    store.recordLogin("t", "u7");
    store.recordOptionalUpdateTipSuppressed(std::chrono::system_clock::time_point(std::chrono::seconds(5)));
    EXPECT_EQ(readFile(fx.file()), stored);
    // The login still takes effect in memory although its user id could not be stored.
    EXPECT_EQ(store.runtimeMemory.loginUserId, "u7");
    EXPECT_EQ(store.runtimeMemory.token, "t");
    EXPECT_EQ(namesIn(fx.folder()), std::vector<std::string>{"config.json"});
}

// Only a file known to be absent may be created. Taking an EACCES from the status call as absence
// would put a default record over the seeded one, and since reads fail as well, the store cannot
// learn the content another way.
TEST(StartupConfigStoreReadFault, StatusThatCannotBeTakenIsNotTakenAsMissing) {
    StoreFixture fx;
    fx.seed(R"({"fsi":"1"})");
    FakeFileSystemCalls calls;
    calls.failEvery("statAt", EACCES);
    calls.failEvery("read", EIO);
    StartupConfigStore store(fx.storage, fx.paths, calls);
    EXPECT_FALSE(store.didCreateConfigFileOnInit());
    EXPECT_EQ(readFile(fx.file()), R"({"fsi":"1"})");
}

struct ForeignItemCase {
    const char* name;
    std::function<void(const std::string& path)> make;
};

class StartupConfigForeignItem : public ::testing::TestWithParam<ForeignItemCase> {};

// Something other than a small regular file at config.json's place: read without blocking and
// without reading it whole, reported as refused, and left where it is.
TEST_P(StartupConfigForeignItem, IsRefusedUnreadAndLeftInPlace) {
    StoreFixture fx;
    // Seeding and then unlinking creates the folders but leaves config.json's place free for the
    // foreign item.
    fx.seed("");
    ASSERT_EQ(::unlink(fx.file().c_str()), 0);
    GetParam().make(fx.file());
    // lstat describes the item itself, so for the symbolic link the comparison below concerns the
    // link and not its target.
    struct stat before {};
    ASSERT_EQ(::lstat(fx.file().c_str(), &before), 0);

    StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_FALSE(store.didCreateConfigFileOnInit());
    // The FIFO has no writer, so an ordinary blocking open for reading would hang the test at this
    // point or already in the constructor.
    EXPECT_EQ(store.loadConfig(), StartupConfig());
    ASSERT_TRUE(store.lastReadError().has_value());
    EXPECT_EQ(store.lastReadError()->kind, StartupConfigReadError::Case::refused);
    EXPECT_FALSE(store.updateConfig([](StartupConfig& config) { config.fsi = "1"; }));

    struct stat after {};
    ASSERT_EQ(::lstat(fx.file().c_str(), &after), 0);
    // The same inode means the item was not replaced, and the same size means it was not truncated
    // or filled.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
}

INSTANTIATE_TEST_SUITE_P(
    Items, StartupConfigForeignItem,
    ::testing::Values(
        ForeignItemCase{"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        ForeignItemCase{"TwoGiBFile",
                        [](const std::string& path) {
                            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
                            ASSERT_GE(fd, 0);
                            // Extending the empty file sets its length to 2 << 30, or 2147483648
                            // bytes, without writing that much data.
                            ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
                            ::close(fd);
                        }},
        ForeignItemCase{"Folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
        ForeignItemCase{"SymbolicLink",
                        [](const std::string& path) { ASSERT_EQ(::symlink("/etc/hostname", path.c_str()), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every call of a save fails in turn: afterwards the file holds the old record or the new one,
// whole, and no temporary file is left beside it.
TEST(StartupConfigStoreAtomicSave, AFailureAtAnyCallLeavesTheOldOrTheNewFile) {
    // The two records differ in every field, so a mixture of them would equal neither.
    const StartupConfig oldRecord{"1", "old", 1, "a"};
    const StartupConfig newRecord{"2", "new", 2, "b"};
    using Calls = LQBatchRename::TestSupport::ArmedLater<FakeFileSystemCalls>;
    LQBatchRename::TestSupport::forEachFailingCall<Calls>(
        EIO, [&](Calls& calls, int, LQBatchRename::TestSupport::FaultLoopOutcome& outcome) {
            StoreFixture fx;
            StartupConfigStore store(fx.storage, fx.paths, calls);
            ASSERT_TRUE(store.save(oldRecord));
            // Faults start only now, so that creating the store and saving the old record succeed
            // and the failing calls all belong to the second save.
            calls.arm();
            const bool saved = store.save(newRecord);
            outcome.completed = saved;
            const auto stored = StartupConfig::decode(readFile(fx.file()));
            ASSERT_TRUE(stored.has_value());
            // Three outcomes are allowed. A save that answers true must leave the new record. One
            // that answers false normally leaves the old record, but it may leave the new one if
            // the failure came after the rename, which the else branch has to prove from the call
            // log.
            if (saved || *stored != newRecord) {
                EXPECT_EQ(*stored, saved ? newRecord : oldRecord);
            } else {
                // Only the folder's sync comes after the rename: the new record is in place and
                // the save reports that it may not last.
                const std::vector<std::string> log = calls.log();
                // Searching backwards finds the last rename. The reverse range from rbegin to it
                // then holds just the calls made later, and an fsync must be among them.
                const auto rename = std::find(log.rbegin(), log.rend(), "renameAt2");
                ASSERT_NE(rename, log.rend());
                EXPECT_NE(std::find(log.rbegin(), rename, "fsync"), rename);
            }
            EXPECT_EQ(namesIn(fx.folder()), std::vector<std::string>{"config.json"});
            EXPECT_EQ(modeOf(fx.file()), 0600);
        });
}

TEST(StartupConfigStoreAtomicSave, WriteProtectedFolderAnswersFalse) {
    LQ_REQUIRE_ROOT("handing the folder to another user and dropping to that user need root");
    StoreFixture fx;
    StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    // A value held only in memory, to show further down that a failed save does not disturb it.
    store.runtimeMemory.sessionId = "s";
    ASSERT_EQ(::chown(fx.folder().c_str(), 65534, 65534), 0);
    // Mode 0500 lets the owner list and enter the folder but not create or rename entries in it.
    // The file itself stays writable for that user, so the false answer shows that a save depends
    // on the folder and does not simply write into the existing file.
    ASSERT_EQ(::chmod(fx.folder().c_str(), 0500), 0);
    ASSERT_EQ(::chown(fx.file().c_str(), 65534, 65534), 0);
    // The folders above must be open to other users, or the save would fail on the way to the
    // folder instead of inside it.
    ASSERT_EQ(::chmod((fx.tmp / "data").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((fx.tmp / "data/Shell").c_str(), 0755), 0);
    const int code = LQBatchRename::Infrastructure::Testing::runAsUnprivilegedUser([&] {
        // The save's answer travels back as a number: 1 for saved, 0 for refused.
        return store.save(StartupConfig{"1", "x", 0, ""}) ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(storedJSON(fx.file()), fourKeys("2", "", 0, ""));
    EXPECT_EQ(store.runtimeMemory.sessionId, "s");
}

TEST(StartupConfigStoreAtomicSave, InjectedWriterReceivesTheEncodedRecord) {
    StoreFixture fx;
    std::vector<std::string> writes;
    StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared(),
                             [&](const std::string& bytes, const std::string& url) {
                                 writes.push_back(url + " " + bytes);
                                 // Answering false makes every write count as failed, which the
                                 // constructor tolerates and save passes on to its caller.
                                 return false;
                             });
    // The one write so far is the constructor storing the default record.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], store.fileURL() + " " + StartupConfig().encoded());
    EXPECT_FALSE(store.save(StartupConfig()));
    // Nothing appears in the folder, because the injected writer takes the place of the store's
    // own file writing.
    EXPECT_EQ(namesIn(fx.folder()), std::vector<std::string>{});
}

// An empty token or userId stands for a value that was not given. The expected fields cover the
// two places a login reaches: the memory, and the user id in the file.
struct LoginCase {
    const char* name;
    std::string token;
    std::string userId;
    std::string expectedToken;
    std::string expectedLoginUserId;
    std::string expectedStoredUserId;
};

class StartupConfigLogin : public ::testing::TestWithParam<LoginCase> {};

TEST_P(StartupConfigLogin, RemembersOnlyWhatIsGiven) {
    StoreFixture fx;
    StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    ASSERT_TRUE(store.save(StartupConfig{"1", "500", 9, "p"}));
    // Memory starts with known values, so that a field wrongly cleared by an empty argument can be
    // told from one left alone.
    store.runtimeMemory.token = "old-token";
    store.runtimeMemory.loginUserId = "500";
    store.recordLogin(GetParam().token, GetParam().userId);
    EXPECT_EQ(store.runtimeMemory.token, GetParam().expectedToken);
    EXPECT_EQ(store.runtimeMemory.loginUserId, GetParam().expectedLoginUserId);
    // The other stored fields, "1", 9 and "p", must come through each login unchanged.
    EXPECT_EQ(storedJSON(fx.file()), fourKeys("1", GetParam().expectedStoredUserId, 9, "p"));
}

// UserOnly, for example, passes "" and "1001": the token remains "old-token", while the id changes
// from "500" to "1001" both in memory and in the file.
INSTANTIATE_TEST_SUITE_P(Table, StartupConfigLogin,
                         ::testing::Values(LoginCase{"BothEmpty", "", "", "old-token", "500", "500"},
                                           LoginCase{"TokenOnly", "t2", "", "t2", "500", "500"},
                                           LoginCase{"UserOnly", "", "1001", "old-token", "1001", "1001"},
                                           LoginCase{"Both", "t3", "1002", "t3", "1002", "1002"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartupConfigTipSuppression, StoresWholeSecondsAndNothingBefore1970) {
    StoreFixture fx;
    StartupConfigStore store(fx.storage, fx.paths, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    using namespace std::chrono;
    // The milliseconds end in 999, so rounding to the nearest second would give 1700000001; the
    // expected 1700000000 shows that the fraction is cut off.
    store.recordOptionalUpdateTipSuppressed(system_clock::time_point(milliseconds(1700000000999)));
    EXPECT_EQ(store.loadConfig().lastTipUpdateTime, 1700000000);
    // One day before the epoch is stored as 0 rather than -86400, and it replaces the earlier time
    // instead of being ignored.
    store.recordOptionalUpdateTipSuppressed(system_clock::time_point(seconds(-86400)));
    EXPECT_EQ(store.loadConfig().lastTipUpdateTime, 0);
}

} // namespace
} // namespace Utility
