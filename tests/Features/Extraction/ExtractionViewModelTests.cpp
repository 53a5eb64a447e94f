/*
 * Exercises the extraction view model from its default settings through preview and export to the
 * final diagnostic event. A fake router holds each export's completion, so a test can look at the
 * model while an export is running and then finish it with a chosen outcome. The fixture joins the
 * model to that router and to a recording diagnostics receiver. Tests compare the user message,
 * the state flags and the recorded events. The last test also completes an export after its model
 * is gone.
 */
#include "Features/Extraction/ExtractionViewModelV1.h"

#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace LQBatchRename;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::DocumentResult;
using Infrastructure::ExtractionOutputFormat;
using F = ExtractionFieldV1;

namespace {

// A well-formed UUID, so events can carry it as their request ID; the preview test passes a
// malformed one for contrast.
const std::string kRequestID = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";

// Keeps each export's completion until the test completes it.
class FakeRouter final : public ExtractionActionRoutingV1 {
public:
    void exportPlan(const ExtractionPlanV1& plan, Completion completion) override {
        plans.push_back(plan);
        pending.push_back(std::move(completion));
    }
    void complete(ExtractionExportOutcomeV1 outcome) {
        // Takes the oldest completion and removes it before calling it, because the call could
        // start another export, and a push_back would then invalidate a reference into the vector.
        // An export must be pending, since front() on an empty vector is undefined.
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(std::move(outcome));
    }
    std::vector<ExtractionPlanV1> plans;
    std::vector<Completion> pending;
};

struct Fixture {
    explicit Fixture(ExtractionSourceKindV1 kind = ExtractionSourceKindV1::file)
        : vm(kind, ExtractionPlannerV1("UTC"), router, BatchRenameCore::RenameDiagnosticsV1(receiver)) {}

    // The router and the receiver must be declared before vm. Members are initialized in
    // declaration order, and vm's constructor is given both pointers.
    std::shared_ptr<FakeRouter> router = std::make_shared<FakeRouter>();
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    ExtractionViewModelV1 vm;

    // Brings the model to a state that can be previewed and exported. The sources take the model's
    // own kind and have distinct ids and identities, so the planner finds no mismatch or
    // duplicate.
    void ready(std::size_t count) {
        std::vector<ExtractionSourceSnapshotV1> sources;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = "item-" + std::to_string(i);
            sources.push_back({id, "identity-" + id, vm.sourceKind(), "name" + std::to_string(i) + ".txt", "/p/" + id,
                               std::nullopt, std::nullopt});
        }
        vm.replaceSources(std::move(sources));
        vm.setTargetGrantID("grant");
    }
    std::vector<RenameDiagnosticEventV1> events() const { return receiver->snapshot(); }
};

DocumentResult resultWith(DocumentOpenability openability) {
    return DocumentResult{1, "out", true, std::string(64, 'a'), openability};
}

} // namespace

TEST(ExtractionViewModel, InitialStateAndSelectedFields) {
    Fixture files;
    EXPECT_EQ(files.vm.outputName(), "文件名提取.xlsx");
    EXPECT_TRUE(files.vm.includesExtension());
    files.vm.setIncludesPath(true);
    files.vm.setIncludesCreationTime(true);
    files.vm.setIncludesModificationTime(true);
    EXPECT_EQ(files.vm.selectedFields(),
              (std::vector<F>{F::name, F::extensionName, F::path, F::creationTime, F::modificationTime}));

    Fixture folders(ExtractionSourceKindV1::folder);
    EXPECT_EQ(folders.vm.outputName(), "文件夹名提取.xlsx");
    EXPECT_EQ(folders.vm.title(), "提取文件夹名称");
    EXPECT_FALSE(folders.vm.includesExtension());
    // The setter has no effect on a folder model's fields: name stays the only one selected, which
    // keeps the planner's rule against extensions for folders from being hit.
    folders.vm.setIncludesExtension(true);
    EXPECT_EQ(folders.vm.selectedFields(), std::vector<F>{F::name});
}

TEST(ExtractionViewModel, FormatChangeRewritesTheExtension) {
    struct Case {
        const char* before;
        ExtractionOutputFormat format;
        const char* after;
    };
    // The part after the last dot is replaced. A name without a dot, or with nothing before it,
    // gets the default stem 名称提取, while "报告." keeps its stem because the dot is there.
    const Case cases[] = {
        {"报告.xlsx", ExtractionOutputFormat::docx, "报告.docx"},
        {"a.b.xlsx", ExtractionOutputFormat::txt, "a.b.txt"},
        {"报告", ExtractionOutputFormat::docx, "名称提取.docx"},
        {".xlsx", ExtractionOutputFormat::txt, "名称提取.txt"},
        {"报告.", ExtractionOutputFormat::txt, "报告.txt"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The name has to be set first, since it is the format change that rewrites the name
        // already in place.
        f.vm.setOutputName(c.before);
        f.vm.setOutputFormat(c.format);
        EXPECT_EQ(f.vm.outputName(), c.after) << c.before;
        EXPECT_EQ(f.vm.outputFormat(), c.format);
    }
}

TEST(ExtractionViewModel, PreviewFailureReportsCodeAndCounts) {
    Fixture f;
    f.vm.setTargetGrantID("grant");
    EXPECT_FALSE(f.vm.preview(kRequestID));
    EXPECT_EQ(f.vm.message(), "请先添加要提取名称的项目");
    EXPECT_TRUE(f.vm.previewRecords().empty());
    auto events = f.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].stage(), RenameDiagnosticStageV1::extractionPlanFailed);
    EXPECT_EQ(events[1].errorCode()->rawValue(), "empty-sources");
    // The fourth count is 1 although there are no sources, so a failed plan is still reported as a
    // failure.
    EXPECT_EQ(*events[1].counts(), RenameDiagnosticCountsV1(0, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(events[1].requestID(), BatchRenameCore::UUID::parse(kRequestID));

    Fixture noGrant;
    noGrant.vm.replaceSources({{"a", "ia", ExtractionSourceKindV1::file, "a.txt", "/a", std::nullopt, std::nullopt}});
    EXPECT_FALSE(noGrant.vm.preview(kRequestID));
    EXPECT_EQ(noGrant.events().back().errorCode()->rawValue(), "invalid-target-grant-id");
}

TEST(ExtractionViewModel, PreviewSucceedsAndReplaceSourcesClears) {
    Fixture f;
    f.ready(2);
    // The malformed request ID does not stop the preview. The plan is made, and its event simply
    // carries no request ID.
    const auto plan = f.vm.preview("not-a-uuid");
    ASSERT_TRUE(plan);
    EXPECT_EQ(f.vm.previewRecords().size(), 2u);
    EXPECT_EQ(f.vm.message(), "已生成 2 项预览");
    const auto events = f.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].outcome(), RenameDiagnosticOutcomeV1::planned);
    EXPECT_FALSE(events[1].requestID());
    EXPECT_EQ(*events[1].counts(), RenameDiagnosticCountsV1(2, 0, 0, 0, 0, 0, 2));

    // Replacing the list also drops the preview records and the message, which described the old
    // sources. With an empty list, neither preview nor export is offered.
    f.vm.replaceSources({});
    EXPECT_TRUE(f.vm.previewRecords().empty());
    EXPECT_FALSE(f.vm.message());
    EXPECT_FALSE(f.vm.canPreview());
    EXPECT_FALSE(f.vm.canExport());
}

TEST(ExtractionViewModel, ExportOutcomesSetMessagesAndTerminalEvents) {
    struct Case {
        const char* name;
        ExtractionExportOutcomeV1 outcome;
        const char* message;
        RenameDiagnosticOutcomeV1 terminal;
        std::optional<std::string> code;
        RenameDiagnosticCountsV1 counts;
        std::optional<std::int32_t> rawErrno;
    };
    // Only a validated reopen counts as success. The two other written results share the code
    // output-not-validated and the same counts but show different messages. In the router failure
    // nothing was written, so the second count is 0 instead of 3, and the errno of the
    // system_error is passed on.
    const Case cases[] = {
        {"Validated", {resultWith(DocumentOpenability::reopenValidated), nullptr}, "导出成功，文件已重新打开验证",
         RenameDiagnosticOutcomeV1::succeeded, std::nullopt, {3, 3, 3, 0, 0, 0, 0}, std::nullopt},
        {"ReopenFailed", {resultWith(DocumentOpenability::reopenFailed), nullptr}, "文件已写入，但重新打开验证失败",
         RenameDiagnosticOutcomeV1::failed, "output-not-validated", {3, 3, 0, 3, 0, 0, 0}, std::nullopt},
        {"NotChecked", {resultWith(DocumentOpenability::notChecked), nullptr}, "文件已写入，等待重新打开验证",
         RenameDiagnosticOutcomeV1::failed, "output-not-validated", {3, 3, 0, 3, 0, 0, 0}, std::nullopt},
        {"RouterFailed",
         {std::nullopt, std::make_exception_ptr(std::system_error(EEXIST, std::generic_category(), "File exists"))},
         "导出文件已存在，请修改输出文件名后重试", RenameDiagnosticOutcomeV1::failed, "output-conflict",
         {3, 0, 0, 3, 0, 0, 3}, EEXIST},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps the event list at the four entries of a single
        // export.
        Fixture f;
        f.ready(3);
        f.vm.exportDocument(kRequestID);
        EXPECT_TRUE(f.vm.isExporting()) << c.name;
        EXPECT_FALSE(f.vm.canExport());
        // The fake calls the completion directly, so the model's state can be checked right after
        // this line without waiting.
        f.router->complete(c.outcome);
        EXPECT_FALSE(f.vm.isExporting());
        EXPECT_EQ(f.vm.message(), c.message) << c.name;
        const auto events = f.events();
        ASSERT_EQ(events.size(), 4u) << c.name; // request started, plan started, plan completed, terminal
        EXPECT_EQ(events[0].stage(), RenameDiagnosticStageV1::extractionRequestStarted);
        const auto& terminal = events[3];
        EXPECT_EQ(terminal.stage(), RenameDiagnosticStageV1::extractionRequestTerminal);
        EXPECT_EQ(terminal.outcome(), c.terminal) << c.name;
        // Turns the code into an optional string, so a missing code can be compared with the
        // nullopt of the success case.
        EXPECT_EQ(terminal.errorCode() ? std::optional<std::string>(terminal.errorCode()->rawValue()) : std::nullopt, c.code)
            << c.name;
        EXPECT_EQ(*terminal.counts(), c.counts) << c.name;
        EXPECT_EQ(terminal.rawErrno(), c.rawErrno) << c.name;
    }
}

TEST(ExtractionViewModel, SecondExportWhileRunningIsDroppedAndPlanFailureStops) {
    Fixture f;
    f.ready(1);
    f.vm.exportDocument(kRequestID);
    const std::size_t eventsAfterFirst = f.events().size();
    // Dropped without a trace: no second plan reaches the router and no event is added, so the
    // running export still ends with one terminal event.
    f.vm.exportDocument(kRequestID);
    EXPECT_EQ(f.router->plans.size(), 1u);
    EXPECT_EQ(f.events().size(), eventsAfterFirst);
    f.router->complete({resultWith(DocumentOpenability::reopenValidated), nullptr});

    Fixture broken;
    broken.ready(2);
    // The planner refuses this name, so the router is not called. Two codes are reported: the
    // failed plan names the cause, output-extension-mismatch, and the terminal event says only
    // plan-failed.
    broken.vm.setOutputName("names.docx"); // format is still xlsx
    broken.vm.exportDocument(kRequestID);
    EXPECT_TRUE(broken.router->plans.empty());
    EXPECT_FALSE(broken.vm.isExporting());
    const auto events = broken.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].errorCode()->rawValue(), "output-extension-mismatch");
    EXPECT_EQ(events[3].stage(), RenameDiagnosticStageV1::extractionRequestTerminal);
    EXPECT_EQ(events[3].errorCode()->rawValue(), "plan-failed");
    EXPECT_EQ(*events[3].counts(), RenameDiagnosticCountsV1(2, 0, 0, 2, 0, 0, 2));
}

TEST(ExtractionViewModel, LateCompletionAfterDestructionIsIgnoredAndObserversSeeChanges) {
    auto router = std::make_shared<FakeRouter>();
    {
        ExtractionViewModelV1 vm(ExtractionSourceKindV1::file, ExtractionPlannerV1("UTC"), router,
                                 BatchRenameCore::RenameDiagnosticsV1::disabled());
        int changes = 0;
        // The subscription lasts as long as the token. The callback refers to changes, which is
        // declared first and so outlives the token.
        auto token = vm.observe([&] { ++changes; });
        vm.replaceSources({{"a", "ia", ExtractionSourceKindV1::file, "a.txt", "/a", std::nullopt, std::nullopt}});
        vm.setTargetGrantID("g");
        EXPECT_EQ(changes, 2);
        token.reset();
        // Starting an export changes the model's state, but the observer was released above, so
        // the count stays at 2.
        vm.exportDocument(kRequestID);
        EXPECT_EQ(changes, 2);
    }
    // The model was destroyed at the end of the block, while the router still holds its
    // completion. The call has to notice that and do nothing; there is no assertion, so the test
    // passes by getting through this line.
    router->complete({resultWith(DocumentOpenability::reopenValidated), nullptr});
}
