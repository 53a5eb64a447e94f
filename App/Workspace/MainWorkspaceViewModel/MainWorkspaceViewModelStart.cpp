/*
 * Decides what a press on start does for the open feature and takes the request as far as the
 * closures in the action table. The press leads to an extraction, to a creation plan that is
 * already bound, to a preview marked to execute afterwards, or to a message saying why nothing
 * began. Previews and executions both rest on the source revision: a plan bound for another
 * revision is stale and cannot run. The paths share m_operationStatus, whose phase shows progress
 * and also, through isBusy, keeps a second operation from starting. Diagnostic events read their
 * counts from that same status, so it is set before they are emitted.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/RenameRuleOperationLog.h"
#include "App/Workspace/WorkspaceText.h"
#include "Features/Creation/CreationOperationLog.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/Support/FileSystemCalling.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename {

namespace {

using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using MainWorkspaceViewModelStartPhase = WorkspaceOperationPhase::Case;

// The features whose messages speak of files; every other feature speaks of folders.
bool isFileGroupFeature(WorkspaceFeature feature) {
    // The one caller, blockedStartMessage, has already answered for creation when it asks, so
    // createFiles needs no entry here.
    return feature == WorkspaceFeature::fileRename || feature == WorkspaceFeature::fileAttributes ||
           feature == WorkspaceFeature::fileExtraction;
}

// Spaces and line breaks alone count as blank, so an output name of three spaces is refused just
// like an empty one.
bool isBlank(std::string_view text) { return WorkspaceText::trimmingWhitespaceAndNewlines(text).empty(); }

// The folder that holds `path` (a standardized absolute path); the root holds itself.
std::string parentDirectory(const std::string& path) {
    // "/a/b" has its last slash at index 2 and gives "/a"; "/a" has it at index 0 and gives "/". A
    // trailing slash would defeat this, as "/a/b/" would give "/a/b", hence the need for a
    // standardized path.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// One of the workbench's own diagnostic events, when the open feature reports them.
void emitWorkspaceEvent(const MainWorkspaceViewModel& viewModel, RenameDiagnosticStageV1 stage,
                        RenameDiagnosticOutcomeV1 outcome, std::optional<BatchRenameCore::UUID> requestID = std::nullopt,
                        std::optional<std::string> errorCode = std::nullopt) {
    // The test sits here so that callers can emit without asking first; for the extraction
    // features the call does nothing.
    if (!viewModel.emitsWorkspaceDiagnostics()) return;
    std::optional<RenameDiagnosticErrorCodeV1> code;
    if (errorCode) code = RenameDiagnosticErrorCodeV1::fromStableCode(*errorCode);
    // Operation and counts are read at the moment of the call. An event meant to show a new status
    // must therefore follow setOperationStatus.
    viewModel.diagnostics().emit(RenameDiagnosticEventV1({.stage = stage,
                                                          .requestID = requestID,
                                                          .operation = viewModel.workspaceDiagnosticOperation(),
                                                          .outcome = outcome,
                                                          .errorCode = std::move(code),
                                                          .counts = viewModel.workspaceDiagnosticCounts()}));
}

} // namespace

// MARK: - Start action

void MainWorkspaceViewModel::startPrimaryAction() {
    // A text field being edited is committed by the views before they call in.
    m_preview->flushPendingManualPreviewEdits();
    // A press while the rows' locations are checked for the last one: that press goes on.
    if (m_sourceLocationCheck) return;
    // A true answer ends the press here, before any event is emitted or the status is touched.
    if (requestSourceMutationAuthorizationIfNeeded()) return;
    emitWorkspaceEvent(*this, RenameDiagnosticStageV1::workspacePreflight, RenameDiagnosticOutcomeV1::started);

    const WorkspaceFeature feature = m_selectedFeature;
    // Extraction needs neither a plan nor a preview; it makes its own checks and words its own
    // refusals.
    if (isExtractionFeature(feature)) {
        startExtraction();
        return;
    }
    // Only creation executes a bound plan from here; renames and attributes always take a fresh
    // preview, which executes itself when it is bound.
    if (isCreationFeature(feature) && canExecute()) {
        executePreviewedPlan();
        return;
    }
    if (canRequestPreview()) {
        // Set before the location check begins, so the wish to execute is already on record
        // whenever the preview's answer arrives.
        m_pendingExecuteAfterPreview = true;
        // What requestPreview would check again was found to hold just now.
        checkSourceLocationsThenRequestPreview();
        return;
    }

    // A wish left over from an earlier press must go, or a later preview asked for on its own
    // would execute itself.
    m_pendingExecuteAfterPreview = false;
    auto status = m_operationStatus;
    // Only the message changes. The phase and the counts stay, so a press refused during a batch
    // does not make the workbench look idle.
    status.message = blockedStartMessage();
    setOperationStatus(std::move(status));
    if (isCreationFeature(feature)) {
        // The destination goes into the log as an opaque label, not as a path. The reason is read
        // back from the status, so the log and the notice carry the same text.
        CreationOperationLog::logger().logWith(LogLevel::error, [&] {
            std::string line = "creation workspace start blocked feature=";
            line.append(rawValue(feature)).append(" dest=");
            line += CreationOperationLog::opaqueLabel(
                Infrastructure::FileAccessPaths::standardizedPath(m_creation->creationResolvedOutputURL()));
            line.append(" tab=").append(m_creation->creationTab() == WorkspaceCreationTab::custom ? "自定义创建"
                                                                                                 : "导入创建");
            line.append(" rows=").append(std::to_string(m_rows.size()));
            line.append(" reason=").append(m_operationStatus.message);
            return line;
        });
    }
    m_notices->reportOperationNotice(m_operationStatus.message);
    // No plan was asked for, so the event has no request identifier; the code alone tells why the
    // press was refused.
    emitWorkspaceEvent(*this, RenameDiagnosticStageV1::workspacePreflight, RenameDiagnosticOutcomeV1::blocked,
                       std::nullopt, workspacePreflightBlockedCode());
}

// The first reason, in a fixed order, why the open feature cannot start. Emptiness is tested on
// the stored text as it is, untrimmed.
std::string MainWorkspaceViewModel::blockedStartMessage() const {
    const WorkspaceFeature feature = m_selectedFeature;
    // Each path in this branch returns. For creation the order is imported names, template, output
    // folder, then rows; the tests further down speak for the other features.
    if (isCreationFeature(feature)) {
        const auto& creation = *m_creation;
        if (creation.creationTab() == WorkspaceCreationTab::importRule && creation.creationImportedNames().empty()) {
            return "请先导入文件夹名称表格";
        }
        if (requiresTemplate(creation.creationKind()) && creation.creationTemplatePath().empty()) return "请导入模板文件";
        if (!hasAuthorizedCreationOutputDirectory()) return "请选择创建目录";
        if (m_rows.empty()) return "暂无文件信息";
        // With the four causes above ruled out, something else refused the start, such as isBusy()
        // or a filename notice still on show.
        return "请完善创建设置后再开始";
    }
    if (m_rows.empty()) return isFileGroupFeature(feature) ? "请先添加文件" : "请先添加文件夹";
    if (isBusy()) return "当前正在处理，请稍候";
    if (isAttributeFeature(feature) && !m_attributeDraft.hasMutation()) return "请至少勾选一项要修改的时间";
    if (isRenameFeature(feature) && m_processingMode != FileProcessingModeV1::inPlace &&
        m_processingDestinationGrantID.empty()) {
        return "请选择目标文件夹";
    }
    // An empty custom name is not sent to the validator; it ends in the general sentence at the
    // bottom. Only a name that was typed and then refused gets the validator's own message.
    if (m_ruleDraft.selectedTab == WorkspaceRuleTab::custom && !m_ruleDraft.customName.empty()) {
        if (auto message = WorkspaceRuleDraft::filenameValidationMessage(m_ruleDraft.customName)) {
            // Logged here because a refused press does not pass through requestPreview, which
            // would otherwise write this line.
            RenameRuleOperationLog::previewBlocked(rawValue(WorkspaceRuleTab::custom),
                                                   static_cast<std::int64_t>(m_rows.size()), *message,
                                                   m_sourceRevision);
            return *message;
        }
    }
    // The rule itself is valid at this point, so the names it produces are the next thing that can
    // have stopped canRequestPreview.
    if (isRenameFeature(feature) && m_ruleDraft.isValid()) {
        if (auto message = m_preview->refusedNamesMessage()) return *message;
    }
    return "请完善规则后再开始";
}

// MARK: - Readiness

bool MainWorkspaceViewModel::isBusy() const {
    // The phase is the last sign tested, not the only one. The tests before it cover work that the
    // status line may not show, and a check of the phase alone would let a second operation act on
    // the same rows. Undo, redo and cancel ask here too.
    if (m_imports->importProgress() || m_imports->isImporting()) return true; // an import runs or waits its turn
    if (m_results->holdsWorkbenchForBatch()) return true;     // a batch runs, whatever the status shows
    if (m_undo->isUndoUnderWay()) return true;                          // an undo runs until it is answered
    if (m_sourceLocationCheck) return true;                   // a preview waits for the rows' locations
    if (isCommittedLocationCheckUnderWay()) return true;      // the grants and dates follow what moved
    if (isSlicedWorkUnderWay()) return true;                  // a batch's or an undo's end is applied to the rows
    // previewReady is left out on purpose of use: a finished preview must leave the workbench
    // free, or its plan could not be followed by another request.
    const MainWorkspaceViewModelStartPhase phase = m_operationStatus.phase.kind;
    return phase == MainWorkspaceViewModelStartPhase::previewing || phase == MainWorkspaceViewModelStartPhase::running || phase == MainWorkspaceViewModelStartPhase::cancelling;
}

// The conditions shared by the features come first, then those of the open one.
// blockedStartMessage puts these refusals into words; a condition added here without a text there
// ends in its general sentence.
bool MainWorkspaceViewModel::canRequestPreview() const {
    if (m_rows.empty() || isBusy() || m_notices->filenameValidationNoticeVisible()) return false;
    const WorkspaceFeature feature = m_selectedFeature;
    if (isAttributeFeature(feature)) return m_attributeDraft.hasMutation();
    if (isExtractionFeature(feature)) return !isBlank(m_extractionDraft.outputName);
    if (isCreationFeature(feature)) {
        if (m_creation->creationResolvedOutputURL().empty() || !hasAuthorizedCreationOutputDirectory()) return false;
        if (requiresTemplate(m_creation->creationKind()) && m_creation->creationTemplatePath().empty()) return false;
        // Custom creation is ready once the output folder and any required template are there. The
        // import tab also needs at least one imported name.
        if (m_creation->creationTab() == WorkspaceCreationTab::custom) return true;
        return !m_creation->creationImportedNames().empty();
    }
    // In-place work needs no destination. Any other mode needs both a path that is not blank and a
    // grant, so a path without its grant is refused.
    if (m_processingMode != FileProcessingModeV1::inPlace &&
        (isBlank(m_processingDestinationPath) || m_processingDestinationGrantID.empty())) {
        return false;
    }
    return m_ruleDraft.isValid() && !m_preview->hasRestrictedGeneratedNames();
}

bool MainWorkspaceViewModel::canExecute() const {
    // A raised m_sourceRevision turns the bound plan stale, which is how a change to the rows
    // keeps an outdated plan from running.
    if (!m_preview->activePlan() || m_preview->activePlan()->isStale(m_sourceRevision)) return false;
    if (m_operationStatus.phase.kind != MainWorkspaceViewModelStartPhase::previewReady) return false;
    // One usable row is enough: with one row ready and two failed the plan can run. A warning does
    // not hold a row back. An empty list gives false.
    return std::any_of(m_rows.begin(), m_rows.end(), [](const WorkspaceFileRow& row) {
        return row.status.kind == WorkspaceRowStatus::Case::previewReady ||
               row.status.kind == WorkspaceRowStatus::Case::warning;
    });
}

bool MainWorkspaceViewModel::hasAuthorizedCreationOutputDirectory() const {
    return m_creation->hasAuthorizedCreationOutputDirectory();
}

std::string MainWorkspaceViewModel::creationResolvedOutputPath() const { return m_creation->creationResolvedOutputURL(); }

// MARK: - Preview and execution requests

void MainWorkspaceViewModel::requestPreview() {
    const std::string_view tab = rawValue(m_ruleDraft.selectedTab);
    const auto rowCount = static_cast<std::int64_t>(m_rows.size());
    // The start button does this same check itself and goes straight to the location check. A
    // refusal here is only logged; status and notices stay as they are.
    if (!canRequestPreview()) {
        // The general reason stands unless a typed custom name is what the validator objects to.
        std::string reason = "preflight";
        if (m_ruleDraft.selectedTab == WorkspaceRuleTab::custom && !m_ruleDraft.customName.empty()) {
            if (auto message = WorkspaceRuleDraft::filenameValidationMessage(m_ruleDraft.customName)) reason = *message;
        }
        RenameRuleOperationLog::previewBlocked(tab, rowCount, reason, m_sourceRevision);
        return;
    }
    checkSourceLocationsThenRequestPreview();
}

// The old plan and the old results go first, so neither can be executed or shown as current while
// the new preview is being made.
void MainWorkspaceViewModel::requestPreviewOfCheckedRows() {
    clearActivePlanBinding();
    m_extraction->setExtractionResultPresentation(std::nullopt);
    m_creation->setCreationResultPresentation(std::nullopt);
    m_notices->hideSuccessToast();
    // When this returns true, the naming and the sending are no longer this method's to do; going
    // on would send the request twice.
    if (m_preview->nameLongListThenSendPreviewRequest()) return;
    // Must come before the request: on the import tab, explicitPreviewNamesForRequest reads the
    // names from the rows' previewName.
    m_preview->refreshLocalPreview();
    sendPreviewRequest();
}

// From here isBusy() holds through the phase. With 40 rows the line starts at 0 of 40. succeeded
// and failed keep their values; executePreviewedPlan is where they are set to zero.
void MainWorkspaceViewModel::showPreviewRequested() {
    auto status = m_operationStatus;
    status.phase = WorkspaceOperationPhase::of(MainWorkspaceViewModelStartPhase::previewing);
    status.completed = 0;
    status.total = static_cast<std::int64_t>(m_rows.size());
    status.message = "正在生成不可变操作计划…";
    setOperationStatus(std::move(status));
}

void MainWorkspaceViewModel::sendPreviewRequest() {
    const std::string_view tab = rawValue(m_ruleDraft.selectedTab);
    // The status comes before the event, so the event's counts already show nothing completed.
    showPreviewRequested();
    emitWorkspaceEvent(*this, RenameDiagnosticStageV1::workspacePreviewRequested, RenameDiagnosticOutcomeV1::started);

    // Built once and kept by name because the log line counts the entries before they are moved
    // into the intent.
    auto explicitNames = explicitPreviewNamesForRequest();
    RenameRuleOperationLog::logger().logWith(LogLevel::notice, [&] {
        std::string line = "rename preview requested tab=";
        line.append(tab).append(" rows=").append(std::to_string(m_rows.size()));
        line.append(" manualOverrides=").append(std::to_string(m_preview->manualPreviewOverrideCount()));
        line.append(" explicitNames=").append(std::to_string(explicitNames.size()));
        line.append(" ruleValid=").append(m_ruleDraft.isValid() ? "true" : "false");
        line.append(" stateRevision=").append(std::to_string(m_sourceRevision));
        return line;
    });
    // Collecting the selections has effects: it uses up those the location check left, or asks for
    // a folder grant. It therefore happens once for each request.
    WorkspacePreviewIntent intent{creationPreviewSelections(), m_ruleDraft.makePipeline(), std::move(explicitNames)};
    // A copy: the closure may replace the action table while it runs. The preview is counted
    // first: the operation side tells its answer by that number.
    m_results->notePreviewRequested();
    auto request = m_actions.requestPreview;
    request(std::move(intent));
}

// Names are keyed by row identifier. On the tabs other than import, only rows with a manual name
// get an entry: five rows with one manual name give one entry. Starting from the rows also leaves
// out manual names whose row is no longer listed.
std::map<std::string, std::string> MainWorkspaceViewModel::explicitPreviewNamesForRequest() const {
    std::map<std::string, std::string> names;
    if (m_ruleDraft.selectedTab == WorkspaceRuleTab::importRule) {
        // The imported list names every row.
        for (const auto& row : m_rows) names[row.id()] = row.previewName;
        return names;
    }
    for (const auto& row : m_rows) {
        const auto& manualNames = m_preview->manualPreviewNames();
        if (auto found = manualNames.find(row.id()); found != manualNames.end()) {
            names[row.id()] = found->second;
        }
    }
    return names;
}

// Despite the name this serves the other features as well: they get one selection for each row,
// while creation gets a single one for a folder.
std::vector<WorkspaceSelection> MainWorkspaceViewModel::creationPreviewSelections() {
    std::vector<WorkspaceSelection> selections;
    if (!isCreationFeature(m_selectedFeature)) {
        // The location check made them on its workers, and no row was set, moved or edited since
        // but for its preview name or status.
        if (auto checked = std::exchange(m_checkedPreviewSelections, nullptr)) {
            // The edit count shows whether the rows' sources changed after the check, and the size
            // guards the match in length. If either differs, the checked selections are given up
            // and built again from the rows.
            if (m_checkedPreviewSelectionsEditCount == m_rowSourcesEditCount && checked->size() == m_rows.size()) {
                return std::move(*checked);
            }
            m_preview->releaseOffMainThread(std::move(checked));
        }
        selections.reserve(m_rows.size());
        for (const auto& row : m_rows) selections.push_back({row.id(), row.sourceURL(), row.isDirectory()});
        return selections;
    }

    // Creation previews one target: the output folder, or the folder that will hold it when it
    // does not exist yet (it is made at execution).
    const std::string destination =
        Infrastructure::FileAccessPaths::standardizedPath(m_creation->creationResolvedOutputURL());
    // An existing folder is its own root. With "/out/new" not there yet, the root becomes "/out".
    // Any failure of the call below is treated as not there yet, not only a missing entry.
    std::string root = destination;
    struct stat facts {};
    if (m_environment.fileSystem->statAt(AT_FDCWD, destination.c_str(), &facts, 0) == 0) {
        // Something other than a folder stands at the destination. That is logged as an error, and
        // the preview goes on with the parent folder as its root.
        if (!S_ISDIR(facts.st_mode)) {
            CreationOperationLog::logger().logWith(LogLevel::error, [&] {
                const auto slash = destination.find_last_of('/');
                return "creation workspace dest is not a directory dest=" +
                       CreationOperationLog::opaqueLabel(destination) +
                       " leaf=" + CreationOperationLog::opaqueLabel(destination.substr(slash + 1));
            });
            root = parentDirectory(destination);
        }
    } else {
        CreationOperationLog::logger().logWith(LogLevel::notice, [&] {
            return "creation workspace destination deferred until execute dest=" +
                   CreationOperationLog::opaqueLabel(destination);
        });
        root = parentDirectory(destination);
    }
    importedAccess().retain({root});
    // Copied like the other actions, so the closure stays alive if the action table is replaced
    // while it runs.
    auto authorize = m_actions.authorizeDirectory;
    // A missing or empty grant leaves the stored identifier as it was.
    if (auto grant = authorize(root); grant && !grant->empty()) m_creation->setCreationOutputGrantID(*grant);
    // The fixed identifier stands for the folder, not for a row, so there is one selection however
    // many rows are to be created.
    selections.push_back({"creation-target", root, true});
    return selections;
}

void MainWorkspaceViewModel::executePreviewedPlan() {
    // The check is made here too, since the start button is not the only way in: a bound preview
    // may execute itself.
    if (!canExecute() || !m_preview->activePlan()) return;
    m_extraction->setExtractionResultPresentation(std::nullopt);
    m_creation->setCreationResultPresentation(std::nullopt);
    m_notices->hideSuccessToast();

    auto status = m_operationStatus;
    // Leaving previewReady makes canExecute() false, so the same plan cannot be started a second
    // time by another press.
    status.phase = WorkspaceOperationPhase::of(MainWorkspaceViewModelStartPhase::running);
    status.completed = 0;
    status.succeeded = 0;
    status.failed = 0;
    status.retryEligibleItemIDs.clear();
    status.message = "正在执行批量操作…";
    setOperationStatus(std::move(status));

    // The rows show the run (their preview notes kept for their result), then the plan goes.
    const auto rowStatus =
        isCreationFeature(m_selectedFeature) ? WorkspaceRowStatus::executing() : WorkspaceRowStatus::notStarted();
    // Request identifier and digest are copied out now because the plan's binding does not last
    // through the start of the batch. The closure below holds its own copy for the same reason.
    const WorkspaceExecutionIntent intent{m_preview->activePlan()->requestID(), m_preview->activePlan()->planDigest()};
    // The event and the execute call wait inside the closure, so they happen when
    // startRunningBatch runs it, not before the rows are set up.
    m_results->startRunningBatch(rowStatus, [this, intent] {
        emitWorkspaceEvent(*this, RenameDiagnosticStageV1::workspaceExecutionRequested,
                           RenameDiagnosticOutcomeV1::started, intent.requestID);
        auto execute = m_actions.execute;
        execute(intent);
    });
}

void MainWorkspaceViewModel::startExtraction() {
    // The tests stand in a fixed order and only the first refusal is kept, so the user is told one
    // thing at a time.
    std::optional<std::string> refusal;
    if (m_rows.empty()) {
        refusal = m_selectedFeature == WorkspaceFeature::fileExtraction ? "请先添加文件" : "请先添加文件夹";
    } else if (isBlank(m_extractionDraft.outputName)) {
        refusal = "请输入导出文件名称";
    } else if (m_extractionDraft.targetGrantID.empty() || isBlank(m_extractionDraft.targetDirectoryPath)) {
        // A number instead of a flag: two refusals in a row give two values, say 4 and then 5, so
        // the second can be noticed as well.
        m_extraction->setExtractionOutputPathAttentionID(m_extraction->extractionOutputPathAttentionID() + 1);
        refusal = "请选择导出文件的目录";
    }
    auto status = m_operationStatus;
    if (refusal) {
        // A refusal replaces the message alone; phase and counts stay as they were.
        status.message = *refusal;
        setOperationStatus(std::move(status));
        m_notices->reportOperationNotice(m_operationStatus.message);
        return;
    }
    status.phase = WorkspaceOperationPhase::of(MainWorkspaceViewModelStartPhase::running);
    status.completed = 0;
    status.total = static_cast<std::int64_t>(m_rows.size());
    status.message = "正在提取…";
    setOperationStatus(std::move(status));
    // Status and progress are in place before the export is called, so an export that reports at
    // once is not overwritten by this starting state.
    m_extraction->setExtractionProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::processing, 0, true, "正在准备提取名称"));
    auto exportExtraction = m_actions.exportExtraction;
    exportExtraction();
}

// MARK: - Diagnostics of the workbench

bool MainWorkspaceViewModel::emitsWorkspaceDiagnostics() const { return !isExtractionFeature(m_selectedFeature); }

RenameDiagnosticOperationV1 MainWorkspaceViewModel::workspaceDiagnosticOperation() const {
    switch (m_selectedFeature) {
    case WorkspaceFeature::fileRename: return RenameDiagnosticOperationV1::fileRename;
    case WorkspaceFeature::folderRename: return RenameDiagnosticOperationV1::folderRename;
    // Both attribute features report one operation, so the event does not tell files from folders
    // there.
    case WorkspaceFeature::fileAttributes:
    case WorkspaceFeature::folderAttributes: return RenameDiagnosticOperationV1::attributes;
    case WorkspaceFeature::fileExtraction: return RenameDiagnosticOperationV1::extractFileNames;
    case WorkspaceFeature::folderExtraction: return RenameDiagnosticOperationV1::extractFolderNames;
    case WorkspaceFeature::createFolders: return RenameDiagnosticOperationV1::createFolders;
    case WorkspaceFeature::createFiles: return RenameDiagnosticOperationV1::createFiles;
    }
    // The cases cover the features by name; only a value outside them gets here. Without a default
    // label, a compiler can warn when a new feature has no case.
    return RenameDiagnosticOperationV1::unknown;
}

RenameDiagnosticCountsV1 MainWorkspaceViewModel::workspaceDiagnosticCounts() const {
    // The row count stands in while the status has no total yet: total 0 with 12 rows gives 12.
    // Since a row count is not negative, neither is the result, which std::clamp needs for its
    // bounds.
    const std::int64_t total = std::max(m_operationStatus.total, static_cast<std::int64_t>(m_rows.size()));
    // Progress is held within the total: 15 completed of 12 is reported as 12 with none remaining,
    // not as a negative remainder.
    const std::int64_t completed = std::clamp<std::int64_t>(m_operationStatus.completed, 0, total);
    const auto skipped = std::count_if(m_rows.begin(), m_rows.end(), [](const WorkspaceFileRow& row) {
        return row.status.kind == WorkspaceRowStatus::Case::skipped;
    });
    return RenameDiagnosticCountsV1(total, completed, m_operationStatus.succeeded, m_operationStatus.failed, 0, skipped,
                                    std::max<std::int64_t>(total - completed, 0));
}

bool MainWorkspaceViewModel::revokePersistedDirectoryAuthorization(const UUID& id) {
    return importedAccess().revokePersistedDirectoryAuthorization(id);
}

std::string MainWorkspaceViewModel::workspacePreflightBlockedCode() const {
    // Only the attribute features get finer codes. Their first three tests follow the order of
    // blockedStartMessage, so code and message name the same cause.
    if (!isAttributeFeature(m_selectedFeature)) return "workspace-preflight-blocked";
    if (m_rows.empty()) return "attribute.preflight.empty-selection";
    if (isBusy()) return "attribute.preflight.busy";
    if (!m_attributeDraft.hasMutation()) return "attribute.preflight.no-mutation";
    // Without a plan there is nothing to call stale. A plan that is bound and fresh ends in the
    // same general code, since the cause then lies elsewhere.
    if (!m_preview->activePlan()) return "attribute.preflight.blocked";
    if (m_preview->activePlan()->isStale(m_sourceRevision)) return "attribute.preflight.plan-stale";
    return "attribute.preflight.blocked";
}

} // namespace LQBatchRename
