// What the operation stores leave on disk stays bounded: temporary files a killed writer left are
// swept, journals past their retention go with their recovery evidence, and the folders the
// stores create are synced into their parents.

#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"
#include "Infrastructure/Operation/StaleTemporaryFiles.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/SHA256.h"
#include "Packages/Support/UUID.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"
#include "support/UnnamedFiles.h"
#include "tests/Infrastructure/Operation/JournalStoreTestSupport.h"
#include "tests/Infrastructure/Operation/RecoveryEvidenceTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>
#include <system_error>

using namespace BatchRenameCore;
using namespace LQBatchRename::Infrastructure;
using namespace LQBatchRename::Infrastructure::Testing;
using LQBatchRename::TestSupport::unnamedFilesOpenIn;

namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

// Dates the file's modification an hour back, before this test program started.
void makeOld(const std::string& path) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A descriptor holding the exclusive lock a writer holds on its temporary file.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { release(); }
    void release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

std::string evidenceName(const std::string& reference) { return sha256Hex(reference) + ".evidence"; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Temporary files left by a killed writer

TEST(StaleTemporaryFiles, TheJournalStoreRemovesOnlyOldUnlockedTemporariesOfItsOwnShape) {
    TemporaryFolder tmp;
    const std::string folder = tmp / "journals";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string id = UUID::random().lowercaseString();
    const std::string stale = "." + id + ".journal.0123abcd.tmp";
    const std::string held = "." + id + ".journal.89abcdef.tmp";
    const std::string fresh = "." + id + ".journal.deadbeef.tmp";
    const std::string foreign = ".notes.journal.0123abcd.tmp"; // not a journal ID
    for (const std::string& name : {stale, held, fresh, foreign}) writeFile(folder + "/" + name, "{\"partial");
    for (const std::string& name : {stale, held, foreign}) makeOld(folder + "/" + name);
    HeldLock lock(folder + "/" + held);

    // The sweep removes through the store's calls: when they cannot remove, the listing still
    // answers and the file waits for the next store.
    FakeFileSystemCalls refusing;
    refusing.failEvery("unlinkAt", EIO);
    FoundationOperationJournalStoreV1 refused(folder, refusing);
    EXPECT_TRUE(refused.journalsNewestFirst().empty());
    EXPECT_EQ(refusing.failures(), 1);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{stale, held, fresh, foreign}));

    FoundationOperationJournalStoreV1 store(folder, LinuxFileSystemCalls::shared());
    EXPECT_TRUE(store.journalsNewestFirst().empty());
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{held, fresh, foreign}));

    // Once its writer is gone, the next store to open the folder removes it too.
    lock.release();
    FoundationOperationJournalStoreV1 reopened(folder, LinuxFileSystemCalls::shared());
    auto session = beginStoreSession(std::shared_ptr<FoundationOperationJournalStoreV1>(&reopened, [](auto*) {}));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{fresh, foreign, session->snapshot().journalID.lowercaseString() + ".journal"}));
}

TEST(StaleTemporaryFiles, TheEvidenceStoreRemovesOnlyOldUnlockedTemporariesOfItsOwnShape) {
    TemporaryFolder tmp;
    const std::string folder = tmp / "evidence";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string hash = sha256Hex("ref:elsewhere");
    const std::string stale = "." + hash + ".evidence.tmp-0123456789abcdef";
    const std::string held = "." + hash + ".evidence.tmp-fedcba9876543210";
    const std::string fresh = "." + hash + ".evidence.tmp-00112233445566ff";
    const std::string foreign = ".something.evidence.tmp-0123456789abcdef";
    for (const std::string& name : {stale, held, fresh, foreign}) writeFile(folder + "/" + name, "{\"item");
    for (const std::string& name : {stale, held, foreign}) makeOld(folder + "/" + name);
    HeldLock lock(folder + "/" + held);

    FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
    store.persist(sampleRecord("item-1", "ref:a", "ref:a"));
    std::vector<std::string> expected{held, fresh, foreign, evidenceName("ref:a")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected);
}

// While a record is being written its temporary file is locked, so a sweep by another store
// (another process, or one started later) leaves it alone however old it looks.
TEST(StaleTemporaryFiles, AWriterHoldsItsTemporaryFileLockedUntilTheRename) {
    TemporaryFolder tmp;
    const std::string folder = tmp / "evidence";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    FakeFileSystemCalls calls;
    FoundationOperationRecoveryEvidenceStoreV1 store(folder, calls);
    bool checked = false;
    calls.beforeNext("renameAt2", [&] {
        std::vector<std::string> temporaries;
        for (const std::string& name : namesIn(folder))
            if (name.front() == '.') temporaries.push_back(name);
        ASSERT_EQ(temporaries.size(), 1u);
        makeOld(folder + "/" + temporaries.front());
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_FALSE(StaleTemporaryFiles::removeIfStale(LinuxFileSystemCalls::shared(), fd, temporaries.front()));
        ::close(fd);
        checked = true;
    });
    store.persist(sampleRecord("item-1", "ref:a", "ref:a"));
    EXPECT_TRUE(checked);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{evidenceName("ref:a")});
}

// ---------------------------------------------------------------------------------------------
// Retention: journals with their evidence

namespace {

struct RetentionCase {
    const char* name;
    JournalTerminalStateV1 state;
    std::int64_t age; // since "journal-finished"
    bool removed;
};

class OperationRetention : public ::testing::TestWithParam<RetentionCase> {
protected:
    TemporaryFolder tmp;
    std::shared_ptr<FoundationOperationJournalStoreV1> journals =
        std::make_shared<FoundationOperationJournalStoreV1>(tmp / "journals", LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    FoundationOperationRecoveryEvidenceStoreV1 evidence{tmp / "evidence", LinuxFileSystemCalls::shared()};
    std::int64_t clock = 1'000;

    // A journal of two items, each with the evidence the rename adapters write for it.
    OperationJournalV1 journalOfTwoItems(const std::string& prefix, std::optional<JournalTerminalStateV1> finish,
                                         UUID requestID = kStoreRequestID) {
        auto session = beginStoreSession(journals, UUID::random(), requestID);
        for (int i = 0; i < 2; ++i) {
            const std::string id = prefix + std::to_string(i);
            session->prepare(storeDescriptor(id), ++clock);
            const auto authorization = session->authorizeSideEffect(id, ++clock);
            evidence.persist(sampleRecord(id, "src." + id, "final." + id));
            session->markCommitted(authorization, "done-" + id, ++clock);
        }
        if (finish) session->finish(*finish, ++clock);
        return session->snapshot();
    }

    bool journalStored(const OperationJournalV1& journal) const {
        return exists(tmp / ("journals/" + journal.journalID.lowercaseString() + ".journal"));
    }
    std::vector<std::string> evidenceFiles() const { return namesIn(tmp / "evidence"); }
};

} // namespace

TEST_P(OperationRetention, RemovesAJournalWithItsEvidenceOnlyOnceItsRetentionRanOut) {
    const RetentionCase& row = GetParam();
    const OperationJournalV1 journal = journalOfTwoItems("item-", row.state);
    const std::int64_t finishedAt = clock;
    ASSERT_EQ(evidenceFiles().size(), 4u);

    // An hour after the finish nothing goes (the store remembers what it read)...
    EXPECT_TRUE(applyOperationRetention(*journals, &evidence, finishedAt + kHour).removedJournals.empty());
    EXPECT_TRUE(journalStored(journal));

    // ...and at the row's time the journal goes with both files of each of its items, or stays whole.
    const auto outcome = applyOperationRetention(*journals, &evidence, finishedAt + row.age);
    EXPECT_EQ(journalStored(journal), !row.removed);
    EXPECT_EQ(outcome.removedJournals.size(), row.removed ? 1u : 0u);
    EXPECT_EQ(outcome.removedEvidenceFiles, row.removed ? 4u : 0u);
    EXPECT_EQ(evidenceFiles().size(), row.removed ? 0u : 4u);
    EXPECT_EQ(namesIn(tmp / "journals").size(), row.removed ? 0u : 1u) << "no log or temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OperationRetention,
    ::testing::Values(RetentionCase{"Succeeded23Hours", JournalTerminalStateV1::succeeded, 23 * kHour, false},
                      RetentionCase{"Succeeded25Hours", JournalTerminalStateV1::succeeded, 25 * kHour, true},
                      RetentionCase{"CancelledADay", JournalTerminalStateV1::cancelled, kDay, true},
                      RetentionCase{"Partial6Days", JournalTerminalStateV1::partial, 6 * kDay, false},
                      RetentionCase{"Partial25Hours", JournalTerminalStateV1::partial, 25 * kHour, false},
                      RetentionCase{"Partial8Days", JournalTerminalStateV1::partial, 8 * kDay, true},
                      RetentionCase{"Failed8Days", JournalTerminalStateV1::failed, 8 * kDay, true},
                      RetentionCase{"RecoveryRequired6Days", JournalTerminalStateV1::recoveryRequired, 6 * kDay, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationRetention, NeverRemovesAnUnfinishedJournalOpenOrNot) {
    const OperationJournalV1 open = journalOfTwoItems("open-", std::nullopt); // its log is held open
    FoundationOperationJournalStoreV1 otherProcess(tmp / "journals", LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());   // holds nothing open
    for (FoundationOperationJournalStoreV1* store : {journals.get(), &otherProcess}) {
        const auto outcome = applyOperationRetention(*store, &evidence, clock + 30 * kDay);
        EXPECT_TRUE(outcome.removedJournals.empty());
        EXPECT_EQ(outcome.removedEvidenceFiles, 0u);
    }
    EXPECT_TRUE(journalStored(open));
    EXPECT_EQ(evidenceFiles().size(), 4u);
    EXPECT_EQ(journals->loadJournal(open.journalID), open);
}

// A later batch over the same file writes its evidence under the same source reference: that
// record is the later batch's and stays when the earlier journal goes.
TEST_F(OperationRetention, KeepsEvidenceALaterItemWroteUnderASharedReference) {
    const OperationJournalV1 earlier = journalOfTwoItems("item-", JournalTerminalStateV1::succeeded);
    const std::int64_t finishedAt = clock;
    const auto later = sampleRecord("item-0", "src.item-0", "final.other");
    evidence.persist(later);

    const auto outcome = applyOperationRetention(*journals, &evidence, finishedAt + 2 * kDay);
    EXPECT_EQ(outcome.removedJournals, std::vector<UUID>{earlier.journalID});
    EXPECT_EQ(evidenceFiles(), (std::vector<std::string>{std::min(evidenceName("src.item-0"), evidenceName("final.other")),
                                                         std::max(evidenceName("src.item-0"), evidenceName("final.other"))}));
    EXPECT_EQ(evidence.record("src.item-0"), later);
}

// The bound by size: past it the journals that finished first go, whatever their age, with the
// records of their batches once no journal of the batch is left; a journal that never finished
// or that stopped for recovery stays even when it alone is past the bound.
TEST_F(OperationRetention, BoundsTheJournalsBySizeRemovingThoseThatFinishedFirst) {
    OperationBatchRecordStoreV1 records(tmp / "batches", LinuxFileSystemCalls::shared());
    const UUID requestA = UUID::random(), requestB = UUID::random(), requestC = UUID::random(), requestE = UUID::random();
    const OperationJournalV1 a = journalOfTwoItems("a-", JournalTerminalStateV1::succeeded, requestA);
    const OperationJournalV1 b = journalOfTwoItems("b-", JournalTerminalStateV1::partial, requestB);
    const OperationJournalV1 c = journalOfTwoItems("c-", std::nullopt, requestC);
    const OperationJournalV1 d = journalOfTwoItems("d-", JournalTerminalStateV1::recoveryRequired, requestC);
    const OperationJournalV1 e = journalOfTwoItems("e-", JournalTerminalStateV1::succeeded, requestE);
    const OperationJournalV1 bSibling = journalOfTwoItems("b2-", JournalTerminalStateV1::succeeded, requestB);
    for (const UUID& request : {requestA, requestB, requestC, requestE}) records.writeRecord(request, "{}");
    const auto bytesOf = [&](const OperationJournalV1& journal) {
        std::uint64_t bytes = 0;
        for (const std::string suffix : {".journal", ".journal.records"}) {
            struct stat st {};
            if (::stat((tmp / ("journals/" + journal.journalID.lowercaseString() + suffix)).c_str(), &st) == 0)
                bytes += static_cast<std::uint64_t>(st.st_size);
        }
        return bytes;
    };
    const std::int64_t withinAge = clock + kHour;

    // Room for all but the first two finished journals: a and b go, oldest first, although young.
    FoundationOperationRetentionLimitsV1 limits{bytesOf(c) + bytesOf(d) + bytesOf(e) + bytesOf(bSibling)};
    auto outcome = applyOperationRetention(*journals, &evidence, withinAge, &records, limits);
    EXPECT_EQ(outcome.removedJournals, (std::vector<UUID>{a.journalID, b.journalID}));
    EXPECT_EQ(outcome.removedEvidenceFiles, 0u) << "judged by their ends: evidence goes when a journal finishes";
    for (const auto& [journal, kept] : std::vector<std::pair<OperationJournalV1, bool>>{
             {a, false}, {b, false}, {c, true}, {d, true}, {e, true}, {bSibling, true}})
        EXPECT_EQ(journalStored(journal), kept) << journal.records.front().event.timestampMilliseconds;
    EXPECT_FALSE(records.readRecord(requestA)) << "its batch has no journal left";
    EXPECT_TRUE(records.readRecord(requestB)) << "a journal of its batch is left";
    EXPECT_TRUE(records.readRecord(requestC));

    // A bound below what the unfinished and recovery-required journals take: every other goes.
    outcome = applyOperationRetention(*journals, &evidence, withinAge, &records, {1});
    EXPECT_EQ(outcome.removedJournals, (std::vector<UUID>{e.journalID, bSibling.journalID}));
    EXPECT_TRUE(journalStored(c));
    EXPECT_TRUE(journalStored(d));
    EXPECT_EQ(journals->loadJournal(c.journalID), c);
    EXPECT_EQ(records.records(), std::vector<UUID>{requestC});

    // No bound by size: nothing more goes before the journals' age.
    EXPECT_TRUE(applyOperationRetention(*journals, &evidence, withinAge, &records, {0}).removedJournals.empty());
}

// When a journal finishes nothing reads its items' evidence again: both files of each item go,
// except a record a later batch wrote under a shared reference. An unfinished journal keeps its
// evidence.
TEST_F(OperationRetention, AFinishedJournalReleasesTheEvidenceOfItsItems) {
    const OperationJournalV1 unfinished = journalOfTwoItems("open-", std::nullopt);
    EXPECT_EQ(releaseFinishedJournalEvidence(evidence, unfinished), 0u);
    EXPECT_EQ(evidenceFiles().size(), 4u);

    const OperationJournalV1 finished = journalOfTwoItems("item-", JournalTerminalStateV1::partial);
    const auto later = sampleRecord("item-0", "src.item-0", "final.other");
    evidence.persist(later);
    EXPECT_EQ(releaseFinishedJournalEvidence(evidence, finished), 3u);
    EXPECT_EQ(evidence.record("src.item-0"), later);
    EXPECT_FALSE(evidence.record("final.item-1"));
    EXPECT_TRUE(evidence.record("src.open-1")) << "the unfinished journal's evidence stays";
}

// The program releases on a thread of its own: the batch goes on at once, the files go in the
// order the journals finished, and a releaser destroyed with releases pending stops without harm
// (the next start's sweep takes what is left).
TEST_F(OperationRetention, TheReleaserRemovesFinishedJournalsEvidenceOffTheCallersThread) {
    const auto shared = std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1>(&evidence, [](auto*) {});
    const OperationJournalV1 unfinished = journalOfTwoItems("open-", std::nullopt);
    std::vector<OperationJournalV1> finished;
    for (int n = 0; n < 3; ++n) finished.push_back(journalOfTwoItems("done" + std::to_string(n) + "-", JournalTerminalStateV1::succeeded));
    ASSERT_EQ(evidenceFiles().size(), 16u);
    {
        FinishedJournalEvidenceReleaserV1 releaser(shared);
        releaser.release(unfinished);
        for (const auto& journal : finished) releaser.release(journal);
        releaser.waitUntilIdle();
        EXPECT_EQ(releaser.releasedFiles(), 12u);
        EXPECT_EQ(evidenceFiles().size(), 4u) << "the unfinished journal's evidence stays";
        EXPECT_TRUE(evidence.record("src.open-0"));
    }
    const OperationJournalV1 late = journalOfTwoItems("late-", JournalTerminalStateV1::cancelled);
    {
        FinishedJournalEvidenceReleaserV1 releaser(shared);
        for (int n = 0; n < 50; ++n) releaser.release(late);
    } // destroyed with releases pending
    EXPECT_GE(evidenceFiles().size(), 4u);
}

// A long journal's items wait in the releaser's file, and their files are removed by several
// threads: every one goes, except a record a later item wrote under a shared reference and the
// evidence of an item still open.
TEST_F(OperationRetention, TheReleaserRemovesEveryFileOfALongJournalExceptThoseStillNeeded) {
    const auto shared = std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1>(&evidence, [](auto*) {});
    FinishedJournalEvidenceReleaserV1 releaser(shared);
    FinishedJournalEvidenceReleaserV1::Items items = releaser.newItems();
    const std::string padding(8 * 1024, '-'); // a few items fill a block
    const auto idOf = [&](int i) { return "item-" + std::to_string(i) + padding; };
    for (int i = 0; i < 48; ++i) {
        evidence.persist(sampleRecord(idOf(i), "src." + idOf(i), "final." + idOf(i)));
        items.add({idOf(i), "src." + idOf(i), "final." + idOf(i)});
    }
    ASSERT_GE(items.blockCount(), 4u);
    ASSERT_EQ(items.blocksInMemory(), 1u);
    const auto later = sampleRecord("later", "src." + idOf(3), "final.later");
    evidence.persist(later);
    evidence.persist(sampleRecord("open", "src.open", "final.open"));

    releaser.release(std::move(items));
    releaser.waitUntilIdle();
    EXPECT_EQ(releaser.releasedFiles(), 2u * 48 - 1);
    std::vector<std::string> expected{evidenceName("src." + idOf(3)), evidenceName("final.later"), evidenceName("src.open"),
                                      evidenceName("final.open")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(evidenceFiles(), expected);
    EXPECT_EQ(evidence.record("src." + idOf(3)), later);
    EXPECT_TRUE(evidence.record("final.open"));
}

// What relaunch recovery may still read of a journal: the evidence of its items that had not
// ended when the process stopped; nothing once it has finished.
TEST_F(OperationRetention, RecoveryMayReadOnlyTheEvidenceOfItemsAnUnfinishedJournalLeftOpen) {
    auto session = beginStoreSession(journals);
    session->prepare(storeDescriptor("done"), ++clock);
    const auto done = session->authorizeSideEffect("done", ++clock);
    session->markCommitted(done, "final-done", ++clock);
    session->prepare(storeDescriptor("open"), ++clock);
    session->authorizeSideEffect("open", ++clock);
    EXPECT_EQ(referencesRecoveryMayRead(session->snapshot()), (std::vector<std::string>{"src.open", "final.open"}));

    auto halted = beginStoreSession(journals, UUID::random());
    halted->prepare(storeDescriptor("halted"), ++clock);
    halted->requestCancellation(++clock);
    halted->cancelPreparedItem("halted", "cancelled", ++clock);
    halted->finish(JournalTerminalStateV1::recoveryRequired, ++clock);
    EXPECT_TRUE(referencesRecoveryMayRead(halted->snapshot()).empty());
}

// The start's sweep: what earlier processes wrote goes unless a reference is kept; what this
// process wrote stays, whatever it is.
TEST_F(OperationRetention, TheSweepRemovesEarlierRunsEvidenceExceptTheReferencesKept) {
    evidence.persist(sampleRecord("old", "src.old", "final.old"));
    evidence.persist(sampleRecord("kept", "src.kept", "final.kept"));
    for (const std::string reference : {"src.old", "final.old", "src.kept", "final.kept"})
        makeOld(tmp / ("evidence/" + evidenceName(reference)));
    writeFile(tmp / "evidence/notes.txt", "not evidence");
    makeOld(tmp / "evidence/notes.txt");

    FoundationOperationRecoveryEvidenceStoreV1 nextRun(tmp / "evidence", LinuxFileSystemCalls::shared());
    nextRun.persist(sampleRecord("new", "src.new", "final.new"));
    EXPECT_EQ(nextRun.removeRecordsExcept({"src.kept", "final.kept"}), 2u);
    std::vector<std::string> expected{evidenceName("src.kept"), evidenceName("final.kept"), evidenceName("src.new"),
                                      evidenceName("final.new"), "notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(evidenceFiles(), expected);

    TemporaryFolder empty;
    FoundationOperationRecoveryEvidenceStoreV1 noFolder(empty / "missing", LinuxFileSystemCalls::shared());
    EXPECT_EQ(noFolder.removeRecordsExcept({}), 0u);
    EXPECT_FALSE(exists(empty / "missing"));
}

// ---------------------------------------------------------------------------------------------
// Folders the stores create are synced into their parents

// The releaser's gathered items give back each text exactly as it was added, whether it was held
// as a UUID's bytes (either case, with or without a reference's prefix) or as text.
TEST(EvidenceReleaseItems, GiveBackEachTextAsAdded) {
    const std::string lower = "8f14e45f-ceea-467f-a0e6-5b3b2c1d9a10";
    const std::string upper = "8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10";
    const std::vector<std::array<std::string, 3>> added{
        {upper, "source:" + lower, "final:" + lower},
        {lower, "source:" + upper, "final:" + upper},
        {"8F14e45f-ceea-467f-a0e6-5b3b2c1d9a10", "source:" + lower + "0", "final:" + lower.substr(1)},
        {"item-1", "target:" + lower, "final:{" + lower.substr(1) + "}"},
        {"", "source:", "照片 1"},
        {"8f14e45fceea467fa0e65b3b2c1d9a10aaaa", "final:8f14e45f-ceea-467f-a0e6-5b3b2c1d9a1g", upper + " "},
    };
    FinishedJournalEvidenceReleaserV1::Items items;
    for (const auto& texts : added) items.add({texts[0], texts[1], texts[2]});
    ASSERT_EQ(items.size(), added.size());
    std::vector<std::array<std::string, 3>> read;
    items.forEach([&](const FinishedJournalEvidenceReleaserV1::Item& item) {
        read.push_back({std::string(item.itemID), std::string(item.sourceReference), std::string(item.finalTargetReference)});
    });
    EXPECT_EQ(read, added);
}

// Where a long journal's items are held while they wait for their release.
struct HeldItemsCase {
    const char* name;
    enum class Where { memory, file, missingFolder, fileFillsUp } where;
};

class EvidenceReleaseItems : public ::testing::TestWithParam<HeldItemsCase> {};

// A long journal's items fill several blocks (an item longer than a block takes one of its own).
// Kept in a file, memory holds only the block being filled; where the file cannot be made, or
// fills up part way, the blocks from there on stay in memory. Either way, releasing them visits
// every item in order and lets go of each block once its items are done (the file with the last
// of its own), and a release stopped part way lets go of the rest unvisited.
TEST_P(EvidenceReleaseItems, ReleasingVisitsEveryItemInOrderAndLetsGoOfEachBlockOnceDone) {
    using Items = FinishedJournalEvidenceReleaserV1::Items;
    using Where = HeldItemsCase::Where;
    const Where where = GetParam().where;
    TemporaryFolder tmp;
    FakeFileSystemCalls calls;
    std::vector<std::array<std::string, 3>> added;
    for (int i = 0; i < 4000; ++i) {
        const std::string id = BatchRenameCore::UUID::random().lowercaseString();
        added.push_back({id, "source:" + id, i == 1500 ? std::string(Items::kBlockBytes + 10, 'x') : "final:item-" + std::to_string(i)});
    }
    const auto fill = [&] {
        Items items = where == Where::memory ? Items()
                      : where == Where::missingFolder ? Items(calls, tmp / "missing")
                                                      : Items(calls, tmp.path());
        calls.failEvery("write", 0);
        for (const auto& texts : added) {
            // The file fills up once the first block is in it.
            if (where == Where::fileFillsUp && items.blockCount() == 2) calls.failEvery("write", ENOSPC);
            items.add({texts[0], texts[1], texts[2]});
        }
        return items;
    };
    const auto textsOf = [](const FinishedJournalEvidenceReleaserV1::Item& item) {
        return std::array<std::string, 3>{std::string(item.itemID), std::string(item.sourceReference),
                                          std::string(item.finalTargetReference)};
    };

    Items items = fill();
    const std::size_t blocks = items.blockCount();
    ASSERT_GE(blocks, 4u);
    const std::size_t expectedInMemory = where == Where::file          ? 1
                                         : where == Where::fileFillsUp ? blocks - 1
                                                                       : blocks;
    EXPECT_EQ(items.blocksInMemory(), expectedInMemory);
    EXPECT_EQ(unnamedFilesOpenIn(tmp.path()).size(), where == Where::file || where == Where::fileFillsUp ? 1u : 0u);
    std::vector<std::array<std::string, 3>> read;
    items.forEach([&](const FinishedJournalEvidenceReleaserV1::Item& item) { read.push_back(textsOf(item)); });
    EXPECT_EQ(read, added) << "looked at before the release";

    read.clear();
    std::vector<std::size_t> blocksLeft;
    items.release([&](const FinishedJournalEvidenceReleaserV1::Item& item) {
        read.push_back(textsOf(item));
        blocksLeft.push_back(items.blockCount());
        return true;
    });
    EXPECT_EQ(read, added);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(items.blockCount(), 0u);
    EXPECT_EQ(blocksLeft.front(), blocks);
    EXPECT_EQ(blocksLeft.back(), 1u);
    EXPECT_TRUE(std::is_sorted(blocksLeft.rbegin(), blocksLeft.rend())) << "a block came back";
    EXPECT_TRUE(unnamedFilesOpenIn(tmp.path()).empty()) << "the file outlived the release";

    Items stopped = fill();
    std::size_t visited = 0;
    stopped.release([&](const FinishedJournalEvidenceReleaserV1::Item&) { return ++visited < 10; });
    EXPECT_EQ(visited, 10u);
    EXPECT_TRUE(stopped.empty());
    EXPECT_EQ(stopped.blockCount(), 0u);
    EXPECT_TRUE(unnamedFilesOpenIn(tmp.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Where, EvidenceReleaseItems,
                         ::testing::Values(HeldItemsCase{"InMemory", HeldItemsCase::Where::memory},
                                           HeldItemsCase{"KeptInAFile", HeldItemsCase::Where::file},
                                           HeldItemsCase{"NoFolderForTheFile", HeldItemsCase::Where::missingFolder},
                                           HeldItemsCase{"TheFileFillsUp", HeldItemsCase::Where::fileFillsUp}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFolderCreation, TheJournalStoreSyncsEachNewFolderIntoItsParent) {
    TemporaryFolder tmp;
    auto calls = std::make_shared<FailingLogWriting>();
    auto store = std::make_shared<FoundationOperationJournalStoreV1>(tmp / "a/b/journals", *calls);
    calls->failNext(FailingLogWriting::Call::syncFolder, EIO, 1);

    // "a" is created and synced into the temporary folder; "b" cannot be synced, so it goes again.
    try {
        beginStoreSession(store);
        ADD_FAILURE() << "the failed folder sync was not reported";
    } catch (const FoundationOperationJournalStoreErrorV1& error) {
        EXPECT_EQ(error.kind, FoundationOperationJournalStoreErrorV1::Case::directorySyncFailed);
    }
    EXPECT_EQ(calls->syncedFolders(), (std::vector<std::string>{tmp.path(), tmp / "a"}));
    EXPECT_TRUE(exists(tmp / "a"));
    EXPECT_FALSE(exists(tmp / "a/b"));

    // Then the journal's first snapshot is synced into the new folder, through the same calls.
    beginStoreSession(store);
    EXPECT_EQ(calls->syncedFolders(),
              (std::vector<std::string>{tmp.path(), tmp / "a", tmp / "a", tmp / "a/b", tmp / "a/b/journals"}));
    EXPECT_EQ(namesIn(tmp / "a/b/journals").size(), 1u);
}

TEST(StoreFolderCreation, TheEvidenceStoreSyncsEachNewFolderIntoItsParent) {
    TemporaryFolder tmp;
    FakeFileSystemCalls calls;
    FoundationOperationRecoveryEvidenceStoreV1 store(tmp / "data/app/evidence", calls);
    calls.failAt(9); // the sync of "data" after "app" was made in it
    EXPECT_THROW(store.persist(sampleRecord()), std::system_error);
    EXPECT_TRUE(exists(tmp / "data"));
    EXPECT_FALSE(exists(tmp / "data/app"));

    const auto before = calls.log().size();
    store.persist(sampleRecord());
    const std::vector<std::string> log = calls.log();
    const std::vector<std::string> created{"openAt", "makeDirectoryAt",                  // no "evidence", no "app"
                                           "makeDirectoryAt", "openAt", "fsync", "close", // "app" in "data"
                                           "makeDirectoryAt", "openAt", "fsync", "close", // "evidence" in "app"
                                           "openAt", "statAt"};
    ASSERT_GE(log.size(), before + created.size());
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before),
                                       log.begin() + static_cast<long>(before + created.size())),
              created);
    EXPECT_EQ(store.record("ref:source-1"), sampleRecord());
}
