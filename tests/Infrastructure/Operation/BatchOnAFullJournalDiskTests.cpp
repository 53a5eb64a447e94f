// The execution engine over the real journal store when the journal's disk is full: what each item
// is reported as must be what the journal on disk says of it, and the errno must reach the
// diagnostics.

#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionProgressReportingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryPlannerV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"
#include "tests/Infrastructure/Operation/JournalStoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {
namespace {

using namespace BatchRenameCore;
using namespace Testing;
using ::testing::ElementsAre;
using Stage = RenameDiagnosticStageV1;

// Renames "<folder>/<itemID>" to "<folder>/<itemID>.renamed" for real.
class RenamingAdapter final : public BatchExecutionItemAdaptingV1 {
public:
    explicit RenamingAdapter(std::string folder) : m_folder(std::move(folder)) {}

    CoordinatorItemExecutionV1 execute(const OperationRequestV1&, const BatchPlanItemV1& item,
                                       const JournalSideEffectAuthorizationV1&) override {
        {
            // Noted before the rename is tried, so calls() lists every item the engine handed
            // over, including those whose rename fails.
            std::scoped_lock lock(m_mutex);
            m_calls.push_back(item.itemID());
        }
        const std::string from = m_folder + "/" + item.itemID();
        if (std::rename(from.c_str(), (from + ".renamed").c_str()) != 0)
            return CoordinatorItemExecutionV1::failed("rename-io-failure", false);
        // The identity has the same form as the one in planItem and in NotingEvidenceReader, so
        // plan, execution and recovery evidence agree about an item.
        return CoordinatorItemExecutionV1::committed("identity-" + item.itemID(), item.itemID() + ".renamed");
    }
    std::vector<std::string> calls() const {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    std::string m_folder;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Says of every executing item that its target holds the renamed file, and notes whom it was asked about.
class NotingEvidenceReader final : public RelaunchItemEvidenceReadingV1 {
public:
    // The answer is fixed and does not look at the disk; what the test learns from this reader is
    // which items the planner considers undecided.
    RelaunchItemEvidenceV1 evidence(const JournalItemDescriptorV1& item) override {
        asked.push_back(item.itemID);
        return RelaunchItemEvidenceV1::targetCommitted("identity-" + item.itemID);
    }
    std::vector<std::string> asked;
};

// The ID doubles as the file name in the adapter's folder, so it has to match one of the files
// written in SetUp.
BatchPlanItemV1 planItem(const std::string& id) {
    return BatchPlanItemV1(id, PlanItemEligibilityV1::eligible,
                           {{"volume_id", JSONValue("volume-1")},
                            {"stable_identity", JSONValue("identity-" + id)},
                            {"source_reference", JSONValue("source-" + id)},
                            {"target_reference", JSONValue("target-" + id)},
                            {"final_target_reference", JSONValue("final-" + id)}});
}

// Joins state and error code in report order, with \"-\" for an item without a code, so one
// matcher checks both: \"not-started:disk-full\" is an item that was never begun because of the
// disk.
std::vector<std::string> statesAndCodes(const BatchExecutionReportV1& report) {
    std::vector<std::string> out;
    for (const auto& item : report.items)
        out.push_back(std::string(rawValue(item.state)) + ":" + item.errorCode.value_or("-"));
    return out;
}

// Keeps the recorded order and returns copies, so a test can check both how often a stage was
// reported and what it carried.
std::vector<RenameDiagnosticEventV1> eventsAt(const RecordingRenameDiagnosticReceiverV1& receiver, Stage stage) {
    std::vector<RenameDiagnosticEventV1> out;
    for (const auto& event : receiver.snapshot())
        if (event.stage() == stage) out.push_back(event);
    return out;
}

// The members depend on their order: files is built from temporary, and adapter from files. The
// folder is declared first and therefore destroyed last.
struct BatchOnAFullJournalDisk : ::testing::Test {
    TemporaryFolder temporary;
    std::string files = temporary / "files";
    std::shared_ptr<RenamingAdapter> adapter = std::make_shared<RenamingAdapter>(files);
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<RecordingRenameDiagnosticReceiverV1>();

    void SetUp() override {
        makeFolder(files);
        // Each file holds its own name as content and is a real source for the adapter's rename.
        for (const char* id : {"item-1", "item-2", "item-3"}) writeFile(files + "/" + id, id);
    }

    // Runs one batch of three items through a new engine over the given store and returns its
    // report. Only the store differs between the tests, so a different outcome comes from the
    // journal.
    BatchExecutionReportV1 run(std::shared_ptr<OperationJournalDurableStore> store) {
        BatchExecutionEngineV1 engine(adapter, std::move(store), std::make_shared<PlanJournalItemDescriptorV1>(),
                                      std::make_shared<DiscardingBatchExecutionProgressReporterV1>(),
                                      RenameDiagnosticsV1(receiver), kStorePolicy, 1'000);
        const UUID requestID = UUID::random();
        // The same digest goes into the request and the plan, which ties the two together along
        // with the request ID.
        const DigestV1 payload = DigestV1::sha256("payload");
        const OperationRequestV1 request(requestID, OperationEntrypointV1::gui, "rename-file", {},
                                         OperationModeV1::execute, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, payload);
        const BatchPlanV1 plan(requestID, payload, DigestV1::sha256("plan"),
                               {planItem("item-1"), planItem("item-2"), planItem("item-3")});
        engine.submit(request, plan);
        // The dereference needs the result to be present as soon as submit has returned.
        return *engine.result(requestID);
    }
};

// The commit record of item-1 meets a full disk after item-1 was really renamed: the report says
// it needs recovery, as the journal on disk and relaunch planning do, and never "not started".
TEST_F(BatchOnAFullJournalDisk, AnItemRenamedBeforeItsCommitRecordFailedNeedsRecovery) {
    const std::string directory = temporary / "journals";
    // Declared before the store, which is given a reference to it, so that it is destroyed after
    // the store.
    auto writing = std::make_shared<FailingLogWriting>();
    writing->failNext(FailingLogWriting::Call::write, ENOSPC, 2); // prepared, executing, then the commit
    auto store = std::make_shared<FoundationOperationJournalStoreV1>(directory, *writing);

    const BatchExecutionReportV1 report = run(store);

    // The rename did happen although its commit record did not reach the journal, which is why
    // \"not started\" would be a false report.
    EXPECT_TRUE(exists(files + "/item-1.renamed"));
    // Item-1 gets the recovery code because its outcome is open. The other two carry the plain
    // disk error, since the engine stops before handing them to the adapter.
    EXPECT_THAT(statesAndCodes(report),
                ElementsAre("failed:recovery-required-disk-full", "not-started:disk-full", "not-started:disk-full"));
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::recoveryRequired);
    EXPECT_EQ(report.envelope.recoveryAction(), "resume-from-journal-safe-point");
    EXPECT_THAT(adapter->calls(), ElementsAre("item-1"));

    const auto recovery = eventsAt(*receiver, Stage::journalRecoveryRequired);
    ASSERT_EQ(recovery.size(), 1u);
    EXPECT_EQ(recovery[0].errorCode()->rawValue(), "journal-safe-point-unconfirmed");
    // The errno set up on the failing write has to arrive unchanged next to the engine's own error
    // code.
    EXPECT_EQ(recovery[0].rawErrno(), ENOSPC);

    // Relaunch planning reads the same journal from disk and asks about the same item.
    const auto journalID = UUID::parse(report.envelope.journalRef()->substr(std::string("journal:").size()));
    ASSERT_TRUE(journalID);
    // Reads through the real file system calls and a new store, so the answer is what reached the
    // disk and the failing writer has no part in it.
    const auto stored = FoundationOperationJournalStoreV1(directory, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(*journalID);
    ASSERT_TRUE(stored);
    NotingEvidenceReader reader;
    const RelaunchRecoveryPlanV1 plan =
        RelaunchRecoveryPlannerV1(reader).plan(JournalCodecV1::encode(*stored), 2'000);
    // Only item-1 was left executing in the stored journal. The two items that never started need
    // no evidence, so the reader must not be asked about them.
    EXPECT_THAT(reader.asked, ElementsAre("item-1"));
    // The reader says the target holds the file, so the planner keeps item-1 as committed, which
    // matches the rename seen above.
    EXPECT_THAT(plan.preservedCommittedItemIDs, ElementsAre("item-1"));
}

// A journal folder on a tmpfs filled to the last byte: the journal cannot begin, nothing is
// renamed, and the result says so instead of pointing at a journal to resume from.
TEST_F(BatchOnAFullJournalDisk, AJournalThatCannotBeginOnAFullDiskFailsTheBatchWithNothingStarted) {
    LQ_REQUIRE_ROOT("needs root to mount tmpfs");
    makeFolder(temporary / "small", 0700);
    // Returns the reason for a failure and an empty string on success; a failed mount is handed to
    // LQ_REQUIRE with that reason.
    const std::string reason = temporary.mountTmpfs(temporary / "small");
    LQ_REQUIRE(reason.empty(), reason);
    // Made after the mount, which would otherwise hide it, and before the filling, while there is
    // still room for a folder.
    makeFolder(temporary / "small/OperationJournals", 0700);
    // The renamed files live in another folder outside this small mount, so the full disk touches
    // the journal alone and a rename would still have been possible.
    ASSERT_TRUE(Testing::fillFileSystemWith(temporary / "small/filler"));

    const BatchExecutionReportV1 report =
        run(std::make_shared<FoundationOperationJournalStoreV1>(temporary / "small/OperationJournals", LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()));

    EXPECT_THAT(statesAndCodes(report),
                ElementsAre("not-started:disk-full", "not-started:disk-full", "not-started:disk-full"));
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::failed);
    // In contrast to the test above there is no journal to resume from, so neither a recovery
    // action nor a reference may be offered.
    EXPECT_FALSE(report.envelope.recoveryAction());
    EXPECT_FALSE(report.envelope.journalRef());
    EXPECT_TRUE(adapter->calls().empty());
    // The source still has its old name, which confirms on disk what the empty call list says.
    EXPECT_TRUE(exists(files + "/item-1"));

    const auto journalEnded = eventsAt(*receiver, Stage::journalTerminal);
    ASSERT_EQ(journalEnded.size(), 1u);
    EXPECT_EQ(journalEnded[0].errorCode()->rawValue(), "journal-begin-failed");
    EXPECT_EQ(journalEnded[0].rawErrno(), ENOSPC);
    // The same errno is reported at two stages under different codes: the journal's event names
    // the step that failed, the request's event names the cause.
    const auto terminal = eventsAt(*receiver, Stage::engineRequestTerminal);
    ASSERT_EQ(terminal.size(), 1u);
    EXPECT_EQ(terminal[0].rawErrno(), ENOSPC);
    EXPECT_EQ(terminal[0].errorCode()->rawValue(), "disk-full");
}

} // namespace
} // namespace LQBatchRename::Infrastructure
