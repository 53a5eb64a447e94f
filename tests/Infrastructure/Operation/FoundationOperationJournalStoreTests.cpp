/*
 * Exercises a journal store against real folders on disk. A session turns work into events and
 * hands each resulting record to the store, which keeps the first record in a snapshot file,
 * appends later ones as lines to a log beside it, and folds both into one snapshot when the
 * journal finishes. The tests read those files byte for byte and load them through a second store
 * that shares no memory with the first, so what counts is what reached the disk. Failures come
 * from an injected writer, from altered files, from a full or immutable folder and from a killed
 * process. After each, the journal has to hold either its old records or the new ones, and usually
 * has to go on.
 */
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"

#include "Infrastructure/Operation/OperationStorageLocations.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"
#include "tests/Infrastructure/Operation/JournalStoreTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace BatchRenameCore;
using namespace LQBatchRename::Infrastructure;
using namespace LQBatchRename::Infrastructure::Testing;
using StoreCase = FoundationOperationJournalStoreErrorV1::Case;
using Problem = OperationJournalListingEntryV1::Problem;

namespace {

// Returns the store's error if the body throws one and nullopt if it completes. Other exception
// types are not caught here, so an error of the journal codec, for instance, still fails the test
// that raised it.
std::optional<FoundationOperationJournalStoreErrorV1> storeError(const std::function<void()>& body) {
    try {
        body();
    } catch (const FoundationOperationJournalStoreErrorV1& error) {
        return error;
    }
    return std::nullopt;
}

// The store's error and the errno a caller that does not know the store reads from it.
struct Thrown {
    // Kept as a copy, because the caught exception is gone once the handler ends.
    FoundationOperationJournalStoreErrorV1 error;
    // Derived from the error by the diagnostics code instead of read from its errorNumber field,
    // so a test can check both routes to the same number.
    std::optional<std::int32_t> rawErrno;
};
// Works as storeError does, but also asks the diagnostics code for the errno while still inside
// the handler.
std::optional<Thrown> thrown(const std::function<void()>& body) {
    try {
        body();
    } catch (const FoundationOperationJournalStoreErrorV1& error) {
        return Thrown{error, RenameDiagnosticEventV1::nativeErrno(error)};
    }
    return std::nullopt;
}

// The mask 07777 drops the file type and keeps the permission, set-id and sticky bits, so a folder
// created 0700 compares equal to 0700u and a stray special bit shows up. A path that cannot be
// examined gives 0, which differs from the modes expected below.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A missing file gives -1 and an empty one 0, so comparing sizes before and after a failure also
// notices a log that vanished.
std::int64_t sizeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

// Lets the listing tests fix the order of files without waiting for the clock. A failed ASSERT
// leaves only this helper, not the test that called it, but the test is still marked failed.
void setModificationTime(const std::string& path, std::int64_t seconds) {
    // utimensat takes the access time first and the modification time second; both get the same
    // whole second.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The exact bytes of one log line. The newline belongs to the frame: a last line without it counts
// as torn and is not loaded.
std::string frame(const JournalRecordV1& record) { return encodeCanonicalJSON(record.toJSON()) + "\n"; }

// The journal with one more event, as the session would hand it to the store.
OperationJournalV1 extended(const OperationJournalV1& journal, const JournalEventV1& event) {
    // Gives back a new journal and leaves its argument as it was, so a test can build several
    // continuations from the same starting point.
    return journal.appending(event);
}

// The members are initialised in the order written, and later ones use earlier ones: the path
// needs the temporary folder, the store needs the path and the writer. Destruction runs backwards,
// so the fixture gives up its store before the folder goes.
struct JournalStoreTest : ::testing::Test {
    TemporaryFolder temporary;
    // Two levels that do not exist yet: the store creates them.
    std::string directory = temporary / "data/LQBatchRename/OperationJournals";
    // Counts the log calls of the fixture's store and makes chosen ones fail. Stores built on
    // LinuxFileSystemCalls::shared() bypass it, so a reload used as a check is not touched by an
    // armed failure.
    std::shared_ptr<FailingLogWriting> writing = std::make_shared<FailingLogWriting>();
    std::shared_ptr<FoundationOperationJournalStoreV1> store =
        std::make_shared<FoundationOperationJournalStoreV1>(directory, *writing);
    // Logical milliseconds for event times, raised before a test writes an event of its own, so
    // results do not hang on the machine's clock. Threads must not share it; they keep local
    // clocks instead.
    std::int64_t clock = 1'000;

    // The lowercase form of the identifier is part of the contract: the listing reports a file
    // named in another form as misnamed.
    std::string snapshotPath(const UUID& id) const { return directory + "/" + id.lowercaseString() + ".journal"; }
    std::string logPath(const UUID& id) const { return snapshotPath(id) + ".records"; }

    // A finished journal of `items` committed items, written through a session.
    OperationJournalV1 finishedJournal(int items, JournalTerminalStateV1 state = JournalTerminalStateV1::succeeded) {
        // Goes through the same begin, commit and finish steps as real use, so afterwards the
        // folder holds the snapshot and no log for this journal.
        auto session = beginStoreSession(store);
        commitItems(*session, 0, items, clock);
        session->finish(state, ++clock);
        return session->snapshot();
    }
};

// MARK: - Round trips

TEST_F(JournalStoreTest, SessionRoundTripKeepsSnapshotAndLogUntilFinishedThenOnlySnapshot) {
    // Follows one journal through its three disk states: snapshot alone after begin, snapshot plus
    // log while open, snapshot alone again after the finish.
    auto session = beginStoreSession(store);
    const UUID id = session->snapshot().journalID;

    // Begin: the snapshot holds the first record; no log yet.
    EXPECT_EQ(*readFile(snapshotPath(id)), JournalCodecV1::encode(session->snapshot()));
    EXPECT_FALSE(exists(logPath(id)));

    commitItems(*session, 0, 4, clock);
    const OperationJournalV1 open = session->snapshot();
    // Snapshot unchanged; one line per record in the log; loading merges them.
    EXPECT_EQ(JournalCodecV1::decode(*readFile(snapshotPath(id))).recordCount, 1);
    std::string expectedLog;
    // Starts at 1 because record 0 is in the snapshot and is not repeated in the log.
    for (std::size_t i = 1; i < open.records.size(); ++i) expectedLog += frame(open.records[i]);
    EXPECT_EQ(*readFile(logPath(id)), expectedLog);
    EXPECT_EQ(store->loadJournal(id), open);
    // A store of another process sees the same.
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), open);

    // Finishing adds one last record and then replaces both files by a single snapshot, so the log
    // must be gone when the call returns.
    session->finish(JournalTerminalStateV1::succeeded, ++clock);
    EXPECT_FALSE(exists(logPath(id)));
    EXPECT_EQ(*readFile(snapshotPath(id)), JournalCodecV1::encode(session->snapshot()));
    // The bytes of the whole document encoded as one value.
    EXPECT_EQ(*readFile(snapshotPath(id)), encodeCanonicalJSON(session->snapshot().toJSON()));
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), session->snapshot());
}

// The finish writes the snapshot from the records on disk, read back piece by piece (the log here
// is longer than one read): the bytes are the codec's encoding of the whole journal.
TEST_F(JournalStoreTest, AFinishFoldsTheRecordsOnDiskIntoTheCodecsBytes) {
    auto session = beginStoreSession(store);
    const UUID id = session->snapshot().journalID;
    commitItems(*session, 0, 100, clock);
    // Guards the premise of the test. A hundred items make 300 records, so they must average more
    // than 218 bytes for the log to pass 65536; if records shrink below that, the item count has
    // to grow.
    ASSERT_GT(sizeOf(logPath(id)), 65536);
    const std::optional<OperationJournalV1> open = store->loadJournal(id);
    ASSERT_TRUE(open);

    session->finish(JournalTerminalStateV1::succeeded, ++clock);
    // Built from what was loaded before the finish, not from the session's own copy, so the two
    // are compared independently. The clock was already raised for the finish and must not be
    // raised again, or the timestamps and hashes would differ.
    const OperationJournalV1 expected =
        open->appending(JournalEventV1::journalFinished(JournalTerminalStateV1::succeeded, clock));
    EXPECT_FALSE(exists(logPath(id)));
    EXPECT_EQ(*readFile(snapshotPath(id)), JournalCodecV1::encode(expected));
    EXPECT_EQ(session->snapshot(), expected);
}

// A log altered on disk after its records were written is refused at the finish: the finishing
// record is taken back and the stored journal stays as it was.
TEST_F(JournalStoreTest, AFinishRefusesALogAlteredOnDisk) {
    auto session = beginStoreSession(store);
    const UUID id = session->snapshot().journalID;
    commitItems(*session, 0, 3, clock);
    // This copy receives the same change as the file, so it can serve below as the expected
    // content after the refusal.
    std::string log = *readFile(logPath(id));
    const std::size_t at = log.find("final-item-1");
    ASSERT_NE(at, std::string::npos);
    // "final-" has six characters, so this turns the first "final-item-1" into "final-Xtem-1".
    // Length and JSON syntax stay intact; only the record's content no longer matches its hash,
    // which leaves the hash chain as the thing that must notice.
    log[at + 6] = 'X';
    {
        // In place: the store's open log is this file.
        std::fstream file(logPath(id), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at + 6));
        file.put('X');
    }
    const std::string snapshotBefore = *readFile(snapshotPath(id));

    // The refusal comes as an OperationJournalError, not as the store's own error type, so
    // storeError would not catch it.
    const auto refusal = [&]() -> std::optional<OperationJournalError> {
        try {
            session->finish(JournalTerminalStateV1::succeeded, ++clock);
        } catch (const OperationJournalError& error) {
            return error;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, OperationJournalError::Case::hashChainCorrupted);
    // Equal to the altered bytes and nothing more: the finishing record was appended and then cut
    // off again.
    EXPECT_EQ(*readFile(logPath(id)), log);
    EXPECT_EQ(*readFile(snapshotPath(id)), snapshotBefore);
    // The session rolled back as well, so it does not claim to be finished while the disk says
    // otherwise.
    EXPECT_FALSE(session->terminalState());
    // The snapshot half written when the damage was met is gone.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    // A directory iterator gives no guaranteed order, so the names are sorted before the exact
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{id.lowercaseString() + ".journal", id.lowercaseString() + ".journal.records"}));
}

// Ten items give 30 because an item takes three records. The first record travels in the snapshot
// and adds nothing to these counters. A count above 30 would mean extra disk work per record, and
// a sync count below it would mean a record reported as stored before it was synced.
TEST_F(JournalStoreTest, EachRecordCostsOneWriteAndOneDataSync) {
    auto session = beginStoreSession(store);
    commitItems(*session, 0, 10, clock);
    EXPECT_EQ(writing->writes(), 30);
    EXPECT_EQ(writing->syncs(), 30);
    EXPECT_EQ(writing->truncations(), 0);
}

// The second store has seen none of the earlier appends and must learn the journal's end from the
// disk before it accepts a record.
TEST_F(JournalStoreTest, AStoreOfALaterProcessContinuesTheStoredJournal) {
    auto session = beginStoreSession(store);
    commitItems(*session, 0, 2, clock);
    OperationJournalV1 journal = session->snapshot();

    FoundationOperationJournalStoreV1 relaunched(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    journal = extended(journal, JournalEventV1::cancellationRequested(++clock));
    // The journal passed along already contains the new record as its last one; the store refuses
    // a pair that does not agree.
    relaunched.append(journal.records.back(), journal);
    journal = extended(journal, JournalEventV1::journalFinished(JournalTerminalStateV1::cancelled, ++clock));
    relaunched.append(journal.records.back(), journal);

    // The fold into one snapshot is triggered by the finishing record itself, so it also happens
    // when a caller appends that record without a session.
    EXPECT_FALSE(exists(logPath(journal.journalID)));
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(journal.journalID), journal);
}

// Four journals are written through one store object at the same time, each by its own thread.
// Since the fixture's store is shared, this covers its internal state as well as the files.
TEST_F(JournalStoreTest, ConcurrentSessionsKeepTheirJournalsApart) {
    std::vector<std::shared_ptr<OperationJournalSession>> sessions;
    for (int i = 0; i < 4; ++i) sessions.push_back(beginStoreSession(store));
    std::vector<std::thread> threads;
    // The lambdas refer to the vector's elements, so the vector must not change until the threads
    // are joined.
    for (auto& session : sessions)
        threads.emplace_back([&session] {
            // One clock per thread; using the fixture's clock from several threads would be a data
            // race.
            std::int64_t localClock = 1'000;
            commitItems(*session, 0, 50, localClock);
            session->finish(JournalTerminalStateV1::succeeded, ++localClock);
        });
    for (auto& thread : threads) thread.join();

    FoundationOperationJournalStoreV1 reader(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    for (auto& session : sessions) EXPECT_EQ(reader.loadJournal(session->snapshot().journalID), session->snapshot());
    EXPECT_EQ(reader.encodedJournalsNewestFirst().size(), 4u);
}

// More journals written at once than logs may stay open: logs are closed under one another's
// writers and opened again, and every journal still holds exactly its own records.
TEST_F(JournalStoreTest, MoreConcurrentSessionsThanOpenLogsKeepTheirJournalsApart) {
    std::vector<std::shared_ptr<OperationJournalSession>> sessions;
    // Twice the limit plus one means that more than half of the journals cannot have their log
    // open at any moment, which forces logs to be closed and reopened while the threads write.
    for (std::size_t i = 0; i < 2 * FoundationOperationJournalStoreV1::kMaximumOpenLogs + 1; ++i)
        sessions.push_back(beginStoreSession(store));
    std::vector<std::thread> threads;
    for (auto& session : sessions)
        threads.emplace_back([&session] {
            std::int64_t localClock = 1'000;
            commitItems(*session, 0, 8, localClock);
        });
    for (auto& thread : threads) thread.join();

    FoundationOperationJournalStoreV1 reader(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    for (auto& session : sessions) {
        EXPECT_EQ(reader.loadJournal(session->snapshot().journalID), session->snapshot());
        // The threads' clocks ended with them, so a fixed time well after their common start of
        // 1'000 is used. The finish has to work whether or not this journal's log is still open.
        session->finish(JournalTerminalStateV1::succeeded, 2'000);
        EXPECT_EQ(reader.loadJournal(session->snapshot().journalID), session->snapshot());
    }
}

// MARK: - Permissions and location

TEST_F(JournalStoreTest, CreatesFoldersAndFilesOwnerOnlyWhateverTheUmask) {
    // With a mask of 0 nothing is removed from the modes a program asks for, so owner-only files
    // result only if the store sets those modes itself. The mask belongs to the whole process,
    // which is why it is put back before the checks.
    const mode_t previous = ::umask(0);
    auto session = beginStoreSession(store);
    commitItems(*session, 0, 1, clock);
    ::umask(previous);
    const UUID id = session->snapshot().journalID;

    EXPECT_EQ(modeOf(temporary / "data"), 0700u);
    EXPECT_EQ(modeOf(temporary / "data/LQBatchRename"), 0700u);
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(snapshotPath(id)), 0600u);
    EXPECT_EQ(modeOf(logPath(id)), 0600u);
}

// Widens the journal folder from 0700 to 0755, the log from 0600 to 0644 and an outer folder to
// 0755. The next append must narrow the first two and leave the outer one, which may be shared
// with other programs.
TEST_F(JournalStoreTest, TightensAWidenedFolderAndLogButLeavesParentsAlone) {
    auto session = beginStoreSession(store);
    commitItems(*session, 0, 1, clock);
    OperationJournalV1 journal = session->snapshot();
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(logPath(journal.journalID).c_str(), 0644), 0);
    ASSERT_EQ(::chmod((temporary / "data").c_str(), 0755), 0);

    // A fresh store holds no open log, so its append has to open the existing file and meets the
    // widened modes on the way.
    FoundationOperationJournalStoreV1 relaunched(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    journal = extended(journal, JournalEventV1::cancellationRequested(++clock));
    relaunched.append(journal.records.back(), journal);

    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(logPath(journal.journalID)), 0600u);
    EXPECT_EQ(modeOf(temporary / "data"), 0755u);
}

TEST_F(JournalStoreTest, AnotherUserCannotReadTheJournals) {
    LQ_REQUIRE_ROOT("needs root to drop to another user");
    auto session = beginStoreSession(store);
    commitItems(*session, 0, 1, clock);
    const UUID id = session->snapshot().journalID;
    // The temporary folder itself is open to everyone; only the store's modes protect the files.
    ASSERT_EQ(::chmod((temporary / "data").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((temporary / "data/LQBatchRename").c_str(), 0755), 0);
    const std::string snapshot = snapshotPath(id);
    const int code = runAsUnprivilegedUser([&] {
        // Exit code 0 stands for the expected EACCES, 1 for a file that could be opened, and 2 for
        // another errno such as ENOENT, so a wrong path cannot pass as a refusal.
        if (::open(snapshot.c_str(), O_RDONLY) >= 0) return 1;
        return errno == EACCES ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
}

// One row of the location table. The name becomes the suffix of the test's name, so it may hold
// only letters, digits and underscores.
struct LocationCase {
    const char* name;
    const char* dataHome; // nullptr: unset
    // The common base folder; the test appends the last component for journals and for recovery
    // evidence.
    const char* expected;
};

class OperationStorageLocationTable : public ::testing::TestWithParam<LocationCase> {};

// HOME and XDG_DATA_HOME are process-wide, so the test saves both, computes the two paths, and
// restores them before any expectation runs.
TEST_P(OperationStorageLocationTable, FollowsXDGDataHome) {
    // Copies the value, because the pointer from getenv may stop being valid once setenv changes
    // the variable. nullopt keeps an unset variable apart from one set to an empty string.
    const auto saveVariable = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    };
    const auto savedHome = saveVariable("HOME");
    const auto savedDataHome = saveVariable("XDG_DATA_HOME");
    ::setenv("HOME", "/home/someone", 1);
    if (GetParam().dataHome) ::setenv("XDG_DATA_HOME", GetParam().dataHome, 1);
    else ::unsetenv("XDG_DATA_HOME");

    const std::string journals = OperationStorageLocations::operationJournalsDirectory();
    const std::string evidence = OperationStorageLocations::operationRecoveryEvidenceDirectory();
    restore("HOME", savedHome);
    restore("XDG_DATA_HOME", savedDataHome);

    EXPECT_EQ(journals, std::string(GetParam().expected) + "/OperationJournals");
    EXPECT_EQ(evidence, std::string(GetParam().expected) + "/OperationRecoveryEvidence");
}

// "Set" has a trailing slash, and the expected path shows it must not be doubled. An empty or
// relative XDG_DATA_HOME counts as unset and falls back to .local/share under HOME.
INSTANTIATE_TEST_SUITE_P(
    Table, OperationStorageLocationTable,
    ::testing::Values(LocationCase{"Set", "/var/data/", "/var/data/LQBatchRename"},
                      LocationCase{"Unset", nullptr, "/home/someone/.local/share/LQBatchRename"},
                      LocationCase{"Empty", "", "/home/someone/.local/share/LQBatchRename"},
                      LocationCase{"Relative", "data", "/home/someone/.local/share/LQBatchRename"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - What the store refuses

TEST_F(JournalStoreTest, RefusesAppendsThatDoNotContinueTheStoredJournalAndWritesNothing) {
    // Each refused pair breaks one rule while the rest still holds, so the error case shows which
    // check answered.
    auto session = beginStoreSession(store);
    commitItems(*session, 0, 1, clock);
    const OperationJournalV1 journal = session->snapshot();
    const UUID id = journal.journalID;
    const std::string logBefore = *readFile(logPath(id));

    const OperationJournalV1 next = extended(journal, JournalEventV1::cancellationRequested(++clock));
    // Differs from the journal's last record by one millisecond, so the record handed over is not
    // the one the journal ends with.
    JournalRecordV1 notLast = next.records.back();
    notLast.event.timestampMilliseconds += 1;
    OperationJournalV1 wrongCount = next;
    // The stated count is now one more than the number of records the journal carries.
    wrongCount.recordCount += 1;
    // A journal that forks off before the stored last record.
    OperationJournalV1 fork = journal;
    // The stored journal has four records. The fork drops the fourth and adds its own, so it has
    // four as well and agrees with itself, but its last record follows the third stored record and
    // not the fourth.
    fork.records.pop_back();
    fork.recordCount -= 1;
    fork = extended(fork, JournalEventV1::cancellationRequested(++clock));
    JournalRecordV1 withoutPrevious = next.records.back();
    // Without the previous hash nothing ties the record to the stored end. It is also placed in
    // the journal below, so the two still match each other and only the missing link remains to be
    // refused.
    withoutPrevious.previousHash.reset();
    OperationJournalV1 unlinked = next;
    unlinked.records.back() = withoutPrevious;

    // A record and journal that contradict each other give journalIdentityMismatch; a matching
    // pair that does not follow what is stored gives nonAppendOnlyReplacement.
    EXPECT_EQ(storeError([&] { store->append(notLast, next); })->kind, StoreCase::journalIdentityMismatch);
    EXPECT_EQ(storeError([&] { store->append(next.records.back(), wrongCount); })->kind,
              StoreCase::journalIdentityMismatch);
    EXPECT_EQ(storeError([&] { store->append(fork.records.back(), fork); })->kind, StoreCase::nonAppendOnlyReplacement);
    EXPECT_EQ(storeError([&] { store->append(withoutPrevious, unlinked); })->kind,
              StoreCase::nonAppendOnlyReplacement);
    // The same refusals from a store that has to read the disk first.
    FoundationOperationJournalStoreV1 relaunched(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_EQ(storeError([&] { relaunched.append(fork.records.back(), fork); })->kind,
              StoreCase::nonAppendOnlyReplacement);

    EXPECT_EQ(*readFile(logPath(id)), logBefore);
    EXPECT_EQ(store->loadJournal(id), journal);
}

// The journal exists only in memory here. An append may not start one on disk, since a log without
// its snapshot cannot be loaded, so no log file may be left either.
TEST_F(JournalStoreTest, AppendWithoutAStoredSnapshotIsMissingBaseSnapshot) {
    OperationJournalV1 journal = OperationJournalV1::create(UUID::random(), kStoreRequestID, kStorePlanDigest,
                                                            OperationEntrypointV1::gui, 1'000, kStorePolicy);
    journal = extended(journal, JournalEventV1::cancellationRequested(++clock));
    EXPECT_EQ(storeError([&] { store->append(journal.records.back(), journal); })->kind,
              StoreCase::missingBaseSnapshot);
    EXPECT_FALSE(exists(logPath(journal.journalID)));
    EXPECT_EQ(store->loadJournal(journal.journalID), std::nullopt);
}

// Unlike append, flush rewrites the whole snapshot. It accepts a journal only if all stored
// records are its beginning, so a stored record can be neither dropped nor exchanged.
TEST_F(JournalStoreTest, FlushMustExtendTheStoredJournal) {
    auto session = beginStoreSession(store);
    commitItems(*session, 0, 2, clock);
    const OperationJournalV1 journal = session->snapshot();
    // The same journal again, or one with more records after the same ones: rewritten, log gone.
    EXPECT_NO_THROW(store->flush(journal));
    const OperationJournalV1 longer = extended(journal, JournalEventV1::cancellationRequested(++clock));
    store->flush(longer);
    EXPECT_FALSE(exists(logPath(journal.journalID)));

    struct Case {
        const char* name;
        // Built when the loop reaches the row, so the row that raises the clock does so at that
        // moment.
        std::function<OperationJournalV1()> make;
    };
    const std::vector<Case> refused = {
        // The header is part of the hash chain: another header means other records.
        {"OtherPlanDigest",
         [&] {
             return OperationJournalV1::create(journal.journalID, kStoreRequestID, DigestV1(std::string(64, 'b')),
                                               OperationEntrypointV1::gui, 1'000, kStorePolicy);
         }},
        {"OtherRequest",
         [&] {
             return OperationJournalV1::create(journal.journalID, UUID::random(), kStorePlanDigest,
                                               OperationEntrypointV1::gui, 1'000, kStorePolicy);
         }},
        {"FewerRecords", [&] { return journal; }},
        {"DifferingRecord",
         [&] { return extended(journal, JournalEventV1::journalFinished(JournalTerminalStateV1::failed, ++clock)); }},
    };
    for (const Case& c : refused) {
        const OperationJournalV1 changed = c.make();
        // Shows that each candidate is a valid journal in itself, so the refusal can only come
        // from the comparison with the stored one.
        ASSERT_NO_THROW(changed.verify()) << c.name;
        EXPECT_EQ(storeError([&] { store->flush(changed); })->kind, StoreCase::nonAppendOnlyReplacement) << c.name;
    }
    EXPECT_EQ(store->loadJournal(journal.journalID), longer);
}

// The identifier given by the caller has to match the one inside the encoded bytes; otherwise a
// journal would be stored under a name that is not its own.
TEST_F(JournalStoreTest, PersistRefusesBytesOfAnotherJournal) {
    const OperationJournalV1 journal = OperationJournalV1::create(UUID::random(), kStoreRequestID, kStorePlanDigest,
                                                                  OperationEntrypointV1::gui, 1'000, kStorePolicy);
    const UUID otherID = UUID::random();
    EXPECT_EQ(storeError([&] { store->persist(JournalCodecV1::encode(journal), otherID); })->kind,
              StoreCase::journalIdentityMismatch);
    // The check comes before any disk work, so not even the folder is created.
    EXPECT_FALSE(exists(directory));

    store->persist(JournalCodecV1::encode(journal), journal.journalID);
    EXPECT_EQ(store->loadJournal(journal.journalID), journal);
}

TEST_F(JournalStoreTest, RefusesAJournalTheCodecCouldNotReadBackButLetsItFinish) {
    // Several limits, so that the refusal falls on different records with different room left.
    for (std::size_t limit = 64 * 1024; limit < 64 * 1024 + 6 * 97; limit += 97) {
        // The number is glued to the folder's name, so each limit gets a sibling folder of its own
        // and no journal of an earlier round.
        auto limited =
            std::make_shared<FoundationOperationJournalStoreV1>(directory + std::to_string(limit), LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared(), limit);
        auto session = beginStoreSession(limited);
        const UUID id = session->snapshot().journalID;
        std::optional<FoundationOperationJournalStoreErrorV1> refusal;
        // One item at a time until a record is refused; the bound of 1000 only keeps the loop from
        // running on if no refusal comes.
        for (int i = 0; i < 1000 && !refusal; ++i) refusal = storeError([&] { commitItems(*session, i, 1, clock); });
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, StoreCase::journalTooLarge);
        // The refused record left nothing behind, and the journal can still close its item and
        // finish.
        EXPECT_EQ(limited->loadJournal(id), session->snapshot());
        const JournalRecordV1 last = session->snapshot().records.back();
        // The refusal may leave an item prepared, executing or already closed. The first two need
        // their own way out before the finish; a closed item needs none. In the longest case three
        // more records must still fit: the cancellation request, the cancelled item and the
        // finish.
        if (last.event.kind == JournalEventKindV1::itemPrepared) {
            session->requestCancellation(++clock);
            session->cancelPreparedItem(last.event.item->itemID, "cancelled", ++clock);
        } else if (last.event.kind == JournalEventKindV1::itemExecuting) {
            // Rebuilt from the last stored record, whose sequence and hash identify the executing
            // step; the authorization that commitItems used is not available here.
            const JournalSideEffectAuthorizationV1 authorization{id, *last.event.itemID, last.sequence,
                                                                 last.recordHash};
            session->markFailed(authorization, "failed", ++clock);
        }
        session->finish(JournalTerminalStateV1::partial, ++clock);
        const std::string snapshot =
            *readFile(directory + std::to_string(limit) + "/" + id.lowercaseString() + ".journal");
        // The room held back for closing records must suffice, so even the finished snapshot stays
        // within the limit and the codec can read it under that same limit.
        EXPECT_LE(snapshot.size(), limit);
        EXPECT_EQ(JournalCodecV1::decode(snapshot, JSONReadLimits{limit, 32}), session->snapshot());
    }

    // A whole journal over the limit is not written at all.
    FoundationOperationJournalStoreV1 tiny(temporary / "tiny", LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared(), 100);
    const OperationJournalV1 journal = OperationJournalV1::create(UUID::random(), kStoreRequestID, kStorePlanDigest,
                                                                  OperationEntrypointV1::gui, 1'000, kStorePolicy);
    EXPECT_EQ(storeError([&] { tiny.flush(journal); })->kind, StoreCase::journalTooLarge);
    // The size is checked before the folder is made.
    EXPECT_FALSE(exists(temporary / "tiny"));
}

// MARK: - Failed appends

struct FailureCase {
    const char* name;
    FailingLogWriting::Call call;
    // How many bytes of the frame reach the log before the injected write fails; 0 means none.
    std::size_t partialBytes;
    // The label the store puts into its error for the step that failed.
    const char* step;
};

// Combines the fixture with a parameter. WithParamInterface is used because the fixture already
// derives from testing::Test, which TestWithParam would bring in a second time.
class AppendFailure : public JournalStoreTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AppendFailure, TruncatesTheLogBackAndTheJournalGoesOn) {
    auto session = beginStoreSession(store);
    const UUID id = session->snapshot().journalID;
    commitItems(*session, 0, 2, clock);
    const OperationJournalV1 before = session->snapshot();
    // The end of the last good record; after the failure the log must be exactly this long again.
    const std::int64_t logSize = sizeOf(logPath(id));

    writing->failNext(GetParam().call, ENOSPC, 0, GetParam().partialBytes);
    const auto failure = thrown([&] { session->prepare(storeDescriptor("item-x"), ++clock); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, FoundationOperationJournalStoreErrorV1::fileOperationFailed(GetParam().step, ENOSPC));
    EXPECT_EQ(failure->rawErrno, ENOSPC) << "the errno travels with the error";
    // Covers both kinds of leftovers: the 17 bytes of a short write, and the whole frame that was
    // written but whose sync failed.
    EXPECT_EQ(sizeOf(logPath(id)), logSize);
    EXPECT_EQ(session->snapshot(), before);
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), before);

    // The same store and session continue after the failure, so neither may stay locked in an
    // error state, and the log must accept records from its restored end.
    commitItems(*session, 2, 1, clock);
    session->finish(JournalTerminalStateV1::succeeded, ++clock);
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), session->snapshot());
}

// In the sync row the frame is written in full before the failure, so it needs as much taking back
// as the short write does.
INSTANTIATE_TEST_SUITE_P(Table, AppendFailure,
                         ::testing::Values(FailureCase{"WriteFails", FailingLogWriting::Call::write, 0, "write-log"},
                                           FailureCase{"ShortWriteThenFails", FailingLogWriting::Call::write, 17,
                                                       "write-log"},
                                           FailureCase{"SyncFails", FailingLogWriting::Call::sync, 0, "sync-log"}),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: - Open descriptors

// Entries of /proc/self/fd (the listing's own descriptor included, the same in every count).
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Batches that stop without finishing, some on a failed append and some simply left, hold no more
// than a bounded number of open logs; every one of them still continues where it stopped.
TEST_F(JournalStoreTest, JournalsThatNeverFinishKeepABoundedNumberOfLogsOpen) {
    // Taken before the first journal, so later counts show only the descriptors the store holds.
    const std::size_t baseline = openDescriptors();
    auto failed = beginStoreSession(store);
    commitItems(*failed, 0, 1, clock);
    EXPECT_EQ(openDescriptors(), baseline + 1) << "a journal being written keeps its log open";
    writing->failNext(FailingLogWriting::Call::write, ENOSPC);
    EXPECT_TRUE(storeError([&] { failed->prepare(storeDescriptor("lost"), ++clock); }));
    EXPECT_EQ(openDescriptors(), baseline) << "a failed append closes the log";

    // Every second journal stays open, which makes about one and a half times the limit, so logs
    // have to be closed to stay within it.
    constexpr int kJournals = 3 * static_cast<int>(FoundationOperationJournalStoreV1::kMaximumOpenLogs);
    std::vector<std::shared_ptr<OperationJournalSession>> stopped{failed};
    for (int i = 0; i < kJournals; ++i) {
        auto session = beginStoreSession(store);
        commitItems(*session, 0, 2, clock);
        // Even rounds end in a failed append, which closes the log; odd rounds are just left with
        // theirs open. Both ways of stopping thus mix in one store.
        if (i % 2 == 0) {
            writing->failNext(FailingLogWriting::Call::sync, EIO);
            EXPECT_TRUE(storeError([&] { session->prepare(storeDescriptor("lost"), ++clock); }));
        }
        stopped.push_back(session);
        ASSERT_LE(openDescriptors(), baseline + FoundationOperationJournalStoreV1::kMaximumOpenLogs) << i;
    }

    // Each log is opened again on demand and continues where it stopped.
    for (auto& session : stopped) {
        // Item 10 has not been used in any of these journals, whose earlier items were 0 and 1.
        commitItems(*session, 10, 1, clock);
        session->finish(JournalTerminalStateV1::partial, ++clock);
        EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(session->snapshot().journalID),
                  session->snapshot());
    }
    EXPECT_EQ(openDescriptors(), baseline) << "finished journals hold no log";
}

// When a failed record cannot be taken back, session and disk disagree by one record. The store
// may then no longer trust its memory of the log and has to settle the next append by what the
// file holds.
TEST_F(JournalStoreTest, WhenTheTruncationFailsTooTheStoreRereadsTheDiskAndRefusesADivergingRecord) {
    auto session = beginStoreSession(store);
    const UUID id = session->snapshot().journalID;
    commitItems(*session, 0, 1, clock);

    // The frame is written whole, its sync fails, and so does taking it back: the disk now holds
    // a record the session rolled back.
    writing->failNext(FailingLogWriting::Call::sync, EIO);
    writing->failNext(FailingLogWriting::Call::truncate, EIO);
    EXPECT_TRUE(storeError([&] { session->prepare(storeDescriptor("lost"), ++clock); }));
    // What the disk holds wins: a record other than the one stored is refused.
    EXPECT_EQ(store->loadJournal(id)->recordCount, session->snapshot().recordCount + 1);
    // "other" would take the place in the chain that "lost" already occupies on disk, so accepting
    // it would put two records at the same position.
    EXPECT_EQ(storeError([&] { session->prepare(storeDescriptor("other"), ++clock); })->kind,
              StoreCase::nonAppendOnlyReplacement);
}

// Finishing appends the last record to the log first and writes the snapshot afterwards. If the
// second step fails, the first must be undone, or the disk would show a finish that the session
// reported as failed.
TEST_F(JournalStoreTest, AFinalSnapshotThatCannotBeWrittenTakesTheFinishingRecordBack) {
    LQ_REQUIRE_ROOT("setting the immutable attribute needs root");
    auto session = beginStoreSession(store);
    const UUID id = session->snapshot().journalID;
    commitItems(*session, 0, 2, clock);
    const OperationJournalV1 before = session->snapshot();
    const std::int64_t logSize = sizeOf(logPath(id));

    // An immutable folder: the open log still takes the frame, but no snapshot can be created.
    if (const int error = temporary.makeImmutable(directory); error != 0)
        LQ_CANNOT_RUN("cannot make the folder immutable: " << std::strerror(error));
    const auto failure = storeError([&] { session->finish(JournalTerminalStateV1::succeeded, ++clock); });
    // Cleared before the first assertion that can leave the test, because files in an immutable
    // folder can be neither created nor removed.
    setImmutable(directory, false);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, "create-snapshot");
    EXPECT_EQ(sizeOf(logPath(id)), logSize);
    EXPECT_EQ(session->snapshot(), before);
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), before);

    // A second try must succeed without a new session, and this time both files are folded into
    // one.
    session->finish(JournalTerminalStateV1::succeeded, ++clock);
    EXPECT_FALSE(exists(logPath(id)));
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), session->snapshot());
}

TEST_F(JournalStoreTest, AFullFileSystemRefusesTheRecordAndKeepsEverythingBefore) {
    LQ_REQUIRE_ROOT("needs root to mount tmpfs");
    // The small file system is mounted over this folder, so filling it affects only this test.
    makeFolder(temporary / "small", 0700);
    const std::string reason = temporary.mountTmpfs(temporary / "small");
    LQ_REQUIRE(reason.empty(), reason);
    const std::string smallDirectory = temporary / "small/OperationJournals";
    auto smallStore = std::make_shared<FoundationOperationJournalStoreV1>(smallDirectory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    auto session = beginStoreSession(smallStore);
    const UUID id = session->snapshot().journalID;
    commitItems(*session, 0, 1, clock);

    // Fill the file system to the last byte.
    const std::string filler = temporary / "small/filler";
    ASSERT_TRUE(Testing::fillFileSystemWith(filler));

    std::optional<Thrown> failure;
    // Item 0 is already stored. A few appends may still succeed after the filling, because the
    // log's last memory page can have room left, so the loop goes on until one fails.
    for (int i = 1; i < 200 && !failure; ++i) failure = thrown([&] { commitItems(*session, i, 1, clock); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.errorNumber, ENOSPC);
    EXPECT_EQ(failure->rawErrno, ENOSPC);
    // Only whole frames in the log, and exactly the records the session kept.
    const std::string log = *readFile(smallDirectory + "/" + id.lowercaseString() + ".journal.records");
    // A trailing newline shows that no part of the refused frame stayed behind.
    EXPECT_TRUE(log.empty() || log.back() == '\n');
    EXPECT_EQ(FoundationOperationJournalStoreV1(smallDirectory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), session->snapshot());

    // Frees the space again; the finish needs it for its record and for a new snapshot beside the
    // old one.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    session->finish(JournalTerminalStateV1::partial, ++clock);
    EXPECT_EQ(FoundationOperationJournalStoreV1(smallDirectory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), session->snapshot());
}

// MARK: - Leftovers of a crash

TEST_F(JournalStoreTest, AWriterKilledAtAnyPointLeavesAJournalThatLoadsAndContinues) {
    // The rounds wait 0 to 17.5 milliseconds in steps of 2.5 before the kill, so that it strikes
    // at different stages of writing.
    for (int round = 0; round < 8; ++round) {
        const UUID id = UUID::random();
        // The child sends one byte once its first snapshot is stored. Without this signal an early
        // kill could leave no journal at all, and the load below would have nothing to find.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // Empties the stdio buffers, so the child does not start with a copy of pending output.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            auto childStore = std::make_shared<FoundationOperationJournalStoreV1>(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
            auto session = beginStoreSession(childStore, id);
            const char byte = 1;
            // The child leaves through _exit, which runs neither the fixture's cleanup nor the
            // rest of the test program in the forked copy.
            if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
            std::int64_t childClock = 1'000;
            // Far more items than fit into the longest wait, so the child is still writing when it
            // is killed.
            for (int i = 0; i < 100'000; ++i) commitItems(*session, i, 1, childClock);
            ::_exit(0);
        }
        ::close(ready[1]);
        // The parent has closed its own write end, so if the child dies before signalling, the
        // read returns 0 and the assertion fails instead of hanging.
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(round * 2'500));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        FoundationOperationJournalStoreV1 relaunched(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
        const auto journal = relaunched.loadJournal(id);
        ASSERT_TRUE(journal) << "round " << round;
        // The child's clock died with it, so the next event reuses the time of the last stored
        // record; an equal time is accepted as a continuation.
        const std::int64_t lastTime = journal->records.back().event.timestampMilliseconds;
        const OperationJournalV1 next = extended(*journal, JournalEventV1::cancellationRequested(lastTime));
        // The kill may have cut a line in half, and the append must go after the last whole record
        // regardless.
        relaunched.append(next.records.back(), next);
        EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), next) << "round " << round;
    }
}

// The finish writes the new snapshot before it removes the log, so a stop in between leaves each
// logged record stored twice. Loading must recognise those duplicates instead of adding them again
// or failing.
TEST_F(JournalStoreTest, LogRecordsTheSnapshotAlreadyHoldsAreSkipped) {
    // A stop between the final snapshot and the removal of the log.
    const OperationJournalV1 journal = finishedJournal(2);
    std::string stale;
    // Two items give eight records, so the leftover log has seven lines, the finishing record
    // among them.
    for (std::size_t i = 1; i < journal.records.size(); ++i) stale += frame(journal.records[i]);
    writeFile(logPath(journal.journalID), stale);

    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(journal.journalID), journal);
    // A flush after it (a journal actor's retry, say) clears the leftover.
    store->flush(journal);
    EXPECT_FALSE(exists(logPath(journal.journalID)));

    // A leftover that is not the snapshot's own record is corruption, not a skip.
    JournalRecordV1 forged = journal.records[1];
    // The record keeps its place in the chain but differs in content from the one the snapshot
    // holds there.
    forged.event.timestampMilliseconds += 1;
    writeFile(logPath(journal.journalID), frame(forged));
    try {
        FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(journal.journalID);
        FAIL() << "a forged leftover loaded";
    } catch (const OperationJournalError& error) {
        EXPECT_EQ(error.kind, OperationJournalError::Case::corruptJournal);
    }
}

// Only a newline ends a record. The fragment here is even readable JSON followed by 500 spaces,
// and still must not count.
TEST_F(JournalStoreTest, ATornLastLineIsIgnoredAndCutOffBeforeTheNextAppend) {
    auto session = beginStoreSession(store);
    commitItems(*session, 0, 2, clock);
    OperationJournalV1 journal = session->snapshot();
    const UUID id = journal.journalID;
    const OperationJournalV1 next = extended(journal, JournalEventV1::cancellationRequested(++clock));
    const std::string complete = *readFile(logPath(id)) + "\n"; // with an empty line
    // The fragment of a write cut short, longer than the frame that will follow it.
    const std::string torn = encodeCanonicalJSON(next.records.back().toJSON()) + std::string(500, ' ');
    writeFile(logPath(id), complete + torn);

    FoundationOperationJournalStoreV1 relaunched(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    EXPECT_EQ(relaunched.loadJournal(id), journal);
    relaunched.append(next.records.back(), next);
    // Since the fragment is longer than the new frame, writing over it without cutting the log
    // first would leave spaces behind the record, and this comparison would fail. The empty line
    // in the middle stays where it was.
    EXPECT_EQ(*readFile(logPath(id)), complete + frame(next.records.back()));
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), next);
}

TEST_F(JournalStoreTest, LogContentsThatLoadAsTheSnapshotAlone) {
    auto session = beginStoreSession(store);
    const OperationJournalV1 journal = session->snapshot();
    const UUID id = journal.journalID;
    // An empty log, a first line cut short and two blank lines all hold no complete record, so the
    // snapshot's single record is the whole journal.
    for (const std::string& log : {std::string(), std::string("{\"sequ"), std::string("\n\n")}) {
        writeFile(logPath(id), log);
        EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id), journal) << log;
    }
    // A complete line that is no record makes loading fail.
    writeFile(logPath(id), "{\"sequence\":1}\n");
    EXPECT_ANY_THROW(FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id));
}

TEST_F(JournalStoreTest, ALogWithoutSnapshotIsAbsentAndNotListed) {
    // No journal is written through the store in this test, so the folders it would have created
    // are made by hand.
    makeFolder(temporary / "data", 0700);
    makeFolder(temporary / "data/LQBatchRename", 0700);
    makeFolder(directory, 0700);
    const UUID id = UUID::random();
    writeFile(logPath(id), "");
    // A log alone cannot be loaded because the first record is in the snapshot; the journal counts
    // as absent, not as damaged.
    EXPECT_EQ(store->loadJournal(id), std::nullopt);
    EXPECT_TRUE(store->journalsNewestFirst().empty());
}

// MARK: - Listing

TEST_F(JournalStoreTest, AMissingFolderListsNothing) {
    // The store creates its folder on the first write, so a listing before that finds none and
    // must answer with an empty list instead of an error.
    EXPECT_TRUE(store->journalsNewestFirst().empty());
    EXPECT_TRUE(store->encodedJournalsNewestFirst().empty());
}

// Mixes three good journals with files that are damaged, misnamed or unrelated. The detailed
// listing reports the bad ones as entries with a problem, and the encoded listing leaves them out.
TEST_F(JournalStoreTest, ListsNewestFirstAndReportsBadFilesWithoutFailing) {
    const OperationJournalV1 oldest = finishedJournal(1);
    const OperationJournalV1 middle = finishedJournal(1, JournalTerminalStateV1::failed);
    auto open = beginStoreSession(store);
    commitItems(*open, 0, 1, clock);
    const OperationJournalV1 newest = open->snapshot();

    // The name is correct and the content breaks off, so this file fails on reading and not on its
    // name.
    const std::string corrupt = directory + "/" + UUID::random().lowercaseString() + ".journal";
    const std::string misnamed = directory + "/not-a-journal-id.journal";
    const std::string upperCase = directory + "/" + UUID::random().uuidString() + ".journal";
    writeFile(corrupt, "{\"schema_version\":1,");
    // Holds a perfectly readable journal, so only the name can be the reason for the reported
    // problem.
    writeFile(misnamed, JournalCodecV1::encode(oldest));
    writeFile(upperCase, JournalCodecV1::encode(oldest));
    writeFile(directory + "/.hidden.journal", JournalCodecV1::encode(oldest));
    writeFile(directory + "/notes.txt", "ignored");

    setModificationTime(snapshotPath(oldest.journalID), 1'000);
    setModificationTime(snapshotPath(middle.journalID), 2'000);
    setModificationTime(corrupt, 3'000);
    // The open journal's snapshot is the oldest file, but its log is the newest.
    setModificationTime(snapshotPath(newest.journalID), 500);
    // A journal counts as modified at the later of its two file times: 5'000 from the log wins
    // over 500 from the snapshot and puts it first.
    setModificationTime(logPath(newest.journalID), 5'000);
    setModificationTime(misnamed, 4'000);
    setModificationTime(upperCase, 4'000);

    const auto entries = store->journalsNewestFirst();
    // Three journals, the corrupt file and two misnamed ones; the hidden file and notes.txt are
    // not entries at all.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].journalID, newest.journalID);
    // The open journal is returned with its log merged in, encoded as if it were one snapshot.
    EXPECT_EQ(entries[0].encodedJournal, JournalCodecV1::encode(newest));
    // Equal times: by name.
    EXPECT_EQ(entries[1].problem, Problem::misnamed);
    EXPECT_EQ(entries[2].problem, Problem::misnamed);
    EXPECT_LT(entries[1].fileName, entries[2].fileName);
    EXPECT_EQ(entries[3].fileName, corrupt.substr(directory.size() + 1));
    EXPECT_EQ(entries[3].problem, Problem::unreadable);
    EXPECT_EQ(entries[3].failureCode, "corruptJournal");
    EXPECT_EQ(entries[4].encodedJournal, JournalCodecV1::encode(middle));
    EXPECT_EQ(entries[5].encodedJournal, JournalCodecV1::encode(oldest));
    // The time set above was 1'000 seconds, which is 1'000 times 1'000'000'000 nanoseconds.
    EXPECT_EQ(entries[5].modifiedAtNanoseconds, 1'000'000'000'000);

    EXPECT_EQ(store->encodedJournalsNewestFirst(),
              (std::vector<std::string>{JournalCodecV1::encode(newest), JournalCodecV1::encode(middle),
                                        JournalCodecV1::encode(oldest)}));
}

TEST_F(JournalStoreTest, LeftoverTemporarySnapshotsAreNotListed) {
    const OperationJournalV1 journal = finishedJournal(1);
    // Named as an unfinished snapshot would be, with a leading dot and a .tmp ending. A crash can
    // leave such a file, and its broken content must not surface as a damaged journal.
    writeFile(directory + "/." + journal.journalID.lowercaseString() + ".journal.0badf00d.tmp", "{");
    EXPECT_EQ(store->encodedJournalsNewestFirst(), std::vector<std::string>{JournalCodecV1::encode(journal)});
}

} // namespace
