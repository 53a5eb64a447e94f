#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultWording.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceMadeOnWorker.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceSliceRows.h"
#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "App/Workspace/WorkspaceRowStatusCodes.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace LQBatchRename {

namespace {

using BatchRenameCore::BatchPlanItemV1;
using BatchRenameCore::PlanItemEligibilityV1;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::ResultCountsV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::ResultItemV1;
using WorkspaceResultsPartPhase = WorkspaceOperationPhase::Case;
using RowCase = WorkspaceRowStatus::Case;

constexpr std::string_view kRecoveryRequired = "检测到未完成操作，请进入恢复流程";
constexpr std::string_view kCancelRefused = "此时无法停止，批量操作将继续完成，请等待结果";
constexpr std::string_view kForeignResult = "收到的结果不属于当前操作";
constexpr std::string_view kResultDigestMismatch = "结果计划摘要与预览不一致";
constexpr std::string_view kRejectedMessage = "操作被拒绝，请检查文件权限后重试";
constexpr std::string_view kCreationPreflightFailure = "creation_preflight_failure";
constexpr std::string_view kEffectFailed = "effect-failed";

bool isCancelState(ResultEnvelopeStateV1 state) {
    return state == ResultEnvelopeStateV1::cancelling || state == ResultEnvelopeStateV1::cancelled;
}

bool isAttributeSkipCode(const std::optional<std::string>& code) { return code && code->starts_with("attribute."); }

// The row a creation item stands for: the last non-empty "-"-separated piece of its identifier,
// read as a decimal number n from 1 to `rowCount`, names row n - 1.
std::optional<std::size_t> creationRowIndex(std::string_view itemID, std::size_t rowCount) {
    while (!itemID.empty() && itemID.back() == '-') itemID.remove_suffix(1);
    const auto dash = itemID.find_last_of('-');
    const std::string_view piece = dash == std::string_view::npos ? itemID : itemID.substr(dash + 1);
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    if (number < 1 || number > rowCount) return std::nullopt;
    return number - 1;
}

// The location of `name` in the folder `parentPath`, written as a folder when `isDirectory`.
std::string childLocation(const std::string& parentPath, const std::string& name, bool isDirectory) {
    std::string url = parentPath;
    if (url.empty() || url.back() != '/') url += '/';
    url += name;
    if (isDirectory) url += '/';
    return url;
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

bool isResultsPartRenameOperation(std::string_view operation) { return operation == "rename-file" || operation == "rename-folder"; }

// A rename item the batch left at the name it had: committed with nothing on disk to take back.
bool isUnchangedRename(const ResultItemV1& item) {
    return item.state() == ResultItemStateV1::committed && !item.undoEligible();
}

// The row status a plan item stands for; a row the plan has no item for is blocked. A creation
// item names its preflight failure; a time-attribute warning names what it will leave (a time the
// system cannot set).
WorkspaceRowStatus previewRowStatus(const BatchPlanItemV1* item, bool creation, bool attributes) {
    if (!item) return WorkspaceRowStatus::blocked();
    if (creation) {
        const auto& fields = item->additionalFields();
        if (const auto found = fields.find(kCreationPreflightFailure); found != fields.end()) {
            if (const auto* code = found->second.ifString()) return WorkspaceRowStatus::failed(*code);
        }
    }
    switch (item->eligibility()) {
    case PlanItemEligibilityV1::eligible: return WorkspaceRowStatus::previewReady();
    case PlanItemEligibilityV1::warning:
        if (attributes) {
            const auto& fields = item->additionalFields();
            if (const auto found = fields.find("ineligibility_reason"); found != fields.end()) {
                if (const auto* code = found->second.ifString()) return WorkspaceRowStatus::warning(*code);
            }
        }
        return WorkspaceRowStatus::warning();
    case PlanItemEligibilityV1::blocked:
    case PlanItemEligibilityV1::capabilityLimited: return WorkspaceRowStatus::blocked();
    }
    return WorkspaceRowStatus::blocked();
}

// The plan's name and verdict on the listed row at `index`: the item of the row's identifier (for
// creation, else the item "item-<position>"), its name the one given for the row's identifier, else
// for "item-<position>" or "create-item-<position>".
void showPlanOnRow(WorkspaceFileRow& row, std::size_t index, const BatchPlanItemV1* item,
                   const std::map<std::string, std::string>& previewNamesByItemID, bool creation, bool attributes) {
    std::string position;
    const auto atPosition = [&]() -> const std::string& {
        if (position.empty()) position = std::to_string(index + 1);
        return position;
    };
    auto name = previewNamesByItemID.find(row.id());
    if (name == previewNamesByItemID.end()) name = previewNamesByItemID.find("item-" + atPosition());
    if (name == previewNamesByItemID.end()) name = previewNamesByItemID.find("create-item-" + atPosition());
    if (name != previewNamesByItemID.end() && !name->second.empty()) row.previewName = name->second;
    row.status = previewRowStatus(item, creation, attributes);
}

// The first failed or not-created creation item's task-list label other than the generic one.
std::optional<std::string> creationFailureLabel(const std::vector<ResultItemV1>& items) {
    for (const auto& item : items) {
        if (item.state() != ResultItemStateV1::failed && item.state() != ResultItemStateV1::notStarted) continue;
        if (!item.errorCode()) continue;
        std::string label = WorkspaceRowStatus::creationTaskListFailureLabel(*item.errorCode());
        if (label != "失败") return label;
    }
    return std::nullopt;
}

// The reason of the first failed item with a code, else of the first not-started one.
std::optional<std::string> attributeFailureLabel(const std::optional<std::string>& firstFailedCode,
                                                 const std::optional<std::string>& firstNotStartedCode) {
    const auto& code = firstFailedCode ? firstFailedCode : firstNotStartedCode;
    if (!code) return std::nullopt;
    return WorkspaceRowStatus::attributeFailureReason(*code);
}

// What a batch's result says went wrong, for its status line and its toast.
struct ResultReasons {
    std::optional<std::string> creation;
    std::optional<std::string> attribute;
    std::optional<std::string> rename;
    // The items' codes, each once, in the order the items first give them.
    std::vector<std::string> errorCodes;
    bool insufficientSpace = false;
};

} // namespace

// Read item by item: a long result a part per turn, as it is indexed.
class WorkspaceResultTally {
public:
    void add(const ResultItemV1& item) {
        const ResultItemStateV1 state = item.state();
        if (WorkspaceUndoPart::changedDisk(item)) {
            m_changesDisk = true;
        } else if (isUnchangedRename(item)) {
            ++m_unchanged;
        }
        const auto& code = item.errorCode();
        if (!code) return;
        if (state == ResultItemStateV1::notStarted && isAttributeSkipCode(code)) ++m_attributeSkips;
        noteOnce(m_errorCodes, m_errorCodesSeen, *code);
        if (state == ResultItemStateV1::failed) {
            if (!m_firstFailedCode) m_firstFailedCode = *code;
            noteOnce(m_failureCodes, m_failureCodesSeen, *code);
        } else if (state == ResultItemStateV1::notStarted) {
            if (!m_firstNotStartedCode) m_firstNotStartedCode = *code;
            noteOnce(m_failureCodes, m_failureCodesSeen, *code);
        }
    }

    // Committed items that changed nothing on disk (a rename left at its own name).
    std::int64_t unchanged() const { return m_unchanged; }
    // Items not started for an attribute-specific reason.
    std::int64_t attributeSkips() const { return m_attributeSkips; }
    // Some committed item can be undone.
    bool changesDisk() const { return m_changesDisk; }
    // Every item's code, each once, in the order the items first give it.
    const std::vector<std::string>& errorCodes() const { return m_errorCodes; }
    // The same for the failed and not-started items.
    const std::vector<std::string>& failureCodes() const { return m_failureCodes; }
    const std::optional<std::string>& firstFailedCode() const { return m_firstFailedCode; }
    const std::optional<std::string>& firstNotStartedCode() const { return m_firstNotStartedCode; }

private:
    // A long result repeats a few codes over its items: each is kept once, never copied per item.
    // The keys of `seen` are read in place from the items, which outlive the tally.
    static void noteOnce(std::vector<std::string>& codes, std::unordered_set<std::string_view>& seen,
                         const std::string& code) {
        if (!codes.empty() && codes.back() == code) return;
        if (seen.insert(code).second) codes.push_back(code);
    }

    std::int64_t m_unchanged = 0;
    std::int64_t m_attributeSkips = 0;
    bool m_changesDisk = false;
    std::vector<std::string> m_errorCodes;
    std::vector<std::string> m_failureCodes;
    std::unordered_set<std::string_view> m_errorCodesSeen;
    std::unordered_set<std::string_view> m_failureCodesSeen;
    std::optional<std::string> m_firstFailedCode;
    std::optional<std::string> m_firstNotStartedCode;
};

namespace {

ResultReasons resultReasons(const WorkspaceResultTally& tally, WorkspaceFeature feature,
                            FileProcessingModeV1 processingMode, std::optional<std::string> creationReason) {
    ResultReasons reasons;
    reasons.creation = std::move(creationReason);
    if (isAttributeFeature(feature)) reasons.attribute = attributeFailureLabel(tally.firstFailedCode(), tally.firstNotStartedCode());
    const bool renameList = listKind(feature) == WorkspaceListKind::rename;
    if (renameList) reasons.rename = WorkspaceResultWording::renameFailureReasonOfCodes(tally.failureCodes());
    reasons.errorCodes = tally.errorCodes();
    reasons.insufficientSpace = renameList && processingMode != FileProcessingModeV1::inPlace &&
                                WorkspaceDestinationCapability::issue(reasons.errorCodes) ==
                                    std::optional(WorkspaceDestinationIssue::insufficientSpace);
    return reasons;
}

std::string bracketed(const std::optional<std::string>& reason) { return reason ? "（" + *reason + "）" : std::string(); }

// The counters of the status line: every item that ended, skipped attribute items included; a
// rename left at its own name is not counted as renamed.
void countResult(WorkspaceOperationStatus& status, const ResultEnvelopeV1& envelope, std::int64_t unchanged,
                 std::int64_t skipped) {
    const auto& counts = envelope.counts();
    status.total = counts.total();
    status.completed = counts.succeeded() + counts.failed() + counts.cancelled() + skipped;
    status.succeeded = counts.succeeded() - unchanged;
    status.failed = counts.failed();
    status.retryEligibleItemIDs.clear();
}

// The message of a batch that ended partly done, with the reason of its failures.
std::string partialResultMessage(const ResultCountsV1& counts, WorkspaceFeature feature, bool creation,
                                 const ResultReasons& reasons, std::int64_t unchanged) {
    std::string message = "部分完成：成功 " + decimal(counts.succeeded() - unchanged) + "，失败 " + decimal(counts.failed());
    if (unchanged > 0) message += "，名称未变化 " + decimal(unchanged);
    if (creation && reasons.creation) {
        message += bracketed(reasons.creation);
    } else if (isAttributeFeature(feature)) {
        if (counts.notStarted() > 0) message += "，未执行 " + decimal(counts.notStarted());
        message += bracketed(reasons.attribute);
    } else {
        message += bracketed(reasons.rename);
    }
    if (reasons.insufficientSpace) message += "（磁盘空间不足）";
    return message;
}

// The phase and message of a batch that failed: attribute items that could not run, a full
// destination, or a failure with its reason.
void describeFailedResult(WorkspaceOperationStatus& status, const ResultCountsV1& counts, WorkspaceFeature feature,
                          const ResultReasons& reasons) {
    if (isAttributeFeature(feature) && counts.failed() == 0 && counts.notStarted() > 0) {
        status.phase = WorkspaceOperationPhase::permissionLimited("存在不可执行项目");
        status.message = "未执行 " + decimal(counts.notStarted()) + " 项" + bracketed(reasons.attribute);
    } else {
        status.phase = WorkspaceOperationPhase::failed("批量操作失败");
        std::optional<std::string> reason = isAttributeFeature(feature) ? reasons.attribute : std::nullopt;
        if (!reason) reason = reasons.rename;
        if (!reason) reason = reasons.creation;
        status.message = "处理失败" + bracketed(reason);
    }
    if (reasons.insufficientSpace) {
        status.phase = WorkspaceOperationPhase::failed("磁盘空间不足");
        status.message = "磁盘空间不足";
    }
}

// The phase and message of the status line for the state the batch ended in.
void describeResult(WorkspaceOperationStatus& status, const ResultEnvelopeV1& envelope, WorkspaceFeature feature,
                    bool creation, const ResultReasons& reasons, std::int64_t unchanged) {
    const auto& counts = envelope.counts();
    const auto set = [&](WorkspaceOperationPhase phase, std::string message) {
        status.phase = std::move(phase);
        status.message = std::move(message);
    };
    switch (envelope.state()) {
    case ResultEnvelopeStateV1::planned: set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::previewReady), "操作计划已就绪"); break;
    case ResultEnvelopeStateV1::running: set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::running), "正在执行批量操作…"); break;
    case ResultEnvelopeStateV1::succeeded:
        if (unchanged == 0) {
            set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::succeeded), "全部 " + decimal(counts.succeeded()) + " 项处理成功");
        } else if (unchanged == counts.succeeded()) {
            set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::succeeded), "新名称与原名称相同，没有项目被重命名");
        } else {
            set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::succeeded), "已重命名 " + decimal(counts.succeeded() - unchanged) +
                                                                   " 项，" + decimal(unchanged) + " 项名称未变化");
        }
        break;
    case ResultEnvelopeStateV1::partial:
        set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::partial), partialResultMessage(counts, feature, creation, reasons, unchanged));
        break;
    case ResultEnvelopeStateV1::failed: describeFailedResult(status, counts, feature, reasons); break;
    case ResultEnvelopeStateV1::cancelling:
        set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::cancelling), "将在当前安全点后停止…");
        break;
    case ResultEnvelopeStateV1::cancelled: set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::cancelled), "操作已在安全点取消"); break;
    case ResultEnvelopeStateV1::recoveryRequired:
        set(WorkspaceOperationPhase::failed("需要恢复"),
            std::string(envelope.recoveryAction()
                            ? WorkspaceOperationStatus::recoveryActionText(*envelope.recoveryAction()).value_or(kRecoveryRequired)
                            : kRecoveryRequired));
        break;
    case ResultEnvelopeStateV1::rejected:
        set(WorkspaceOperationPhase::permissionLimited("操作被拒绝"), std::string(kRejectedMessage));
        break;
    case ResultEnvelopeStateV1::forwarded:
        set(WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::running), "请求已转交，等待最终业务结果");
        break;
    }
}

// At most one toast sums the batch up: a transfer destination's issue first, then the rename
// summary, then the time-attribute one.
std::optional<WorkspaceSuccessToast> resultToast(const ResultEnvelopeV1& envelope, const std::string& operation,
                                                 WorkspaceFeature feature, FileProcessingModeV1 processingMode,
                                                 const ResultReasons& reasons, std::int64_t unchanged) {
    namespace Wording = WorkspaceResultWording;
    const auto& counts = envelope.counts();
    std::optional<WorkspaceSuccessToast> toast = Wording::transferDestinationIssueToast(processingMode, reasons.errorCodes);
    if (!toast) {
        toast = Wording::renameSuccessToast(operation, envelope.state(), counts.succeeded() - unchanged, counts.failed(),
                                            reasons.rename, unchanged);
    }
    if (!toast) {
        toast = Wording::attributeSuccessToast(feature, operation, counts.succeeded(), counts.failed(), envelope.state(),
                                               isAttributeFeature(feature) ? reasons.attribute : std::nullopt,
                                               isAttributeFeature(feature) ? counts.notStarted() : 0);
    }
    return toast;
}

} // namespace

// MARK: - The batch that runs

std::optional<WorkspaceResultsPart::UUID> WorkspaceResultsPart::runningBatchRequestID() const {
    if (!holdsWorkbenchForBatch()) return std::nullopt;
    return m_runningBatch->requestID;
}

struct WorkspaceResultsPart::BatchStart {
    std::optional<RunningBatch> batch; // nothing without a bound plan
    WorkspaceRowStatus rowStatus;
    std::function<void()> handOver;
    // The rows (their count at the start) and the first one not taken yet.
    std::size_t rowCount = 0;
    std::size_t nextRow = 0;
    WorkspaceSliceRows slices{WorkspaceResultsPart::resultSliceRows};
    bool cancelAsked = false;
};

void WorkspaceResultsPart::startRunningBatch(WorkspaceRowStatus rowStatus, std::function<void()> handOver) {
    const auto& plan = m_host.activePlan();
    auto start = std::make_shared<BatchStart>();
    start->rowStatus = std::move(rowStatus);
    start->handOver = std::move(handOver);
    start->rowCount = m_host.rows().size();
    if (plan) {
        start->batch.emplace(RunningBatch{plan->requestID(), plan->planDigest(), plan->operation(),
                                          m_host.selectedFeature(), {}, false, {}});
        start->batch->rowIDs.reserve(start->rowCount);
    }
    if (!m_startsBatchInSlices || start->rowCount < resultSliceRows || !start->batch) {
        // At once: every row in one change.
        stepBatchStart(*start, start->rowCount);
        if (start->batch) m_runningBatch = std::move(start->batch);
        start->handOver();
        return;
    }
    m_batchStart = start;
    m_host.runInSlices([this, start] {
        if (!stepBatchStart(*start, start->slices.next())) return false;
        if (m_batchStart == start) m_batchStart.reset();
        m_runningBatch = std::move(start->batch);
        start->handOver();
        // Asked while the rows were taken: the batch stops as if asked right after it began.
        if (start->cancelAsked) cancel();
        return true;
    });
}

// Takes up to `rows` rows: the notes of their preview (a warning's code), their identifiers, and
// the status they show while the batch runs. True once every row is taken.
bool WorkspaceResultsPart::stepBatchStart(BatchStart& start, std::size_t rows) {
    const auto& listed = m_host.rows();
    const std::size_t first = start.nextRow;
    const std::size_t last = std::min({start.rowCount, listed.size(), first + rows});
    if (first >= last) return true;
    for (std::size_t i = first; i < last; ++i) {
        const WorkspaceFileRow& row = listed[i];
        if (!start.batch) break;
        if (row.status.kind == RowCase::warning && row.status.code) start.batch->notesByRowID.emplace(row.id(), *row.status.code);
        start.batch->rowIDs.push_back(row.id());
    }
    m_host.editRows({WorkspaceRowsChange::Kind::updated, first, last - first}, [&](std::vector<WorkspaceFileRow>& edited) {
        for (std::size_t i = first; i < last && i < edited.size(); ++i) edited[i].status = start.rowStatus;
    });
    start.slices.took(last - first);
    start.nextRow = last;
    return last >= std::min(start.rowCount, listed.size());
}

void WorkspaceResultsPart::releaseRunningBatch(bool answered) {
    if (!m_runningBatch) return;
    const auto& listed = m_host.rows();
    if (answered) {
        m_runningBatch.reset();
    } else if (!m_runningBatch->released) {
        m_runningBatch->released = true;
        // Nothing is known to have run: rows shown as under way are not.
        std::unordered_map<std::string_view, bool> ran;
        ran.reserve(m_runningBatch->rowIDs.size());
        for (const auto& id : m_runningBatch->rowIDs) ran.emplace(id, true);
        const bool anyExecuting = std::any_of(listed.begin(), listed.end(), [&](const WorkspaceFileRow& row) {
            return row.status.kind == RowCase::executing && ran.contains(row.id());
        });
        if (anyExecuting) {
            const WorkspaceRowsChange everyRow{WorkspaceRowsChange::Kind::updated, 0, listed.size()};
            m_host.editRows(everyRow, [&](std::vector<WorkspaceFileRow>& rows) {
                for (auto& row : rows) {
                    if (row.status.kind == RowCase::executing && ran.contains(row.id())) {
                        row.status = WorkspaceRowStatus::notStarted();
                    }
                }
            });
        }
    }
    m_host.startHeldImportEntries();
}

void WorkspaceResultsPart::endRunningBatchWithoutAnswer(const UUID& requestID) {
    if (holdsWorkbenchForBatch() && m_runningBatch->requestID == requestID) releaseRunningBatch(false);
}

void WorkspaceResultsPart::applyCancelRefusal(const UUID& requestID) {
    // Refused, the batch goes on: its result is still to come and is applied as any other. A
    // refusal that comes after the result has nothing left to say.
    if (!holdsWorkbenchForBatch() || m_runningBatch->requestID != requestID) return;
    if (m_host.operationStatus().phase.kind != WorkspaceResultsPartPhase::cancelling) return;
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::running);
    status.message = std::string(kCancelRefused);
    m_host.setOperationStatus(std::move(status));
    m_host.reportOperationNotice(std::string(kCancelRefused));
}

void WorkspaceResultsPart::cancel() { stopRunningBatch(false); }

void WorkspaceResultsPart::interruptForQuit() { stopRunningBatch(true); }

void WorkspaceResultsPart::holdForQuitQuestion() {
    if (m_heldForQuestion || m_host.operationStatus().phase.kind != WorkspaceResultsPartPhase::running) return;
    std::optional<UUID> running = runningBatchRequestID();
    if (!running && m_host.activePlan()) running = m_host.activePlan()->requestID();
    if (!running || !m_host.isBusy()) return;
    m_heldForQuestion = running;
    if (m_host.actions().hold) m_host.actions().hold(*running);
}

void WorkspaceResultsPart::releaseQuitQuestionHold() {
    const std::optional<UUID> held = std::exchange(m_heldForQuestion, std::nullopt);
    if (held && m_host.actions().release) m_host.actions().release(*held);
}

void WorkspaceResultsPart::stopRunningBatch(bool forQuit) {
    // A batch that runs is stopped at its next safe point; a start still being prepared stops at
    // once; a preview asked for without a start, or an import, has nothing to cancel.
    const WorkspaceResultsPartPhase phase = m_host.operationStatus().phase.kind;
    if (m_host.undoHistory().isUndoUnderWay()) return; // an undo stops at nothing: it puts back what it can
    if (m_resultApplication) return;                    // the batch has ended: its result is being applied
    if (m_batchStart) {                                 // the batch is being handed over: it stops once it is
        m_batchStart->cancelAsked = true;
        return;
    }
    if (!holdsWorkbenchForBatch() && phase == WorkspaceResultsPartPhase::previewing) {
        if (!m_host.stopPreparingStart()) return;
        // The plan asked for, if any, is not bound when it comes: nothing of this press runs.
        m_droppedPreviewRequests = m_previewRequests;
        if (m_previewsDropped) m_previewsDropped(m_droppedPreviewRequests);
        auto status = m_host.operationStatus();
        status.phase = WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::cancelled);
        status.completed = 0;
        status.succeeded = 0;
        status.failed = 0;
        status.retryEligibleItemIDs.clear();
        status.message = std::string(cancelledWhilePreparing);
        m_host.setOperationStatus(std::move(status));
        if (m_host.emitsWorkspaceDiagnostics()) {
            m_host.diagnostics().emit(BatchRenameCore::RenameDiagnosticEventV1(
                {.stage = BatchRenameCore::RenameDiagnosticStageV1::workspaceExecutionRequested,
                 .operation = m_host.workspaceDiagnosticOperation(),
                 .outcome = BatchRenameCore::RenameDiagnosticOutcomeV1::cancelled,
                 .counts = m_host.workspaceDiagnosticCounts(),
                 .flags = BatchRenameCore::RenameDiagnosticFlagsV1{.cancellationRequested = true}}));
        }
        m_host.undoHistory().restoreLastRenameUndoEligibilityIfAvailable();
        m_host.undoHistory().restoreLastAttributeUndoEligibilityIfAvailable();
        return;
    }
    // The batch that runs is the one to stop, whatever the list has been bound to since it began.
    std::optional<UUID> running = runningBatchRequestID();
    if (!running && m_host.activePlan()) running = m_host.activePlan()->requestID();
    if (!running || !m_host.isBusy() || (phase != WorkspaceResultsPartPhase::running && phase != WorkspaceResultsPartPhase::cancelling)) return;
    const UUID requestID = *running;
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::cancelling);
    status.message = "将在当前安全点后停止…";
    m_host.setOperationStatus(std::move(status));
    if (m_host.emitsWorkspaceDiagnostics()) {
        m_host.diagnostics().emit(BatchRenameCore::RenameDiagnosticEventV1(
            {.stage = BatchRenameCore::RenameDiagnosticStageV1::workspaceExecutionRequested,
             .requestID = requestID,
             .operation = m_host.workspaceDiagnosticOperation(),
             .outcome = BatchRenameCore::RenameDiagnosticOutcomeV1::cancelled,
             .counts = m_host.workspaceDiagnosticCounts(),
             .flags = BatchRenameCore::RenameDiagnosticFlagsV1{.cancellationRequested = true}}));
    }
    m_heldForQuestion.reset(); // the stop ends the hold too
    if (forQuit) {
        if (m_host.actions().interrupt) m_host.actions().interrupt(requestID);
    } else if (m_host.actions().cancel) {
        m_host.actions().cancel(requestID);
    }
}

// MARK: - Binding a previewed plan

void WorkspaceResultsPart::rejectProjection(const std::string& message) {
    m_host.takePendingExecuteAfterPreview();
    m_host.clearActivePlanBinding();
    showStopped(WorkspaceOperationPhase::failed(message), message);
    m_host.undoHistory().restoreLastRenameUndoEligibilityIfAvailable();
    m_host.undoHistory().restoreLastAttributeUndoEligibilityIfAvailable();
    m_host.reportOperationNotice(message);
}

void WorkspaceResultsPart::applyPreview(const BatchRenameCore::OperationRequestV1& request,
                                        const BatchRenameCore::BatchPlanV1& plan,
                                        const std::map<std::string, std::string>& previewNamesByItemID) {
    if (holdsWorkbenchForBatch()) {
        // The list stays bound to the plan that runs; this plan can be asked for again afterwards.
        m_host.reportOperationNotice(std::string(busyRefusal));
        return;
    }
    if (const auto rejection = previewRejection(request, plan)) {
        rejectPreview(request, *rejection);
        return;
    }
    showPlanOnRows(request, plan, previewNamesByItemID);
    bindPreviewedPlan(request, plan);
    showPreviewReadyStatus(request, plan);
    executeIfAskedAfterPreview();
}

// Why the plan cannot be shown on the list: no preview asked for, or a plan that does not answer
// the request and the rows.
std::optional<WorkspacePreviewRejection> WorkspaceResultsPart::previewRejection(
    const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanV1& plan) const {
    if (request.mode() != BatchRenameCore::OperationModeV1::preview) return kRequestPlanMismatch;
    std::set<std::string> rowIDs;
    if (request.operation() != "create") {
        for (const auto& row : m_host.rows()) rowIDs.insert(row.id());
    }
    return previewBindingRejection(request, plan, rowIDs);
}

// Records the refused preview and shows why it was refused.
void WorkspaceResultsPart::rejectPreview(const BatchRenameCore::OperationRequestV1& request,
                                         const WorkspacePreviewRejection& rejection) {
    if (m_host.emitsWorkspaceDiagnostics()) {
        m_host.diagnostics().emit(RenameDiagnosticEventV1(
            {.stage = RenameDiagnosticStageV1::workspacePreviewProjected,
             .requestID = request.requestID(),
             .operation = m_host.workspaceDiagnosticOperation(),
             .outcome = RenameDiagnosticOutcomeV1::rejected,
             .errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(rejection.code)}));
    }
    rejectProjection(std::string(rejection.message));
}

// The plan's names and verdicts onto the rows, in one change.
void WorkspaceResultsPart::showPlanOnRows(const BatchRenameCore::OperationRequestV1& request,
                                          const BatchRenameCore::BatchPlanV1& plan,
                                          const std::map<std::string, std::string>& previewNamesByItemID) {
    const auto& listed = m_host.rows();
    if (listed.empty()) return;
    const bool creation = request.operation() == "create";
    const bool attributes = request.operation() == "attributes";
    std::unordered_map<std::string_view, const BatchPlanItemV1*> items;
    items.reserve(plan.items().size());
    for (const auto& item : plan.items()) items.emplace(item.itemID(), &item);
    m_host.editRows({WorkspaceRowsChange::Kind::updated, 0, listed.size()}, [&](std::vector<WorkspaceFileRow>& rows) {
        for (std::size_t index = 0; index < rows.size(); ++index) {
            auto& row = rows[index];
            const BatchPlanItemV1* item = nullptr;
            if (const auto found = items.find(row.id()); found != items.end()) {
                item = found->second;
            } else if (creation) {
                if (const auto byPosition = items.find("item-" + std::to_string(index + 1)); byPosition != items.end()) {
                    item = byPosition->second;
                }
            }
            showPlanOnRow(row, index, item, previewNamesByItemID, creation, attributes);
        }
    });
}

// MARK: - Binding a previewed plan to a long list

namespace {

// A plan's items by identifier, made on a worker for a long list, and whether the plan lists
// exactly the listed rows.
struct PreviewPlanIndex {
    std::unordered_map<std::string_view, const BatchPlanItemV1*> items;
    bool listsTheRows = false;
    // Made to its end (not stopped on the way).
    bool complete = false;
};

// Indexes the plan's items (the first of each identifier) and checks them against the first
// `rowCount` listed rows: every row names an item, and the distinct rows are as many as the distinct
// items. Looks at `stopAsked` between blocks, and returns early once it is raised.
void indexPlanForRows(PreviewPlanIndex& index, const std::vector<BatchPlanItemV1>& planItems,
                      const std::vector<WorkspaceFileRow>& rows, std::size_t rowCount,
                      const std::atomic<bool>& stopAsked) {
    index.items.reserve(planItems.size());
    for (std::size_t i = 0; i < planItems.size(); ++i) {
        if (workspaceMakingStopsAt(i, stopAsked)) return;
        index.items.emplace(planItems[i].itemID(), &planItems[i]);
    }
    std::unordered_set<std::string_view> rowIDs;
    rowIDs.reserve(rowCount);
    bool everyRowPlanned = true;
    for (std::size_t i = 0; i < rowCount && i < rows.size(); ++i) {
        if (workspaceMakingStopsAt(i, stopAsked)) return;
        const std::string& id = rows[i].id();
        if (!index.items.contains(id)) {
            everyRowPlanned = false;
            break;
        }
        rowIDs.emplace(id);
    }
    index.listsTheRows = everyRowPlanned && rowIDs.size() == index.items.size();
    index.complete = true;
}

} // namespace

struct WorkspaceResultsPart::PreviewApplication {
    std::shared_ptr<const void> held;
    const BatchRenameCore::OperationRequestV1* request = nullptr;
    const BatchRenameCore::BatchPlanV1* plan = nullptr;
    const std::map<std::string, std::string>* previewNamesByItemID = nullptr;
    std::uint64_t previewNumber = 0;
    bool attributes = false;
    // The plan's index, made on a worker while the main thread goes on; taken once made.
    WorkspaceMadeOnWorker<PreviewPlanIndex> indexing;
    std::optional<PreviewPlanIndex> index;
    // The listed rows (their count when the plan came), the first one not shown yet.
    std::size_t rowCount = 0;
    std::size_t nextRow = 0;
    WorkspaceSliceRows slices{WorkspaceResultsPart::resultSliceRows};
    bool bound = false;
};

void WorkspaceResultsPart::startIndexingPlan(PreviewApplication& application) {
    application.indexing.start(m_host.environment().workerThreads.get(),
                               [plan = application.plan, rows = &m_host.rows(), rowCount = application.rowCount](
                                   PreviewPlanIndex& index, const std::atomic<bool>& stopAsked) {
                                   indexPlanForRows(index, plan->items(), *rows, rowCount, stopAsked);
                               });
}

void WorkspaceResultsPart::stopReadingRows() {
    if (m_previewApplication) m_previewApplication->indexing.stop();
}

void WorkspaceResultsPart::applyPreview(std::shared_ptr<const void> held, const BatchRenameCore::OperationRequestV1& request,
                                        const BatchRenameCore::BatchPlanV1& plan,
                                        const std::map<std::string, std::string>& previewNamesByItemID,
                                        std::uint64_t previewNumber) {
    const bool longList = m_host.rows().size() >= resultSliceRows && request.operation() != "create";
    if (!longList || holdsWorkbenchForBatch() || request.mode() != BatchRenameCore::OperationModeV1::preview ||
        plan.requestID() != request.requestID() || plan.requestDigest() != request.payloadDigest()) {
        applyPreview(request, plan, previewNamesByItemID);
        if (held) m_host.releaseInBackground(std::const_pointer_cast<void>(std::move(held)));
        return;
    }
    auto application = std::make_shared<PreviewApplication>();
    application->held = std::move(held);
    application->request = &request;
    application->plan = &plan;
    application->previewNamesByItemID = &previewNamesByItemID;
    application->previewNumber = previewNumber;
    application->attributes = request.operation() == "attributes";
    application->rowCount = m_host.rows().size();
    m_previewApplication = application;
    // The plan is indexed, and the rows it records for undo are captured, on workers meanwhile:
    // nothing they read changes until the plan is bound (the workbench is busy, and what is shown
    // is names and verdicts).
    startIndexingPlan(*application);
    m_host.undoHistory().captureRowsAhead(request);
    m_host.runInSlices([this, application] { return stepPreviewApplication(*application); });
}

// One step: a part of the indexes, or a slice of rows, or the end (the plan bound, the status line,
// the execution the start asked for). True once done, or once a cancel dropped the plan.
bool WorkspaceResultsPart::stepPreviewApplication(PreviewApplication& application) {
    const auto finish = [&] {
        if (m_previewApplication.get() == &application) m_previewApplication.reset();
        if (!application.bound) m_host.undoHistory().forgetRowsCapturedAhead();
        application.indexing.stop();
        m_host.releaseInBackground(std::make_shared<std::tuple<std::shared_ptr<const void>, std::optional<PreviewPlanIndex>>>(
            std::move(application.held), std::move(application.index)));
        return true;
    };
    // Cancelled while it was being shown: nothing stays bound, nothing runs.
    if (!wantsPreviewAnswer(application.previewNumber)) {
        if (application.bound) m_host.clearActivePlanBinding();
        return finish();
    }

    const auto& listed = m_host.rows();
    if (!application.index) {
        if (!application.indexing.ready()) return false;
        PreviewPlanIndex index = application.indexing.take();
        // Stopped by an edit of the rows: indexed again over the rows as they are now.
        if (!index.complete) {
            m_host.releaseInBackground(std::make_shared<PreviewPlanIndex>(std::move(index)));
            application.rowCount = listed.size();
            startIndexingPlan(application);
            return false;
        }
        application.index = std::move(index);
        // The plan lists exactly the rows: every item names a row, and as many as there are rows.
        if (!application.index->listsTheRows) {
            rejectPreview(*application.request, kPreviewItemSetMismatch);
            return finish();
        }
        return false;
    }
    // The rows are not edited before their capture for undo has ended (an edit waits for it).
    if (application.nextRow == 0 && m_host.undoHistory().isCapturingRowsAhead()) return false;
    if (application.nextRow < std::min(application.rowCount, listed.size())) {
        const std::size_t first = application.nextRow;
        const std::size_t last = std::min({application.rowCount, listed.size(), first + application.slices.next()});
        m_host.editRows({WorkspaceRowsChange::Kind::updated, first, last - first}, [&](std::vector<WorkspaceFileRow>& rows) {
            for (std::size_t index = first; index < last && index < rows.size(); ++index) {
                auto& row = rows[index];
                const auto found = application.index->items.find(row.id());
                showPlanOnRow(row, index, found == application.index->items.end() ? nullptr : found->second,
                              *application.previewNamesByItemID, false, application.attributes);
            }
        });
        application.slices.took(last - first);
        application.nextRow = last;
        return false;
    }
    // Bound on one turn (with the rows kept for its undo), shown ready and run on the next.
    if (!application.bound) {
        bindPreviewedPlan(*application.request, *application.plan);
        application.bound = true;
        return false;
    }
    showPreviewReadyStatus(*application.request, *application.plan);
    m_startsBatchInSlices = true;
    executeIfAskedAfterPreview();
    m_startsBatchInSlices = false;
    return finish();
}

// Binds the previewed plan to the list and keeps the rows it was asked for, for its undo.
void WorkspaceResultsPart::bindPreviewedPlan(const BatchRenameCore::OperationRequestV1& request,
                                             const BatchRenameCore::BatchPlanV1& plan) {
    m_host.bindPlan(request, plan);

    if (const auto handoffRequestID = m_host.takePendingFinderHandoffRequestID()) {
        m_host.diagnostics().emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::finderRequestLinked,
                                                           .requestID = request.requestID(),
                                                           .relatedRequestID = handoffRequestID,
                                                           .operation = m_host.workspaceDiagnosticOperation(),
                                                           .outcome = RenameDiagnosticOutcomeV1::attached,
                                                           .counts = m_host.workspaceDiagnosticCounts()}));
    }
    m_host.undoHistory().recordUndoSourceRows(request);
}

// The status line of a preview that is ready, with what it asks the user to check.
void WorkspaceResultsPart::showPreviewReadyStatus(const BatchRenameCore::OperationRequestV1& request,
                                                  const BatchRenameCore::BatchPlanV1& plan) {
    const auto& listed = m_host.rows();
    const bool creation = request.operation() == "create";
    const bool hasBlockedRow = std::any_of(listed.begin(), listed.end(), [&](const WorkspaceFileRow& row) {
        return row.status.kind == RowCase::blocked || (creation && row.status.kind == RowCase::failed);
    });
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::previewReady);
    status.total = static_cast<std::int64_t>(creation ? plan.items().size() : listed.size());
    status.completed = 0;
    if (hasBlockedRow) {
        status.message = "预览完成，存在不可执行项目";
    } else if (creation) {
        status.message = "预览完成，请确认创建清单后执行";
    } else if (isAttributeFeature(m_host.selectedFeature())) {
        status.message = "预览完成，请确认时间后执行";
    } else {
        status.message = "预览完成，请确认新名称后执行";
    }
    status.retryEligibleItemIDs.clear();
    m_host.setOperationStatus(std::move(status));
    m_host.undoHistory().restoreLastRenameUndoEligibilityIfAvailable();
    m_host.undoHistory().restoreLastAttributeUndoEligibilityIfAvailable();

    if (m_host.emitsWorkspaceDiagnostics()) {
        m_host.diagnostics().emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::workspacePreviewProjected,
                                                           .requestID = request.requestID(),
                                                           .operation = m_host.workspaceDiagnosticOperation(),
                                                           .outcome = RenameDiagnosticOutcomeV1::planned,
                                                           .counts = m_host.workspaceDiagnosticCounts()}));
    }
}

// Runs the previewed plan when the preview was asked for on the way to execution.
void WorkspaceResultsPart::executeIfAskedAfterPreview() {
    if (!m_host.takePendingExecuteAfterPreview()) return;
    if (!m_host.executeBoundPlanIfAllowed()) m_host.reportOperationNotice(m_host.operationStatus().message);
}

// MARK: - Progress

void WorkspaceResultsPart::applyProgress(const BatchRenameCore::BatchExecutionProgressV1& progress) {
    // The batch that runs owns the progress line, whatever was bound since; without one, the
    // bound plan's request does.
    const bool ours = holdsWorkbenchForBatch()
                          ? m_runningBatch->requestID == progress.requestID
                          : m_host.activePlan() && m_host.activePlan()->requestID() == progress.requestID;
    if (!ours) return;
    auto status = m_host.operationStatus();
    // A requested stop stays in sight until the batch answers.
    const bool cancelling = status.phase.kind == WorkspaceResultsPartPhase::cancelling;
    if (!cancelling) status.phase = WorkspaceOperationPhase::of(WorkspaceResultsPartPhase::running);
    status.total = progress.total;
    status.completed = progress.completed;
    status.succeeded = progress.succeeded;
    status.failed = progress.failed;
    if (progress.completed > 0 && !cancelling) {
        status.message = "已处理 " + decimal(progress.completed) + "/" + decimal(progress.total);
    }
    m_host.setOperationStatus(std::move(status));
    if (m_host.emitsWorkspaceDiagnostics()) {
        m_host.diagnostics().emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::workspaceProgressProjected,
                                                           .requestID = progress.requestID,
                                                           .operation = m_host.workspaceDiagnosticOperation(),
                                                           .outcome = RenameDiagnosticOutcomeV1::progressed,
                                                           .counts = RenameDiagnosticCountsV1(progress)}));
    }
}

// MARK: - The result of a batch

void WorkspaceResultsPart::applyResult(const ResultEnvelopeV1& envelope) {
    applyResult(std::make_shared<const ResultEnvelopeV1>(envelope));
}

void WorkspaceResultsPart::applyResult(std::shared_ptr<const ResultEnvelopeV1> shared,
                                       std::optional<RenameDiagnosticEventV1::FailureReasons> failureSummary) {
    const ResultEnvelopeV1& envelope = *shared;
    std::optional<RunningBatch> batch;
    const std::optional<std::string> operation = claimResult(envelope, batch);
    if (!operation) return;
    emitResultDiagnostic(envelope, std::move(failureSummary));
    const WorkspaceFeature feature = m_host.selectedFeature();
    if (*operation != "create") {
        startListResultRows(std::move(shared), *operation, std::move(batch), feature);
        return;
    }
    const RunningBatch* ran = batch ? &*batch : nullptr;
    const std::optional<std::string> creationFailureReason = creationFailureLabel(envelope.items());
    m_host.setCreationResultPresentation(std::nullopt);
    applyCreationResultRows(envelope, ran);
    const bool dialogShown =
        feature == WorkspaceFeature::createFolders && presentFolderCreationResult(envelope, creationFailureReason);
    WorkspaceResultTally tally;
    for (const auto& item : envelope.items()) tally.add(item);
    showResultStatus(envelope, tally, *operation, feature, creationFailureReason, dialogShown);
}

// Takes the result for the batch that ran, or for the bound plan; the operation it answers, or
// nothing (with the refusal shown) when it answers neither or its plan is not the one previewed.
std::optional<std::string> WorkspaceResultsPart::claimResult(const ResultEnvelopeV1& envelope,
                                                             std::optional<RunningBatch>& batch) {
    if (m_runningBatch && m_runningBatch->requestID == envelope.requestID()) {
        if (m_runningBatch->feature != m_host.selectedFeature()) {
            // Only once the batch let the workbench go can another feature be open: its rows are
            // stored away and this list is not the one it ran on.
            m_runningBatch.reset();
            m_host.reportOperationNotice(std::string(kForeignResult));
            return std::nullopt;
        }
        batch = std::move(m_runningBatch);
        releaseRunningBatch(true);
        if (envelope.planDigest() != batch->planDigest) {
            rejectProjection(std::string(kResultDigestMismatch));
            return std::nullopt;
        }
        return batch->operation;
    }
    if (holdsWorkbenchForBatch()) {
        // Another request's answer does not disturb the batch that runs.
        m_host.reportOperationNotice(std::string(kForeignResult));
        return std::nullopt;
    }
    if (!m_host.activePlan() || m_host.activePlan()->requestID() != envelope.requestID()) {
        rejectProjection(std::string(kForeignResult));
        return std::nullopt;
    }
    if (envelope.planDigest() != m_host.activePlan()->planDigest()) {
        rejectProjection(std::string(kResultDigestMismatch));
        return std::nullopt;
    }
    return m_host.activePlan()->operation();
}

// Records the result as it is projected onto the workbench.
void WorkspaceResultsPart::emitResultDiagnostic(const ResultEnvelopeV1& envelope,
                                                std::optional<RenameDiagnosticEventV1::FailureReasons> failureSummary) {
    if (!m_host.emitsWorkspaceDiagnostics()) return;
    if (!failureSummary) failureSummary = RenameDiagnosticEventV1::failureSummary(envelope);
    m_host.diagnostics().emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::workspaceResultProjected,
                                                       .requestID = envelope.requestID(),
                                                       .operation = m_host.workspaceDiagnosticOperation(),
                                                       .outcome = BatchRenameCore::BatchExecutionRulesV1::diagnosticOutcome(envelope.state()),
                                                       .counts = RenameDiagnosticCountsV1(envelope),
                                                       .failureReasons = std::move(*failureSummary)}));
}

// The folder-creation summary under the list, and the warning when targets were taken (no summary
// when nothing was made and every failure was a taken name).
bool WorkspaceResultsPart::presentFolderCreationResult(const ResultEnvelopeV1& envelope,
                                                       const std::optional<std::string>& failureReason) {
    std::int64_t succeededRows = 0;
    std::int64_t failedRows = 0;
    std::int64_t skippedRows = 0;
    for (const auto& row : m_host.rows()) {
        succeededRows += row.status.kind == RowCase::succeeded;
        failedRows += row.status.kind == RowCase::failed;
        skippedRows += row.status.kind == RowCase::skipped;
    }
    auto presentation = WorkspaceCreationResultPresentation::terminal(succeededRows, failedRows, skippedRows,
                                                                      m_host.creationOutputDirectoryPath(), failureReason);
    const bool presents = presentation.has_value();
    m_host.setCreationResultPresentation(std::move(presentation));
    bool anyConflict = false;
    bool everyFailureAConflict = true;
    for (const auto& item : envelope.items()) {
        if (item.state() != ResultItemStateV1::failed) continue;
        const bool conflict = WorkspaceRowStatus::isCreationNamingConflict(item.errorCode());
        anyConflict = anyConflict || conflict;
        everyFailureAConflict = everyFailureAConflict && conflict;
    }
    // Only conflicts and nothing made: the toast says so in place of the dialog. Otherwise the
    // dialog's summary names the conflicts, and nothing is drawn behind it.
    if (anyConflict && succeededRows == 0 && everyFailureAConflict) {
        m_host.setCreationResultPresentation(std::nullopt);
        m_host.showSuccessToast(WorkspaceResultWording::folderCreationConflictToast());
        return false;
    }
    return presents;
}

// The status line of the ended batch (its counters, phase and message, with the undo it leaves)
// and the toast that sums it up.
void WorkspaceResultsPart::showResultStatus(const ResultEnvelopeV1& envelope, const WorkspaceResultTally& tally,
                                            const std::string& operation, WorkspaceFeature feature,
                                            const std::optional<std::string>& creationFailureReason,
                                            bool dialogShown) {
    auto status = m_host.operationStatus();
    const std::int64_t unchanged = isResultsPartRenameOperation(operation) ? tally.unchanged() : 0;
    countResult(status, envelope, unchanged, tally.attributeSkips());
    m_host.undoHistory().rememberRecoveryRequest(envelope, operation, tally.changesDisk());
    status.undoEligible = m_host.operationStatus().undoEligible;
    status.redoEligible = m_host.operationStatus().redoEligible;
    const FileProcessingModeV1 processingMode = m_host.processingMode();
    const ResultReasons reasons = resultReasons(tally, feature, processingMode, creationFailureReason);
    describeResult(status, envelope, feature, operation == "create", reasons, unchanged);
    m_host.setOperationStatus(std::move(status));
    if (dialogShown) return;
    if (auto toast = resultToast(envelope, operation, feature, processingMode, reasons, unchanged)) {
        m_host.showSuccessToast(std::move(*toast));
    }
}

// Creation items name their row by position: in the list the batch ran on when there is one.
void WorkspaceResultsPart::applyCreationResultRows(const ResultEnvelopeV1& envelope, const RunningBatch* batch) {
    const auto& listed = m_host.rows();
    if (listed.empty()) return;
    const ResultEnvelopeStateV1 state = envelope.state();
    std::unordered_map<std::string_view, std::size_t> currentIndex;
    if (batch) {
        currentIndex.reserve(listed.size());
        for (std::size_t index = 0; index < listed.size(); ++index) currentIndex.emplace(listed[index].id(), index);
    }
    const std::size_t positions = batch ? batch->rowIDs.size() : listed.size();
    const auto rowFor = [&](const ResultItemV1& item) -> std::optional<std::size_t> {
        const auto position = creationRowIndex(item.itemID(), positions);
        if (!position || !batch) return position;
        const auto found = currentIndex.find(batch->rowIDs[*position]);
        if (found == currentIndex.end()) return std::nullopt;
        return found->second;
    };
    const auto& reader = *m_host.environment().fileFacts;
    m_host.editRows({WorkspaceRowsChange::Kind::updated, 0, listed.size()}, [&](std::vector<WorkspaceFileRow>& rows) {
        for (const auto& item : envelope.items()) {
            const auto index = rowFor(item);
            if (!index) continue;
            auto& row = rows[*index];
            switch (item.state()) {
            case ResultItemStateV1::executing: row.status = WorkspaceRowStatus::executing(); break;
            case ResultItemStateV1::committed:
                row.status = WorkspaceRowStatus::succeeded();
                if (item.finalName() && !item.finalName()->empty()) {
                    row.applyCommittedLocation(childLocation(row.parentPath, *item.finalName(), row.isDirectory()), reader);
                }
                break;
            case ResultItemStateV1::failed: row.status = WorkspaceRowStatus::failed(item.errorCode()); break;
            case ResultItemStateV1::cancelled: row.status = WorkspaceRowStatus::cancelled(); break;
            case ResultItemStateV1::prepared:
            case ResultItemStateV1::notStarted:
                row.status = isCancelState(state) ? WorkspaceRowStatus::notStarted()
                                                  : WorkspaceRowStatus::failed(item.errorCode().value_or(std::string(kEffectFailed)));
                break;
            }
        }
        if (isCancelState(state)) return;
        // Rows of the batch that no item answered for did not come into being.
        std::unordered_map<std::string_view, bool> ranOn;
        if (batch) {
            ranOn.reserve(batch->rowIDs.size());
            for (const auto& id : batch->rowIDs) ranOn.emplace(id, true);
        }
        for (auto& row : rows) {
            if (batch && !ranOn.contains(row.id())) continue;
            switch (row.status.kind) {
            case RowCase::awaitingPreview:
            case RowCase::previewReady:
            case RowCase::executing:
            case RowCase::notStarted: row.status = WorkspaceRowStatus::failed(std::string(kEffectFailed)); break;
            default: break;
            }
        }
    });
}

// Rename and attribute items name their row by identifier.
namespace {

// A result's items by identifier, the rows its batch ran on, and what its items add up to.
struct ResultIndex {
    std::unordered_map<std::string_view, const ResultItemV1*> items;
    std::unordered_set<std::string_view> ranOn;
    WorkspaceResultTally tally;
};

// Indexes the result's items (the first of each identifier) and the rows `ranOn` names, and adds
// the items up. Looks at `stopAsked` between blocks, and returns early once it is raised.
void indexResult(ResultIndex& index, const std::vector<ResultItemV1>& items, const std::vector<std::string>* ranOn,
                 const std::atomic<bool>& stopAsked) {
    index.items.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (workspaceMakingStopsAt(i, stopAsked)) return;
        index.items.emplace(items[i].itemID(), &items[i]);
        index.tally.add(items[i]);
    }
    if (ranOn == nullptr) return;
    index.ranOn.reserve(ranOn->size());
    for (std::size_t i = 0; i < ranOn->size(); ++i) {
        if (workspaceMakingStopsAt(i, stopAsked)) return;
        index.ranOn.emplace((*ranOn)[i]);
    }
}

} // namespace

struct WorkspaceResultsPart::ListResultApplication {
    std::shared_ptr<const ResultEnvelopeV1> envelope;
    std::string operation;
    std::optional<RunningBatch> batch;
    WorkspaceFeature feature = WorkspaceFeature::fileRename;
    // The items by identifier, the rows the batch ran on and what the items add up to, made on a
    // worker for a long list (`indexed` once taken).
    std::unordered_map<std::string_view, const ResultItemV1*> items;
    std::unordered_set<std::string_view> ranOn;
    WorkspaceResultTally tally;
    bool indexed = false;
    // The listed rows (their count when the result came), the first one not applied yet.
    std::size_t rowCount = 0;
    std::size_t nextRow = 0;
    WorkspaceSliceRows slices{WorkspaceResultsPart::resultSliceRows};
    // The moves of the renamed files, followed once every row is placed.
    std::vector<WorkspaceCommittedMove> moves;
    // Last, so that it ends before what it reads goes.
    WorkspaceMadeOnWorker<ResultIndex> indexing;
};

void WorkspaceResultsPart::startListResultRows(std::shared_ptr<const ResultEnvelopeV1> envelope, std::string operation,
                                               std::optional<RunningBatch> batch, WorkspaceFeature feature) {
    auto application = std::make_shared<ListResultApplication>();
    application->envelope = std::move(envelope);
    application->operation = std::move(operation);
    application->batch = std::move(batch);
    application->feature = feature;
    application->rowCount = m_host.rows().size();
    application->slices = WorkspaceSliceRows{resultSliceRows, m_host.environment().sliceBudget};
    // Room for a move of every row: the list grows no copy of them a slice at a time.
    if (application->feature == WorkspaceFeature::fileRename) application->moves.reserve(application->rowCount);
    // A long list's result is indexed on a worker meanwhile; a short one's at once.
    const bool shortList = application->rowCount < resultSliceRows;
    application->indexing.start(shortList ? nullptr : m_host.environment().workerThreads.get(),
                                [envelope = application->envelope.get(),
                                 ranOn = application->batch ? &application->batch->rowIDs : nullptr](
                                    ResultIndex& index, const std::atomic<bool>& stopAsked) {
                                    indexResult(index, envelope->items(), ranOn, stopAsked);
                                });
    // Held until the result is shown, which may be some turns after the last row took its outcome.
    m_resultApplication = application;
    if (shortList) {
        while (!stepListResultRows(*application)) {
        }
        return;
    }
    m_host.runInSlices([this, application] { return stepListResultRows(*application); });
}

void WorkspaceResultsPart::applyResultItemToRow(WorkspaceFileRow& row, const ResultItemV1* item, bool inBatch,
                                                bool attributes, bool renames, const RunningBatch* batch) const {
    // Rows listed since the batch began keep what they show.
    if (!inBatch) return;
    if (!item) {
        row.status = WorkspaceRowStatus::notStarted();
        return;
    }
    switch (item->state()) {
    case ResultItemStateV1::prepared: row.status = WorkspaceRowStatus::notStarted(); break;
    case ResultItemStateV1::executing: row.status = WorkspaceRowStatus::executing(); break;
    case ResultItemStateV1::committed:
        row.status = WorkspaceRowStatus::succeeded();
        if (renames && isUnchangedRename(*item)) {
            row.status = WorkspaceRowStatus::skipped(std::string(WorkspaceRowStatusCodes::nameUnchanged));
        }
        if (attributes) {
            // A time the preview said would stay is reported as unchanged.
            if (batch) {
                if (const auto note = batch->notesByRowID.find(row.id()); note != batch->notesByRowID.end())
                    row.status = WorkspaceRowStatus::succeeded(note->second);
            }
            row.applyCommittedTimestampsFromDisk(*m_host.environment().fileFacts);
        }
        break;
    case ResultItemStateV1::failed: row.status = WorkspaceRowStatus::failed(item->errorCode()); break;
    case ResultItemStateV1::cancelled: row.status = WorkspaceRowStatus::cancelled(); break;
    case ResultItemStateV1::notStarted:
        row.status = isAttributeSkipCode(item->errorCode()) ? WorkspaceRowStatus::skipped(item->errorCode())
                                                           : WorkspaceRowStatus::notStarted();
        break;
    }
}

// One step: the index taken once it is made, or a slice of rows, or the end (the folders' renames,
// the moves followed and the status line). True once done.
bool WorkspaceResultsPart::stepListResultRows(ListResultApplication& application) {
    const auto& items = application.envelope->items();
    const RunningBatch* batch = application.batch ? &*application.batch : nullptr;
    if (!application.indexed) {
        if (!application.indexing.ready()) return false;
        ResultIndex index = application.indexing.take();
        application.items = std::move(index.items);
        application.ranOn = std::move(index.ranOn);
        application.tally = std::move(index.tally);
        application.indexed = true;
        // A long list's rows start on the next turn.
        if (application.rowCount >= resultSliceRows) return false;
    }

    const bool attributes = application.operation == "attributes";
    const bool renames = isResultsPartRenameOperation(application.operation);
    const bool movesFiles = application.feature == WorkspaceFeature::fileRename;
    // A folder rename places its rows in one pass once every status is set (parents before what
    // lay inside them), then names them.
    const bool folders = isRenameFeature(application.feature) && !movesFiles;
    if (application.nextRow < application.rowCount) {
        const std::size_t first = application.nextRow;
        const std::size_t most = std::min(application.rowCount - first, application.slices.next());
        const std::size_t done = m_host.editRowsFrom(first, most, [&](std::vector<WorkspaceFileRow>& rows) {
            const std::size_t end = std::min(first + most, rows.size());
            std::size_t index = first;
            for (; index < end && !application.slices.spent(index - first); ++index) {
                auto& row = rows[index];
                const auto found = application.items.find(row.id());
                const ResultItemV1* item = found == application.items.end() ? nullptr : found->second;
                applyResultItemToRow(row, item, !batch || application.ranOn.contains(row.id()), attributes, renames,
                                     batch);
                if (folders || !item || item->state() != ResultItemStateV1::committed) continue;
                const auto& finalName = item->finalName();
                if (movesFiles) {
                    // The renamed file's row now points at where it lies, and loses its manual name.
                    if (const auto url = committedRenameURL(row, finalName, std::nullopt, false)) {
                        std::string from = row.sourceURL();
                        row.moveToCommittedLocation(*url);
                        application.moves.push_back({std::move(from), row.sourceURL(), index});
                        m_host.forgetManualPreviewName(row.id());
                    }
                }
                if (finalName && !finalName->empty()) row.previewName = *finalName;
            }
            // Stopped by the clock, or through every row there is.
            return index < end ? index - first : most;
        });
        application.slices.took(done);
        application.nextRow = first + done;
        return false;
    }

    // Once the rows show their names: the grants follow the moves and the moved rows' dates are read
    // again, then the status line, the undo memory and the toast tell the outcome.
    const auto finish = [this](ListResultApplication& application) {
        if (!application.moves.empty()) m_host.followCommittedMoves(std::move(application.moves));
        if (m_resultApplication.get() == &application) m_resultApplication.reset();
        showResultStatus(*application.envelope, application.tally, application.operation, application.feature,
                         std::nullopt);
        // The result, its index and the batch's rows are freed off the main thread.
        m_host.releaseInBackground(std::make_shared<std::tuple<std::shared_ptr<const ResultEnvelopeV1>,
                                                               std::unordered_map<std::string_view, const ResultItemV1*>,
                                                               std::unordered_set<std::string_view>, std::optional<RunningBatch>>>(
            std::move(application.envelope), std::move(application.items), std::move(application.ranOn),
            std::move(application.batch)));
    };
    if (folders) {
        std::set<std::string> committedIDs;
        std::map<std::string, std::string> committedNames;
        for (const auto& item : items) {
            if (item.state() != ResultItemStateV1::committed) continue;
            committedIDs.insert(item.itemID());
            if (item.finalName() && !item.finalName()->empty()) committedNames.emplace(item.itemID(), *item.finalName());
        }
        // The renamed rows point at their new names, and show what the rules would make of those now.
        promoteSuccessfulRenameRows(committedIDs, committedNames);
    } else if (!application.moves.empty()) {
        m_host.raiseSourceRevision();
        // The renamed rows show what the rules would make of their new names now. The application
        // stays held (m_resultApplication) until it is shown.
        m_host.nameListedRowsAgain([finish, held = m_resultApplication, &application] { finish(application); });
        return true;
    }
    finish(application);
    return true;
}

// MARK: - Failure reports

void WorkspaceResultsPart::showStopped(WorkspaceOperationPhase phase, const std::string& message) {
    auto status = m_host.operationStatus();
    status.phase = std::move(phase);
    status.message = message;
    status.retryEligibleItemIDs.clear();
    m_host.setOperationStatus(std::move(status));
}

void WorkspaceResultsPart::reportPermissionLimited(const std::string& message) {
    // A batch that runs keeps the workbench: only its own answer, or the failure of its execution
    // call (endRunningBatchWithoutAnswer), lets it go.
    m_host.takePendingExecuteAfterPreview();
    m_host.dropExtractionProgress();
    showStopped(WorkspaceOperationPhase::permissionLimited(message), message);
    m_host.reportOperationNotice(message);
}

void WorkspaceResultsPart::reportDestinationIssue(WorkspaceDestinationIssue issue) {
    const bool extraction = isExtractionFeature(m_host.selectedFeature());
    const std::string text = issue == WorkspaceDestinationIssue::insufficientSpace && extraction
                                 ? std::string(WorkspaceSuccessToast::extractionDiskSpaceMessage)
                                 : std::string(message(issue));
    showStopped(WorkspaceOperationPhase::failed(text), text);
    m_host.showSuccessToast(WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::failureSymbol), text));
}

} // namespace LQBatchRename
