/*
 * Exercises the store that passes a hand-over between processes as a JSON file in a private
 * folder, using real files in a sandbox. Tests plant files directly or call write, then take them
 * with readAndRemove, which asks by identifier, or readLatestAndRemove, which picks the newest; a
 * successful take also removes the file. Container lookup, file calls and clock are passed in, so
 * tests can log calls, make them fail, run code between two of them and set a file's age against a
 * known time. The later groups check that a file goes to one reader only and that a failing call
 * neither loses a record nor leaves half of one.
 */
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/JSONErrors.h"
#include "support/FakeFileSystemCalls.h"
#include "support/FaultLoop.h"
#include "tests/FileManagerIntegration/MenuContracts/FinderHandoffFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace LQBatchRename::Testing {
namespace {

namespace HandoffStore = LQBatchRenameFinderHandoffStore;
using Error = LQBatchRenameFinderHandoffError;
using Infrastructure::Testing::FakeFileSystemCalls;
using namespace std::chrono_literals;

// Gives the text for planting a record directly, past the checks that write makes, so reader tests
// don't depend on the writer.
std::string encoded(const LQBatchRenameFinderHandoffV1& record) { return BatchRenameCore::encodeCanonicalJSON(record.toJSON()); }

// Returns the kind of a thrown hand-over error, or nullopt when the call returns normally. Other
// exceptions, such as std::system_error or DecodingError, pass through and fail the test, so they
// can't be mistaken for a refusal.
template <class F>
std::optional<Error::Case> handoffErrorOf(F&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.kind;
    }
    return std::nullopt;
}

// Uses lstat, so a link to a private folder does not count as one. The permission bits must be
// exactly 0700.
bool isPrivateFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0700;
}

// --- readAndRemove ---------------------------------------------------------------------------

TEST(HandoffReadAndRemove, ReadsTheNamedFileByEitherCaseAndRemovesIt) {
    HandoffSandbox box;
    const LQBatchRenameFinderHandoffV1 record = sampleRecord();
    box.plant(HandoffStore::fileName(record.requestID), encoded(record));
    // A second record with its own identifier shows that only the file asked for is taken.
    const LQBatchRenameFinderHandoffV1 other = sampleRecord();
    box.plant(HandoffStore::fileName(other.requestID), encoded(other));

    // The command URL carries the identifier in lower case; the file name is built from the value.
    const BatchRenameCore::UUID asked = *BatchRenameCore::UUID::parse(record.requestID.lowercaseString());
    EXPECT_EQ(HandoffStore::readAndRemove(asked, kGroup, box.fileManager()), record);
    EXPECT_EQ(box.names(), std::vector<std::string>{HandoffStore::fileName(other.requestID)});
    EXPECT_EQ(box.containers.asked(), std::vector<std::string>{std::string(kGroup)});
}

TEST(HandoffReadAndRemove, MissingFileIsUnreadableAndTheFolderIsMadePrivate) {
    HandoffSandbox box;
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readAndRemove(BatchRenameCore::UUID::random(), kGroup, box.fileManager()); }),
              Error::Case::unreadablePayload);
    EXPECT_TRUE(isPrivateFolder(box.folder()));
    EXPECT_TRUE(box.names().empty());
}

TEST(HandoffReaders, WithoutAContainerNothingIsTouched) {
    HandoffSandbox box;
    FakeAppGroupContainers none(std::nullopt);
    // Leaves maximumItems at its default. Real file calls are enough here, since the lookup has to
    // fail before any path can be built.
    const LQBatchRenameFinderHandoffFileManager fileManager{none, Infrastructure::LinuxFileSystemCalls::shared(), box.clock};
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readAndRemove(BatchRenameCore::UUID::random(), kGroup, fileManager); }),
              Error::Case::unavailableAppGroup);
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readLatestAndRemove(kGroup, fileManager); }), Error::Case::unavailableAppGroup);
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::write(sampleRecord(), kGroup, none, Infrastructure::LinuxFileSystemCalls::shared()); }),
              Error::Case::unavailableAppGroup);
}

struct ContentCase {
    const char* name;
    std::string content; // "%ID%" stands for the asked identifier
    Error::Case error;
};

class HandoffReadAndRemoveContent : public ::testing::TestWithParam<ContentCase> {};

// Every file that reached decoding is removed, whatever it held.
TEST_P(HandoffReadAndRemoveContent, RefusesAndRemovesTheFile) {
    HandoffSandbox box;
    const BatchRenameCore::UUID id = BatchRenameCore::UUID::random();
    std::string content = GetParam().content;
    // Fills in the identifier that was asked for, replacing the four characters of the marker. The
    // row without a marker keeps its foreign identifier, which is what produces requestMismatch.
    if (auto at = content.find("%ID%"); at != std::string::npos) content.replace(at, 4, id.uuidString());
    box.plant(HandoffStore::fileName(id), content);
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readAndRemove(id, kGroup, box.fileManager()); }), GetParam().error);
    EXPECT_TRUE(box.names().empty());
}

// The reader by name reports undecodable content as unreadablePayload, and keeps invalidPayload
// and requestMismatch for records that decode but may not be used. The repeated key carries the
// same value twice and is still refused. The deep row nests 40 arrays inside the outer object, 41
// levels in all, under a key that would otherwise be ignored. The UTF-8 row is an ordinary literal
// because a raw string would keep \xff as four characters.
INSTANTIATE_TEST_SUITE_P(
    Table, HandoffReadAndRemoveContent,
    ::testing::Values(
        ContentCase{"AnotherIdentifierInside",
                    R"({"requestID":"00000000-0000-0000-0000-000000000001","command":"fileRename","itemPaths":["/a"]})",
                    Error::Case::requestMismatch},
        ContentCase{"MenuCommandRefused", R"({"requestID":"%ID%","command":"showMenu","itemPaths":["/a"]})", Error::Case::invalidPayload},
        ContentCase{"NoAbsolutePathRefused", R"({"requestID":"%ID%","command":"fileRename","itemPaths":["a"]})",
                    Error::Case::invalidPayload},
        ContentCase{"MissingCommand", R"({"requestID":"%ID%","itemPaths":["/a"]})", Error::Case::unreadablePayload},
        ContentCase{"NotJSON", "{\"requestID\":", Error::Case::unreadablePayload},
        ContentCase{"DuplicateKeys", R"({"requestID":"%ID%","command":"fileRename","command":"fileRename","itemPaths":["/a"]})",
                    Error::Case::unreadablePayload},
        ContentCase{"NestedTooDeep", R"({"requestID":"%ID%","command":"fileRename","itemPaths":["/a"],"x":)" +
                                         std::string(40, '[') + std::string(40, ']') + "}",
                    Error::Case::unreadablePayload},
        ContentCase{"InvalidUTF8", "{\"requestID\":\"%ID%\",\"command\":\"fileRename\",\"itemPaths\":[\"/a\xff\"]}",
                    Error::Case::unreadablePayload}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what is not a hand-over ----------------------------------------------------------------

struct NotAHandoffCase {
    const char* name;
    // Puts something at `path` (a valid record is at `elsewhere`).
    void (*make)(const std::string& path, const std::string& elsewhere);
};

class HandoffReadersRefuse : public ::testing::TestWithParam<NotAHandoffCase> {};

// Neither reader reads it, neither blocks on it, and it stays where it was.
TEST_P(HandoffReadersRefuse, LeavesItInPlaceWithoutReadingIt) {
    FakeFileSystemCalls calls;
    // Passing the fake in makes the readers' file calls go through it, so its log can be examined
    // afterwards.
    HandoffSandbox box(calls);
    const LQBatchRenameFinderHandoffV1 record = sampleRecord();
    const std::string elsewhere = box.root.write("outside.json", encoded(record));
    // The folder has to exist first, because make creates its entry directly with system calls.
    box.makeFolder();
    const std::string path = box.pathOf(HandoffStore::fileName(record.requestID));
    GetParam().make(path, elsewhere);

    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()); }), Error::Case::unreadablePayload);
    // The name makes it a candidate for the scan as well, so the scan reports an error here, where
    // a folder without candidates would give nullopt.
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readLatestAndRemove(kGroup, box.fileManager()); }), Error::Case::unreadablePayload);
    // The refusal must come before any content is read, so no "read" may appear in the log of
    // either reader.
    for (const std::string& call : calls.log()) EXPECT_NE(call, "read");
    EXPECT_EQ(box.names(), std::vector<std::string>{HandoffStore::fileName(record.requestID)});
    EXPECT_TRUE(TestSupport::exists(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandoffReadersRefuse,
    ::testing::Values(
        // A sparse file of a few blocks whose size says 2 GiB.
        NotAHandoffCase{"FileClaimingTwoGiB",
                        [](const std::string& path, const std::string&) {
                            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                            ASSERT_GE(fd, 0);
                            ASSERT_EQ(::write(fd, "{", 1), 1);
                            // Writes one byte and then moves the end to 2 << 30 = 2147483648
                            // bytes. The gap takes no disk space, yet a reader that sized its
                            // buffer from the file would ask for 2 GiB.
                            ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
                            ::close(fd);
                        }},
        NotAHandoffCase{"OneByteOverTheLimit",
                        [](const std::string& path, const std::string&) {
                            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                            ASSERT_GE(fd, 0);
                            // The smallest size that is refused. AFileOfExactlyTheLimitIsRead
                            // covers the size just below it.
                            ASSERT_EQ(::ftruncate(fd, off_t(HandoffStore::maximumFileBytes) + 1), 0);
                            ::close(fd);
                        }},
        NotAHandoffCase{"FIFOWithoutWriter",
                        [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        NotAHandoffCase{"LinkToAValidRecord",
                        [](const std::string& path, const std::string& elsewhere) {
                            // The target is a complete record with the right identifier, so only
                            // the link itself can be the reason for the refusal.
                            ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
                        }},
        NotAHandoffCase{"Folder", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder of hand-overs must be this user's own: one that others may write to, or a link in
// its place, is not used (and what lies in it is left alone).
TEST(HandoffReaders, UseOnlyAPrivateFolderOfHandovers) {
    // The first pass makes the folder itself writable by everyone; the second keeps a 0700 folder
    // but puts a link to it in the expected place.
    for (const bool link : {false, true}) {
        HandoffSandbox box;
        const LQBatchRenameFinderHandoffV1 record = sampleRecord();
        const std::string target = box.root / "shared";
        ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
        if (link) {
            ASSERT_EQ(::symlink(target.c_str(), box.folder().c_str()), 0);
        } else {
            ASSERT_EQ(::rename(target.c_str(), box.folder().c_str()), 0);
            // Set with chmod because the mode given to mkdir is reduced by the umask, which could
            // leave the folder less open than the test needs.
            ASSERT_EQ(::chmod(box.folder().c_str(), 0777), 0);
        }
        const std::string inside = (link ? target : box.folder()) + "/" + HandoffStore::fileName(record.requestID);
        // root.write takes a path relative to the sandbox root, so the root and the slash after it
        // are cut off.
        box.root.write(inside.substr(box.root.path().size() + 1), encoded(record));

        // The three entry points differ here: reading by name and writing throw a system_error,
        // while the scan reports that there is nothing to take.
        EXPECT_THROW(HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()), std::system_error) << link;
        EXPECT_EQ(HandoffStore::readLatestAndRemove(kGroup, box.fileManager()), std::nullopt) << link;
        EXPECT_THROW(HandoffStore::write(sampleRecord(), kGroup, box.containers, Infrastructure::LinuxFileSystemCalls::shared()),
                     std::system_error)
            << link;
        EXPECT_EQ(namesIn(link ? target : box.folder()), std::vector<std::string>{HandoffStore::fileName(record.requestID)}) << link;
    }
}

TEST(HandoffReaders, AFileOfExactlyTheLimitIsRead) {
    HandoffSandbox box;
    LQBatchRenameFinderHandoffV1 record = sampleRecord({"/a"});
    std::string bytes = encoded(record);
    // Pads the record to exactly maximumFileBytes. The record must be shorter than that to begin
    // with, since the subtraction is unsigned and would wrap.
    bytes.append(HandoffStore::maximumFileBytes - bytes.size(), ' '); // trailing white space is valid JSON
    box.plant(HandoffStore::fileName(record.requestID), bytes);
    EXPECT_EQ(HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()), record);
}

// A selection of more items than the limit is refused by both readers, at the first item past the
// count (the broken rest of the record is never decoded), and the file is removed.
TEST(HandoffReaders, ARecordOfMoreItemsThanTheLimitIsRefused) {
    HandoffSandbox box;
    LQBatchRenameFinderHandoffFileManager fileManager = box.fileManager();
    EXPECT_EQ(fileManager.maximumItems, HandoffStore::maximumItems);
    // Lowered after checking the default, so that four items are enough to go over the limit.
    fileManager.maximumItems = 3;

    const LQBatchRenameFinderHandoffV1 atTheLimit = sampleRecord({"/a", "/b", "/c"});
    box.plant(HandoffStore::fileName(atTheLimit.requestID), encoded(atTheLimit));
    EXPECT_EQ(HandoffStore::readAndRemove(atTheLimit.requestID, kGroup, fileManager), atTheLimit);

    const BatchRenameCore::UUID id = BatchRenameCore::UUID::random();
    // With a limit of 3, the first text fails at "/d", before the 64 bytes that are neither UTF-8
    // nor closed JSON; reading on would give unreadablePayload instead. The second has one path
    // but four bookmarks, so bookmarks are held to the limit as well, and its identifier comes
    // last, after the limit has been passed.
    const std::vector<std::string> overTheLimit = {
        R"({"command":"fileRename","itemPaths":["/a","/b","/c","/d",)" + std::string(64, '\xff'),
        R"({"bookmarkData":["YQ==","Yg==","Yw==","ZA=="],"command":"fileRename","itemPaths":["/a"],"requestID":")" + id.uuidString() + R"("})",
    };
    for (const std::string& bytes : overTheLimit) {
        box.plant(HandoffStore::fileName(id), bytes);
        EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readAndRemove(id, kGroup, fileManager); }), Error::Case::tooManyItems) << bytes;
        EXPECT_TRUE(box.names().empty());
        // Planted again because the first reader has already removed the file, although it refused
        // it.
        box.plant(HandoffStore::fileName(id), bytes);
        EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readLatestAndRemove(kGroup, fileManager); }), Error::Case::tooManyItems) << bytes;
        EXPECT_TRUE(box.names().empty());
    }
}

// --- age ------------------------------------------------------------------------------------

TEST(HandoffReadAndRemove, AHandoffOlderThanADayIsRemovedAndIgnored) {
    HandoffSandbox box;
    const LQBatchRenameFinderHandoffV1 record = sampleRecord();
    const std::string path = box.plant(HandoffStore::fileName(record.requestID), encoded(record));
    // Age is the sandbox clock's time minus the file's modification time. One second past 24 hours
    // is expired, and one second short of it, below, is not.
    setModificationTime(path, box.clock.now() - 24h - 1s);
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()); }), Error::Case::unreadablePayload);
    EXPECT_TRUE(box.names().empty());

    // Just inside the day it is still read.
    box.plant(HandoffStore::fileName(record.requestID), encoded(record));
    setModificationTime(path, box.clock.now() - 24h + 1s);
    EXPECT_EQ(HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()), record);
}

TEST(HandoffReadLatestAndRemove, ExpiredHandoffsAndLeftoversAreSweptAndNeverChosen) {
    HandoffSandbox box;
    const LQBatchRenameFinderHandoffV1 fresh = sampleRecord({"/fresh"});
    const LQBatchRenameFinderHandoffV1 stale = sampleRecord({"/stale"});
    setModificationTime(box.plant(HandoffStore::fileName(fresh.requestID), encoded(fresh)), box.clock.now() - 2h);
    setModificationTime(box.plant(HandoffStore::fileName(stale.requestID), encoded(stale)), box.clock.now() - 25h);
    // Leftover claim and temporary files are swept by the same age rule. Their names don't end in
    // ".json", so the scan never takes them for hand-overs.
    setModificationTime(box.plant(".X.json.claim-0011223344556677", "{}"), box.clock.now() - 25h);
    setModificationTime(box.plant(".X.json.tmp-0011223344556677", "{"), box.clock.now() - 25h);
    const std::string recentClaim = ".Y.json.claim-8899aabbccddeeff";
    // Keeps the time it was planted with. A recent claim may belong to a reader still at work, so
    // the sweep must leave it alone.
    box.plant(recentClaim, "{}");
    box.plant("notes.txt", "kept"); // not this store's file

    EXPECT_EQ(HandoffStore::readLatestAndRemove(kGroup, box.fileManager()), fresh);
    EXPECT_EQ(box.names(), (std::vector<std::string>{recentClaim, "notes.txt"}));
}

// --- readLatestAndRemove --------------------------------------------------------------------

TEST(HandoffReadLatestAndRemove, MissingEmptyOrJSONlessFolderHasNothing) {
    HandoffSandbox box;
    EXPECT_EQ(HandoffStore::readLatestAndRemove(kGroup, box.fileManager()), std::nullopt);
    EXPECT_FALSE(TestSupport::exists(box.folder())); // not made by this reader
    box.makeFolder();
    EXPECT_EQ(HandoffStore::readLatestAndRemove(kGroup, box.fileManager()), std::nullopt);
    // Both files hold valid records, so only their names keep them from being chosen: "a.txt" has
    // another extension, and "json" has none at all.
    box.plant("a.txt", encoded(sampleRecord()));
    box.plant("json", encoded(sampleRecord()));
    EXPECT_EQ(HandoffStore::readLatestAndRemove(kGroup, box.fileManager()), std::nullopt);
    EXPECT_EQ(box.names().size(), 2u);
}

TEST(HandoffReadLatestAndRemove, TakesTheNewestAndLeavesTheOlder) {
    HandoffSandbox box;
    const LQBatchRenameFinderHandoffV1 older = sampleRecord({"/older"});
    const LQBatchRenameFinderHandoffV1 newer = sampleRecord({"/newer"});
    setModificationTime(box.plant(HandoffStore::fileName(older.requestID), encoded(older)), box.clock.now() - 10min);
    // Any name whose extension is "json" in any case counts.
    setModificationTime(box.plant("Upper.JSON", encoded(newer)), box.clock.now() - 1min);

    EXPECT_EQ(HandoffStore::readLatestAndRemove(kGroup, box.fileManager()), newer);
    EXPECT_EQ(box.names(), std::vector<std::string>{HandoffStore::fileName(older.requestID)});
    // The older record is still there for the next call, so taking the newest does not discard the
    // rest.
    EXPECT_EQ(HandoffStore::readLatestAndRemove(kGroup, box.fileManager()), older);
    EXPECT_TRUE(box.names().empty());
}

TEST(HandoffReadLatestAndRemove, PassesDecodingFailuresOnAndRemovesTheFile) {
    HandoffSandbox box;
    box.plant("a.json", R"({"requestID":"00000000-0000-0000-0000-000000000001","itemPaths":["/a"]})");
    // Unlike readAndRemove, which turns a missing command into unreadablePayload, the scan lets
    // the DecodingError through. The file is removed either way, so a bad record can't block later
    // scans.
    EXPECT_THROW(HandoffStore::readLatestAndRemove(kGroup, box.fileManager()), BatchRenameCore::DecodingError);
    EXPECT_TRUE(box.names().empty());
    box.plant("b.json", R"({"requestID":"00000000-0000-0000-0000-000000000001","command":"hideMenu","itemPaths":["/a"]})");
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::readLatestAndRemove(kGroup, box.fileManager()); }), Error::Case::invalidPayload);
    EXPECT_TRUE(box.names().empty());
}

// --- one reader per file --------------------------------------------------------------------

// A second reader that comes while the first is between taking the file and reading it finds
// nothing to read: the request is handled once.
TEST(HandoffClaim, AFileBeingReadIsNotFoundByASecondReader) {
    FakeFileSystemCalls calls;
    HandoffSandbox box(calls);
    const LQBatchRenameFinderHandoffV1 record = sampleRecord();
    box.plant(HandoffStore::fileName(record.requestID), encoded(record));

    // Uses the real file calls, so the second reader does not go through the fake whose hook it
    // runs in. It shares the container and the clock with the first.
    LQBatchRenameFinderHandoffFileManager second{box.containers, Infrastructure::LinuxFileSystemCalls::shared(), box.clock};
    std::optional<Error::Case> secondByName;
    // Starts out holding a record, so the nullopt expected below proves that the hook ran and the
    // scan found nothing.
    std::optional<LQBatchRenameFinderHandoffV1> secondLatest{sampleRecord()};
    // Runs just before the first reader's "read", when it has already taken the file. Both ways of
    // reading are tried in that gap.
    calls.beforeNext("read", [&] {
        secondByName = handoffErrorOf([&] { HandoffStore::readAndRemove(record.requestID, kGroup, second); });
        secondLatest = HandoffStore::readLatestAndRemove(kGroup, second);
    });
    EXPECT_EQ(HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()), record);
    EXPECT_EQ(secondByName, Error::Case::unreadablePayload);
    EXPECT_EQ(secondLatest, std::nullopt);
    EXPECT_TRUE(box.names().empty());
}

// Two readers on two threads (the command URL's and the launch scan's) race for one file many
// times: each time exactly one of them gets the record.
TEST(HandoffClaim, TwoRacingReadersNeverBothGetTheRecord) {
    HandoffSandbox box;
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        const LQBatchRenameFinderHandoffV1 record = sampleRecord();
        box.plant(HandoffStore::fileName(record.requestID), encoded(record));
        std::atomic<int> got{0};
        // Holds both threads until the other has arrived, so the two reads start as close together
        // as possible.
        std::barrier start(2);
        auto byName = [&] {
            start.arrive_and_wait();
            try {
                if (HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()) == record) ++got;
            } catch (const Error& error) {
                // The loser by name must see the same error as for a missing file. Expectations
                // may fail on this thread without stopping the round.
                EXPECT_EQ(error.kind, Error::Case::unreadablePayload);
            }
        };
        // Has no catch: a scan that loses the race has to return nullopt, since an exception
        // leaving a thread function ends the whole process.
        auto latest = [&] {
            start.arrive_and_wait();
            if (std::optional<LQBatchRenameFinderHandoffV1> read = HandoffStore::readLatestAndRemove(kGroup, box.fileManager())) {
                if (*read == record) ++got;
            }
        };
        std::thread first(byName);
        // Even rounds race two readers by name, odd rounds one by name against the scan. Both
        // lambdas are wrapped in std::function because the conditional needs a single type.
        std::thread second(round % 2 == 0 ? std::function<void()>(byName) : std::function<void()>(latest));
        first.join();
        second.join();
        // Checked after both joins, so the count is final. 0 would mean a lost record, 2 one that
        // was handled twice.
        ASSERT_EQ(got.load(), 1) << "round " << round;
        ASSERT_TRUE(box.names().empty()) << "round " << round;
    }
}

// Fail each file call in turn: a failed read either leaves the hand-over where it was, for a
// later read to find, or has read it already.
TEST(HandoffReadAndRemove, AFailingCallNeverLosesTheHandoff) {
    TestSupport::forEachFailingCall<FakeFileSystemCalls>(
        EIO, [](FakeFileSystemCalls& calls, int, TestSupport::FaultLoopOutcome& outcome) {
            HandoffSandbox box(calls);
            const LQBatchRenameFinderHandoffV1 record = sampleRecord();
            box.plant(HandoffStore::fileName(record.requestID), encoded(record));
            std::optional<LQBatchRenameFinderHandoffV1> read;
            try {
                read = HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager());
            } catch (const Error& error) {
                EXPECT_EQ(error.kind, Error::Case::unreadablePayload);
            } catch (const std::system_error&) {
            }
            // Getting a record is fine even if a call failed along the way, as long as it is the
            // whole record. There is then nothing left to retry.
            if (read) {
                EXPECT_EQ(*read, record);
                return;
            }
            outcome.completed = false;
            // Confirms that the read failed because of the one injected error and not for some
            // other reason.
            ASSERT_EQ(calls.failures(), 1);
            // Retries with the real calls, which inject nothing, and with the same identifier, so
            // the file has to be reachable under its own name again.
            LQBatchRenameFinderHandoffFileManager again{box.containers, Infrastructure::LinuxFileSystemCalls::shared(), box.clock};
            EXPECT_EQ(HandoffStore::readAndRemove(record.requestID, kGroup, again), record);
        });
}

// --- the writer -----------------------------------------------------------------------------

TEST(HandoffWrite, WritesAPrivateFileTheReaderTakes) {
    HandoffSandbox box;
    // The ampersand and the newline must survive the trip through JSON, where a newline inside a
    // string has to be escaped.
    const LQBatchRenameFinderHandoffV1 record = sampleRecord({"/home/u/a & b", "/home/u/line\nbreak"});
    HandoffStore::write(record, kGroup, box.containers, Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_TRUE(isPrivateFolder(box.folder()));
    struct stat info {};
    ASSERT_EQ(::lstat(box.pathOf(HandoffStore::fileName(record.requestID)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The final name is the only entry, so no temporary file stays behind after a successful
    // write.
    EXPECT_EQ(box.names(), std::vector<std::string>{HandoffStore::fileName(record.requestID)});
    EXPECT_EQ(HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()), record);
}

TEST(HandoffWrite, NeverReplacesAnExistingHandoff) {
    HandoffSandbox box;
    const LQBatchRenameFinderHandoffV1 first = sampleRecord({"/first"});
    HandoffStore::write(first, kGroup, box.containers, Infrastructure::LinuxFileSystemCalls::shared());
    LQBatchRenameFinderHandoffV1 second = sampleRecord({"/second"});
    // The file name is built from the identifier, so sharing it makes both records aim at the same
    // file.
    second.requestID = first.requestID;
    try {
        HandoffStore::write(second, kGroup, box.containers, Infrastructure::LinuxFileSystemCalls::shared());
        FAIL() << "replaced";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_EQ(box.names().size(), 1u);
    // The count above would not notice a changed file, so reading it back shows that the first
    // record's content is untouched.
    EXPECT_EQ(HandoffStore::readAndRemove(first.requestID, kGroup, box.fileManager()), first);
}

TEST(HandoffWrite, RefusesWhatAReaderWouldRefuse) {
    HandoffSandbox box;
    auto refusal = [&](const LQBatchRenameFinderHandoffV1& record) {
        return handoffErrorOf([&] { HandoffStore::write(record, kGroup, box.containers, Infrastructure::LinuxFileSystemCalls::shared()); });
    };
    LQBatchRenameFinderHandoffV1 menu = sampleRecord();
    menu.command = LQBatchRenameFinderMenuCommand::hideMenu;
    EXPECT_EQ(refusal(menu), Error::Case::invalidPayload);
    EXPECT_EQ(refusal(sampleRecord({"relative", ""})), Error::Case::invalidPayload);
    // JSON text has to be UTF-8, so a path holding a stray 0xff byte can't be written, although
    // Linux allows it as a file name.
    EXPECT_EQ(refusal(sampleRecord({"/not\xffutf8"})), Error::Case::invalidPayload);
    // One path of maximumFileBytes + 1 bytes is over the size limit before any JSON is added
    // around it.
    EXPECT_EQ(refusal(sampleRecord(std::vector<std::string>(1, "/" + std::string(HandoffStore::maximumFileBytes, 'x')))), Error::Case::invalidPayload);
    // The refusals come before the folder is made, so a refused write leaves no trace on disk.
    EXPECT_FALSE(TestSupport::exists(box.folder()));
}

// The writer refuses the count the readers refuse, before encoding anything: the helper says so
// instead of leaving a record the application will not take.
TEST(HandoffWrite, RefusesMoreItemsThanTheReadersTake) {
    HandoffSandbox box;
    auto& calls = Infrastructure::LinuxFileSystemCalls::shared();
    LQBatchRenameFinderHandoffV1 bookmarks = sampleRecord({"/a"});
    // Four bookmarks beside a single path: the limit of 3 holds for the bookmarks on their own, as
    // it does for the paths in the next call.
    bookmarks.bookmarkData = {"1", "2", "3", "4"};
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::write(bookmarks, kGroup, box.containers, calls, 3); }), Error::Case::tooManyItems);
    EXPECT_EQ(handoffErrorOf([&] { HandoffStore::write(sampleRecord({"/a", "/b", "/c", "/d"}), kGroup, box.containers, calls, 3); }),
              Error::Case::tooManyItems);
    EXPECT_EQ(handoffErrorOf([&] {
                  // Leaves out the last argument, so this checks that the default limit is
                  // maximumItems.
                  HandoffStore::write(sampleRecord(std::vector<std::string>(HandoffStore::maximumItems + 1, "/a")), kGroup, box.containers, calls);
              }),
              Error::Case::tooManyItems);
    EXPECT_FALSE(TestSupport::exists(box.folder()));

    const LQBatchRenameFinderHandoffV1 atTheLimit = sampleRecord({"/a", "/b", "/c"});
    HandoffStore::write(atTheLimit, kGroup, box.containers, calls, 3);
    LQBatchRenameFinderHandoffFileManager fileManager = box.fileManager();
    fileManager.maximumItems = 3;
    // Three items pass a limit of 3 on both sides, so the writer and the reader agree on the exact
    // boundary.
    EXPECT_EQ(HandoffStore::readAndRemove(atTheLimit.requestID, kGroup, fileManager), atTheLimit);
}

// Fail each file call in turn: the writer leaves either nothing or the whole record.
TEST(HandoffWrite, AFailingCallLeavesNothingBehind) {
    TestSupport::forEachFailingCall<FakeFileSystemCalls>(
        EIO, [](FakeFileSystemCalls& calls, int, TestSupport::FaultLoopOutcome& outcome) {
            // Built without the failing calls, which go to write alone. Reading the record back
            // can therefore not use up or hit the injected failure.
            HandoffSandbox box;
            const LQBatchRenameFinderHandoffV1 record = sampleRecord();
            bool written = true;
            try {
                HandoffStore::write(record, kGroup, box.containers, calls);
            } catch (const std::system_error&) {
                written = false;
            }
            // Tells the loop whether this run got through. Only a system_error counts as a failed
            // write; another exception would escape and fail the test.
            outcome.completed = written;
            // A written record is whole (a failed close comes after the data was synced).
            if (written) EXPECT_EQ(HandoffStore::readAndRemove(record.requestID, kGroup, box.fileManager()), record);
            else EXPECT_TRUE(box.names().empty());
        });
}

} // namespace
} // namespace LQBatchRename::Testing
