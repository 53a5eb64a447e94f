/*
 * Drives real name extractions through the operation view model and compares the resulting
 * documents, row states, dialogs, progress, diagnostics, trace and log with expected values. A
 * fixture joins the workbench harness to recorders. A typical test calls install(), list() and
 * chooseOutput() in that order, adjusts the draft, and then calls start(), which runs the main
 * executor until a new terminal diagnostic event appears. Results are read only after that, from
 * the workspace, from the recorders and from the output folder on disk. The last test needs no
 * fixture and checks how planning errors map to trace codes.
 */
#include "App/Documents/ExtractionDocumentRouterV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "Features/Extraction/ExtractionOperationLog.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RecordingLogSink.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace LQBatchRename::Testing {
namespace {

using Infrastructure::DocumentOpenability;
using Infrastructure::ExtractionOutputFormat;
using Phase = WorkspaceOperationPhase::Case;
using Code = ExtractionOperationFailureCodeV1;
using Strings = std::vector<std::string>;

// Binary mode keeps the bytes as stored, so the "\r\n" line ends can be compared exactly. A file
// that cannot be opened gives an empty string, which then fails the comparison in the calling
// test.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The log is expected to hold request identifiers in lower case, so the tests convert the UUID
// text before searching. The unsigned char parameter keeps bytes above 127 within the range
// std::tolower accepts.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A reopener that answers what the test sets, to stand for a document that could not be checked.
class AnsweringReopener final : public Infrastructure::DocumentReopening {
public:
    explicit AnsweringReopener(DocumentOpenability answer) : m_answer(answer) {}
    // The document passed in is ignored, so the answer is the same whatever was written.
    DocumentOpenability reopenAndValidate(const Infrastructure::DocumentResult&) override { return m_answer; }

private:
    DocumentOpenability m_answer;
};

// The operation view model over the workbench harness, with its diagnostic events, trace events
// and the workbench's progress reports recorded, and an output store and router on request.
class ExtractionExport {
public:
    // The default member initialisers have already run when this body starts, so the harness,
    // recorders and paths exist before the view model is built from them. The feature is set
    // before any rows are listed. No output store or router exists until install() is called.
    explicit ExtractionExport(WorkspaceFeature feature = WorkspaceFeature::fileExtraction) {
        operations = std::make_unique<AppOperationWorkspaceViewModel>(
            workspace(), harness.scripted, harness.scriptedInspector, BatchRenameCore::RenameDiagnosticsV1(diagnostics),
            ExtractionOperationDiagnosticsV1([events = traceEvents, mutex = traceMutex](const ExtractionOperationEventV1& event) {
                // The receiver holds its own shared pointers to the list and the mutex, so both
                // outlive any late call. Traces are read under the same mutex in traceSummary().
                std::lock_guard lock(*mutex);
                events->push_back(event);
            }),
            std::nullopt, harness.destinationGrants, harness.environment());
        workspace().setSelectedFeature(feature);
        // Only the didChange phase is recorded, and only while a report is present. Clearing the
        // progress at the end therefore adds no entry, and the list holds just the reports that
        // were shown.
        m_progressToken = workspace().observe([this](const WorkspacePropertyChange& change) {
            if (change.property == WorkspacePublishedProperty::extractionProgress &&
                change.phase == WorkspaceChangePhase::didChange && workspace().extraction().extractionProgress()) {
                progress.push_back(*workspace().extraction().extractionProgress());
            }
        });
        // Both folders must exist before list() writes into one and chooseOutput() hands over the
        // other.
        std::filesystem::create_directories(input);
        std::filesystem::create_directories(output);
    }

    MainWorkspaceViewModel& workspace() { return *harness.workspace; }

    // The real output store and router, written into the table; `reopener` replaces the check.
    void install(std::shared_ptr<Infrastructure::DocumentReopening> reopener = nullptr) {
        // One store object fills all three roles of the pipeline and is also given to the view
        // model, so the folder grant and the writing share the same state.
        store = std::make_shared<ProductDocumentOutputStoreV1>(Infrastructure::LinuxFileSystemCalls::shared());
        auto pipeline = SupportedDocumentOutputPipelineFactoryV1::make(store, store, store);
        // Only the check is exchanged. The writer of the real pipeline is kept, so a document
        // still reaches the disk when a test sets the answer.
        if (reopener) pipeline = DocumentWriteAndReopenPipelineV1(pipeline.writer(), std::move(reopener));
        operations->installExtractionExport(
            std::make_shared<ExtractionDocumentRouterV1>(ExtractionDocumentBridgeV1{}, std::move(pipeline),
                                                         BatchRenameCore::RenameDiagnosticsV1::disabled()),
            store);
    }

    // Creates the items in the input folder and lists them in this order.
    void list(const Strings& names, bool folders = false) {
        std::vector<WorkspaceFileRow> rows;
        for (const auto& name : names) {
            const std::string path = input + "/" + name;
            if (folders) {
                std::filesystem::create_directories(path);
            } else {
                // The temporary stream closes at the end of the statement, so the file is complete
                // before its row is listed.
                std::ofstream(path) << name;
            }
            // The row identifier is built from the name, so the names in one list must differ from
            // each other.
            rows.emplace_back("row-" + name, path);
        }
        // Listed as an import lists them: each item's access is held by the workbench.
        std::vector<std::string> urls;
        // The URLs are collected before the rows are moved into the workspace, since the vector
        // cannot be relied on afterwards.
        for (const auto& row : rows) urls.push_back(row.sourceURL());
        workspace().importedAccess().retain(urls);
        workspace().setRows(std::move(rows));
    }

    // The output folder chosen through the table (the installed store grants it).
    void chooseOutput(ExtractionOutputFormat format) {
        // Needs install() first, as the grant comes from the store it installs.
        workspace().extraction().applyAuthorizedOutputDirectory(output);
        // A failed ASSERT returns from this helper only. The calling test carries on, with the
        // output format left as it was.
        ASSERT_FALSE(workspace().extractionDraft().targetGrantID.empty());
        // The draft is copied after the folder has been applied, so that writing it back keeps the
        // new target and its grant. Changes to the copy take effect only through
        // setExtractionDraft().
        auto draft = workspace().extractionDraft();
        draft.setOutputFormat(format);
        workspace().setExtractionDraft(draft);
    }

    // The start button, then the main executor until the export has ended.
    bool start() {
        // The export may end at any point from here on. finish() compares with the count kept from
        // the previous run, so a terminal event recorded during this call still counts as the new
        // one.
        workspace().startPrimaryAction();
        return finish();
    }
    // The main executor until one more export has ended (its terminal event is the last thing it does).
    bool finish() {
        // Taken from the last finished run and not counted afresh. For a first export this is 0
        // and the wait ends at one terminal event; for a second it is 1 and the wait ends at two.
        // The result is false if the harness stops driving before that.
        const std::size_t before = m_finishedExports;
        const bool ended = harness.driveUntil([&] { return terminalEvents() > before; });
        m_finishedExports = terminalEvents();
        return ended;
    }
    // Counts over a snapshot of the recorder, so a success and a failure both count as an ended
    // export.
    std::size_t terminalEvents() const {
        const auto events = diagnostics->snapshot();
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const auto& event) {
            return event.stage() == BatchRenameCore::RenameDiagnosticStageV1::extractionRequestTerminal;
        }));
    }

    // Diagnostic events as "stage:outcome[:code]".
    Strings diagnosticSummary() const {
        Strings out;
        for (const auto& event : diagnostics->snapshot()) {
            std::string line(BatchRenameCore::rawValue(event.stage()));
            // The outcome is dereferenced without a test, so each recorded event must carry one.
            // The error code is optional and is left out of the line when absent.
            line += ":" + std::string(BatchRenameCore::rawValue(*event.outcome()));
            if (event.errorCode()) line += ":" + event.errorCode()->rawValue();
            out.push_back(line);
        }
        return out;
    }
    // Trace events as "stage:outcome[:code]".
    Strings traceSummary() const {
        std::lock_guard lock(*traceMutex);
        Strings out;
        for (const auto& event : *traceEvents) {
            std::string line = std::string(BatchRenameCore::rawValue(event.stage)) + ":" +
                               std::string(BatchRenameCore::rawValue(event.outcome));
            if (event.failureCode) line += ":" + std::string(BatchRenameCore::rawValue(*event.failureCode));
            out.push_back(line);
        }
        return out;
    }
    // A report without a detail becomes an empty string, so positions here match positions in the
    // progress list.
    Strings progressDetails() const {
        Strings out;
        for (const auto& report : progress) out.push_back(report.detail().value_or(""));
        return out;
    }
    // Anything other than succeeded is written as failed, with "-" when there is no code. A row
    // that the export never touched would thus read "failed:-" and not pass as finished.
    Strings rowStatuses() {
        Strings out;
        for (const auto& row : workspace().rows()) {
            out.push_back(row.status.kind == WorkspaceRowStatus::Case::succeeded ? "succeeded"
                                                                                 : "failed:" + row.status.code.value_or("-"));
        }
        return out;
    }

    // Declared first, so it is constructed before the harness and destroyed after all the other
    // members.
    Fakes::ScopedRecordingLog log;
    AppOperationWorkspaceViewModelHarness harness;
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> diagnostics =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    // Held by shared pointer because the receiver given to the view model keeps a copy of it, as
    // it does of the mutex.
    std::shared_ptr<std::vector<ExtractionOperationEventV1>> traceEvents =
        std::make_shared<std::vector<ExtractionOperationEventV1>>();
    std::shared_ptr<std::mutex> traceMutex = std::make_shared<std::mutex>();
    std::vector<WorkspaceProgressPresentation> progress;
    std::shared_ptr<ProductDocumentOutputStoreV1> store;
    // Declared after the harness, whose workspace and fakes it is built from, so it is destroyed
    // before them.
    std::unique_ptr<AppOperationWorkspaceViewModel> operations;
    // Both paths are computed from the harness, so they must stay declared below it: members are
    // initialised in declaration order.
    std::string input = harness.workbench.scratch.path() + "/in";
    std::string output = harness.workbench.scratch.path() + "/out";

private:
    // Declared after the progress list that its callback fills, so it is destroyed first.
    WorkspaceObservationToken m_progressToken;
    // Terminal events already accounted for by finish(), which lets one fixture run several
    // exports in turn.
    std::size_t m_finishedExports = 0;
};

TEST(AppOperationExtraction, AnExportBeforeTheRouterIsInstalledEndsWithPipelineUnavailable) {
    ExtractionExport run;
    run.list({"a.txt", "b.txt"});
    auto draft = run.workspace().extractionDraft();
    // Without an installed store nothing can grant the folder, so the target is written into the
    // draft by hand. The export then has a target, and the refusal comes from the absent router.
    draft.targetDirectoryPath = run.output;
    draft.targetGrantID = "grant";
    run.workspace().setExtractionDraft(draft);
    ASSERT_TRUE(run.start());

    auto& workspace = run.workspace();
    EXPECT_EQ(workspace.operationStatus().phase, WorkspaceOperationPhase::failed("提取导出尚未接入"));
    EXPECT_EQ(workspace.operationStatus().message, "提取导出尚未接入");
    EXPECT_EQ(run.rowStatuses(), (Strings{"failed:pipeline-unavailable", "failed:pipeline-unavailable"}));
    ASSERT_TRUE(workspace.extraction().extractionResultPresentation().has_value());
    EXPECT_EQ(workspace.extraction().extractionResultPresentation()->kind(), WorkspaceExtractionResultKind::failure);
    // One failure for each of the two listed rows.
    EXPECT_EQ(workspace.extraction().extractionResultPresentation()->failureCount(), 2);
    EXPECT_EQ(workspace.extraction().extractionResultPresentation()->failureReason(), "提取导出能力暂不可用，请稍后重试");
    EXPECT_FALSE(workspace.extraction().extractionProgress().has_value());
    // The start action's own overlay, then the export's first report.
    EXPECT_EQ(run.progressDetails(), (Strings{"正在准备提取名称", "正在准备提取 2 项"}));
    EXPECT_EQ(run.diagnosticSummary(),
              (Strings{"extraction-request-started:started", "extraction-request-terminal:failed:router-unavailable"}));
    // The same failure carries two codes: the diagnostics say router-unavailable, while the trace
    // and the rows say pipeline-unavailable.
    EXPECT_EQ(run.traceSummary(),
              (Strings{"operation:started", "preflight:failed:pipeline-unavailable", "terminal:failed:pipeline-unavailable"}));
    const auto requestID = run.diagnostics->snapshot().front().requestID();
    ASSERT_TRUE(requestID.has_value());
    EXPECT_TRUE(run.log.anyMessageContains("extraction request blocked request=" + lowercased(requestID->uuidString()) +
                                           " source=file error=router-unavailable"));
    // The refusal comes before anything is written to the chosen folder.
    EXPECT_TRUE(std::filesystem::is_empty(run.output));
}

// What a document of each format holds: the text document exactly, the office documents (stored
// without compression) at least every listed name and path.
void expectDocument(ExtractionOutputFormat format, const std::string& bytes, const Strings& names,
                    const std::string& folder) {
    if (format == ExtractionOutputFormat::txt) {
        std::string expected;
        // Each line is the name, two spaces, the full path and "\r\n", the last line included. For
        // b.txt in /in this gives "b.txt  /in/b.txt\r\n".
        for (const auto& name : names) expected += name + "  " + folder + "/" + name + "\r\n";
        EXPECT_EQ(bytes, expected);
        return;
    }
    // Office documents are ZIP packages, which begin with these four bytes. A shorter file gives a
    // shorter substring, so it fails the comparison and does not throw.
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    for (const auto& name : names) {
        EXPECT_NE(bytes.find(name), std::string::npos) << name;
        EXPECT_NE(bytes.find(folder + "/" + name), std::string::npos) << name;
    }
}

TEST(AppOperationExtraction, ListedFilesAreWrittenIntoAVerifiedDocumentOfEachFormatAndNeverOverwritten) {
    // The list is not in alphabetical order, and it includes a non-ASCII name and a name with two
    // dots, so sorting, re-encoding or cutting at the first dot would show in the document.
    const Strings names{"报告.final.xlsx", "b.txt", "a.docx"};
    for (const auto format : {ExtractionOutputFormat::xlsx, ExtractionOutputFormat::docx, ExtractionOutputFormat::txt}) {
        const std::string extension(BatchRenameCore::rawValue(format));
        SCOPED_TRACE(extension);
        ExtractionExport run;
        run.install();
        run.list(names);
        run.chooseOutput(format);
        auto draft = run.workspace().extractionDraft();
        // Only the path has to be switched on. The log line checked below lists name and extension
        // as well, which the draft already includes.
        draft.includesPath = true;
        run.workspace().setExtractionDraft(draft);
        ASSERT_TRUE(run.start());

        auto& workspace = run.workspace();
        EXPECT_EQ(workspace.operationStatus().phase.kind, Phase::succeeded);
        EXPECT_EQ(workspace.operationStatus().message, "导出成功，文件已重新打开验证");
        EXPECT_EQ(run.rowStatuses(), (Strings(3, "succeeded")));
        ASSERT_TRUE(workspace.extraction().extractionSuccessPresentation().has_value());
        EXPECT_EQ(workspace.extraction().extractionSuccessPresentation()->outputDirectoryPath(), run.output);
        const std::string document = run.output + "/文件名提取." + extension;
        // The document holds paths with symbolic links resolved, so the expected folder is
        // resolved too. Otherwise a scratch folder reached through a link would not match.
        expectDocument(format, readAll(document), names, Infrastructure::FileAccessPaths::resolvingSymlinksInPath(run.input));

        // The progress of one export (after the start action's own overlay) only moves forward, through
        // each stage, indeterminate while writing.
        EXPECT_EQ(run.progressDetails(), (Strings{"正在准备提取名称", "正在准备提取 3 项", "正在读取名称 3/3", "正在整理提取内容",
                                                  "正在生成导出内容", "正在编码并写入文件", "正在校验导出结果"}));
        std::vector<double> fractions;
        for (const auto& report : run.progress) fractions.push_back(report.fractionCompleted());
        // These pair with the seven details above: 0 is the start overlay, 0.02 preparing, 0.35
        // the names read, 0.4 arranging, 0.6 generating, 0.7 writing and 0.98 checking.
        const std::vector<double> expectedFractions{0, 0.02, 0.35, 0.4, 0.6, 0.7, 0.98};
        // An ASSERT, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(fractions.size(), expectedFractions.size());
        for (std::size_t index = 0; index < fractions.size(); ++index) {
            EXPECT_NEAR(fractions[index], expectedFractions[index], 1e-9) << index;
            // Index 0 is the start overlay and index 5 is the encoding and writing step at 0.7;
            // the other five reports show a definite fraction.
            EXPECT_EQ(run.progress[index].isIndeterminate(), index == 0 || index == 5) << index;
        }
        EXPECT_FALSE(workspace.extraction().extractionProgress().has_value());

        EXPECT_EQ(run.diagnosticSummary(),
                  (Strings{"extraction-request-started:started", "extraction-source-snapshot-completed:succeeded",
                           "extraction-plan-started:started", "extraction-plan-completed:planned",
                           "extraction-result-projected:succeeded", "extraction-request-terminal:succeeded"}));
        const Strings trace = run.traceSummary();
        // Stops the test here if nothing was traced, since front() and back() on an empty vector
        // are undefined.
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.front(), "operation:started");
        EXPECT_EQ(trace.back(), "terminal:succeeded");
        const auto requestID = run.diagnostics->snapshot().front().requestID();
        ASSERT_TRUE(requestID.has_value());
        // The expected text passes the grant through opaqueLabel(), because the log line carries
        // that label in place of the grant itself.
        EXPECT_TRUE(run.log.anyMessageContains(
            "extraction request begin request=" + lowercased(requestID->uuidString()) + " source=file format=" + extension +
            " fields=name,extension,path items=3 original_items=3 target=" +
            ExtractionOperationLog::opaqueLabel(workspace.extractionDraft().targetGrantID)));

        // The same export again takes the next free name; the first document stays as it was.
        const std::string first = readAll(document);
        ASSERT_TRUE(run.start());
        EXPECT_EQ(workspace.operationStatus().phase.kind, Phase::succeeded);
        EXPECT_EQ(readAll(document), first);
        expectDocument(format, readAll(run.output + "/文件名提取(1)." + extension), names,
                       Infrastructure::FileAccessPaths::resolvingSymlinksInPath(run.input));
        // Exactly two entries, so no other file is left behind. The numbered name comes first
        // because "(" sorts before "." in byte order.
        EXPECT_EQ(Infrastructure::Testing::namesIn(run.output),
                  (Strings{"文件名提取(1)." + extension, "文件名提取." + extension}));
    }
}

TEST(AppOperationExtraction, RowsAreReadInChunksOf256InListOrder) {
    ExtractionExport run;
    run.install();
    Strings names;
    // Counts down from f256 to f0, which gives 257 names: one full chunk of 256 and one of a
    // single row. The descending order shows that the list order is kept and not sorted.
    for (int index = 256; index >= 0; --index) names.push_back("f" + std::to_string(index) + ".txt");
    run.list(names);
    run.chooseOutput(ExtractionOutputFormat::txt);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.workspace().operationStatus().phase.kind, Phase::succeeded);
    const Strings details = run.progressDetails();
    ASSERT_GE(details.size(), 4u);
    // Positions 0 and 1 are the start overlay and the preparing report, so the two reading reports
    // are at 2 and 3. The size check above keeps this range valid.
    const Strings reading(details.begin() + 2, details.begin() + 4);
    EXPECT_EQ(reading, (Strings{"正在读取名称 256/257", "正在读取名称 257/257"}));
    std::string expected;
    // The path field is not switched on here, so each line holds the name alone.
    for (const auto& name : names) expected += name + "\r\n";
    EXPECT_EQ(readAll(run.output + "/文件名提取.txt"), expected);
}

// A long list's locations are checked on the worker threads (the workbench says so meanwhile),
// and the document names an item moved outside by its new name.
TEST(AppOperationExtraction, ALongListIsCheckedOnTheWorkersAndAMovedItemIsWrittenWhereItIsNow) {
    ExtractionExport run;
    run.install();
    Strings names;
    // Ten rows past the threshold, so the list is long enough for the background check whatever
    // the constant is set to.
    for (std::size_t index = 0; index < MainWorkspaceViewModel::backgroundSourceLocationCheckRowThreshold + 10; ++index) {
        names.push_back("f" + std::to_string(1000 + index) + ".txt");
    }
    run.list(names);
    run.chooseOutput(ExtractionOutputFormat::txt);
    // Renamed after listing, so the row still points to the old path when the export starts.
    std::filesystem::rename(run.input + "/f1003.txt", run.input + "/moved.txt");
    Strings messages;
    // The checking message is replaced before the export ends, so it has to be caught as it
    // changes. The token is kept in a variable so that the observation lasts through the run.
    const auto token = run.workspace().observe([&](const WorkspacePropertyChange& change) {
        if (change.property == WorkspacePublishedProperty::operationStatus && change.phase == WorkspaceChangePhase::didChange) {
            messages.push_back(run.workspace().operationStatus().message);
        }
    });

    ASSERT_TRUE(run.start());

    EXPECT_NE(std::find(messages.begin(), messages.end(), "正在检查文件位置…"), messages.end());
    EXPECT_EQ(run.workspace().operationStatus().phase.kind, Phase::succeeded);
    // Numbering starts at 1000, so f1003.txt is the item at index 3. It keeps its place in the
    // list and only its name changes.
    names[3] = "moved.txt";
    std::string expected;
    for (const auto& name : names) expected += name + "\r\n";
    EXPECT_EQ(readAll(run.output + "/文件名提取.txt"), expected);
}

TEST(AppOperationExtraction, TheOutputFolderSwitchPutsTheDocumentIntoItsSubfolder) {
    ExtractionExport run;
    run.install();
    run.list({"a.txt"});
    run.chooseOutput(ExtractionOutputFormat::txt);
    run.workspace().extraction().setExtractionCreatesOutputFolder(true);
    ASSERT_TRUE(run.start());
    const std::string subfolder = run.output + "/LQBatchRename";
    EXPECT_EQ(readAll(subfolder + "/文件名提取.txt"), "a.txt\r\n");
    ASSERT_TRUE(run.workspace().extraction().extractionSuccessPresentation().has_value());
    // The dialog must name the folder that really holds the document, not the one the user chose.
    EXPECT_EQ(run.workspace().extraction().extractionSuccessPresentation()->outputDirectoryPath(), subfolder);
    // The subfolder is the only entry, so no second copy of the document lies beside it.
    EXPECT_EQ(Infrastructure::Testing::namesIn(run.output), Strings{"LQBatchRename"});
}

// The rows and the operation disagree on purpose here: the names were extracted and written, so
// the rows succeed, while the operation ends as failed because the document was not confirmed to
// open.
TEST(AppOperationExtraction, AnUnverifiedDocumentIsASuccessThatIsNotComplete) {
    for (const auto openability : {DocumentOpenability::notChecked, DocumentOpenability::reopenFailed}) {
        const bool notChecked = openability == DocumentOpenability::notChecked;
        SCOPED_TRACE(notChecked ? "not checked" : "reopen failed");
        ExtractionExport run;
        run.install(std::make_shared<AnsweringReopener>(openability));
        run.list({"a.txt", "b.txt"});
        run.chooseOutput(ExtractionOutputFormat::txt);
        ASSERT_TRUE(run.start());
        auto& workspace = run.workspace();
        const std::string message = notChecked ? "文件已写入，等待重新打开验证" : "文件已写入，但重新打开验证失败";
        const std::string code = notChecked ? "output-not-validated" : "reopen-failed";
        EXPECT_EQ(workspace.operationStatus().phase, WorkspaceOperationPhase::failed(message));
        EXPECT_EQ(run.rowStatuses(), (Strings{"succeeded", "succeeded"}));
        ASSERT_TRUE(workspace.extraction().extractionResultPresentation().has_value());
        EXPECT_EQ(workspace.extraction().extractionResultPresentation()->kind(), WorkspaceExtractionResultKind::failure);
        EXPECT_EQ(workspace.extraction().extractionResultPresentation()->successCount(), 2);
        // Two successes and one failure for two rows: the failure is not one of the rows, which
        // both read succeeded above.
        EXPECT_EQ(workspace.extraction().extractionResultPresentation()->failureCount(), 1);
        EXPECT_EQ(workspace.extraction().extractionResultPresentation()->failureReason(),
                  notChecked ? "文件已写入，但尚未完成重新打开验证" : "文件已写入，但重新打开验证失败，请检查导出文件");
        // The written document stays.
        EXPECT_EQ(readAll(run.output + "/文件名提取.txt"), "a.txt\r\nb.txt\r\n");
        const Strings events = run.diagnosticSummary();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], "extraction-result-projected:failed:" + code);
        EXPECT_EQ(events.back(), "extraction-request-terminal:failed:" + code);
        // rfind with position 0 tests for a prefix only, so the code that follows the last colon
        // is left open.
        EXPECT_EQ(run.traceSummary().back().rfind("terminal:persisted-but-unverified:", 0), 0u);
    }
}

TEST(AppOperationExtraction, PlanFailuresReportTheirCodeMessageAndFolder) {
    // One refused plan and what each channel shows for it. code is expected in the rows, the
    // diagnostics and the log, traceCode in the trace, and message in the operation status. dialog
    // tells whether a result presentation is expected as well.
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        Strings items;
        bool includesExtension;
        // Sets two things together: the draft gets a grant identifier the store did not issue, and
        // the subfolder switch is turned on.
        bool subfolderWithoutGrant;
        std::string code;
        std::string message;
        std::string traceCode;
        bool dialog;
    };
    // The third case differs most: its code is authorization-failed, its trace says
    // unclassified-failure, and it shows no dialog, only the status message.
    const Case cases[] = {
        {"extension field for folders", WorkspaceFeature::folderExtraction, {"d1", "d2"}, true, false,
         "extension-unavailable-for-folders", "文件夹提取不支持扩展名字段，请取消该字段", "invalid-fields", true},
        {"no items", WorkspaceFeature::fileExtraction, {}, true, false, "empty-sources",
         ExtractionOperationLog::userMessage("empty-sources"), "empty-sources", true},
        {"subfolder under an unknown grant", WorkspaceFeature::fileExtraction, {"a.txt"}, true, true,
         "authorization-failed", "当前路径无法创建，请更换保存路径", "unclassified-failure", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractionExport run(c.feature);
        run.install();
        run.list(c.items, c.feature == WorkspaceFeature::folderExtraction);
        run.chooseOutput(ExtractionOutputFormat::xlsx);
        auto draft = run.workspace().extractionDraft();
        draft.includesExtension = c.includesExtension;
        // Replaced after chooseOutput(), so the path in the draft is still the real folder and
        // only the grant is unknown.
        if (c.subfolderWithoutGrant) draft.targetGrantID = "not-a-grant";
        run.workspace().setExtractionDraft(draft);
        run.workspace().extraction().setExtractionCreatesOutputFolder(c.subfolderWithoutGrant);
        // The start refuses an empty list itself; the export is called directly for it.
        run.operations->exportExtraction();
        // finish() and not start(), because the export has already been called directly.
        ASSERT_TRUE(run.finish());

        auto& workspace = run.workspace();
        EXPECT_EQ(workspace.operationStatus().phase, WorkspaceOperationPhase::failed(c.message));
        // With no items this is an empty list, which matches a workspace without rows.
        EXPECT_EQ(run.rowStatuses(), Strings(c.items.size(), "failed:" + c.code));
        EXPECT_EQ(workspace.extraction().extractionResultPresentation().has_value(), c.dialog);
        if (c.dialog) {
            EXPECT_EQ(workspace.extraction().extractionResultPresentation()->kind(), WorkspaceExtractionResultKind::failure);
            // The dialog counts at least one failure: two folders give 2, and an empty list gives
            // 1 although no row failed.
            EXPECT_EQ(workspace.extraction().extractionResultPresentation()->failureCount(),
                      std::max<std::int64_t>(static_cast<std::int64_t>(c.items.size()), 1));
            EXPECT_EQ(workspace.extraction().extractionResultPresentation()->failureReason(), c.message);
        }
        const Strings events = run.diagnosticSummary();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], "extraction-plan-failed:failed:" + c.code);
        EXPECT_EQ(events.back(), "extraction-request-terminal:failed:" + c.code);
        const Strings trace = run.traceSummary();
        // Searched for anywhere in the trace, because the planning failure need not be its last
        // event.
        EXPECT_NE(std::find(trace.begin(), trace.end(), "planning:failed:" + c.traceCode), trace.end());
        EXPECT_TRUE(run.log.anyMessageContains("extraction request failed request="));
        EXPECT_TRUE(run.log.anyMessageContains(" items=" + std::to_string(c.items.size()) + " error=" + c.code));
        EXPECT_TRUE(std::filesystem::is_empty(run.output));
    }
}

TEST(AppOperationExtraction, AFolderTheUserMayNotWriteIsReportedAsUnusableAndLeftEmpty) {
    LQ_REQUIRE_ROOT("the writer drops to an unprivileged user in a folder owned by root");
    ExtractionExport run;
    run.install();
    run.list({"a.txt", "b.txt"});
    run.chooseOutput(ExtractionOutputFormat::xlsx);
    // The export runs in a child that has dropped its privileges; it reports what the workbench shows.
    int pipe[2];
    // The local array hides the function of the same name, so the call needs the leading "::".
    ASSERT_EQ(::pipe(pipe), 0);
    // A failed expectation in the child would not reach this process, so the child sends back text
    // through the pipe and an exit code: 0 for done, 1 if the export did not end, 2 if the text
    // was not fully written.
    const int code = Infrastructure::Testing::runAsUnprivilegedUser([&] {
        ::close(pipe[0]);
        if (!run.start()) return 1;
        // Four parts joined by "|": the status message, the first row's state, whether a dialog is
        // shown, and the last trace event.
        const std::string seen = run.workspace().operationStatus().message + "|" + run.rowStatuses().front() + "|" +
                                 (run.workspace().extraction().extractionResultPresentation() ? "dialog" : "no dialog") + "|" +
                                 run.traceSummary().back();
        run.operations.reset(); // joins the threads of its calls before the child exits
        return ::write(pipe[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size()) ? 0 : 2;
    });
    ::close(pipe[1]);
    std::string seen;
    char buffer[512];
    // read() returns 0 only when every write end is closed, which is why the parent closes its own
    // copy first. The short text fits in the pipe's buffer, so the child can finish before anyone
    // reads it.
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(count));
    ::close(pipe[0]);
    // These two codes mean the user could not be switched, which says nothing about the export, so
    // they are dealt with before the results are compared.
    LQ_REQUIRE(code != -1 && code != 250, "cannot run as an unprivileged user");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, "当前路径无法创建，请更换保存路径|failed:permission-denied|no dialog|terminal:failed:write-permission-denied");
    EXPECT_TRUE(std::filesystem::is_empty(run.output));
}

TEST(AppOperationExtraction, PlanFailureCodesFollowThePlannersRefusals) {
    using Case = ExtractionPlanErrorV1::Case;
    // Several refusals share one code. Duplicate items, a wrong kind, an invalid source and a name
    // that is not UTF-8 all become sourceMismatch, so the trace is coarser than the planner's own
    // error.
    const std::pair<Case, Code> table[] = {
        {Case::outputExtensionMismatch, Code::invalidOutputName},
        {Case::duplicateField, Code::invalidFields},
        {Case::duplicateItemID, Code::sourceMismatch},
        {Case::duplicateStableIdentity, Code::sourceMismatch},
        {Case::sourceKindMismatch, Code::sourceMismatch},
        {Case::invalidSource, Code::sourceMismatch},
        {Case::sourceNameNotUTF8, Code::sourceMismatch},
        {Case::invalidRequestID, Code::invalidRequest},
        {Case::invalidTargetGrantID, Code::invalidTargetGrant},
        {Case::emptySources, Code::emptySources},
        {Case::invalidOutputName, Code::invalidOutputName},
        {Case::nameFieldRequired, Code::invalidFields},
        {Case::extensionUnavailableForFolders, Code::invalidFields},
    };
    // The case name is added to the message, so a failure shows which row of the table is wrong.
    for (const auto& [error, code] : table) {
        EXPECT_EQ(AppOperationWorkspaceViewModel::extractionPlanFailureCode(ExtractionPlanErrorV1(error)), code)
            << ExtractionPlanErrorV1(error).caseName();
    }
    // Errors that do not come from the planner are unclassified, even when their meaning seems
    // plain. This agrees with the unknown grant case above, whose trace reads
    // unclassified-failure.
    EXPECT_EQ(AppOperationWorkspaceViewModel::extractionPlanFailureCode(
                  Infrastructure::DocumentAdapterErrorV1::unauthorizedTarget()),
              Code::unclassifiedFailure);
    // A permission error during planning gets no code of its own here; write-permission-denied
    // appears in the test above, where the export ends on a folder that cannot be written.
    EXPECT_EQ(AppOperationWorkspaceViewModel::extractionPlanFailureCode(std::system_error(EACCES, std::system_category())),
              Code::unclassifiedFailure);
}

} // namespace
} // namespace LQBatchRename::Testing
