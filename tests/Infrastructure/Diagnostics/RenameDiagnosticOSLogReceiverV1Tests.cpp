#include "Infrastructure/Diagnostics/RenameDiagnosticOSLogReceiverV1.h"

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticSuccessSamplerV1.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/SHA256.h"
#include "support/HeldFolderLock.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RecordingDiagnosticLogSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace BatchRenameCore;
using LQBatchRename::Fakes::RecordingDiagnosticLogSink;
using LQBatchRename::Fakes::DiagnosticLogLine;
using LQBatchRename::Infrastructure::DiagnosticLogLevel;
using LQBatchRename::Infrastructure::RenameDiagnosticOSLogReceiverV1;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const UUID kRequest = *UUID::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
const UUID kRelated = *UUID::parse("FFFFFFFF-0000-4000-8000-000000000001");

struct ReceiverFixture : ::testing::Test {
    std::shared_ptr<RecordingDiagnosticLogSink> sink = std::make_shared<RecordingDiagnosticLogSink>();
    std::shared_ptr<RenameDiagnosticSuccessSamplerV1> sampler = std::make_shared<RenameDiagnosticSuccessSamplerV1>(20, 100);
    RenameDiagnosticOSLogReceiverV1 receiver{"com.qm.lqbatchrename", "rename-diagnostics", sampler, sink};

    static RenameDiagnosticEventV1 itemSuccess(std::optional<UUID> request, const std::string& item = "item-1") {
        return RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineItemTerminal,
                                        .requestID = request,
                                        .itemID = RenameDiagnosticItemIDV1::fromStableID(item),
                                        .outcome = RenameDiagnosticOutcomeV1::succeeded});
    }
    static RenameDiagnosticEventV1 requestTerminal(std::optional<UUID> request) {
        return RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineRequestTerminal,
                                        .requestID = request,
                                        .outcome = RenameDiagnosticOutcomeV1::succeeded});
    }
    // The value of `key=` in a line.
    static std::string field(const std::string& line, const std::string& key) {
        const auto at = line.find(" " + key + "=");
        if (at == std::string::npos) return "<missing>";
        const auto start = at + key.size() + 2;
        return line.substr(start, line.find(' ', start) - start);
    }
};

TEST_F(ReceiverFixture, WritesEveryFieldInOrder) {
    receiver.receive(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineItemTerminal,
                                              .requestID = kRequest,
                                              .relatedRequestID = kRelated,
                                              .itemID = RenameDiagnosticItemIDV1::fromStableID("item-7"),
                                              .operation = RenameDiagnosticOperationV1::folderRename,
                                              .attributeField = RenameDiagnosticAttributeFieldV1::modification,
                                              .objectKind = RenameDiagnosticObjectKindV1::symbolicLink,
                                              .outcome = RenameDiagnosticOutcomeV1::partial,
                                              .errorCode = RenameDiagnosticErrorCodeV1::fromStableCode("target-occupied"),
                                              .counts = RenameDiagnosticCountsV1(9, 8, 5, 2, 1, 0, 1),
                                              .elapsedMilliseconds = 1234,
                                              .flags = RenameDiagnosticFlagsV1{true, false, true},
                                              .rawErrno = -13}));
    const auto lines = sink->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].subsystem, "com.qm.lqbatchrename");
    EXPECT_EQ(lines[0].category, "rename-diagnostics");
    EXPECT_EQ(lines[0].level, DiagnosticLogLevel::info);
    EXPECT_EQ(lines[0].message,
              "rename stage=engine-item-terminal request=0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9 "
              "related_request=ffffffff-0000-4000-8000-000000000001 item=" +
                  RenameDiagnosticOSLogReceiverV1::opaqueItemID("item-7") +
                  " operation=folder-rename attribute_field=modification object_kind=symbolic-link outcome=partial "
                  "error=target-occupied raw_errno=-13 total=9 completed=8 succeeded=5 failed=2 cancelled=1 skipped=0 "
                  "not_started=1 duration_ms=1234 retry_eligible=true cancellation_requested=false replayed=true "
                  "suppressed_successes=0");
}

TEST_F(ReceiverFixture, AbsentFieldsReadNoneUnknownZeroOrFalse) {
    receiver.receive(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimePreviewStarted}));
    ASSERT_EQ(sink->messages().size(), 1u);
    EXPECT_EQ(sink->messages()[0],
              "rename stage=runtime-preview-started request=none related_request=none item=none operation=unknown "
              "attribute_field=none object_kind=unknown outcome=none error=none raw_errno=none total=0 completed=0 "
              "succeeded=0 failed=0 cancelled=0 skipped=0 not_started=0 duration_ms=0 retry_eligible=false "
              "cancellation_requested=false replayed=false suppressed_successes=0");
    EXPECT_EQ(sink->lines()[0].level, DiagnosticLogLevel::info);
}

TEST_F(ReceiverFixture, FailureReasonsGiveASortedSummaryLineFirstAtErrorLevel) {
    receiver.receive(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineRequestTerminal,
                                              .requestID = kRequest,
                                              .outcome = RenameDiagnosticOutcomeV1::failed,
                                              .failureReasons = {{"target-occupied", 2}, {"source-identity-changed", 1}}}));
    const auto lines = sink->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "rename failure-summary stage=engine-request-terminal "
                                "request=0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9 "
                                "reasons=source-identity-changed:1,target-occupied:2");
    EXPECT_EQ(lines[0].level, DiagnosticLogLevel::error);
    EXPECT_EQ(field(lines[1].message, "stage"), "engine-request-terminal");
    EXPECT_EQ(lines[1].level, DiagnosticLogLevel::error);
}

TEST_F(ReceiverFixture, NoSummaryLineWithoutReasons) {
    receiver.receive(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineRequestTerminal,
                                              .requestID = kRequest,
                                              .outcome = RenameDiagnosticOutcomeV1::failed,
                                              .failureReasons = {}}));
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_THAT(sink->messages()[0], Not(HasSubstr("failure-summary")));
}

TEST_F(ReceiverFixture, LevelFollowsTheOutcome) {
    const std::vector<std::pair<std::optional<RenameDiagnosticOutcomeV1>, DiagnosticLogLevel>> table{
        {RenameDiagnosticOutcomeV1::rejected, DiagnosticLogLevel::error},
        {RenameDiagnosticOutcomeV1::failed, DiagnosticLogLevel::error},
        {RenameDiagnosticOutcomeV1::recoveryRequired, DiagnosticLogLevel::error},
        {RenameDiagnosticOutcomeV1::blocked, DiagnosticLogLevel::info},
        {RenameDiagnosticOutcomeV1::partial, DiagnosticLogLevel::info},
        {RenameDiagnosticOutcomeV1::cancelled, DiagnosticLogLevel::info},
        {RenameDiagnosticOutcomeV1::succeeded, DiagnosticLogLevel::info},
        {std::nullopt, DiagnosticLogLevel::info},
    };
    for (const auto& [outcome, level] : table) {
        sink->clear();
        receiver.receive(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeUndoCompleted, .outcome = outcome}));
        ASSERT_EQ(sink->lines().size(), 1u);
        EXPECT_EQ(sink->lines()[0].level, level) << (outcome ? rawValue(*outcome) : "absent");
    }
}

TEST_F(ReceiverFixture, SamplesSuccessesAndReportsTheSuppressedCountOnTheRequestTerminalLine) {
    for (int n = 1; n <= 120; ++n) receiver.receive(itemSuccess(kRequest, "item-" + std::to_string(n)));
    auto messages = sink->messages();
    ASSERT_EQ(messages.size(), 21u); // the first 20 and the 120th
    EXPECT_EQ(field(messages[19], "item"), RenameDiagnosticOSLogReceiverV1::opaqueItemID("item-20"));
    EXPECT_EQ(field(messages[20], "item"), RenameDiagnosticOSLogReceiverV1::opaqueItemID("item-120"));

    // A failed item is never held back.
    receiver.receive(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineItemTerminal,
                                              .requestID = kRequest,
                                              .outcome = RenameDiagnosticOutcomeV1::failed}));
    EXPECT_EQ(sink->messages().size(), 22u);

    sink->clear();
    receiver.receive(requestTerminal(kRequest));
    ASSERT_EQ(sink->messages().size(), 1u);
    EXPECT_EQ(field(sink->messages()[0], "suppressed_successes"), "99");

    // The count restarts: the next success of the request is written again.
    receiver.receive(itemSuccess(kRequest));
    EXPECT_EQ(sink->messages().size(), 2u);
    receiver.receive(requestTerminal(kRequest));
    EXPECT_EQ(field(sink->messages().back(), "suppressed_successes"), "0");
}

TEST_F(ReceiverFixture, EventsWithoutRequestIDAreNeverSampledAndTouchNoCount) {
    for (int n = 0; n < 30; ++n) receiver.receive(itemSuccess(kRequest));
    for (int n = 0; n < 150; ++n) receiver.receive(itemSuccess(std::nullopt));
    sink->clear();
    receiver.receive(requestTerminal(std::nullopt));
    EXPECT_EQ(field(sink->messages()[0], "suppressed_successes"), "0");
    receiver.receive(requestTerminal(kRequest));
    EXPECT_EQ(field(sink->messages()[1], "suppressed_successes"), "10");
}

TEST_F(ReceiverFixture, TakesTheSuppressedCountEvenWhenTheLineIsNotWritten) {
    for (int n = 0; n < 25; ++n) receiver.receive(itemSuccess(kRequest));
    sink->setEnabledLevels({DiagnosticLogLevel::error});
    receiver.receive(requestTerminal(kRequest));
    sink->setEnabledLevels({DiagnosticLogLevel::info, DiagnosticLogLevel::error});
    sink->clear();
    receiver.receive(requestTerminal(kRequest));
    ASSERT_EQ(sink->messages().size(), 1u);
    EXPECT_EQ(field(sink->messages()[0], "suppressed_successes"), "0");
}

TEST_F(ReceiverFixture, LinesCarryNoItemIdentifierOrPathInClear) {
    // Paths cannot even enter an event: they break the identifier and code rules.
    receiver.receive(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineItemTerminal,
                                              .requestID = kRequest,
                                              .itemID = RenameDiagnosticItemIDV1::fromStableID("IMG_0001.jpg"),
                                              .outcome = RenameDiagnosticOutcomeV1::failed,
                                              .errorCode = RenameDiagnosticErrorCodeV1::fromStableCode("/home/me/secret.txt"),
                                              .failureReasons = {{"/home/me/secret.txt", 1}}}));
    receiver.receive(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineItemTerminal,
                                              .itemID = RenameDiagnosticItemIDV1::fromStableID("/home/me/secret.txt"),
                                              .outcome = RenameDiagnosticOutcomeV1::failed}));
    const auto messages = sink->messages();
    ASSERT_EQ(messages.size(), 3u);
    for (const std::string& message : messages) {
        EXPECT_THAT(message, Not(HasSubstr("/")));
        EXPECT_THAT(message, Not(HasSubstr("secret")));
        EXPECT_THAT(message, Not(HasSubstr("IMG_0001")));
    }
    EXPECT_EQ(field(messages[1], "item"), RenameDiagnosticOSLogReceiverV1::opaqueItemID("IMG_0001.jpg"));
}

TEST(OpaqueItemID, IsTheFirstEightBytesOfTheSHA256InHex) {
    EXPECT_EQ(RenameDiagnosticOSLogReceiverV1::opaqueItemID(""), "e3b0c44298fc1c14");
    EXPECT_EQ(RenameDiagnosticOSLogReceiverV1::opaqueItemID("abc"), "ba7816bf8f01cfea");
    const std::string longID(5000, 'x');
    EXPECT_EQ(RenameDiagnosticOSLogReceiverV1::opaqueItemID(longID), sha256Hex(longID).substr(0, 16));
}

TEST(ProductionRenameDiagnostics, WritesUnderTheApplicationCategoryWithTheSampler) {
    auto sink = std::make_shared<RecordingDiagnosticLogSink>();
    const RenameDiagnosticsV1 diagnostics = LQBatchRename::Infrastructure::makeProductionRenameDiagnosticsV1(sink);
    for (int n = 1; n <= 120; ++n) {
        diagnostics.emit(ReceiverFixture::itemSuccess(kRequest, "item-" + std::to_string(n)));
    }
    diagnostics.emit(ReceiverFixture::requestTerminal(kRequest));
    const auto lines = sink->lines();
    ASSERT_EQ(lines.size(), 22u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.subsystem, "com.qm.lqbatchrename");
        EXPECT_EQ(line.category, "rename-diagnostics");
    }
    EXPECT_EQ(ReceiverFixture::field(lines.back().message, "suppressed_successes"), "99");

    // A second facade has a sampler of its own.
    auto otherSink = std::make_shared<RecordingDiagnosticLogSink>();
    const RenameDiagnosticsV1 other = LQBatchRename::Infrastructure::makeProductionRenameDiagnosticsV1(otherSink);
    other.emit(ReceiverFixture::itemSuccess(kRequest, "item-1"));
    EXPECT_EQ(otherSink->lines().size(), 1u);
}

TEST(RenameDiagnosticOSLogReceiver, ConcurrentRequestsAccountForEverySuccess) {
    auto sink = std::make_shared<RecordingDiagnosticLogSink>();
    auto sampler = std::make_shared<RenameDiagnosticSuccessSamplerV1>(20, 100);
    RenameDiagnosticOSLogReceiverV1 receiver("s", "c", sampler, sink);
    constexpr int kThreads = 8;
    constexpr int kSuccesses = 450;
    std::vector<UUID> requests;
    for (int t = 0; t < kThreads; ++t) requests.push_back(UUID::random());
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Two threads per request pair up on the same request ID.
                for (int n = 0; n < kSuccesses; ++n) receiver.receive(ReceiverFixture::itemSuccess(requests[t / 2]));
            });
        }
    }
    const auto successLines = sink->lines().size();
    for (int t = 0; t < kThreads; t += 2) receiver.receive(ReceiverFixture::requestTerminal(requests[t / 2]));
    std::int64_t suppressed = 0;
    const auto lines = sink->lines();
    for (std::size_t i = successLines; i < lines.size(); ++i) {
        suppressed += std::stoll(ReceiverFixture::field(lines[i].message, "suppressed_successes"));
    }
    // Per request 900 successes: 20 + 100th-strides (120 ... 820) = 28 written, 872 held back.
    EXPECT_EQ(successLines, 4u * 28u);
    EXPECT_EQ(suppressed, 4 * 872);
}

} // namespace

namespace {

// The lines of one log set ("<base>.<n>", …, "<base>.1", "<base>"), oldest first, and its bytes.
struct LogSetContent {
    std::vector<std::string> lines;
    std::uint64_t bytes = 0;
};

LogSetContent logSet(const LQBatchRename::Infrastructure::DiagnosticLogFileSink& sink, std::size_t kept) {
    LQBatchRename::Infrastructure::DiagnosticLogFileSink::flushAll();
    LogSetContent content;
    for (std::size_t age = kept + 2; age-- > 0;) {
        const auto text = LQBatchRename::Infrastructure::Testing::readFile(sink.rotatedFilePath(age).string());
        if (!text) continue;
        content.bytes += text->size();
        std::istringstream in(*text);
        for (std::string line; std::getline(in, line);) content.lines.push_back(line);
    }
    return content;
}

RenameDiagnosticEventV1 requestEvent(RenameDiagnosticStageV1 stage, const UUID& request, RenameDiagnosticOutcomeV1 outcome) {
    return RenameDiagnosticEventV1({.stage = stage, .requestID = request, .outcome = outcome});
}

// What a preview of `items` items reports: the workbench's and the runtime's preview stages around
// the planner's four access lines per item.
void reportPreview(const RenameDiagnosticsV1& diagnostics, const UUID& request, int items) {
    diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::workspacePreviewRequested,
                                              .outcome = RenameDiagnosticOutcomeV1::started}));
    diagnostics.emit(requestEvent(RenameDiagnosticStageV1::appPreviewStarted, request, RenameDiagnosticOutcomeV1::started));
    diagnostics.emit(
        requestEvent(RenameDiagnosticStageV1::runtimePreviewStarted, request, RenameDiagnosticOutcomeV1::started));
    for (int n = 0; n < items; ++n) {
        const auto item = RenameDiagnosticItemIDV1::fromStableID("item-" + std::to_string(n));
        for (const auto& [stage, outcome] :
             {std::pair{RenameDiagnosticStageV1::bookmarkResolutionStarted, RenameDiagnosticOutcomeV1::started},
              std::pair{RenameDiagnosticStageV1::bookmarkResolutionCompleted, RenameDiagnosticOutcomeV1::succeeded},
              std::pair{RenameDiagnosticStageV1::securityScopeStarted, RenameDiagnosticOutcomeV1::started},
              std::pair{RenameDiagnosticStageV1::securityScopeCompleted, RenameDiagnosticOutcomeV1::accepted}}) {
            diagnostics.emit(RenameDiagnosticEventV1(
                {.stage = stage, .requestID = request, .itemID = item, .outcome = outcome}));
        }
    }
    diagnostics.emit(
        requestEvent(RenameDiagnosticStageV1::runtimePreviewCompleted, request, RenameDiagnosticOutcomeV1::planned));
    diagnostics.emit(requestEvent(RenameDiagnosticStageV1::appPreviewCompleted, request, RenameDiagnosticOutcomeV1::planned));
    diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::workspacePreviewProjected,
                                              .requestID = request,
                                              .outcome = RenameDiagnosticOutcomeV1::planned}));
}

} // namespace

// The record of a batch (its execution, its undo, its recovery) stays in the main log however many
// previews follow it, a previewed request's own execution is recorded there too, and neither log
// grows past its rotation.
TEST(RenameDiagnosticOSLogReceiver, BatchRecordsSurviveAnyNumberOfPreviews) {
    using LQBatchRename::Infrastructure::DiagnosticLogFileSink;
    using LQBatchRename::Infrastructure::DiagnosticLogRotation;
    LQBatchRename::Infrastructure::Testing::TemporaryFolder temp;
    const DiagnosticLogRotation mainRotation{16 * 1024, 3};
    const DiagnosticLogRotation previewRotation{16 * 1024, 2};
    auto mainSink = std::make_shared<DiagnosticLogFileSink>(temp.path(), DiagnosticLogLevel::info,
                                                            DiagnosticLogFileSink::Clock{}, mainRotation);
    auto previewSink = std::make_shared<DiagnosticLogFileSink>(
        temp.path(), DiagnosticLogLevel::info, DiagnosticLogFileSink::Clock{}, previewRotation,
        DiagnosticLogFileSink::previewFileName);
    const RenameDiagnosticsV1 diagnostics =
        LQBatchRename::Infrastructure::makeProductionRenameDiagnosticsV1(mainSink, previewSink);

    const UUID crashed = *UUID::parse("C0000000-0000-4000-8000-00000000000C");
    diagnostics.emit(
        requestEvent(RenameDiagnosticStageV1::runtimeExecutionStarted, crashed, RenameDiagnosticOutcomeV1::started));
    diagnostics.emit(
        requestEvent(RenameDiagnosticStageV1::journalRecoveryRequired, crashed, RenameDiagnosticOutcomeV1::recoveryRequired));
    diagnostics.emit(requestEvent(RenameDiagnosticStageV1::runtimeUndoStarted, crashed, RenameDiagnosticOutcomeV1::started));

    // Together the previews write more than both rotations hold.
    std::vector<UUID> previews;
    for (int n = 0; n < 20; ++n) {
        previews.push_back(UUID::random());
        reportPreview(diagnostics, previews.back(), 60);
    }
    // The last preview is started: its execution and items are records again.
    diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeExecutionStarted,
                                              .requestID = previews.back(),
                                              .outcome = RenameDiagnosticOutcomeV1::started}));
    diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::bookmarkResolutionStarted,
                                              .requestID = previews.back(),
                                              .itemID = RenameDiagnosticItemIDV1::fromStableID("item-0"),
                                              .outcome = RenameDiagnosticOutcomeV1::started}));

    const LogSetContent main = logSet(*mainSink, mainRotation.keptFileCount);
    const LogSetContent preview = logSet(*previewSink, previewRotation.keptFileCount);
    const std::string crashedText = "request=" + crashed.lowercaseString();
    for (const std::string stage : {"runtime-execution-started", "journal-recovery-required", "runtime-undo-started"}) {
        EXPECT_EQ(std::count_if(main.lines.begin(), main.lines.end(),
                                [&](const std::string& line) {
                                    return line.find("stage=" + stage + " " + crashedText) != std::string::npos;
                                }),
                  1)
            << stage;
    }
    const std::string lastText = "request=" + previews.back().lowercaseString();
    EXPECT_EQ(std::count_if(main.lines.begin(), main.lines.end(),
                            [&](const std::string& line) { return line.find(lastText) != std::string::npos; }),
              2);
    for (const auto& line : main.lines) {
        EXPECT_EQ(line.find("preview"), std::string::npos) << line;
    }
    EXPECT_FALSE(preview.lines.empty());
    EXPECT_NE(preview.lines.back().find("stage=workspace-preview-projected"), std::string::npos);
    EXPECT_LE(main.bytes, mainRotation.maxFileBytes * mainRotation.keptFileCount);
    EXPECT_LE(preview.bytes, previewRotation.maxFileBytes * previewRotation.keptFileCount);
    EXPECT_GT(preview.bytes, previewRotation.maxFileBytes); // the previews did fill their own rotation
}

// A preview log whose writer is behind leaves out routine item lines, never a line about the whole
// request: the preview's start, its summary with its counts, and its failure summaries are on disk.
TEST(RenameDiagnosticOSLogReceiver, APreviewsSummaryReachesItsLogWhileTheWriterIsBehind) {
    using LQBatchRename::Infrastructure::DiagnosticLogFileSink;
    using LQBatchRename::Infrastructure::DiagnosticLogLines;
    LQBatchRename::Infrastructure::Testing::TemporaryFolder temp;
    auto mainSink = std::make_shared<DiagnosticLogFileSink>(temp.path());
    // Less than any line: the sink leaves out every routine line, as one far behind does.
    auto previewSink = std::make_shared<DiagnosticLogFileSink>(
        temp.path(), DiagnosticLogLevel::info, DiagnosticLogFileSink::Clock{}, DiagnosticLogFileSink::previewRotation,
        DiagnosticLogFileSink::previewFileName, DiagnosticLogLines::routine,
        LQBatchRename::Infrastructure::DiagnosticLogBacklog{.routineBytes = 128});
    const RenameDiagnosticsV1 diagnostics =
        LQBatchRename::Infrastructure::makeProductionRenameDiagnosticsV1(mainSink, previewSink);
    const UUID request = *UUID::parse("D0000000-0000-4000-8000-00000000000D");
    const UUID next = *UUID::parse("D0000000-0000-4000-8000-00000000000E");
    {
        const LQBatchRename::TestSupport::HeldFolderLock held(temp.path());
        reportPreview(diagnostics, request, 60);
        // The next preview plans with items it counts as refused, at info level.
        diagnostics.emit(requestEvent(RenameDiagnosticStageV1::runtimePreviewStarted, next, RenameDiagnosticOutcomeV1::started));
        diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimePreviewCompleted,
                                                  .requestID = next,
                                                  .outcome = RenameDiagnosticOutcomeV1::planned,
                                                  .failureReasons = {{"target-occupied", 2}}}));
    }
    const LogSetContent preview = logSet(*previewSink, DiagnosticLogFileSink::previewRotation.keptFileCount);
    ASSERT_GT(previewSink->leftOutLineCount(), 0u) << "the writer was not behind";
    const auto count = [&](const std::string& text) {
        return std::count_if(preview.lines.begin(), preview.lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const std::string requestText = " request=" + request.lowercaseString();
    EXPECT_EQ(count("stage=workspace-preview-requested"), 1);
    for (const std::string stage : {"app-preview-started", "runtime-preview-started", "app-preview-completed",
                                    "workspace-preview-projected"}) {
        EXPECT_EQ(count("stage=" + stage + requestText), 1) << stage;
    }
    EXPECT_EQ(count("stage=runtime-preview-completed" + requestText), 1);
    const std::string nextText = " request=" + next.lowercaseString();
    EXPECT_EQ(count("rename failure-summary stage=runtime-preview-completed" + nextText + " reasons=target-occupied:2"), 1);
    EXPECT_EQ(count("rename stage=runtime-preview-completed" + nextText), 1);
    EXPECT_GE(count("log lines left out count="), 1);
}

// Which log a line of a running batch goes to, given an execution sink: the routine lines of its
// items to the execution log; failures, recovery, summaries and the sampled successes to the main
// log; a request under preview keeps writing to the preview log.
TEST(RenameDiagnosticOSLogReceiver, RoutineItemLinesOfAnExecutionGoToTheExecutionSink) {
    enum class To { main, execution, preview };
    struct Row {
        const char* name;
        RenameDiagnosticEventV1 event;
        To to;
    };
    const UUID previewed = *UUID::parse("B0000000-0000-4000-8000-00000000000B");
    const auto item = RenameDiagnosticItemIDV1::fromStableID("item-1");
    const auto event = [&](RenameDiagnosticStageV1 stage, std::optional<RenameDiagnosticItemIDV1> itemID,
                           RenameDiagnosticOutcomeV1 outcome, const UUID& request = kRequest) {
        return RenameDiagnosticEventV1({.stage = stage, .requestID = request, .itemID = itemID, .outcome = outcome});
    };
    using Stage = RenameDiagnosticStageV1;
    using Outcome = RenameDiagnosticOutcomeV1;
    const std::vector<Row> rows{
        {"journal step of an item", event(Stage::journalItemPrepared, item, Outcome::succeeded), To::execution},
        {"file-system step of an item", event(Stage::fileSystemRenameSucceeded, item, Outcome::succeeded), To::execution},
        {"progress", event(Stage::engineProgress, std::nullopt, Outcome::progressed), To::execution},
        {"progress on the workbench", event(Stage::workspaceProgressProjected, std::nullopt, Outcome::progressed), To::execution},
        {"cancelled item", event(Stage::engineItemTerminal, item, Outcome::cancelled), To::execution},
        {"sampled success", event(Stage::engineItemTerminal, item, Outcome::succeeded), To::main},
        {"failed item", event(Stage::fileSystemRenameFailed, item, Outcome::failed), To::main},
        {"item needing recovery", event(Stage::journalItemTerminal, item, Outcome::recoveryRequired), To::main},
        {"recovery required", event(Stage::journalRecoveryRequired, item, Outcome::started), To::main},
        {"request summary", event(Stage::engineRequestTerminal, std::nullopt, Outcome::succeeded), To::main},
        {"execution started", event(Stage::runtimeExecutionStarted, std::nullopt, Outcome::started), To::main},
        {"item of a request under preview", event(Stage::bookmarkResolutionStarted, item, Outcome::started, previewed), To::preview},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto main = std::make_shared<RecordingDiagnosticLogSink>();
        auto execution = std::make_shared<RecordingDiagnosticLogSink>();
        auto preview = std::make_shared<RecordingDiagnosticLogSink>();
        RenameDiagnosticOSLogReceiverV1 receiver("com.qm.lqbatchrename", "rename-diagnostics",
                                                 std::make_shared<RenameDiagnosticSuccessSamplerV1>(20, 100), main, preview,
                                                 execution);
        receiver.receive(event(Stage::runtimePreviewStarted, std::nullopt, Outcome::started, previewed));
        const std::size_t previewBefore = preview->lines().size();
        receiver.receive(row.event);
        EXPECT_EQ(main->lines().size(), row.to == To::main ? 1u : 0u);
        EXPECT_EQ(execution->lines().size(), row.to == To::execution ? 1u : 0u);
        EXPECT_EQ(preview->lines().size() - previewBefore, row.to == To::preview ? 1u : 0u);
    }
}

// A preview's routine item lines are thinned out: the first ones, then one in a stride; its failures
// are all written, and its last line counts the lines left out. A long list's preview then writes
// a few hundred lines, not several per item.
TEST(RenameDiagnosticOSLogReceiver, APreviewsRoutineItemLinesAreThinnedOutAndCounted) {
    using Stage = RenameDiagnosticStageV1;
    using Outcome = RenameDiagnosticOutcomeV1;
    using Receiver = RenameDiagnosticOSLogReceiverV1;
    const UUID previewed = *UUID::parse("B0000000-0000-4000-8000-00000000000B");
    auto main = std::make_shared<RecordingDiagnosticLogSink>();
    auto preview = std::make_shared<RecordingDiagnosticLogSink>();
    Receiver receiver("com.qm.lqbatchrename", "rename-diagnostics",
                      std::make_shared<RenameDiagnosticSuccessSamplerV1>(20, 100), main, preview);
    const auto itemLine = [&](std::int64_t n, Outcome outcome) {
        receiver.receive(RenameDiagnosticEventV1({.stage = Stage::bookmarkResolutionCompleted,
                                                  .requestID = previewed,
                                                  .itemID = RenameDiagnosticItemIDV1::fromStableID("item-" + std::to_string(n)),
                                                  .outcome = outcome}));
    };
    const std::int64_t routine = Receiver::previewItemLinesKept + 2 * Receiver::previewItemLineStride + 5;
    receiver.receive(RenameDiagnosticEventV1({.stage = Stage::runtimePreviewStarted, .requestID = previewed, .outcome = Outcome::started}));
    for (std::int64_t n = 0; n < routine; ++n) {
        itemLine(n, Outcome::succeeded);
        if (n == Receiver::previewItemLinesKept + 3) itemLine(n, Outcome::failed);
    }
    receiver.receive(RenameDiagnosticEventV1({.stage = Stage::runtimePreviewCompleted, .requestID = previewed, .outcome = Outcome::planned}));

    const auto lines = preview->lines();
    const std::int64_t written = Receiver::previewItemLinesKept + 2;
    ASSERT_EQ(static_cast<std::int64_t>(lines.size()), 1 + written + 1 + 1);
    EXPECT_TRUE(main->lines().empty());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const DiagnosticLogLine& line) { return line.message.find("outcome=failed") != std::string::npos; }),
              1);
    EXPECT_NE(lines.back().message.find("stage=runtime-preview-completed"), std::string::npos);
    EXPECT_NE(lines.back().message.find(" suppressed_successes=" + std::to_string(routine - written)), std::string::npos)
        << lines.back().message;

    // The next preview starts its count again; an execution's lines are never thinned here.
    const UUID next = *UUID::parse("B0000000-0000-4000-8000-00000000000C");
    receiver.receive(RenameDiagnosticEventV1({.stage = Stage::runtimePreviewStarted, .requestID = next, .outcome = Outcome::started}));
    receiver.receive(RenameDiagnosticEventV1({.stage = Stage::bookmarkResolutionCompleted,
                                              .requestID = next,
                                              .itemID = RenameDiagnosticItemIDV1::fromStableID("item-0"),
                                              .outcome = Outcome::succeeded}));
    EXPECT_EQ(preview->lines().size(), lines.size() + 2);
}

// The batch before the last keeps its records in the main log however many items the last one
// had: their routine lines fill the execution log's own rotation, while the last batch's failure,
// summary and sampled successes are in the main log beside the earlier batch's.
TEST(RenameDiagnosticOSLogReceiver, TheBatchBeforeTheLastSurvivesALargeExecution) {
    using LQBatchRename::Infrastructure::DiagnosticLogFileSink;
    using LQBatchRename::Infrastructure::DiagnosticLogRotation;
    LQBatchRename::Infrastructure::Testing::TemporaryFolder temp;
    const DiagnosticLogRotation mainRotation{16 * 1024, 3};
    const DiagnosticLogRotation executionRotation{16 * 1024, 2};
    auto mainSink = std::make_shared<DiagnosticLogFileSink>(temp.path(), DiagnosticLogLevel::info,
                                                            DiagnosticLogFileSink::Clock{}, mainRotation);
    auto executionSink = std::make_shared<DiagnosticLogFileSink>(
        temp.path(), DiagnosticLogLevel::info, DiagnosticLogFileSink::Clock{}, executionRotation,
        DiagnosticLogFileSink::executionFileName);
    const RenameDiagnosticsV1 diagnostics =
        LQBatchRename::Infrastructure::makeProductionRenameDiagnosticsV1(mainSink, nullptr, executionSink);

    const auto runBatch = [&](const UUID& request, int items, std::optional<int> failing) {
        diagnostics.emit(requestEvent(RenameDiagnosticStageV1::runtimeExecutionStarted, request, RenameDiagnosticOutcomeV1::started));
        for (int n = 0; n < items; ++n) {
            const auto item = RenameDiagnosticItemIDV1::fromStableID("item-" + std::to_string(n));
            const bool fails = failing == n;
            for (const auto stage : {RenameDiagnosticStageV1::journalItemPrepared, RenameDiagnosticStageV1::journalSideEffectAuthorized,
                                     RenameDiagnosticStageV1::fileSystemRenameAttempt})
                diagnostics.emit(RenameDiagnosticEventV1(
                    {.stage = stage, .requestID = request, .itemID = item, .outcome = RenameDiagnosticOutcomeV1::started}));
            const auto outcome = fails ? RenameDiagnosticOutcomeV1::failed : RenameDiagnosticOutcomeV1::succeeded;
            diagnostics.emit(RenameDiagnosticEventV1({.stage = fails ? RenameDiagnosticStageV1::fileSystemRenameFailed
                                                                     : RenameDiagnosticStageV1::fileSystemRenameSucceeded,
                                                      .requestID = request, .itemID = item, .outcome = outcome}));
            diagnostics.emit(RenameDiagnosticEventV1(
                {.stage = RenameDiagnosticStageV1::engineItemTerminal, .requestID = request, .itemID = item, .outcome = outcome}));
            diagnostics.emit(RenameDiagnosticEventV1(
                {.stage = RenameDiagnosticStageV1::engineProgress, .requestID = request, .outcome = RenameDiagnosticOutcomeV1::progressed}));
        }
        diagnostics.emit(requestEvent(RenameDiagnosticStageV1::engineRequestTerminal, request,
                                      failing ? RenameDiagnosticOutcomeV1::partial : RenameDiagnosticOutcomeV1::succeeded));
    };
    const UUID earlier = *UUID::parse("E0000000-0000-4000-8000-00000000000E");
    const UUID last = *UUID::parse("F0000000-0000-4000-8000-00000000000F");
    runBatch(earlier, 5, std::nullopt);
    runBatch(last, 600, 300); // its item lines alone are many times the main rotation

    const LogSetContent main = logSet(*mainSink, mainRotation.keptFileCount);
    const LogSetContent execution = logSet(*executionSink, executionRotation.keptFileCount);
    const auto count = [](const LogSetContent& log, const std::string& text) {
        return std::count_if(log.lines.begin(), log.lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const std::string earlierText = "request=" + earlier.lowercaseString();
    const std::string lastText = "request=" + last.lowercaseString();
    EXPECT_EQ(count(main, "stage=runtime-execution-started " + earlierText), 1);
    EXPECT_EQ(count(main, "stage=engine-item-terminal " + earlierText), 5);
    EXPECT_EQ(count(main, "stage=engine-request-terminal " + earlierText), 1);
    EXPECT_EQ(count(main, "stage=engine-request-terminal " + lastText), 1);
    EXPECT_EQ(count(main, "stage=filesystem-rename-failed " + lastText), 1);
    EXPECT_EQ(count(main, "stage=engine-item-terminal " + lastText), 20 + 5 + 1) << "first 20, every 100th, the failure";
    EXPECT_EQ(count(main, "stage=journal-item-prepared"), 0);
    EXPECT_EQ(count(main, "stage=engine-progress"), 0);
    EXPECT_EQ(count(execution, "outcome=failed"), 0);
    EXPECT_LE(main.bytes, mainRotation.maxFileBytes * mainRotation.keptFileCount);
    EXPECT_LE(execution.bytes, executionRotation.maxFileBytes * executionRotation.keptFileCount);
    EXPECT_GT(execution.bytes, executionRotation.maxFileBytes); // the items did fill their own rotation
}
