/*
 * Exports the names of the listed files or folders into a document, as a chain of steps that hand
 * one shared run object along. The source locations are checked, the rows are read into snapshots
 * in chunks, the output folder is settled, a plan is made and the router writes the document.
 * Reading, planning and writing go through callRuntime, whose completion starts the next step or
 * ends the run in failExtraction. Progress, trace, log and diagnostic events follow the same
 * order, so a step that is moved also moves what they report. installExtractionExport has to
 * supply a router first, or the request is refused.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Documents/ExtractionDocumentRouterV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "Features/Extraction/ExtractionOperationLog.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <algorithm>
#include <stdexcept>

namespace LQBatchRename {

using BatchRenameCore::LogLevel;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using Infrastructure::DocumentOpenability;
using Stage = ExtractionOperationStageV1;

namespace {

// Rows are read into snapshots this many at a time, each chunk on a worker thread.
constexpr std::size_t kSnapshotChunkSize = 256;

// Message, code and reason handed to the workspace when no router is installed. The log line and
// the terminal diagnostic event of that refusal use "router-unavailable" instead, so the two codes
// are not interchangeable.
constexpr std::string_view kPipelineUnavailableMessage = "提取导出尚未接入";
constexpr std::string_view kPipelineUnavailableCode = "pipeline-unavailable";
constexpr std::string_view kPipelineUnavailableReason = "提取导出能力暂不可用，请稍后重试";

// The four helpers differ only in which positional counts they fill. Here 3 items give (3, 0, 0,
// 0, 0, 0, 3): the total stands first and again last, with nothing counted in between.
RenameDiagnosticCountsV1 startCounts(std::int64_t n) { return RenameDiagnosticCountsV1(n, 0, 0, 0, 0, 0, n); }
// The fourth count is at least 1, so a failed export of an empty list still shows a failure: 0
// items give (0, 0, 0, 1, 0, 0, 0), and 3 items give (3, 0, 0, 3, 0, 0, 3).
RenameDiagnosticCountsV1 failureCounts(std::int64_t n) {
    return RenameDiagnosticCountsV1(n, 0, 0, std::max<std::int64_t>(n, 1), 0, 0, n);
}
// The last count drops to 0 once the request has ended: 3 items give (3, 3, 3, 0, 0, 0, 0).
RenameDiagnosticCountsV1 successCounts(std::int64_t n) { return RenameDiagnosticCountsV1(n, n, n, 0, 0, 0, 0); }
// For a document that was written but not verified: the second count is filled as in a success,
// the third stays 0 and the fourth is filled as in a failure. 3 items give (3, 3, 0, 3, 0, 0, 0).
RenameDiagnosticCountsV1 unverifiedEndCounts(std::int64_t n) {
    return RenameDiagnosticCountsV1(n, n, 0, std::max<std::int64_t>(n, 1), 0, 0, 0);
}

// Changes A to Z alone, whatever the locale, and leaves the bytes of multi-byte UTF-8 characters
// as they are. The text is taken by value, so the caller's string is not touched.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// One snapshot per row of rows[start, end), in row order. Resolves the rows' links, so it runs on
// a worker thread.
std::vector<ExtractionSourceSnapshotV1> extractionSnapshots(const std::vector<WorkspaceFileRow>& rows, std::size_t start,
                                                            std::size_t end, ExtractionSourceKindV1 kind) {
    // Needs start <= end <= rows.size(): the difference is unsigned, so a start past the end would
    // ask reserve for a huge size.
    std::vector<ExtractionSourceSnapshotV1> snapshots;
    snapshots.reserve(end - start);
    for (std::size_t index = start; index < end; ++index) {
        const WorkspaceFileRow& row = rows[index];
        // The standardized path is stored as the source path and is also the input for resolving
        // links, so the snapshot carries both the path as listed and the one it leads to.
        const std::string path = Infrastructure::ProcessingPaths::standardized(row.sourceURL());
        snapshots.push_back(ExtractionSourceSnapshotV1{
            row.id(), path, kind, row.originalName, Infrastructure::FileAccessPaths::resolvingSymlinksInPath(path),
            row.createdAt ? std::optional<ExtractionTimestamp>(*row.createdAt) : std::nullopt,
            row.modifiedAt ? std::optional<ExtractionTimestamp>(*row.modifiedAt) : std::nullopt});
    }
    return snapshots;
}

// Calls `body` with the error held, as a std::exception (an error of another type is described
// as such).
template <class Body>
auto withError(const std::exception_ptr& error, Body&& body) {
    // The error must not be null, because rethrowing a null exception_ptr is undefined. The body
    // runs inside the handler, where the reference it gets is valid, so it must return copies
    // rather than references into the exception. Both calls of the body have to return the same
    // type, as the return type is deduced from them.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return body(caught);
    } catch (...) {
        return body(std::runtime_error("unrecognised error"));
    }
}

// One diagnostic event of an export, for its request and operation, without item or errno.
template <class Run>
void emitExtractionEvent(const BatchRenameCore::RenameDiagnosticsV1& diagnostics, const Run& run,
                         RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome,
                         const std::optional<std::string>& errorCode, const RenameDiagnosticCountsV1& counts) {
    // Run is a template parameter, so its members are looked up where the function is called; by
    // then ExtractionRun, defined further down, is complete.
    BatchRenameCore::RenameDiagnosticEventV1::Fields fields{.stage = stage};
    fields.requestID = run.requestID;
    fields.operation = run.sourceKind == ExtractionSourceKindV1::folder
                           ? BatchRenameCore::RenameDiagnosticOperationV1::extractFolderNames
                           : BatchRenameCore::RenameDiagnosticOperationV1::extractFileNames;
    fields.outcome = outcome;
    // Without a code the field keeps its default, which is how the started, planned and succeeded
    // events are sent.
    if (errorCode) fields.errorCode = BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode(*errorCode);
    fields.counts = counts;
    diagnostics.emit(BatchRenameCore::RenameDiagnosticEventV1(std::move(fields)));
}

} // namespace

// State of one export, held by shared_ptr in the callbacks of each step so that it outlives the
// call that began it. The first six fields are set in order by the aggregate initializer in
// exportCheckedExtraction; the ones with an initializer are filled in as the run goes on. A new
// field without a default has to be added there too.
struct AppOperationWorkspaceViewModel::ExtractionRun {
    BatchRenameCore::UUID requestID;
    ExtractionSourceKindV1 sourceKind;
    std::int64_t itemCount;
    WorkspaceExtractionDraft draft;
    // A constant copy of the rows taken when the export starts. Worker threads read it while the
    // main executor may go on to change the workspace's own list.
    std::shared_ptr<const std::vector<WorkspaceFileRow>> rows;
    ExtractionOperationTraceV1 trace;
    // Grows by a chunk at a time in row order, then is moved into the plan request and left empty.
    std::vector<ExtractionSourceSnapshotV1> snapshots{};
    // The run's own reference, so installing another router in the middle of an export does not
    // change or free the one in use.
    std::shared_ptr<ExtractionDocumentRouterV1> router{};
    // Empty until planExtraction has settled the folder. The later steps dereference it without a
    // test, so they must not run before that.
    std::optional<ExtractionOutputContext> context{};
    std::uint64_t planningStartedAt = 0;
    // Set when writing begins and read again by both endings of the write, in finishExtraction and
    // in the writer branch of failExtraction, to time the coordinator stage.
    std::uint64_t writingStartedAt = 0;

    // The request text: upper case in the plan, lower case in log lines.
    std::string requestText() const { return requestID.uuidString(); }
    std::string logRequestText() const { return lowercased(requestID.uuidString()); }
    std::string sourceWord() const { return std::string(BatchRenameCore::rawValue(sourceKind)); }
    std::string formatWord() const { return std::string(BatchRenameCore::rawValue(draft.outputFormat)); }
};

// Starts an export by checking the sources first. The callbacks hold a weak handle to the view
// model and do nothing once it is gone, since they may run on a later turn.
void AppOperationWorkspaceViewModel::exportExtraction() {
    // Items that moved or lost their permission are marked and reported by the check itself; a
    // long list is checked on the worker threads and the export goes on on a later turn.
    const std::weak_ptr<AppOperationWorkspaceViewModel*> weak = m_lifetime;
    m_workspace.checkSourceLocationsThen(
        [weak] {
            if (const auto self = weak.lock()) (*self)->exportCheckedExtraction();
        },
        [weak] {
            const auto self = weak.lock();
            // Asked whether the export still applies: the list may have been emptied or another
            // feature chosen while the check was running, and then there is nothing to export.
            return self && !(*self)->m_workspace.rows().empty() &&
                   isExtractionFeature((*self)->m_workspace.selectedFeature());
        },
        [weak](const std::string& message) {
            if (const auto self = weak.lock()) (*self)->m_workspace.extraction().applyExtractionResult(false, message);
        });
}

// Takes copies of the rows and the draft, announces the request, and begins reading if a router is
// installed. The trace, log and started event come before the router test, so a refused request
// also has a beginning to match its terminal event.
void AppOperationWorkspaceViewModel::exportCheckedExtraction() {
    const bool folders = m_workspace.selectedFeature() == WorkspaceFeature::folderExtraction;
    const auto sourceKind = folders ? ExtractionSourceKindV1::folder : ExtractionSourceKindV1::file;
    const auto requestID = BatchRenameCore::UUID::random();
    auto rows = std::make_shared<const std::vector<WorkspaceFileRow>>(m_workspace.rows());
    const auto itemCount = static_cast<std::int64_t>(rows->size());
    const WorkspaceExtractionDraft draft = m_workspace.extractionDraft();
    auto run = std::make_shared<ExtractionRun>(ExtractionRun{
        requestID, sourceKind, itemCount, draft, std::move(rows),
        ExtractionOperationTraceV1(requestID,
                                   folders ? ExtractionOperationSourceKindV1::folder : ExtractionOperationSourceKindV1::file,
                                   itemCount, draft.outputFormat, m_extractionDiagnostics)});
    // Room for the whole list is taken once, so appending the chunks does not move the earlier
    // snapshots again.
    run->snapshots.reserve(run->rows->size());

    m_workspace.extraction().applyExtractionProgress(0.02, "正在准备提取 " + std::to_string(itemCount) + " 项", false);
    run->trace.start();
    ExtractionOperationLog::logger().logWith(LogLevel::notice, [&] {
        return "extraction request begin request=" + run->logRequestText() + " source=" + run->sourceWord() +
               " format=" + run->formatWord() + " fields=" + ExtractionOperationLog::fieldsLabel(draft.selectedFields()) +
               " items=" + std::to_string(itemCount) + " original_items=" + std::to_string(itemCount) +
               " target=" + ExtractionOperationLog::opaqueLabel(draft.targetGrantID);
    });
    emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionRequestStarted, RenameDiagnosticOutcomeV1::started,
                        std::nullopt, startCounts(itemCount));

    const std::uint64_t preflightStartedAt = ExtractionOperationTraceV1::monotonicNanoseconds();
    // Refused before any row is read. The stage failure is recorded before the trace is finished,
    // and the terminal event and the result for the workspace are both sent here because
    // failExtraction is not used on this path.
    if (!m_extractionRouter) {
        run->trace.recordFailure(Stage::preflight, ExtractionOperationFailureCodeV1::pipelineUnavailable,
                                 preflightStartedAt);
        run->trace.finish(ExtractionOperationFailureCodeV1::pipelineUnavailable);
        emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionRequestTerminal, RenameDiagnosticOutcomeV1::failed,
                            "router-unavailable", failureCounts(itemCount));
        ExtractionOperationLog::logger().logWith(LogLevel::error, [&] {
            return "extraction request blocked request=" + run->logRequestText() + " source=" + run->sourceWord() +
                   " error=router-unavailable";
        });
        m_workspace.extraction().applyExtractionResult(false, std::string(kPipelineUnavailableMessage),
                                          std::string(kPipelineUnavailableCode), std::string(kPipelineUnavailableReason));
        return;
    }
    run->trace.recordSucceeded(Stage::preflight, preflightStartedAt);
    run->router = m_extractionRouter;
    // Starts at row 0; the rest of the run goes on from the callbacks, so this method returns
    // before the document exists.
    readExtractionSources(run, 0);
}

// Supplies what an export needs, and may replace an earlier pair. The actions are rebuilt last, so
// that makeActions runs with both new pointers in place.
void AppOperationWorkspaceViewModel::installExtractionExport(std::shared_ptr<ExtractionDocumentRouterV1> router,
                                                             std::shared_ptr<ProductDocumentOutputStoreV1> store) {
    m_extractionRouter = std::move(router);
    m_documentOutputStore = std::move(store);
    m_workspace.updateActions(makeActions());
}

// Maps a planning error to the coarser code kept in the trace. Several causes share a code: a
// duplicate field and a missing name field both become invalidFields. An error of any other type
// is unclassifiedFailure.
ExtractionOperationFailureCodeV1 AppOperationWorkspaceViewModel::extractionPlanFailureCode(const std::exception& error) {
    using Code = ExtractionOperationFailureCodeV1;
    const auto* planError = dynamic_cast<const ExtractionPlanErrorV1*>(&error);
    if (planError == nullptr) return Code::unclassifiedFailure;
    // There is no default branch, so a compiler that warns about unhandled enumerators will point
    // here when a case is added. The return after the switch covers a value outside the
    // enumerators.
    switch (planError->kind) {
    case ExtractionPlanErrorV1::Case::outputExtensionMismatch:
    case ExtractionPlanErrorV1::Case::invalidOutputName:
        return Code::invalidOutputName;
    case ExtractionPlanErrorV1::Case::duplicateField:
    case ExtractionPlanErrorV1::Case::nameFieldRequired:
    case ExtractionPlanErrorV1::Case::extensionUnavailableForFolders:
        return Code::invalidFields;
    case ExtractionPlanErrorV1::Case::duplicateItemID:
    case ExtractionPlanErrorV1::Case::duplicateStableIdentity:
    case ExtractionPlanErrorV1::Case::sourceKindMismatch:
    case ExtractionPlanErrorV1::Case::invalidSource:
    // Names that are not UTF-8 text make the sources unusable as listed.
    case ExtractionPlanErrorV1::Case::sourceNameNotUTF8:
        return Code::sourceMismatch;
    case ExtractionPlanErrorV1::Case::invalidRequestID:
        return Code::invalidRequest;
    case ExtractionPlanErrorV1::Case::invalidTargetGrantID:
        return Code::invalidTargetGrant;
    case ExtractionPlanErrorV1::Case::emptySources:
        return Code::emptySources;
    }
    return Code::unclassifiedFailure;
}

// Settles the folder to write to together with the grant that covers it; the two must stay a pair.
// With the subfolder setting on, a target of /data/out becomes /data/out/ plus the automatic
// folder name, with the grant returned by the store. It can throw, and planExtraction catches
// that.
AppOperationWorkspaceViewModel::ExtractionOutputContext AppOperationWorkspaceViewModel::extractionOutputContext(
    const WorkspaceExtractionDraft& draft) const {
    namespace Paths = Infrastructure::ProcessingPaths;
    const std::string directory = Paths::standardized(draft.targetDirectoryPath);
    const auto settings = UserDefaultsAppSettingsStore(m_environment.userDefaults).loadIfReadable();
    // Settings that cannot be read count as no subfolder, so the document goes to the chosen
    // folder under the draft's own grant.
    if (!settings || !settings->extractionCreatesOutputFolder()) return {directory, draft.targetGrantID};

    const std::string name(WorkspaceAutomaticOutputFolderPolicy::folderName);
    // A subfolder needs a grant from the store, so without a store the export fails here rather
    // than using the parent folder's grant for it.
    if (!m_documentOutputStore) throw Infrastructure::DocumentAdapterErrorV1::unauthorizedTarget();
    const std::string grantID = m_documentOutputStore->registerOutputSubdirectory(name, draft.targetGrantID);
    return {Paths::standardized(Paths::appending(directory, name)), grantID};
}

// Reads one chunk from `start` and then schedules itself for the next. 600 rows are read as 0 to
// 256, 256 to 512 and 512 to 600; the call with start 600 goes on to the plan. An empty list goes
// there at once.
void AppOperationWorkspaceViewModel::readExtractionSources(const std::shared_ptr<ExtractionRun>& run,
                                                           std::size_t start) {
    const std::size_t total = run->rows->size();
    if (start >= total) {
        planExtraction(run);
        return;
    }
    const std::size_t end = std::min(start + kSnapshotChunkSize, total);
    // The task shares ownership of the constant row list instead of holding a reference to the
    // run, whose snapshots are changed on completion.
    callRuntime<std::vector<ExtractionSourceSnapshotV1>>(
        [rows = run->rows, start, end, kind = run->sourceKind] { return extractionSnapshots(*rows, start, end, kind); },
        [this, run, end, total](RuntimeOutcome<std::vector<ExtractionSourceSnapshotV1>> outcome) {
            if (outcome.error) {
                failExtraction(run, ExtractionFailureKind::outputPlace, outcome.error, run->draft.targetDirectoryPath);
                return;
            }
            auto& chunk = *outcome.value;
            // The next chunk is not requested until this one is appended, so the snapshots keep
            // the order of the rows without any sorting.
            run->snapshots.insert(run->snapshots.end(), std::make_move_iterator(chunk.begin()),
                                  std::make_move_iterator(chunk.end()));
            // Reading covers the part from 0.05 to 0.35, below the 0.4 set by planning, so the bar
            // does not go back. 256 of 600 rows give 256 / 600 * 0.3 + 0.05, about 0.18.
            m_workspace.extraction().applyExtractionProgress(
                static_cast<double>(end) / static_cast<double>(total) * 0.3 + 0.05,
                "正在读取名称 " + std::to_string(end) + "/" + std::to_string(total), false);
            // The next chunk starts from a task of its own, so other work on the main executor runs between.
            postToMain([this, run, end] { readExtractionSources(run, end); });
        });
}

// Reports the snapshots as complete, settles the output folder and has the plan made on a worker.
// The clock for the planning stage starts before the folder is settled, so that time is counted in
// it.
void AppOperationWorkspaceViewModel::planExtraction(const std::shared_ptr<ExtractionRun>& run) {
    const std::int64_t n = run->itemCount;
    emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionSourceSnapshotCompleted,
                        RenameDiagnosticOutcomeV1::succeeded, std::nullopt, startCounts(n));
    emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionPlanStarted, RenameDiagnosticOutcomeV1::started,
                        std::nullopt, startCounts(n));
    run->planningStartedAt = ExtractionOperationTraceV1::monotonicNanoseconds();
    try {
        // This call is made directly and not through callRuntime, so its exceptions have to be
        // caught here to end the run in the usual way. No context exists yet, which is why the
        // failure names the draft's folder.
        run->context = extractionOutputContext(run->draft);
    } catch (...) {
        failExtraction(run, ExtractionFailureKind::outputPlace, std::current_exception(), run->draft.targetDirectoryPath);
        return;
    }

    m_workspace.extraction().applyExtractionProgress(0.4, "正在整理提取内容", false);
    // The name is left empty for now and filled in by the task below. The grant is the one from
    // the context, which may belong to the subfolder and not to the draft's target.
    ExtractionPlanRequestV1 request{run->requestText(),
                                    run->sourceKind,
                                    run->draft.selectedFields(),
                                    {},
                                    run->draft.outputFormat,
                                    run->context->targetGrantID,
                                    std::move(run->snapshots)};
    // A vector that was moved from has an unspecified content; this makes it definitely empty.
    run->snapshots = {};
    // The first free name in the folder is looked up on the disk, so with the plan off the main executor.
    callRuntime<ExtractionPlanV1>(
        [planner = m_extractionPlanner, request = std::move(request), draft = run->draft,
         directory = run->context->directoryURL]() mutable {
            // The name is looked up in the final directory, subfolder included, as that is where
            // it has to be free. The lambda is mutable because it completes its own copy of the
            // request.
            request.outputName = draft.resolvedOutputName(directory);
            return planner.makePlan(request);
        },
        [this, run](RuntimeOutcome<ExtractionPlanV1> outcome) {
            if (outcome.error) {
                failExtraction(run, ExtractionFailureKind::planner, outcome.error, run->context->directoryURL);
                return;
            }
            writeExtraction(run, std::move(*outcome.value));
        });
}

// Closes the planning stage and hands the plan to the router on a worker. The time stored here is
// the start of the coordinator stage, so it has to be set before the task can complete.
void AppOperationWorkspaceViewModel::writeExtraction(const std::shared_ptr<ExtractionRun>& run, ExtractionPlanV1 plan) {
    m_workspace.extraction().applyExtractionProgress(0.6, "正在生成导出内容", false);
    emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionPlanCompleted, RenameDiagnosticOutcomeV1::planned,
                        std::nullopt, startCounts(run->itemCount));
    run->trace.recordSucceeded(Stage::planning, run->planningStartedAt);
    run->writingStartedAt = ExtractionOperationTraceV1::monotonicNanoseconds();
    run->trace.recordStarted(Stage::coordinator, run->writingStartedAt);
    m_workspace.extraction().applyExtractionProgress(0.7, "正在编码并写入文件", true);
    // The task owns the plan, a copy of the trace and a reference to the router. The trace is
    // passed by address, which stays valid as long as exportPlan is running.
    callRuntime<Infrastructure::DocumentResult>(
        [router = run->router, plan = std::move(plan), trace = run->trace] { return router->exportPlan(plan, &trace); },
        [this, run](RuntimeOutcome<Infrastructure::DocumentResult> outcome) {
            if (outcome.error) {
                failExtraction(run, ExtractionFailureKind::writer, outcome.error, run->context->directoryURL);
                return;
            }
            finishExtraction(run, *outcome.value);
        });
}

// Ends a run whose document was written. The openability of the result decides between a full
// success and a success with a warning; in both cases the workspace is given the output folder.
void AppOperationWorkspaceViewModel::finishExtraction(const std::shared_ptr<ExtractionRun>& run,
                                                      const Infrastructure::DocumentResult& result) {
    const std::int64_t n = run->itemCount;
    m_workspace.extraction().applyExtractionProgress(0.98, "正在校验导出结果", false);
    run->trace.recordSucceeded(Stage::coordinator, run->writingStartedAt);
    run->trace.finish(result);
    // Sent before the openability is looked at, so a document that was not verified is reported
    // with the same counts.
    reportOperationClientActionLog(n, n, 0);

    const std::string folder = run->context->directoryURL;
    if (result.openability == DocumentOpenability::reopenValidated) {
        m_workspace.extraction().applyExtractionResult(true, "导出成功，文件已重新打开验证", std::nullopt, std::nullopt, true,
                                          std::nullopt, std::nullopt, folder);
        emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionResultProjected,
                            RenameDiagnosticOutcomeV1::succeeded, std::nullopt, successCounts(n));
        emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionRequestTerminal,
                            RenameDiagnosticOutcomeV1::succeeded, std::nullopt, successCounts(n));
        return;
    }
    // Written but not verified: a success that is not complete; the document stays where it is.
    const bool notChecked = result.openability == DocumentOpenability::notChecked;
    // reopenValidated has already returned, so whatever is not notChecked counts as a failed
    // reopening.
    const std::string code = notChecked ? "output-not-validated" : "reopen-failed";
    // The first argument is still true, because the file exists; the code, the reason and the
    // false after them set it apart from a verified export.
    m_workspace.extraction().applyExtractionResult(
        true, notChecked ? "文件已写入，等待重新打开验证" : "文件已写入，但重新打开验证失败", code,
        notChecked ? "文件已写入，但尚未完成重新打开验证" : "文件已写入，但重新打开验证失败，请检查导出文件", false,
        std::nullopt, std::nullopt, folder);
    // Diagnostics treat this ending as failed although the workspace is told of a success. For 3
    // items this event carries (3, 0, 0, 3, 0, 0, 3), and the terminal one (3, 3, 0, 3, 0, 0, 0).
    emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionResultProjected, RenameDiagnosticOutcomeV1::failed,
                        code, failureCounts(n));
    emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionRequestTerminal, RenameDiagnosticOutcomeV1::failed,
                        code, unverifiedEndCounts(n));
}

// Common ending for errors after the router test. It closes the trace, tells the workspace, writes
// the log line and sends the terminal event. `kind` tells which stage failed, and `outputFolder`
// is the folder known at that point.
void AppOperationWorkspaceViewModel::failExtraction(const std::shared_ptr<ExtractionRun>& run, ExtractionFailureKind kind,
                                                    std::exception_ptr error, const std::string& outputFolder) {
    const std::int64_t n = run->itemCount;
    // Code and message are copied out as strings, since the exception is reachable as a
    // std::exception only inside this call. The stage failure is recorded before the trace is
    // finished.
    const auto [code, userMessage] = withError(error, [&](const std::exception& failure) {
        const std::string stableCode = ExtractionOperationLog::stableErrorCode(failure);
        if (kind == ExtractionFailureKind::writer) {
            run->trace.recordFailure(Stage::coordinator, ExtractionOperationFailureClassifierV1::code(failure, Stage::coordinator),
                                     run->writingStartedAt);
        } else {
            run->trace.recordFailure(Stage::planning, extractionPlanFailureCode(failure), run->planningStartedAt);
        }
        run->trace.finish(ExtractionOperationFailureClassifierV1::code(failure, Stage::terminal));
        // The message names the number of items where the error gives one.
        return std::pair{stableCode, ExtractionOperationLog::userMessage(failure)};
    });
    // By the time the writer runs, extractionPlanCompleted has been sent, so a plan failure would
    // contradict it.
    if (kind != ExtractionFailureKind::writer) {
        emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionPlanFailed, RenameDiagnosticOutcomeV1::failed, code,
                            failureCounts(n));
    }
    const auto issue = extractionDestinationIssue(error);
    // A recognised destination problem replaces the wording for the user, while the code still
    // names the original error. The same text serves as message and reason.
    const std::string message = issue ? std::string(LQBatchRename::message(*issue)) : userMessage;
    m_workspace.extraction().applyExtractionResult(false, message, code, message, std::nullopt, std::nullopt, std::nullopt,
                                      outputFolder);
    // `code` is a structured binding; the named capture gives the lambda an ordinary reference,
    // which also works where such bindings cannot be captured directly.
    ExtractionOperationLog::logger().logWith(LogLevel::error, [&, &code = code] {
        return "extraction request failed request=" + run->logRequestText() + " source=" + run->sourceWord() +
               " format=" + run->formatWord() + " items=" + std::to_string(n) + " error=" + code;
    });
    emitExtractionEvent(m_diagnostics, *run, RenameDiagnosticStageV1::extractionRequestTerminal, RenameDiagnosticOutcomeV1::failed, code,
                        failureCounts(n));
}

} // namespace LQBatchRename
