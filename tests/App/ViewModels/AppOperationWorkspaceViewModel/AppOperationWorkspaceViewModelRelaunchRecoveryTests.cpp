// The launch inspection of the operation view model: what it publishes and what it tells the
// workbench, over the real journal store (a batch stopped in the middle, nothing pending, a store
// that cannot be listed) and over scripted answers for the plan shapes the store rarely makes.

#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModelHarness.h"

#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "support/Gate.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace LQBatchRename::Testing {
namespace {

using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::writeFile;
using BatchRenameCore::RelaunchRecoveryClassificationV1;
using BatchRenameCore::RelaunchRecoveryPlanV1;
using BatchRenameCore::UUID;
using Action = AppOperationRelaunchRecoveryActionV1;
using State = AppOperationRelaunchRecoveryStateV1;

constexpr const char* kResumable = "检测到可安全恢复的安全点，可继续未完成项目";
constexpr const char* kConfirm = "检测到未完成操作，需要确认后才能恢复";
constexpr const char* kUnavailable = "恢复检查尚未接入，未执行任何恢复操作";

// Runs the inspection and waits for its answer to be published.
void inspect(AppOperationWorkspaceViewModelHarness& harness) {
    std::vector<AppOperationPublishedProperty> heard;
    auto token = harness.operations->observe([&](AppOperationPublishedProperty p) { heard.push_back(p); });
    harness.operations->inspectRecoveryAtLaunch();
    EXPECT_TRUE(heard.empty()) << "the inspector is not asked on the main executor";
    ASSERT_TRUE(harness.driveUntil([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard[0], AppOperationPublishedProperty::relaunchRecoveryState);
    EXPECT_EQ(heard[1], AppOperationPublishedProperty::relaunchRecoveryAction);
}

void expectWorkbenchTold(const MainWorkspaceViewModel& workspace, const std::string& message) {
    EXPECT_EQ(workspace.operationStatus().phase, WorkspaceOperationPhase::permissionLimited(message));
    EXPECT_EQ(workspace.operationStatus().message, message);
}

// A rename batch of `count` files run through its own composition over `data`, held still on the
// wall clock's `holdAtRead`-th reading after execution began: what is on disk then is what a
// process killed at that instant leaves behind. release() lets the batch finish.
class HeldBatch {
public:
    HeldBatch(const std::string& data, const std::string& folder, int count, int holdAtRead) {
        AppOperationCompositionOptionsV1 options;
        options.dataDirectory = data;
        options.mainExecutor = std::make_shared<Fakes::ManualMainExecutor>();
        options.wallClockMilliseconds = [this, holdAtRead] {
            if (m_armed.load() && ++m_readsSinceArmed == holdAtRead) {
                m_held.open();
                m_release.wait();
            }
            return std::int64_t{1'700'000'000'000};
        };
        m_composition.emplace(AppOperationCompositionV1::make(options));
        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::fileRename;
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            writeFile(folder + "/" + name, "content " + std::to_string(i));
            command.sources.push_back({"item-" + std::to_string(i), folder + "/" + name, false});
        }
        BatchRenameCore::RenameRulePipeline pipeline;
        pipeline.baseName.edit = BatchRenameCore::NameEdit::insert("new-", BatchRenameCore::RulePosition::beginning());
        command.rulePipeline = pipeline;
        const auto projection = m_composition->runtime()->preview(command);
        m_armed = true;
        m_thread = std::jthread([this, projection] {
            m_envelope.emplace(m_composition->runtime()->execute(projection.request.requestID(),
                                                                 projection.plan.planDigest(), {}));
            m_held.open(); // a batch that never reached the hold point
        });
        m_held.wait();
    }
    ~HeldBatch() { release(); }

    // Lets the batch finish; answers its journal.
    std::optional<UUID> release() {
        m_release.open();
        if (m_thread.joinable()) m_thread.join();
        if (!m_envelope || !m_envelope->journalRef()) return std::nullopt;
        return UUID::parse(m_envelope->journalRef()->substr(std::string("journal:").size()));
    }

private:
    std::optional<AppOperationCompositionV1> m_composition;
    std::atomic<bool> m_armed = false;
    std::atomic<int> m_readsSinceArmed = 0;
    TestSupport::Gate m_held;
    TestSupport::Gate m_release;
    std::optional<BatchRenameCore::ResultEnvelopeV1> m_envelope;
    std::jthread m_thread;
};

TEST(AppOperationRelaunchRecovery, ABatchStoppedMidwayIsFoundAndTheWorkbenchIsTold) {
    AppOperationWorkspaceViewModelHarness harness;
    const std::string data = harness.workbench.scratch.path() + "/data";
    const std::string folder = harness.workbench.scratch.path() + "/work";
    std::filesystem::create_directories(folder);
    // The first reading stamps the batch's record; the 13th falls while an item is under way.
    HeldBatch batch(data, folder, 20, 13);

    // The relaunched application: its own composition over the same folders.
    harness.makeReal();
    inspect(harness);
    const std::optional<UUID> journalID = batch.release();
    ASSERT_TRUE(journalID.has_value());

    const auto& state = *harness.operations->relaunchRecoveryState();
    ASSERT_EQ(state.kind(), State::Case::recoveryPlan);
    EXPECT_EQ(state.plan()->journalID, journalID);
    // Held while an item was under way: the items not yet committed can be continued.
    EXPECT_EQ(state.plan()->classification, RelaunchRecoveryClassificationV1::partialRecovery);
    ASSERT_FALSE(state.plan()->resumableItemIDs.empty());
    EXPECT_EQ(harness.operations->relaunchRecoveryAction(), Action::resume(*journalID, state.plan()->resumableItemIDs));
    const std::string message = kResumable;
    EXPECT_EQ(harness.operations->integrationError(), message);
    expectWorkbenchTold(*harness.workspace, message);
}

TEST(AppOperationRelaunchRecovery, NoJournalLeavesEverythingAsItWas) {
    AppOperationWorkspaceViewModelHarness harness;
    harness.makeReal();
    const WorkspaceOperationStatus before = harness.workspace->operationStatus();
    inspect(harness);
    EXPECT_EQ(*harness.operations->relaunchRecoveryState(), State::noPendingJournal());
    EXPECT_EQ(harness.operations->relaunchRecoveryAction(), Action::none());
    EXPECT_EQ(harness.operations->integrationError(), std::nullopt);
    EXPECT_EQ(harness.workspace->operationStatus(), before);
}

TEST(AppOperationRelaunchRecovery, AJournalFolderThatCannotBeListedBlocksRecovery) {
    AppOperationWorkspaceViewModelHarness harness;
    harness.makeReal();
    const std::string journals = harness.workbench.scratch.path() + "/data/" + AppOperationCompositionV1::journalFolderName;
    std::filesystem::remove_all(journals);
    writeFile(journals, "a file where the folder should be");
    inspect(harness);
    EXPECT_EQ(*harness.operations->relaunchRecoveryState(), State::unavailable());
    EXPECT_EQ(harness.operations->relaunchRecoveryAction(), Action::blocked(kUnavailable));
    EXPECT_EQ(harness.operations->integrationError(), kUnavailable);
    expectWorkbenchTold(*harness.workspace, kUnavailable);
}

RelaunchRecoveryPlanV1 plan(RelaunchRecoveryClassificationV1 classification, std::optional<UUID> journalID,
                            std::vector<std::string> resumable) {
    RelaunchRecoveryPlanV1 result;
    result.classification = classification;
    result.journalID = journalID;
    result.resumableItemIDs = std::move(resumable);
    return result;
}

TEST(AppOperationRelaunchRecovery, EachInspectionReplacesTheLastAndOnlyAJournalWithResumableItemsResumes) {
    const UUID journal = UUID::random();
    struct Row {
        const char* name;
        State state;
        Action action;
        const char* message;
    };
    const Row rows[] = {
        {"resumable", State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::recoveryAvailable, journal, {"a", "b"})),
         Action::resume(journal, {"a", "b"}), kResumable},
        {"resumableWithoutJournal",
         State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::recoveryAvailable, std::nullopt, {"a"})),
         Action::confirm(std::nullopt, "recovery-available"), kConfirm},
        {"recoveredWithoutItems", State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::recovered, journal, {})),
         Action::confirm(journal, "recovered"), kConfirm},
        {"unavailable", State::unavailable(), Action::blocked(kUnavailable), kUnavailable},
    };
    AppOperationWorkspaceViewModelHarness harness;
    harness.makeScripted();
    for (const Row& row : rows) {
        harness.scriptedInspector->state = row.state;
        inspect(harness);
        EXPECT_EQ(*harness.operations->relaunchRecoveryState(), row.state) << row.name;
        EXPECT_EQ(harness.operations->relaunchRecoveryAction(), row.action) << row.name;
        EXPECT_EQ(harness.operations->integrationError(), row.message) << row.name;
        expectWorkbenchTold(*harness.workspace, row.message);
    }
    // Nothing pending after all: the action goes back to none; the last message stays.
    harness.scriptedInspector->state = State::noPendingJournal();
    inspect(harness);
    EXPECT_EQ(harness.operations->relaunchRecoveryAction(), Action::none());
    EXPECT_EQ(harness.operations->integrationError(), kUnavailable);
    expectWorkbenchTold(*harness.workspace, kUnavailable);
}

} // namespace
} // namespace LQBatchRename::Testing
