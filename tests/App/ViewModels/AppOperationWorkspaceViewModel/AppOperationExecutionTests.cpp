/*
 * Runs the operation view model through whole executions, cancellations and error reports, and
 * checks the diagnostic events, log lines and messages that come out. One fixture puts a scripted
 * runtime behind it, so a test decides what a call answers, throws or reports as progress; the
 * other wraps the real runtime in a recorder and renames files in a scratch folder. Control starts
 * at the workspace's action table, goes to the runtime on a thread of its own, and comes back
 * through a main executor that moves only when the test drives it. Both fixtures share one
 * diagnostic receiver with the view model, and waiting means driving the executor until an end
 * event shows up there. Several tests therefore depend on what is queued before the executor is
 * next run.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationCoreTestSupport.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace LQBatchRename::Testing {
namespace {

using BatchRenameCore::BatchExecutionProgressV1;
using BatchRenameCore::DigestV1;
using BatchRenameCore::RecordingRenameDiagnosticReceiverV1;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::ResultCountsV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::UUID;

// The scripted operation view model with its events recorded.
struct ExecutionFixture {
    ExecutionFixture() {
        // The scripted harness has to exist before the operation view model is remade over it to
        // record into the receiver. The pointer kept here must come from that second call, because
        // the remade object is the one whose events and errors the tests read.
        harness.makeScripted();
        operations = &remakeOperationsRecording(harness, receiver);
    }
    // Lists `count` rows of items that need not exist.
    void listRows(int count) {
        std::vector<WorkspaceFileRow> rows;
        for (int i = 0; i < count; ++i) {
            // The ids run from row-0, so a scripted result can name the same items. Listing 3 rows
            // gives row-0, row-1 and row-2 with the paths 0, 1 and 2 in the scratch folder.
            rows.emplace_back("row-" + std::to_string(i), harness.workbench.scratch.path() + "/" + std::to_string(i));
        }
        harness.workspace->setRows(std::move(rows));
    }
    // Executes through the action table and waits until the execution ended.
    void execute(const WorkspaceExecutionIntent& intent) {
        harness.workspace->actions().execute(intent);
        // A failed ASSERT leaves only this helper, not the calling test. The tests go on and check
        // the number of end events themselves, which stops them if the wait ran out.
        ASSERT_TRUE(harness.driveUntil([&] { return ended(); }));
    }
    // Either event ends the wait: a call that throws records the failed stage and has no completed
    // one. Waiting for completion alone would run every refusal test into the timeout.
    bool ended() const {
        return !eventsOf(*receiver, RenameDiagnosticStageV1::appExecutionCompleted).empty() ||
               !eventsOf(*receiver, RenameDiagnosticStageV1::appExecutionFailed).empty();
    }

    AppOperationWorkspaceViewModelHarness harness;
    // Default member initialisers run before the constructor body, so the receiver already exists
    // when the body hands it over.
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    // Points at the view model held by the harness and does not own it. It dangles once
    // harness.operations is reset.
    AppOperationWorkspaceViewModel* operations = nullptr;
};

// A snapshot of a three-item batch in which whatever completed also succeeded. For completed = 1
// it holds 1 succeeded and 2 not started, so the parts add up to the total as long as completed
// stays between 0 and 3.
BatchExecutionProgressV1 progress(const UUID& requestID, std::int64_t completed) {
    BatchExecutionProgressV1 snapshot;
    snapshot.requestID = requestID;
    snapshot.total = 3;
    snapshot.completed = completed;
    snapshot.succeeded = completed;
    snapshot.notStarted = 3 - completed;
    return snapshot;
}

// Finds the first event of a stage. The list's size stands for "not found" and is greater than any
// real index, so a test that needs the event to exist compares against the size as well.
std::size_t indexOf(const std::vector<RenameDiagnosticEventV1>& events, RenameDiagnosticStageV1 stage) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].stage() == stage) return i;
    }
    return events.size();
}

// MARK: - Execution through a scripted runtime

TEST(AppOperationExecution, EverySnapshotAndTheResultReachTheWorkbenchInOrder) {
    ExecutionFixture fixture;
    fixture.listRows(3);
    const UUID requestID = UUID::random();
    const DigestV1 digest = DigestV1::sha256("plan");
    // Written on the runtime call's thread and read by the test only after execute has waited for
    // the end of the run.
    std::optional<DigestV1> executedDigest;
    fixture.harness.scripted->onExecute = [&](const UUID& id, const DigestV1& planDigest,
                                              AppOperationRuntimeV1::ProgressCallback onProgress) {
        executedDigest = planDigest;
        // Called on the runtime call's own thread.
        onProgress(progress(id, 1));
        onProgress(progress(id, 2));
        // The counts agree with the items: 3 in total, 1 succeeded, 1 failed, 1 not started. Only
        // row-1 brings a code of its own, which decides the failure reasons checked further down.
        return envelope(id, ResultEnvelopeStateV1::partial,
                        {{"row-0", ResultItemStateV1::committed},
                         {"row-1", ResultItemStateV1::failed, "target-occupied"},
                         {"row-2", ResultItemStateV1::notStarted}},
                        ResultCountsV1(3, 1, 1, 0, 1));
    };
    // A failure left from before is cleared when an execution starts.
    fixture.operations->report(AppOperationRuntimeErrorV1::runtimeNotConfigured());
    // Shows that an error is really set beforehand; without it the later check that none is left
    // would pass even if starting an execution cleared nothing.
    ASSERT_TRUE(fixture.operations->integrationError().has_value());

    fixture.execute({requestID, digest});

    EXPECT_EQ(fixture.harness.scripted->executions, std::vector<UUID>{requestID});
    EXPECT_EQ(executedDigest, digest);
    EXPECT_FALSE(fixture.operations->integrationError().has_value());

    const auto started = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].requestID(), requestID);
    EXPECT_EQ(started[0].operation(), RenameDiagnosticOperationV1::fileRename);
    EXPECT_EQ(started[0].outcome(), RenameDiagnosticOutcomeV1::started);
    // Nothing has run at this point, so all 3 items sit in the last count, the one for items not
    // started.
    EXPECT_EQ(started[0].counts(), RenameDiagnosticCountsV1(3, 0, 0, 0, 0, 0, 3));

    const auto progressed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appProgressProjected);
    ASSERT_EQ(progressed.size(), 2u);
    // The snapshot's figures arrive unchanged: total 3, completed 1, succeeded 1, and 2 not
    // started. The next event moves one item over, giving 2, 2 and 1.
    EXPECT_EQ(progressed[0].counts(), RenameDiagnosticCountsV1(3, 1, 1, 0, 0, 0, 2));
    EXPECT_EQ(progressed[1].counts(), RenameDiagnosticCountsV1(3, 2, 2, 0, 0, 0, 1));
    EXPECT_EQ(progressed[1].requestID(), requestID);
    EXPECT_EQ(progressed[1].outcome(), RenameDiagnosticOutcomeV1::progressed);

    const auto completed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionCompleted);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].requestID(), requestID);
    EXPECT_EQ(completed[0].outcome(), RenameDiagnosticOutcomeV1::partial);
    // The completed figure covers failures too: 1 succeeded and 1 failed make 2 completed of 3,
    // with 1 not started.
    EXPECT_EQ(completed[0].counts(), RenameDiagnosticCountsV1(3, 2, 1, 1, 0, 0, 1));
    // The committed item adds no reason. row-1 is counted under its own code, and row-2, which has
    // no code, under the name of its state, so each reason stands at 1.
    EXPECT_EQ(completed[0].failureReasons(),
              (std::optional(RenameDiagnosticEventV1::FailureReasons{{"not-started", 1}, {"target-occupied", 1}})));

    // Both snapshots were applied before the result.
    const auto all = fixture.receiver->snapshot();
    // Keeps the index of the last progress event. If the last one lies before the first completed
    // event, so does each progress event before it.
    std::size_t lastProgress = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].stage() == RenameDiagnosticStageV1::appProgressProjected) lastProgress = i;
    }
    EXPECT_LT(lastProgress, indexOf(all, RenameDiagnosticStageV1::appExecutionCompleted));
}

// The snapshot callback here already runs on the main executor, with the result queued right
// behind it. The view model has to apply such a snapshot at once: posting it a second time would
// put it behind the result, and the order checked at the end would break.
TEST(AppOperationExecution, ASnapshotDeliveredOnTheMainExecutorIsAppliedBeforeTheResultBehindIt) {
    ExecutionFixture fixture;
    auto main = fixture.harness.workbench.main;
    std::atomic<bool> started = false;
    fixture.harness.scripted->onExecute = [main, &started](const UUID& id, const DigestV1&,
                                                           AppOperationRuntimeV1::ProgressCallback onProgress) {
        while (!started.load()) std::this_thread::yield();
        // As the real runtime does: the snapshot is delivered by a task on the main executor.
        main->post([onProgress, snapshot = progress(id, 1)] { onProgress(snapshot); });
        return envelope(id, ResultEnvelopeStateV1::succeeded, {}, ResultCountsV1(0, 0, 0, 0, 0));
    };
    fixture.harness.workspace->actions().execute({UUID::random(), DigestV1::sha256("plan")});
    main->runAll(); // starts the runtime call
    // Opened only after runAll has returned. Otherwise the worker could post while the queue is
    // still being drained, and the snapshot might run before the answer was queued, which is not
    // the order under test.
    started = true;
    // Wait, without running them, until the snapshot's delivery and the answer are both queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the queue length without running anything, because driving the executor would take the
    // first task out. The deadline turns a task that never arrives into a failed assertion instead
    // of a hang.
    while (main->queued() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(main->queued(), 2u);
    main->runAll();

    const auto all = fixture.receiver->snapshot();
    const std::size_t progressAt = indexOf(all, RenameDiagnosticStageV1::appProgressProjected);
    // Proves that the progress event exists. A missing one would give the list's size here.
    ASSERT_LT(progressAt, all.size());
    EXPECT_LT(progressAt, indexOf(all, RenameDiagnosticStageV1::appExecutionCompleted));
}

TEST(AppOperationExecution, ARefusedExecutionIsReportedUnderItsCode) {
    struct Case {
        const char* name;
        AppOperationRuntimeErrorV1 error;
        const char* code;
        const char* message;
    };
    const UUID requestID = UUID::random();
    for (const Case& c : {
             // The last two cases use the same kind of error and differ only in its reason.
             // "processing-destination-required" becomes the reported code itself with its own
             // message, while "item-moved" falls back to the general "preview-state-changed".
             Case{"DigestChanged", AppOperationRuntimeErrorV1::planDigestChanged(requestID), "plan-digest-changed",
                  "计划摘要已变化，已拒绝执行"},
             Case{"UnknownRequest", AppOperationRuntimeErrorV1::missingPreview(requestID), "preview-state-missing",
                  "预览计划已失效，请重新预览"},
             Case{"DestinationMissing", AppOperationRuntimeErrorV1::previewStateChanged("processing-destination-required"),
                  "processing-destination-required", "目标文件夹不存在或尚未选择，请重新选择目标文件夹"},
             Case{"OtherStateChange", AppOperationRuntimeErrorV1::previewStateChanged("item-moved"),
                  "preview-state-changed", "文件状态已变化，请重新预览"},
         }) {
        ExecutionFixture fixture;
        // The case is captured by reference, which holds because the fixture, and with it the
        // callback, is destroyed at the end of each loop pass while the case list lives until the
        // loop ends.
        fixture.harness.scripted->onExecute = [&c](const UUID&, const DigestV1&,
                                                   AppOperationRuntimeV1::ProgressCallback) -> ResultEnvelopeV1 {
            // Thrown on the runtime call's thread; it has to come back as a failed event and a
            // message instead of escaping from that thread.
            throw c.error;
        };
        fixture.execute({requestID, DigestV1::sha256("plan")});

        const auto failed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionFailed);
        ASSERT_EQ(failed.size(), 1u) << c.name;
        EXPECT_EQ(failed[0].requestID(), requestID) << c.name;
        EXPECT_EQ(failed[0].outcome(), RenameDiagnosticOutcomeV1::failed) << c.name;
        EXPECT_EQ(codeOf(failed[0]), c.code) << c.name;
        // A refused call yields no result, so the event carries no counts at all, which is
        // different from counts of zero.
        EXPECT_FALSE(failed[0].counts().has_value()) << c.name;
        EXPECT_TRUE(eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionCompleted).empty()) << c.name;
        EXPECT_EQ(fixture.operations->integrationError(), std::optional<std::string>(c.message)) << c.name;
    }
}

TEST(AppOperationExecution, NoCancellationAnswerIsReportedAsAnError) {
    // Accepted, the batch ends through its own result; refused, it goes on and its result still
    // comes: neither answer is an error, and neither says the preview is gone.
    for (const bool accepted : {false, true}) {
        ExecutionFixture fixture;
        fixture.harness.scripted->onCancel = [accepted](const UUID&) { return accepted; };
        const UUID requestID = UUID::random();
        // Taken before the request so that the status can be compared as a whole afterwards,
        // whatever it happens to be at the start.
        const auto statusBefore = fixture.harness.workspace->operationStatus();
        fixture.harness.workspace->actions().cancel(requestID);
        ASSERT_TRUE(fixture.harness.driveUntil([&] {
            // The scripted runtime notes cancellations from another thread, so the list is looked
            // at under its mutex.
            std::lock_guard lock(fixture.harness.scripted->mutex);
            return !fixture.harness.scripted->cancellations.empty();
        }));
        // The answer comes back through the main executor: give it a moment to arrive.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // The return value is ignored on purpose, since the predicate ends either way. An error
        // stops the wait early and fails the checks below; the expected case uses up the 200
        // milliseconds, because the absence of an error has no event to wait for.
        fixture.harness.driveUntil([&] {
            return fixture.operations->integrationError().has_value() || std::chrono::steady_clock::now() > settled;
        });
        EXPECT_EQ(fixture.harness.scripted->cancellations, std::vector<UUID>{requestID});
        EXPECT_FALSE(fixture.operations->integrationError().has_value()) << accepted;
        EXPECT_EQ(fixture.harness.workspace->operationStatus(), statusBefore) << accepted;
    }
}

TEST(AppOperationExecution, ASnapshotArrivingAfterTheViewModelIsGoneIsDropped) {
    ExecutionFixture fixture;
    std::atomic<bool> started = false;
    std::atomic<bool> returned = false;
    fixture.harness.scripted->onExecute = [&](const UUID& id, const DigestV1&,
                                              AppOperationRuntimeV1::ProgressCallback onProgress) {
        while (!started.load()) std::this_thread::yield();
        onProgress(progress(id, 1));
        // Set once the callback is back but before the answer has been handed over. It proves that
        // the snapshot was delivered, not that the thread is finished; the reset further down
        // covers that last stretch.
        returned = true;
        return envelope(id, ResultEnvelopeStateV1::succeeded, {}, ResultCountsV1(0, 0, 0, 0, 0));
    };
    fixture.harness.workspace->actions().execute({UUID::random(), DigestV1::sha256("plan")});
    fixture.harness.workbench.main->runAll(); // starts the execution; its snapshot and answer are posted
    // The gate opens after runAll has returned, so the snapshot cannot be applied by that run. It
    // stays queued until the view model is gone, which is the situation wanted here.
    started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!returned.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(returned.load());
    fixture.harness.operations.reset(); // waits for the runtime call's thread
    // Runs what the finished call left in the queue. These tasks now find no view model and have
    // to do nothing: neither touch the destroyed object nor record an event.
    fixture.harness.workbench.main->runAll();
    EXPECT_TRUE(eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appProgressProjected).empty());
    EXPECT_TRUE(eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionCompleted).empty());
}

TEST(AppOperationExecution, TheAttributeResultLineCountsFailuresFromTheItems) {
    // Declared before the fixture, so it records from the fixture's first line and is still there
    // while the fixture is torn down.
    Fakes::ScopedRecordingLog log;
    ExecutionFixture fixture;
    fixture.harness.workspace->setSelectedFeature(WorkspaceFeature::fileAttributes);
    const UUID requestID = UUID::random();
    fixture.harness.scripted->onExecute = [](const UUID& id, const DigestV1&, AppOperationRuntimeV1::ProgressCallback) {
        // The counts block names one failure and one cancellation; the items hold two failures.
        return envelope(id, ResultEnvelopeStateV1::partial,
                        {{"a", ResultItemStateV1::committed},
                         {"b", ResultItemStateV1::failed, "permission-denied"},
                         {"c", ResultItemStateV1::failed},
                         {"d", ResultItemStateV1::notStarted}},
                        ResultCountsV1(4, 1, 1, 1, 1));
    };
    fixture.execute({requestID, DigestV1::sha256("plan")});

    const auto lines = log.messages("AttributeOperation");
    // No rows are listed in this test, and the begin line says items=0 although the scripted
    // result names four items.
    const std::string begin = "attribute workspace execute begin feature=文件时间属性 request=" + requestID.uuidString() +
                              " scope=file items=0";
    EXPECT_NE(std::find(lines.begin(), lines.end(), begin), lines.end());
    // Traced from the items: a gives succeeded=1, b and c give failed=2, d gives notStarted=1. The
    // codes take b's own code, then the state name "failed" for c, which has none. The item that
    // was not started goes under skippedCodes, apart from the failures.
    const std::string result = "attribute workspace result feature=文件时间属性 request=" + requestID.uuidString() +
                               " state=partial succeeded=1 failed=2 notStarted=1 codes=permission-denied,failed"
                               " skippedCodes=not-started toast=";
    // Compares only the start of the line, since rfind at position 0 matches nothing but a prefix.
    // The text after "toast=" is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(result, 0) == 0; }))
        << ::testing::PrintToString(lines);
}

TEST(AppOperationExecution, ACreationFailureIsLoggedWithItsDestinationLabel) {
    Fakes::ScopedRecordingLog log;
    ExecutionFixture fixture;
    fixture.harness.workspace->setSelectedFeature(WorkspaceFeature::createFolders);
    const UUID requestID = UUID::random();
    fixture.harness.scripted->onExecute = [](const UUID&, const DigestV1&, AppOperationRuntimeV1::ProgressCallback) -> ResultEnvelopeV1 {
        throw std::system_error(ENOSPC, std::generic_category());
    };
    fixture.execute({requestID, DigestV1::sha256("plan")});

    const auto failed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionFailed);
    ASSERT_EQ(failed.size(), 1u);
    // The creation feature gives a full disk a code of its own. In the table of the next test the
    // same ENOSPC under the rename feature is "app-operation-failure", though both show the same
    // message.
    EXPECT_EQ(codeOf(failed[0]), "disk-full");
    EXPECT_EQ(failed[0].rawErrno(), ENOSPC);
    EXPECT_EQ(failed[0].operation(), RenameDiagnosticOperationV1::createFolders);
    EXPECT_EQ(fixture.operations->integrationError(), std::optional<std::string>("当前路径空间不足，请更换保存路径"));
    const auto lines = log.messages("CreationOperation");
    // The destination appears as a hash label rather than a path. The prefix stops right after
    // "hash:", so the test does not depend on the value that follows.
    const std::string prefix = "creation execute threw feature=批量新建文件夹 request=" + requestID.uuidString() + " dest=hash:";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0 && line.find(" error=POSIX ENOSPC") != std::string::npos;
    })) << ::testing::PrintToString(lines);
    EXPECT_TRUE(log.anyMessageContains("creation workspace surfaced error feature=批量新建文件夹", "CreationOperation"));
}

// MARK: - Error codes and messages

TEST(AppOperationReport, EachErrorTakesExactlyOneMessagePath) {
    using Infrastructure::DocumentAdapterErrorV1;
    // Each case puts one error through both the code lookup and the report under a chosen feature,
    // because the feature takes part in the outcome. EACCES, for example, is
    // "app-operation-failure" under extraction but "permission-denied" under file creation, with
    // the same message for both.
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        // An exception_ptr lets unrelated error types share one table and keeps each one's real
        // type, on which the classification depends.
        std::exception_ptr error;
        const char* code;
        const char* message;
    };
    const auto posix = [](int code) { return std::make_exception_ptr(std::system_error(code, std::generic_category())); };
    const auto runtime = [](AppOperationRuntimeErrorV1 error) { return std::make_exception_ptr(error); };
    for (const Case& c : {
             // Runtime errors show their own text, before any file or destination wording.
             Case{"DestinationChanged", WorkspaceFeature::fileRename,
                  runtime(AppOperationRuntimeErrorV1::previewStateChanged("processing-destination-identity-changed")),
                  "processing-destination-identity-changed", "目标文件夹已变化，请重新选择目标文件夹"},
             Case{"UnlistedItem", WorkspaceFeature::fileRename,
                  runtime(AppOperationRuntimeErrorV1::sourceIdentityUnverifiable("gone")), "source-identity-unverifiable",
                  "无法验证源文件身份，请重新选择"},
             Case{"CrossVolume", WorkspaceFeature::fileRename,
                  runtime(AppOperationRuntimeErrorV1::fileMoveAcrossVolumesUnsupported()),
                  "file-cross-volume-move-unsupported",
                  "暂不支持跨磁盘移动文件（如共享文件夹与本机之间），请选择“复制并改名到…”或先复制到本机再操作"},
             // File errors of the features that change listed items.
             Case{"Missing", WorkspaceFeature::fileRename, posix(ENOENT), "app-operation-failure",
                  "文件或路径已被移动或不存在，请重新添加后重试"},
             Case{"Busy", WorkspaceFeature::folderAttributes, posix(EBUSY), "app-operation-failure",
                  "文件正在被占用，请关闭相关程序后重试"},
             Case{"Taken", WorkspaceFeature::folderRename, posix(EEXIST), "app-operation-failure",
                  "目标位置已存在同名文件，请修改名称后重试"},
             Case{"DiskFull", WorkspaceFeature::fileRename, posix(ENOSPC), "app-operation-failure",
                  "当前路径空间不足，请更换保存路径"},
             Case{"OtherIO", WorkspaceFeature::fileRename, posix(EIO), "app-operation-failure",
                  "文件操作失败，请检查文件状态后重试"},
             // Extraction and creation go straight to the destination.
             Case{"ExtractionDenied", WorkspaceFeature::fileExtraction, posix(EACCES), "app-operation-failure",
                  "当前路径无法创建，请更换保存路径"},
             Case{"UnauthorizedTarget", WorkspaceFeature::folderExtraction,
                  std::make_exception_ptr(DocumentAdapterErrorV1::unauthorizedTarget()), "app-operation-failure",
                  "当前路径无法创建，请更换保存路径"},
             Case{"DigestMismatch", WorkspaceFeature::fileExtraction,
                  std::make_exception_ptr(DocumentAdapterErrorV1::digestMismatch()), "app-operation-failure",
                  "文件操作失败，请检查文件状态后重试"},
             Case{"CreationUnclassified", WorkspaceFeature::createFiles,
                  std::make_exception_ptr(std::runtime_error("x")), "unclassified-failure",
                  "文件操作失败，请检查文件状态后重试"},
             Case{"CreationDenied", WorkspaceFeature::createFiles, posix(EACCES), "permission-denied",
                  "当前路径无法创建，请更换保存路径"},
         }) {
        // A fresh harness for each case, so a message left by the case before cannot pass for this
        // one's.
        AppOperationWorkspaceViewModelHarness harness;
        auto& operations = harness.makeScripted();
        harness.workspace->setSelectedFeature(c.feature);
        EXPECT_EQ(operations.diagnosticErrorCode(c.error).rawValue(), c.code) << c.name;
        operations.report(c.error);
        EXPECT_EQ(operations.integrationError(), std::optional<std::string>(c.message)) << c.name;
        // The lookup also takes a plain exception reference. Rethrowing gives it the same object
        // with its real type, and both overloads must agree on the code. Each error in the table
        // must derive from std::exception, or it would get past this handler and fail the test.
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& thrown) {
            EXPECT_EQ(operations.diagnosticErrorCode(thrown).rawValue(), c.code) << c.name;
        }
    }
}

TEST(AppOperationReport, ASourceMessageNamesTheRowAndWhatItIsNow) {
    AppOperationWorkspaceViewModelHarness harness;
    auto& operations = harness.makeScripted();
    const std::string folder = harness.workbench.scratch.path();
    std::ofstream(folder + "/plain.txt") << "x";
    std::filesystem::create_directory(folder + "/dir");
    // The link leads to a folder, yet the label expected below is the one for links. The lookup
    // therefore has to examine the link itself and not what it points to.
    std::filesystem::create_symlink(folder + "/dir", folder + "/link");
    ::mkfifo((folder + "/pipe").c_str(), 0600);
    std::filesystem::create_directory(folder + "/was-dir");
    // The row is built while the path is still a folder, and the path is turned into a file only
    // afterwards. Built after the swap, the row would not be one listed as a folder and the case
    // would test nothing.
    const WorkspaceFileRow listedFolder("r6", folder + "/was-dir");
    std::filesystem::remove(folder + "/was-dir");
    std::ofstream(folder + "/was-dir") << "now a file";

    struct Case {
        const char* name;
        WorkspaceFileRow row;
        const char* label;
    };
    for (const Case& c : {
             Case{"Regular", WorkspaceFileRow("r1", folder + "/plain.txt"), "普通文件"},
             Case{"Folder", WorkspaceFileRow("r2", folder + "/dir"), "文件夹"},
             Case{"LinkToAFolder", WorkspaceFileRow("r3", folder + "/link"), "符号链接"},
             Case{"Pipe", WorkspaceFileRow("r4", folder + "/pipe"), "特殊文件"},
             Case{"Gone", WorkspaceFileRow("r5", folder + "/missing"), "路径不存在或无法访问"},
             // A row listed as a folder stays one whatever is found now, links aside.
             Case{"ListedFolderNowAFile", listedFolder, "文件夹"},
         }) {
        EXPECT_EQ(AppOperationWorkspaceViewModel::sourceObjectTypeLabel(c.row), c.label) << c.name;
    }

    harness.workspace->setRows({WorkspaceFileRow("row-a", folder + "/link")});
    // The id leads to the listed row, whose file name and present type fill the message. An id
    // that is not listed, such as row-x below, gives the fallback text back unchanged.
    EXPECT_EQ(AppOperationWorkspaceViewModel::sourceNotRegularFileMessage("row-a", *harness.workspace, "fallback"),
              "项目“link”不是可安全重命名的普通文件（检测类型：符号链接）");
    EXPECT_EQ(AppOperationWorkspaceViewModel::sourceIdentityUnverifiableMessage("row-a", *harness.workspace, "fallback"),
              "项目“link”无法安全验证文件身份（检测类型：符号链接）");
    EXPECT_EQ(AppOperationWorkspaceViewModel::sourceNotRegularFileMessage("row-x", *harness.workspace, "fallback"),
              "fallback");

    // The report names the row through the runtime's item identifier.
    operations.report(AppOperationRuntimeErrorV1::sourceIdentityUnverifiable("row-a"));
    EXPECT_EQ(operations.integrationError(), std::optional<std::string>("项目“link”无法安全验证文件身份（检测类型：符号链接）"));
}

TEST(AppOperationReport, OnlyUnusableDestinationsAreDestinationIssues) {
    using Infrastructure::DocumentAdapterErrorV1;
    using Issue = std::optional<WorkspaceDestinationIssue>;
    // The generic parameter keeps the static type of each error, so the pointer made from it holds
    // the real class. A parameter of type std::exception would slice the error and lose what the
    // classification looks at.
    const auto issueOf = [](const auto& error) {
        return AppOperationWorkspaceViewModel::extractionDestinationIssue(std::make_exception_ptr(error));
    };
    EXPECT_EQ(issueOf(DocumentAdapterErrorV1::invalidTargetGrantID()), Issue(WorkspaceDestinationIssue::cannotCreate));
    EXPECT_EQ(issueOf(DocumentAdapterErrorV1::outputNotJournalOwned()), Issue(WorkspaceDestinationIssue::cannotCreate));
    // An encoder that is not available says nothing about the chosen folder, so no issue is given,
    // unlike the two errors above from the same family.
    EXPECT_EQ(issueOf(DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::xlsx)), Issue());
    EXPECT_EQ(issueOf(AppOperationRuntimeErrorV1::previewStateChanged("processing-destination-required")),
              Issue(WorkspaceDestinationIssue::cannotCreate));
    EXPECT_EQ(issueOf(AppOperationRuntimeErrorV1::previewStateChanged("item-moved")), Issue());
    // An exhausted quota counts as lack of space, while a read-only file system, checked next,
    // counts as a place where nothing can be created.
    EXPECT_EQ(issueOf(std::system_error(EDQUOT, std::generic_category())),
              Issue(WorkspaceDestinationIssue::insufficientSpace));
    EXPECT_EQ(issueOf(std::system_error(EROFS, std::generic_category())), Issue(WorkspaceDestinationIssue::cannotCreate));
    EXPECT_EQ(issueOf(std::runtime_error("x")), Issue());
}

// MARK: - Through the real runtime

// Forwards to the real runtime and keeps what it answered.
class RecordingRuntime final : public AppOperationRuntimeV1 {
public:
    explicit RecordingRuntime(std::shared_ptr<AppOperationRuntimeV1> inner) : m_inner(std::move(inner)) {}

    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) override {
        // The real call runs before the lock is taken, so a test reading the lists does not wait
        // for the whole call. If the call throws, nothing is stored: the lists hold answers only.
        auto projection = m_inner->preview(command);
        std::lock_guard lock(mutex);
        projections.push_back(projection);
        return projection;
    }
    ResultEnvelopeV1 execute(const UUID& requestID, const DigestV1& planDigest, ProgressCallback onProgress) override {
        // The progress callback is passed on untouched, so snapshots reach the view model just as
        // the real runtime delivers them. The result is stored before it is returned, so it is in
        // the list by the time the view model sees it.
        auto result = m_inner->execute(requestID, planDigest, std::move(onProgress));
        std::lock_guard lock(mutex);
        envelopes.push_back(result);
        return result;
    }
    bool cancel(const UUID& requestID) override { return m_inner->cancel(requestID); }
    // Retry and redo also answer with projections, but these are not stored; the list holds only
    // what preview returned.
    AppOperationPreviewProjectionV1 retryFailed(const UUID& requestID) override { return m_inner->retryFailed(requestID); }
    ResultEnvelopeV1 undo(const UUID& requestID) override { return m_inner->undo(requestID); }
    AppOperationPreviewProjectionV1 redo(const UUID& requestID) override { return m_inner->redo(requestID); }

    // Guards both lists, which are filled on the runtime call's thread and read by the tests. It
    // is public because the tests take the lock themselves.
    std::mutex mutex;
    std::vector<AppOperationPreviewProjectionV1> projections;
    std::vector<ResultEnvelopeV1> envelopes;

private:
    std::shared_ptr<AppOperationRuntimeV1> m_inner;
};

// A file that cannot be opened reads as an empty string, so comparing with a text that is not
// empty also proves that the file exists.
std::string contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RealFixture {
    // `before` sets the harness up further before the view models over the real runtime are made.
    explicit RealFixture(const std::function<void(RealFixture&)>& before = {}) {
        // At this point the harness and the receiver exist, but runtime and operations are still
        // null and folder is empty, so the hook may use only the first two.
        if (before) before(*this);
        harness.makeReal();
        // Wraps the runtime that makeReal has just created. The operation view model is then
        // remade over the wrapper, so its calls go through the recorder; changing the order would
        // leave nothing to wrap or nothing recorded.
        runtime = std::make_shared<RecordingRuntime>(harness.runtime);
        operations = &remakeOperationsRecording(harness, receiver, runtime);
        folder = harness.workbench.scratch.path() + "/files";
        std::filesystem::create_directories(folder);
        // The files are written before the import, which lists them by path. Each holds its own
        // original name, so after a rename the content tells which file went where.
        for (const char* name : {"a.txt", "b.txt"}) std::ofstream(folder + "/" + name) << "content of " << name;
        harness.workspace->imports().addURLs({folder + "/a.txt", folder + "/b.txt"});
    }
    // Previews the listed rows under explicit new names; the projection the runtime answered.
    AppOperationPreviewProjectionV1 preview(const std::vector<std::string>& newNames) {
        WorkspacePreviewIntent intent;
        const auto& rows = harness.workspace->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            intent.selections.push_back({rows[i].id(), rows[i].sourceURL(), rows[i].isDirectory()});
            // Names are matched to rows by position. Fewer names than rows makes at() throw, and
            // names beyond the last row are ignored.
            intent.localPreviewNames[rows[i].id()] = newNames.at(i);
        }
        harness.workspace->actions().requestPreview(intent);
        // EXPECT is used because an ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(harness.driveUntil([&] {
            return !eventsOf(*receiver, RenameDiagnosticStageV1::appPreviewCompleted).empty() ||
                   !eventsOf(*receiver, RenameDiagnosticStageV1::appPreviewFailed).empty();
        }));
        std::lock_guard lock(runtime->mutex);
        // Gives the first projection recorded, and the wait above is over as soon as any earlier
        // preview has ended, so the helper fits one preview per fixture. If the preview failed
        // without an answer, at() throws and the test fails.
        return runtime->projections.at(0);
    }
    void execute(const WorkspaceExecutionIntent& intent) {
        harness.workspace->actions().execute(intent);
        EXPECT_TRUE(harness.driveUntil([&] {
            return !eventsOf(*receiver, RenameDiagnosticStageV1::appExecutionCompleted).empty() ||
                   !eventsOf(*receiver, RenameDiagnosticStageV1::appExecutionFailed).empty();
        }));
    }

    AppOperationWorkspaceViewModelHarness harness;
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    std::shared_ptr<RecordingRuntime> runtime;
    AppOperationWorkspaceViewModel* operations = nullptr;
    std::string folder;
};

TEST(AppOperationRealRuntime, APreviewedRenameInPlaceRenamesTheFilesOnDisk) {
    RealFixture fixture;
    ASSERT_EQ(fixture.harness.workspace->rows().size(), 2u);
    const auto projection = fixture.preview({"x.txt", "y.txt"});
    EXPECT_EQ(projection.request.operation(), "rename-file");
    ASSERT_EQ(projection.plan.items().size(), 2u);
    // The request sent to the runtime must carry the same operation settings that the view model
    // gives for a file rename.
    EXPECT_EQ(projection.request.operationSpec(),
              std::optional(fixture.operations->operationSpec(AppOperationFamilyV1::fileRename).value()));

    // The digest comes from the previewed plan itself; the runtime refuses to run a request under
    // any other, as the last test shows.
    fixture.execute({projection.request.requestID(), projection.plan.planDigest()});

    // The message reads the optional only when the assertion fails, which is exactly when it has a
    // value.
    ASSERT_FALSE(fixture.operations->integrationError().has_value()) << *fixture.operations->integrationError();
    std::lock_guard lock(fixture.runtime->mutex);
    ASSERT_EQ(fixture.runtime->envelopes.size(), 1u);
    EXPECT_EQ(fixture.runtime->envelopes[0].state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder + "/a.txt"));
    EXPECT_FALSE(std::filesystem::exists(fixture.folder + "/b.txt"));
    // The content shows that the names went to the right files: a.txt became x.txt and b.txt
    // became y.txt, not the other way round.
    EXPECT_EQ(contents(fixture.folder + "/x.txt"), "content of a.txt");
    EXPECT_EQ(contents(fixture.folder + "/y.txt"), "content of b.txt");
    const auto completed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionCompleted);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].outcome(), RenameDiagnosticOutcomeV1::succeeded);
    EXPECT_EQ(completed[0].counts(), RenameDiagnosticCountsV1(2, 2, 2, 0, 0, 0, 0));
    // The runtime's snapshots arrive on the main executor and are applied before the result.
    const auto all = fixture.receiver->snapshot();
    const std::size_t completedAt = indexOf(all, RenameDiagnosticStageV1::appExecutionCompleted);
    std::size_t snapshots = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].stage() != RenameDiagnosticStageV1::appProgressProjected) continue;
        ++snapshots;
        EXPECT_LT(i, completedAt);
        EXPECT_EQ(all[i].requestID(), projection.request.requestID());
    }
    // How many snapshots the real runtime sends is left open; at least one is needed, or the order
    // checks in the loop would have checked nothing.
    EXPECT_GE(snapshots, 1u);
}

// A batch's failures are counted once, on the runtime call's worker, and that one count is what both
// events recording the batch's end carry: the workbench's and the operation side's.
TEST(AppOperationRealRuntime, ABatchsFailuresAreCountedOnceOffTheMainThreadForBothEventsOfItsEnd) {
    // Declared before the fixture together with the list and the given reasons, because the
    // summary callback holds references to them and the fixture must be destroyed first.
    std::mutex mutex;
    std::vector<std::thread::id> counted;
    // Not what the items would give: an event made from its own count of the items shows.
    const RenameDiagnosticEventV1::FailureReasons given{{"target-occupied", 7}};
    RealFixture fixture([&](RealFixture& f) {
        // The workbench reports to the same receiver.
        f.harness.workspace = std::make_unique<MainWorkspaceViewModel>(
            BatchRenameCore::RulePipelineProcessor(), f.harness.workbench.recordingActions(),
            BatchRenameCore::RenameDiagnosticsV1(f.receiver), false, nullptr, std::nullopt,
            f.harness.workbench.environment());
        // Stands in for the counting of failures: it notes the calling thread and returns the
        // fixed 7, although both files are renamed and the items hold no failure. It is set in the
        // hook because the view models over the real runtime are made after it.
        f.harness.failureSummary = [&](const ResultEnvelopeV1&) {
            std::lock_guard lock(mutex);
            counted.push_back(std::this_thread::get_id());
            return given;
        };
    });
    const auto projection = fixture.preview({"x.txt", "y.txt"});
    fixture.execute({projection.request.requestID(), projection.plan.planDigest()});
    // The wait in execute ends with the operation side's event. This one lasts until the workbench
    // is no longer busy, so that its own event can be checked too.
    ASSERT_TRUE(fixture.harness.driveUntil([&] { return !fixture.harness.workspace->isBusy(); }));

    EXPECT_EQ(contents(fixture.folder + "/x.txt"), "content of a.txt");
    std::lock_guard lock(mutex);
    // Two events but a single call: the count was passed along and not made again for the second
    // one.
    ASSERT_EQ(counted.size(), 1u);
    // The test's own thread is the one that drives the main executor, so a different id means the
    // counting did not hold it up.
    EXPECT_NE(counted[0], std::this_thread::get_id());
    const auto projected = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::workspaceResultProjected);
    const auto completed = eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionCompleted);
    ASSERT_EQ(projected.size(), 1u);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(projected[0].failureReasons(), std::optional(given));
    EXPECT_EQ(completed[0].failureReasons(), std::optional(given));
}

TEST(AppOperationRealRuntime, AStaleDigestIsRefusedAndNothingMoves) {
    RealFixture fixture;
    const auto projection = fixture.preview({"x.txt", "y.txt"});
    // The request id is the right one and only the digest differs, so the refusal can only come
    // from comparing digests.
    fixture.execute({projection.request.requestID(), DigestV1::sha256("another plan")});

    EXPECT_EQ(fixture.operations->integrationError(), std::optional<std::string>("计划摘要已变化，已拒绝执行"));
    EXPECT_EQ(codeOf(eventsOf(*fixture.receiver, RenameDiagnosticStageV1::appExecutionFailed).at(0)),
              "plan-digest-changed");
    // Both sources still hold their content and the first target does not exist, so the refusal
    // came before anything on disk was changed.
    EXPECT_EQ(contents(fixture.folder + "/a.txt"), "content of a.txt");
    EXPECT_EQ(contents(fixture.folder + "/b.txt"), "content of b.txt");
    EXPECT_FALSE(std::filesystem::exists(fixture.folder + "/x.txt"));
}

} // namespace
} // namespace LQBatchRename::Testing
