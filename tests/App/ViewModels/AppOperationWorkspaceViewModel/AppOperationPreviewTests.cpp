/*
 * Sends preview requests through the operation view model to a scripted runtime, and checks the
 * command the runtime gets, the diagnostic events, the error text and the moment freed memory is
 * given back. A test puts its answer or its exception into onPreview, sends an intent, and drives
 * the main queue until a completed or failed event has been recorded. Waits are passed by
 * advancing the main queue's clock, but the memory hook runs on a real worker thread, so those
 * tests also sleep. They set the hook first and then remake the view model.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationCoreTestSupport.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

using BatchRenameCore::RecordingRenameDiagnosticReceiverV1;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::UUID;

// The scripted operation view model with its events recorded.
struct PreviewFixture {
    PreviewFixture() {
        harness.makeScripted();
        // Members are initialised before this body runs, so the receiver exists here although it
        // is declared after the harness. The view model is made again so that the one under test
        // reports to this receiver.
        operations = &remakeOperationsRecording(harness, receiver);
    }
    // Runs the preview and waits until the runtime answered and the answer was handled.
    void preview(const WorkspacePreviewIntent& intent) {
        operations->requestPreview(intent);
        // Recorded events are not cleared between calls, so on a second preview in the same
        // fixture this condition is already met; a test that needs the second answer has to count
        // the events itself. A failed ASSERT leaves this method only, and the test body goes on
        // after it.
        ASSERT_TRUE(harness.driveUntil([&] {
            return !eventsOf(*receiver, RenameDiagnosticStageV1::appPreviewCompleted).empty() ||
                   !eventsOf(*receiver, RenameDiagnosticStageV1::appPreviewFailed).empty();
        }));
    }

    AppOperationWorkspaceViewModelHarness harness;
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    // Not owning. A test that remakes the view model must assign this again, as the two memory
    // tests do, or it would go on talking to the earlier one.
    AppOperationWorkspaceViewModel* operations = nullptr;
};

// Two selected files with one rule set and a local name for each. Nothing creates these paths on
// disk; the scripted runtime answers from the command alone. Each call builds an equal intent, so
// a test may call it again for the expected value.
WorkspacePreviewIntent renameIntent() {
    WorkspacePreviewIntent intent;
    intent.selections = {{"row-a", "/data/a.txt", false}, {"row-b", "/data/b.txt", false}};
    intent.pipeline.baseName.swapSeparator = "-";
    intent.localPreviewNames = {{"row-a", "1.txt"}, {"row-b", "2.txt"}};
    return intent;
}

TEST(AppOperationPreview, TheCommandCarriesTheIntentTheFamilyAndItsSpec) {
    PreviewFixture fixture;
    const UUID requestID = UUID::random();
    // The answer repeats the item IDs of the command and carries a request ID chosen by the test,
    // so that the completed event can be matched to this very answer.
    fixture.harness.scripted->onPreview = [requestID](const AppOperationPreviewCommandV1& command) {
        std::vector<std::string> ids;
        for (const auto& source : command.sources) ids.push_back(source.itemID);
        return previewProjection(requestID, "rename-file", ids);
    };
    const WorkspacePreviewIntent intent = renameIntent();
    fixture.preview(intent);

    ASSERT_EQ(fixture.harness.scripted->previews.size(), 1u);
    const AppOperationPreviewCommandV1& command = fixture.harness.scripted->previews.front();
    EXPECT_EQ(command.family, AppOperationFamilyV1::fileRename);
    EXPECT_EQ(command.sources, (std::vector<AppOperationSourceCandidateV1>{{"row-a", "/data/a.txt", false},
                                                                          {"row-b", "/data/b.txt", false}}));
    EXPECT_EQ(command.rulePipeline, std::optional(intent.pipeline));
    // The expected spec is asked of the same view model. This checks that the command carries the
    // spec for its family, not what the spec contains.
    EXPECT_EQ(command.operationSpec, fixture.operations->operationSpec(AppOperationFamilyV1::fileRename));
    EXPECT_EQ(command.localPreviewNames, intent.localPreviewNames);

    const auto started = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appPreviewStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].operation(), RenameDiagnosticOperationV1::fileRename);
    EXPECT_EQ(started[0].outcome(), RenameDiagnosticOutcomeV1::started);
    // The intent has two selections, which gives 2 in the first and the last count and 0 in those
    // between.
    EXPECT_EQ(started[0].counts(), RenameDiagnosticCountsV1(2, 0, 0, 0, 0, 0, 2));
    // The request ID comes with the runtime's answer, so the started event has none and the
    // completed event below has the one from the script.
    EXPECT_FALSE(started[0].requestID().has_value());
    const auto completed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appPreviewCompleted);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].requestID(), requestID);
    EXPECT_EQ(completed[0].outcome(), RenameDiagnosticOutcomeV1::planned);
    EXPECT_EQ(completed[0].counts(), RenameDiagnosticCountsV1(2, 0, 0, 0, 0, 0, 2));
    EXPECT_FALSE(fixture.operations->integrationError().has_value());
}

// What a preview's temporaries held is given back to the system once the runtime's calls have been
// quiet for a while: once, on a worker, and never while a call is under way.
TEST(AppOperationPreview, FreedMemoryIsGivenBackOnceTheCallsHaveBeenQuiet) {
    PreviewFixture fixture;
    // The hook writes from a worker while this thread polls, so both sides take the lock.
    std::mutex mutex;
    std::vector<std::thread::id> returnedOn;
    fixture.harness.returnFreedMemory = [&] {
        std::scoped_lock lock(mutex);
        returnedOn.push_back(std::this_thread::get_id());
    };
    // The view model made by the fixture's constructor came before the hook, so it is made again
    // now that the hook is set.
    fixture.operations = &remakeOperationsRecording(fixture.harness, fixture.receiver);
    const auto returns = [&] {
        std::scoped_lock lock(mutex);
        return returnedOn.size();
    };
    fixture.harness.scripted->onPreview = [](const AppOperationPreviewCommandV1& command) {
        std::vector<std::string> ids;
        for (const auto& source : command.sources) ids.push_back(source.itemID);
        return previewProjection(UUID::random(), "rename-file", ids);
    };
    // The length of the wait is read from a default environment instead of being written here, so
    // the steps below still fit if it changes.
    const auto quiet = AppOperationWorkspaceViewModelEnvironment{}.quietBeforeReturningMemory;
    // Advancing the main queue's clock gives a worker no real time to run. This short sleep lets a
    // return that came too early show up before the count is checked.
    const auto waitForWorkers = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };

    fixture.preview(renameIntent());
    // One millisecond short of the full wait, the last moment at which nothing may have been given
    // back.
    fixture.harness.workbench.main->advance(quiet - std::chrono::milliseconds(1));
    waitForWorkers();
    EXPECT_EQ(returns(), 0u) << "given back before the calls were quiet";

    // A second answer within the wait starts it again: the first wait ends without effect.
    fixture.operations->requestPreview(renameIntent());
    // The first completed event is still recorded, so the second answer is known by a count of
    // two.
    ASSERT_TRUE(fixture.harness.driveUntil([&] {
        return eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appPreviewCompleted).size() == 2;
    }));
    // With a wait of Q, the clock has now moved Q - 1 + 2 = Q + 1 ms since the first answer, but
    // just 2 ms since the second. A wait that had not been restarted would have ended here.
    fixture.harness.workbench.main->advance(std::chrono::milliseconds(2));
    waitForWorkers();
    EXPECT_EQ(returns(), 0u) << "a newer answer did not restart the wait";

    fixture.harness.workbench.main->advance(quiet);
    // Polls for at most 500 times 20 ms, about ten seconds, so a slow machine passes and a missing
    // return still ends the test.
    for (int wait = 0; wait < 500 && returns() == 0; ++wait) waitForWorkers();
    // Three more waits go by without a call. A return that counted as activity would start a new
    // wait and show up as a second entry.
    fixture.harness.workbench.main->advance(quiet * 3);
    waitForWorkers();
    fixture.harness.workbench.main->runAll();
    // The vector is read directly from here on. Calling returns() while this lock is held would
    // lock the same mutex twice on one thread, which std::mutex does not allow.
    std::scoped_lock lock(mutex);
    ASSERT_EQ(returnedOn.size(), 1u) << "giving memory back must not start another wait";
    EXPECT_NE(returnedOn.front(), std::this_thread::get_id()) << "given back on the main thread";
}

// The heap's trim holds it while it runs, so it waits for the workbench too: not while the end of a
// long batch is still being applied over many turns, and only once the workbench has been at rest
// for a whole wait.
TEST(AppOperationPreview, FreedMemoryWaitsForTheWorkbenchToBeAtRest) {
    PreviewFixture fixture;
    // Raised on a worker and read on this thread, hence atomic.
    std::atomic<int> returns{0};
    fixture.harness.returnFreedMemory = [&] { ++returns; };
    fixture.operations = &remakeOperationsRecording(fixture.harness, fixture.receiver);
    fixture.harness.scripted->onPreview = [](const AppOperationPreviewCommandV1& command) {
        std::vector<std::string> ids;
        for (const auto& source : command.sources) ids.push_back(source.itemID);
        return previewProjection(UUID::random(), "rename-file", ids);
    };
    const auto quiet = AppOperationWorkspaceViewModelEnvironment{}.quietBeforeReturningMemory;
    auto& main = *fixture.harness.workbench.main;
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    // Changes the phase in a copy of the current status and sets it back whole, so the other
    // fields keep their values.
    const auto setPhase = [&](WorkspaceOperationPhase::Case phase) {
        WorkspaceOperationStatus status = fixture.harness.workspace->operationStatus();
        status.phase = WorkspaceOperationPhase::of(phase);
        fixture.harness.workspace->setOperationStatus(status);
    };

    fixture.preview(renameIntent());
    setPhase(WorkspaceOperationPhase::Case::running);
    ASSERT_TRUE(fixture.harness.workspace->isBusy());
    // Four waits pass while the phase is running. The runtime has been quiet for long enough, so
    // the busy workbench is the one thing holding the return back.
    main.advance(quiet * 4);
    settle();
    EXPECT_EQ(returns.load(), 0) << "given back while the workbench was busy";

    setPhase(WorkspaceOperationPhase::Case::succeeded);
    ASSERT_FALSE(fixture.harness.workspace->isBusy());
    // One wait after the work ended the count must still be 0, and after the second wait below it
    // must be 1. Time that passed while the workbench was busy does not count towards its rest.
    main.advance(quiet);
    settle();
    EXPECT_EQ(returns.load(), 0) << "given back before the workbench had been at rest a whole wait";

    main.advance(quiet);
    for (int wait = 0; wait < 500 && returns.load() == 0; ++wait) settle();
    main.runAll();
    EXPECT_EQ(returns.load(), 1);
}

// The intent carries a pipeline in each case, so its absence from a command is the view model's
// choice by family. File and folder attributes share one family. The file rename is covered by the
// first test.
TEST(AppOperationPreview, OnlyTheRenameFamiliesSendTheirRules) {
    struct Case {
        WorkspaceFeature feature;
        AppOperationFamilyV1 family;
        bool sendsPipeline;
    };
    for (const Case& c : {Case{WorkspaceFeature::folderRename, AppOperationFamilyV1::folderRename, true},
                          Case{WorkspaceFeature::fileAttributes, AppOperationFamilyV1::attributes, false},
                          Case{WorkspaceFeature::folderAttributes, AppOperationFamilyV1::attributes, false},
                          Case{WorkspaceFeature::createFolders, AppOperationFamilyV1::createFolders, false},
                          Case{WorkspaceFeature::createFiles, AppOperationFamilyV1::createFiles, false}}) {
        // A new fixture for each case keeps the recorded previews and events apart; otherwise the
        // count of one below would fail from the second case on.
        PreviewFixture fixture;
        fixture.harness.workspace->setSelectedFeature(c.feature);
        // The same answer serves each family, since the checks look at the command sent and not at
        // the answer.
        fixture.harness.scripted->onPreview = [](const AppOperationPreviewCommandV1&) {
            return previewProjection(UUID::random(), "attributes", {"row-a"});
        };
        fixture.preview(renameIntent());
        ASSERT_EQ(fixture.harness.scripted->previews.size(), 1u);
        const auto& command = fixture.harness.scripted->previews.front();
        EXPECT_EQ(command.family, c.family) << rawValue(c.feature);
        EXPECT_EQ(command.rulePipeline.has_value(), c.sendsPipeline) << rawValue(c.feature);
        EXPECT_EQ(command.operationSpec, fixture.operations->operationSpec(c.family)) << rawValue(c.feature);
        EXPECT_EQ(command.localPreviewNames, renameIntent().localPreviewNames) << rawValue(c.feature);
    }
}

// The request fails inside the view model, before a started event is recorded. The failed event is
// what ends the wait in preview(), and it still counts the two selections.
TEST(AppOperationPreview, AnExtractionFeatureNeverReachesTheRuntime) {
    PreviewFixture fixture;
    fixture.harness.workspace->setSelectedFeature(WorkspaceFeature::folderExtraction);
    fixture.preview(renameIntent());

    EXPECT_TRUE(fixture.harness.scripted->previews.empty());
    EXPECT_TRUE(eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appPreviewStarted).empty());
    const auto failed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appPreviewFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(codeOf(failed[0]), "runtime-not-configured");
    EXPECT_EQ(failed[0].operation(), RenameDiagnosticOperationV1::extractFolderNames);
    EXPECT_EQ(failed[0].counts(), RenameDiagnosticCountsV1(2, 0, 0, 0, 0, 0, 2));
    EXPECT_EQ(fixture.operations->integrationError(), std::optional<std::string>("操作运行时尚未接入"));
}

// The second and third cases throw the same EACCES error, so the different code and message come
// from the selected feature alone. An errno is expected just where the exception carries one; the
// runtime's own error has none.
TEST(AppOperationPreview, ARuntimeFailureIsReportedWithItsCodeAndErrno) {
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        std::function<void()> fail;
        const char* code;
        std::optional<std::int32_t> rawErrno;
        const char* message;
    };
    for (const Case& c : {
             Case{"RuntimeErrorOfARename", WorkspaceFeature::fileRename,
                  [] { throw AppOperationRuntimeErrorV1::emptySelection(); }, "empty-selection", std::nullopt,
                  "没有可处理的项目"},
             Case{"PermissionOfAnAttributeChange", WorkspaceFeature::fileAttributes,
                  [] { throw std::system_error(EACCES, std::generic_category()); }, "app-operation-failure", EACCES,
                  "没有权限操作文件，请检查文件权限后重试"},
             // Creation skips the file-error wording and names the unusable destination.
             Case{"PermissionOfACreation", WorkspaceFeature::createFolders,
                  [] { throw std::system_error(EACCES, std::generic_category()); }, "permission-denied", EACCES,
                  "当前路径无法创建，请更换保存路径"},
         }) {
        PreviewFixture fixture;
        fixture.harness.workspace->setSelectedFeature(c.feature);
        fixture.harness.scripted->onPreview = [&c](const AppOperationPreviewCommandV1&) -> AppOperationPreviewProjectionV1 {
            c.fail();
            // The compiler cannot tell that fail() does not return, and the lambda has to return a
            // projection or throw. This line also makes a case that forgets to throw visible.
            throw std::logic_error("the case did not throw");
        };
        fixture.preview(renameIntent());

        const auto failed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appPreviewFailed);
        ASSERT_EQ(failed.size(), 1u) << c.name;
        EXPECT_EQ(codeOf(failed[0]), c.code) << c.name;
        EXPECT_EQ(failed[0].rawErrno(), c.rawErrno) << c.name;
        EXPECT_EQ(failed[0].outcome(), RenameDiagnosticOutcomeV1::failed) << c.name;
        EXPECT_TRUE(eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appPreviewCompleted).empty()) << c.name;
        EXPECT_EQ(fixture.operations->integrationError(), std::optional<std::string>(c.message)) << c.name;
    }
}

TEST(AppOperationPreview, ANewPreviewClearsTheLastFailure) {
    PreviewFixture fixture;
    fixture.harness.scripted->onPreview = [](const AppOperationPreviewCommandV1&) -> AppOperationPreviewProjectionV1 {
        throw AppOperationRuntimeErrorV1::emptySelection();
    };
    fixture.preview(renameIntent());
    // Without an error in place first, the last check would pass without proving that something
    // was cleared.
    ASSERT_TRUE(fixture.operations->integrationError().has_value());

    fixture.harness.scripted->onPreview = [](const AppOperationPreviewCommandV1&) {
        return previewProjection(UUID::random(), "rename-file", {"row-a", "row-b"});
    };
    fixture.preview(renameIntent());
    EXPECT_FALSE(fixture.operations->integrationError().has_value());
}

TEST(AppOperationPreview, AnItemRefusedByTheRuntimeIsNamedWithWhatIsFoundThereNow) {
    PreviewFixture fixture;
    const std::string folder = fixture.harness.workbench.scratch.path();
    const std::string path = folder + "/a.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before it is imported.
    std::ofstream(path) << "a";
    fixture.harness.workspace->imports().addURLs({path});
    ASSERT_EQ(fixture.harness.workspace->rows().size(), 1u);
    // The import gives the row its ID, so the test reads it back to let the runtime's error name
    // this row.
    const std::string rowID = fixture.harness.workspace->rows().front().id();
    // The listed file has become a folder since it was added.
    std::filesystem::remove(path);
    // The file has to be removed first, because a directory cannot be created under a name that a
    // file still holds.
    std::filesystem::create_directory(path);

    // The error carries the row ID and nothing about the file. The name and the type in the
    // message therefore have to be found through the listed row and a fresh look at its path,
    // which is now a folder.
    fixture.harness.scripted->onPreview = [rowID](const AppOperationPreviewCommandV1&) -> AppOperationPreviewProjectionV1 {
        throw AppOperationRuntimeErrorV1::sourceIsNotARegularFile(rowID);
    };
    fixture.preview(renameIntent());
    EXPECT_EQ(fixture.operations->integrationError(),
              std::optional<std::string>("项目“a.txt”不是可安全重命名的普通文件（检测类型：文件夹）"));
    EXPECT_EQ(codeOf(eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appPreviewFailed).at(0)),
              "source-not-regular-file");
}

} // namespace
} // namespace LQBatchRename::Testing
