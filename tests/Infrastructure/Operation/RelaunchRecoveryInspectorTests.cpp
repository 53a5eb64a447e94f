#include "Infrastructure/Operation/FoundationOperationRelaunchRecoveryInspectorV1.h"

#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/Operation/FoundationOperationContentDigestV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRelaunchEvidenceReaderV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"
#include "tests/Infrastructure/Operation/AllocationFailureInjection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::JournalEventV1;
using BatchRenameCore::JournalItemDescriptorV1;
using BatchRenameCore::JournalRetentionPolicyV1;
using BatchRenameCore::OperationJournalV1;
using BatchRenameCore::RelaunchItemEvidenceV1;
using BatchRenameCore::UUID;
using Classification = BatchRenameCore::RelaunchRecoveryClassificationV1;
using State = AppOperationRelaunchRecoveryStateV1;
using Terminal = BatchRenameCore::JournalTerminalStateV1;
using Problem = OperationJournalListingEntryV1::Problem;
using Testing::TemporaryFolder;
using Testing::writeFile;

constexpr std::int64_t kRelaunchRecoveryInspectorDay = 86'400'000;
constexpr std::int64_t kNow = 1'700'000'000'000;
const JournalRetentionPolicyV1 kPolicy{kRelaunchRecoveryInspectorDay, 7 * kRelaunchRecoveryInspectorDay};

JournalItemDescriptorV1 descriptor(const std::string& itemID) {
    return {itemID, "volume-1", "identity-" + itemID, "ref:source-" + itemID, "ref:staging-" + itemID,
            "ref:target-" + itemID};
}

// Answers every item from a table (sourceUnchanged when it has no row) and remembers what it was
// asked.
class ScriptedEvidenceReader final : public BatchRenameCore::RelaunchItemEvidenceReadingV1 {
public:
    std::map<std::string, RelaunchItemEvidenceV1> answers;
    std::vector<std::string> asked;

    RelaunchItemEvidenceV1 evidence(const JournalItemDescriptorV1& item) override {
        asked.push_back(item.itemID);
        const auto found = answers.find(item.itemID);
        return found == answers.end() ? RelaunchItemEvidenceV1::sourceUnchanged() : found->second;
    }
};

// How a journal on disk ended.
enum class Ending { succeeded, cancelled, failed, partial, interrupted };

class RelaunchRecoveryInspector : public ::testing::Test {
protected:
    TemporaryFolder tmp;
    std::string folder = tmp / "OperationJournals";
    std::shared_ptr<FoundationOperationJournalStoreV1> store = std::make_shared<FoundationOperationJournalStoreV1>(folder, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    ScriptedEvidenceReader evidence;
    int clockReads = 0;
    FoundationOperationRelaunchRecoveryInspectorV1 inspector{*store, evidence, [this] {
                                                                 ++clockReads;
                                                                 return kNow;
                                                             }};
    int m_age = 1000; // seconds before the last journal written

    // Writes a journal through the store, with one item per ending, and makes it newer than every
    // journal written before it. An interrupted journal is written record by record (snapshot and
    // append log); the others as whole snapshots.
    UUID journal(Ending ending, std::int64_t createdAt = kNow - 60'000, const std::string& itemID = "item-1") {
        const UUID id = UUID::random();
        std::int64_t at = createdAt;
        if (ending == Ending::interrupted) {
            auto session = BatchRenameCore::OperationJournalSession::begin(
                id, UUID::random(), DigestV1::sha256("plan"), BatchRenameCore::OperationEntrypointV1::gui, createdAt,
                kPolicy, store);
            session->prepare(descriptor("done-1"), ++at);
            const auto authorization = session->authorizeSideEffect("done-1", ++at);
            session->markCommitted(authorization, "final-done-1", ++at);
            session->prepare(descriptor(itemID), ++at);
            session->authorizeSideEffect(itemID, ++at); // the process ended here
        } else {
            OperationJournalV1 j = OperationJournalV1::create(id, UUID::random(), DigestV1::sha256("plan"),
                                                              BatchRenameCore::OperationEntrypointV1::gui, createdAt, kPolicy);
            j = j.appending(JournalEventV1::itemPrepared(descriptor(itemID), ++at));
            if (ending == Ending::cancelled) {
                j = j.appending(JournalEventV1::cancellationRequested(++at));
                j = j.appending(JournalEventV1::itemCancelled(itemID, "user-cancelled", ++at));
                j = j.appending(JournalEventV1::journalFinished(Terminal::cancelled, ++at));
            } else {
                j = j.appending(JournalEventV1::itemExecuting(itemID, ++at));
                if (ending == Ending::succeeded) {
                    j = j.appending(JournalEventV1::itemCommitted(itemID, "final-" + itemID, ++at));
                    j = j.appending(JournalEventV1::journalFinished(Terminal::succeeded, ++at));
                } else if (ending == Ending::partial) {
                    j = j.appending(JournalEventV1::itemCommitted(itemID, "final-" + itemID, ++at));
                    j = j.appending(JournalEventV1::itemPrepared(descriptor(itemID + "-2"), ++at));
                    j = j.appending(JournalEventV1::itemExecuting(itemID + "-2", ++at));
                    j = j.appending(JournalEventV1::itemFailed(itemID + "-2", "adapter-failure", ++at));
                    j = j.appending(JournalEventV1::journalFinished(Terminal::partial, ++at));
                } else {
                    j = j.appending(JournalEventV1::itemFailed(itemID, "adapter-failure", ++at));
                    j = j.appending(JournalEventV1::journalFinished(Terminal::failed, ++at));
                }
            }
            store->flush(j);
        }
        const std::string name = folder + "/" + id.lowercaseString() + ".journal";
        age(name);
        age(name + ".records");
        return id;
    }

    // A file that is not a readable journal, made newer than everything before it.
    std::string rawFile(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(folder);
        writeFile(folder + "/" + name, content);
        age(folder + "/" + name);
        return name;
    }

    // Each file made gets a later modification time than the one before.
    void age(const std::string& path) {
        if (!Testing::exists(path)) return;
        const struct timespec times[2] = {{kNow / 1000 - m_age, 0}, {kNow / 1000 - m_age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        --m_age;
    }

    static BatchRenameCore::RelaunchRecoveryPlanV1 planOf(const State& state) {
        EXPECT_EQ(state.kind(), State::Case::recoveryPlan);
        return state.plan() ? *state.plan() : BatchRenameCore::RelaunchRecoveryPlanV1{};
    }
};

TEST_F(RelaunchRecoveryInspector, FindsNothingWithoutJournalsAndDoesNotReadTheClock) {
    EXPECT_EQ(inspector.inspectAtLaunch(), State::noPendingJournal()) << "no folder yet";
    std::filesystem::create_directories(folder);
    writeFile(folder + "/.hidden.journal", "x");
    writeFile(folder + "/notes.txt", "x");
    EXPECT_EQ(inspector.inspectAtLaunch(), State::noPendingJournal()) << "no journal file";
    EXPECT_EQ(clockReads, 0);
}

TEST_F(RelaunchRecoveryInspector, PassesOverBatchesThatEndedCleanly) {
    journal(Ending::succeeded);
    journal(Ending::cancelled);
    EXPECT_EQ(inspector.inspectAtLaunch(), State::noPendingJournal());
    EXPECT_EQ(clockReads, 1);
}

TEST_F(RelaunchRecoveryInspector, PlansTheNewestJournalThatNeedsRecovery) {
    const UUID failed = journal(Ending::partial);
    journal(Ending::succeeded);
    EXPECT_EQ(planOf(inspector.inspectAtLaunch()).journalID, failed) << "an older partial batch behind a newer success";

    const UUID older = journal(Ending::interrupted, kNow - 60'000, "older-item");
    const UUID newer = journal(Ending::interrupted, kNow - 60'000, "newer-item");
    evidence.asked.clear();
    const FoundationOperationRelaunchInspectionV1 inspection = inspector.inspect();
    const auto plan = planOf(inspection.state);
    EXPECT_EQ(plan.journalID, newer);
    EXPECT_NE(plan.journalID, older);
    EXPECT_EQ(plan.classification, Classification::partialRecovery);
    EXPECT_EQ(plan.resumableItemIDs, std::vector<std::string>{"newer-item"});
    EXPECT_EQ(plan.preservedCommittedItemIDs, std::vector<std::string>{"done-1"});
    EXPECT_EQ(evidence.asked, std::vector<std::string>{"newer-item"}) << "only the newest is planned";
    EXPECT_EQ(inspection.unplannedJournalsNeedingRecovery, (std::vector<UUID>{older, failed}))
        << "every older journal that needs recovery is reported with the plan";
    EXPECT_TRUE(inspection.journalProblems.empty());
}

// A later batch that ended partial is planned; the older batch killed mid-run behind it is not
// hidden.
TEST_F(RelaunchRecoveryInspector, APartialBatchDoesNotHideAnOlderBatchKilledMidRun) {
    journal(Ending::succeeded);
    const UUID killed = journal(Ending::interrupted, kNow - 120'000, "killed-item");
    journal(Ending::cancelled);
    const UUID partial = journal(Ending::partial);
    const FoundationOperationRelaunchInspectionV1 inspection = inspector.inspect();
    EXPECT_EQ(planOf(inspection.state).journalID, partial);
    EXPECT_EQ(inspection.unplannedJournalsNeedingRecovery, std::vector<UUID>{killed});
}

// A log past what the codec reads back (sparse, so nothing is written) makes its own journal
// unreadable, refused before it is read; the older journal that needs recovery is still planned.
TEST_F(RelaunchRecoveryInspector, ALogPastTheReadLimitIsRefusedForItsJournalOnly) {
    const UUID older = journal(Ending::interrupted, kNow - 120'000, "older-item");
    const UUID oversized = journal(Ending::interrupted, kNow - 60'000, "newer-item");
    const std::string log = folder + "/" + oversized.lowercaseString() + ".journal.records";
    ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(BatchRenameCore::JournalCodecV1::kReadLimits.maxBytes) + 1), 0);
    age(log);

    const FoundationOperationRelaunchInspectionV1 inspection = inspector.inspect();
    EXPECT_EQ(planOf(inspection.state).journalID, older);
    ASSERT_EQ(inspection.journalProblems.size(), 1u);
    EXPECT_EQ(inspection.journalProblems[0].journalID, oversized);
    EXPECT_EQ(inspection.journalProblems[0].problem, Problem::unreadable);
    EXPECT_EQ(inspection.journalProblems[0].failureCode, "journalTooLarge");
    EXPECT_TRUE(inspection.unplannedJournalsNeedingRecovery.empty());

    // One byte less is still read (a run of zeros is a torn last line, dropped).
    ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(BatchRenameCore::JournalCodecV1::kReadLimits.maxBytes)), 0);
    EXPECT_EQ(planOf(inspector.inspectAtLaunch()).journalID, oversized);
}

// A journal that does not fit in the memory left is reported and passed over; it neither hides
// the others nor is judged corrupt.
TEST_F(RelaunchRecoveryInspector, AJournalThatRunsOutOfMemoryHidesNoOther) {
    constexpr std::size_t kMemoryLeft = 1024 * 1024;
    const UUID older = journal(Ending::interrupted, kNow - 120'000, "older-item");
    const UUID large = journal(Ending::interrupted, kNow - 60'000, "newer-item");
    const std::string log = folder + "/" + large.lowercaseString() + ".journal.records";
    ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(2 * kMemoryLeft)), 0);
    age(log);

    FoundationOperationRelaunchInspectionV1 inspection;
    const std::size_t refusedBefore = Testing::LargeAllocationsFail::refused();
    {
        Testing::LargeAllocationsFail memoryLimit(kMemoryLeft);
        inspection = inspector.inspect();
    }
    EXPECT_GT(Testing::LargeAllocationsFail::refused(), refusedBefore);
    EXPECT_EQ(planOf(inspection.state).journalID, older);
    ASSERT_EQ(inspection.journalProblems.size(), 1u);
    EXPECT_EQ(inspection.journalProblems[0].journalID, large);
    EXPECT_EQ(inspection.journalProblems[0].problem, Problem::outOfMemory);

    // Alone, it makes the inspection unavailable: nothing may claim that no journal is pending.
    ASSERT_EQ(::unlink((folder + "/" + older.lowercaseString() + ".journal").c_str()), 0);
    ::unlink((folder + "/" + older.lowercaseString() + ".journal.records").c_str());
    {
        Testing::LargeAllocationsFail memoryLimit(kMemoryLeft);
        inspection = inspector.inspect();
    }
    EXPECT_EQ(inspection.state, State::unavailable());
    ASSERT_EQ(inspection.journalProblems.size(), 1u);
    EXPECT_EQ(inspection.journalProblems[0].problem, Problem::outOfMemory);
    EXPECT_EQ(planOf(inspector.inspectAtLaunch()).journalID, large) << "with memory enough";
}

// The folder after a few runs: a stray file, an unreadable journal, a journal whose log holds a
// broken line, a success, the interrupted batch, an expired failure and a cancellation, newest
// first. The bad files are reported and passed over; the interrupted batch is planned.
TEST_F(RelaunchRecoveryInspector, OneBadFileNeitherFailsNorHidesTheOthers) {
    journal(Ending::cancelled);
    journal(Ending::failed, kNow - 10 * kRelaunchRecoveryInspectorDay);
    const UUID interrupted = journal(Ending::interrupted, kNow - 60'000, "item-x");
    journal(Ending::succeeded);
    const UUID brokenLog = journal(Ending::interrupted);
    {
        std::ofstream log(folder + "/" + brokenLog.lowercaseString() + ".journal.records", std::ios::app);
        log << "{\"not\":\"a record\"}\n";
    }
    age(folder + "/" + brokenLog.lowercaseString() + ".journal.records");
    const std::string corrupt = rawFile(UUID::random().lowercaseString() + ".journal", "{\"schema_version\":1,");
    const std::string misnamed = rawFile("notes.journal", "{}");

    const FoundationOperationRelaunchInspectionV1 inspection = inspector.inspect();
    const auto plan = planOf(inspection.state);
    EXPECT_EQ(plan.journalID, interrupted);
    EXPECT_EQ(plan.resumableItemIDs, std::vector<std::string>{"item-x"});
    EXPECT_EQ(evidence.asked, std::vector<std::string>{"item-x"});

    std::vector<std::pair<std::string, Problem>> problems;
    for (const auto& entry : inspection.journalProblems) problems.emplace_back(entry.fileName, *entry.problem);
    EXPECT_EQ(problems, (std::vector<std::pair<std::string, Problem>>{
                            {misnamed, Problem::misnamed},
                            {corrupt, Problem::unreadable},
                            {brokenLog.lowercaseString() + ".journal", Problem::unreadable}}));
    EXPECT_EQ(inspector.inspectAtLaunch(), inspection.state);
}

// Thirty batches killed mid-run: the state the interface receives names every one of them, the
// newest planned and the other twenty-nine beside it.
TEST_F(RelaunchRecoveryInspector, EveryUnfinishedJournalReachesTheState) {
    std::vector<UUID> newestFirst;
    for (int i = 0; i < 30; ++i) newestFirst.insert(newestFirst.begin(), journal(Ending::interrupted));
    const State state = inspector.inspectAtLaunch();
    EXPECT_EQ(planOf(state).journalID, newestFirst.front());
    EXPECT_EQ(state.otherJournalsNeedingRecovery(), std::vector<UUID>(newestFirst.begin() + 1, newestFirst.end()));
    EXPECT_EQ(state.journalsNeedingRecovery(), 30u);
}

// A batch that ran to its end with every item failed changed nothing: there is nothing to
// recover, alone or behind another batch that needs recovery.
TEST_F(RelaunchRecoveryInspector, ABatchThatFailedThroughoutNeedsNoRecovery) {
    journal(Ending::failed);
    EXPECT_EQ(inspector.inspectAtLaunch(), State::noPendingJournal());

    const UUID partial = journal(Ending::partial);
    journal(Ending::failed);
    const FoundationOperationRelaunchInspectionV1 inspection = inspector.inspect();
    EXPECT_EQ(planOf(inspection.state).journalID, partial);
    EXPECT_TRUE(inspection.unplannedJournalsNeedingRecovery.empty());
}

// A finished journal without an append log is judged by its last record and its header, read
// from the two ends of the snapshot: damage between them goes unread. The last record must be a
// sound "journal-finished" record of that header, else the journal is read whole.
TEST_F(RelaunchRecoveryInspector, AFinishedJournalIsJudgedByItsLastRecord) {
    struct Case {
        const char* name;
        std::string from, to; // one replacement in the snapshot's text
        bool fromTheEnd;      // replace the last occurrence rather than the first
        bool readWhole;       // so the damage is found: corruptJournal
    };
    const std::vector<Case> cases{
        {"DamageBetweenTheEnds", R"("kind":"item-committed")", R"("kind":"item-commited")", false, false},
        {"ATerminalStateTheHashDoesNotCover", R"("terminal_state":"succeeded")", R"("terminal_state":"cancelled")",
         true, true},
        {"AHeaderTheHashDoesNotCover", R"("entrypoint":"gui")", R"("entrypoint":"cli")", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        const UUID id = journal(Ending::succeeded);
        const std::string path = folder + "/" + id.lowercaseString() + ".journal";
        std::string text = Testing::readFile(path).value_or("");
        const std::size_t at = c.fromTheEnd ? text.rfind(c.from) : text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        writeFile(path, text);
        const State state = inspector.inspectAtLaunch();
        if (c.readWhole) EXPECT_EQ(planOf(state).classification, Classification::corruptJournal);
        else EXPECT_EQ(state, State::noPendingJournal());
    }

    // With an append log beside it, the snapshot's last record is not the journal's last.
    std::filesystem::remove_all(folder);
    const UUID id = journal(Ending::succeeded);
    writeFile(folder + "/" + id.lowercaseString() + ".journal.records", R"({"not":"a record"})" "\n");
    EXPECT_EQ(planOf(inspector.inspectAtLaunch()).classification, Classification::corruptJournal);
}

TEST_F(RelaunchRecoveryInspector, AnUnreadableJournalIsPlannedWhenNothingElseNeedsRecovery) {
    journal(Ending::failed, kNow - 10 * kRelaunchRecoveryInspectorDay); // expired
    rawFile(UUID::random().lowercaseString() + ".journal", "not json");
    journal(Ending::succeeded);
    rawFile("notes.journal", "{}");
    const auto plan = planOf(inspector.inspectAtLaunch());
    EXPECT_EQ(plan.classification, Classification::corruptJournal);
    EXPECT_EQ(plan.journalID, std::nullopt);
    EXPECT_TRUE(plan.requiresUserConfirmation);
}

TEST_F(RelaunchRecoveryInspector, AnExpiredFailureIsAbandonedWhenNothingElseNeedsRecovery) {
    const UUID expired = journal(Ending::failed, kNow - 10 * kRelaunchRecoveryInspectorDay);
    journal(Ending::succeeded);
    rawFile("notes.journal", "{}");
    const FoundationOperationRelaunchInspectionV1 inspection = inspector.inspect();
    EXPECT_EQ(planOf(inspection.state).classification, Classification::abandoned);
    ASSERT_EQ(inspection.journalProblems.size(), 1u);
    EXPECT_EQ(inspection.journalProblems[0].problem, Problem::misnamed);
    (void)expired;
}

TEST_F(RelaunchRecoveryInspector, OnlyAFolderThatCannotBeListedMakesItUnavailable) {
    writeFile(folder, "a file where the folder should be");
    EXPECT_EQ(inspector.inspectAtLaunch(), State::unavailable());
    EXPECT_EQ(clockReads, 0);

    FoundationOperationJournalStoreV1 otherStore(tmp / "other", LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    FoundationOperationRelaunchRecoveryInspectorV1 failingClock(otherStore, evidence, []() -> std::int64_t {
        throw std::runtime_error("no clock");
    });
    std::filesystem::create_directories(tmp / "other");
    writeFile(tmp / "other/notes.journal", "{}");
    EXPECT_EQ(failingClock.inspectAtLaunch(), State::unavailable()) << "and it never throws";
}

TEST_F(RelaunchRecoveryInspector, AFixedTimeIsPassedToThePlannerOnEveryCall) {
    // A partial batch finishes 7 ms after creation and is kept for recovery for seven days.
    const std::int64_t createdAt = kNow - 60'000;
    const std::int64_t finishedAt = createdAt + 7;
    journal(Ending::partial, createdAt);
    FoundationOperationRelaunchRecoveryInspectorV1 justInTime(*store, evidence, finishedAt + 7 * kRelaunchRecoveryInspectorDay - 1);
    FoundationOperationRelaunchRecoveryInspectorV1 tooLate(*store, evidence, finishedAt + 7 * kRelaunchRecoveryInspectorDay);
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(planOf(justInTime.inspectAtLaunch()).classification, Classification::partialRecovery);
        EXPECT_EQ(planOf(tooLate.inspectAtLaunch()).classification, Classification::abandoned);
    }
}

// The whole way through: a journal written by the store, evidence written by the evidence
// store, the real evidence reader looking at the file on disk.
TEST_F(RelaunchRecoveryInspector, JudgesTheInterruptedItemByItsEvidenceOnDisk) {
    const std::string work = tmp / "work";
    std::filesystem::create_directories(work);
    writeFile(work + "/a.txt", "payload");
    FoundationOperationRecoveryEvidenceStoreV1 evidenceStore(tmp / "OperationRecoveryEvidence", LinuxFileSystemCalls::shared());
    LinuxFileIdentityReader identities;
    const JournalItemDescriptorV1 item = descriptor("item-x");
    evidenceStore.persist(FoundationRelaunchEvidenceRecordV1::make(
        "item-x", item.sourceReference, item.finalTargetReference, work + "/a.txt", work + "/b.txt",
        identities.identity(work + "/a.txt"), FoundationOperationContentDigestV1::digest(work + "/a.txt", LinuxFileSystemCalls::shared()), true, false));
    const UUID id = journal(Ending::interrupted, kNow - 60'000, "item-x");

    FoundationOperationRelaunchEvidenceReaderV1 reader(evidenceStore, identities, LinuxFileSystemCalls::shared());
    FoundationOperationRelaunchRecoveryInspectorV1 live(*store, reader, kNow);
    auto plan = planOf(live.inspectAtLaunch());
    EXPECT_EQ(plan.journalID, id);
    EXPECT_EQ(plan.resumableItemIDs, std::vector<std::string>{"item-x"}) << "the rename never ran";

    ASSERT_EQ(::rename((work + "/a.txt").c_str(), (work + "/b.txt").c_str()), 0);
    plan = planOf(live.inspectAtLaunch());
    EXPECT_EQ(plan.preservedCommittedItemIDs, (std::vector<std::string>{"done-1", "item-x"})) << "the rename landed";
    EXPECT_TRUE(plan.resumableItemIDs.empty());

    writeFile(work + "/b.txt", "changed since");
    EXPECT_EQ(planOf(live.inspectAtLaunch()).classification, Classification::stalePlan);

    // Evidence that cannot be read leaves the item undetermined; the inspection goes on.
    writeFile(evidenceStore.fileURL(item.sourceReference), "{");
    plan = planOf(live.inspectAtLaunch());
    EXPECT_EQ(plan.classification, Classification::recoveryAvailable);
    EXPECT_TRUE(plan.resumableItemIDs.empty());
}

} // namespace
} // namespace LQBatchRename::Infrastructure
