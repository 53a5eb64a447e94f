/*
 * Turns a preview request from the workbench into a runtime command and brings the answer back to
 * the results list. performPreview picks the family from the selected feature, logs the start and
 * hands the command to callRuntime; finishPreview then applies the plan, or failPreview logs and
 * reports the error. The preview number ties the three together: it is checked against the results
 * part before the runtime is asked and again when the answer arrives, so a cancelled preview
 * changes nothing in the list. m_previewStops holds one stop source per preview that is still
 * being made.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Operation/Attributes/AttributeOperationLogWiringV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/RenameRuleOperationLog.h"
#include "Features/Creation/CreationOperationLog.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <algorithm>

namespace LQBatchRename {

namespace {

using BatchRenameCore::LogLevel;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;

// Counts whose total and not-started are `count`, the others 0.
RenameDiagnosticCountsV1 notStartedCounts(std::int64_t count) { return RenameDiagnosticCountsV1(count, 0, 0, 0, 0, 0, count); }

// Names the scope for the attribute log line. Any feature other than folderAttributes gives
// "file", so it is meaningful just for the two attribute features, and its caller has already
// checked for that family.
std::string_view appOperationWorkspaceViewModelPreviewAttributeScope(WorkspaceFeature feature) {
    return feature == WorkspaceFeature::folderAttributes ? "folder" : "file";
}

} // namespace

// Both attribute features map to one family, so the family alone cannot tell files from folders;
// code that needs the difference has to look at the feature. The extraction features leave the
// switch and give nullopt, which performPreview treats as a failure.
std::optional<AppOperationFamilyV1> AppOperationWorkspaceViewModel::operationFamily(WorkspaceFeature feature) {
    switch (feature) {
    case WorkspaceFeature::fileRename: return AppOperationFamilyV1::fileRename;
    case WorkspaceFeature::folderRename: return AppOperationFamilyV1::folderRename;
    case WorkspaceFeature::fileAttributes:
    case WorkspaceFeature::folderAttributes: return AppOperationFamilyV1::attributes;
    case WorkspaceFeature::createFolders: return AppOperationFamilyV1::createFolders;
    case WorkspaceFeature::createFiles: return AppOperationFamilyV1::createFiles;
    case WorkspaceFeature::fileExtraction:
    case WorkspaceFeature::folderExtraction: break;
    }
    return std::nullopt;
}

// Without an explicit number, the preview answers to the latest request the results part has
// recorded.
void AppOperationWorkspaceViewModel::requestPreview(WorkspacePreviewIntent intent) {
    performPreview(std::move(intent), m_workspace.results().lastPreviewRequest());
}

void AppOperationWorkspaceViewModel::requestPreview(WorkspacePreviewIntent intent, std::uint64_t previewNumber) {
    performPreview(std::move(intent), previewNumber);
}

void AppOperationWorkspaceViewModel::performPreview(WorkspacePreviewIntent intent, std::uint64_t previewNumber) {
    // Cancelled before it was asked: the runtime is not asked.
    if (!m_workspace.results().wantsPreviewAnswer(previewNumber)) return;
    // An error left by an earlier operation is cleared before this one can report its own.
    setIntegrationError(std::nullopt);
    const WorkspaceFeature feature = m_workspace.selectedFeature();
    // Counted now because the selections are moved into the worker's lambda further down; the
    // answer step still needs the number for its failure event.
    const auto selectionCount = static_cast<std::int64_t>(intent.selections.size());
    const std::optional<AppOperationFamilyV1> family = operationFamily(feature);
    if (!family) {
        // The extraction features export through their own road; they have no preview.
        failPreview(std::make_exception_ptr(AppOperationRuntimeErrorV1::runtimeNotConfigured()), selectionCount);
        return;
    }

    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::appPreviewStarted,
                                                .operation = diagnosticOperation(*family),
                                                .outcome = RenameDiagnosticOutcomeV1::started,
                                                .counts = notStartedCounts(selectionCount)}));

    if (*family == AppOperationFamilyV1::attributes) {
        AttributeOperationLog::log(AttributeLogLevel::standard, [&] {
            const auto& draft = m_workspace.attributeDraft();
            std::string fields;
            // Both flags give "creation,modification", the second alone gives "modification"
            // without a leading comma, and neither gives an empty field.
            if (draft.changeCreationTime) fields = "creation";
            if (draft.changeModificationTime) fields += fields.empty() ? "modification" : ",modification";
            return "attribute workspace preview begin feature=" + std::string(rawValue(feature)) +
                   " scope=" + std::string(appOperationWorkspaceViewModelPreviewAttributeScope(feature)) + " items=" + std::to_string(selectionCount) +
                   " fields=" + fields;
        });
    }
    if (isCreationFeature(feature)) {
        // The output path and the name pattern pass through opaqueLabel before they enter the
        // line, while the tab, kind and conflict policy are written as they are. The item count
        // comes from the workbench's rows here, not from the selections.
        CreationOperationLog::logger().logWith(LogLevel::notice, [&] {
            const OperationSettings settings = loadOperationSettings();
            const bool custom = m_workspace.creation().creationTab() == WorkspaceCreationTab::custom;
            return "creation workspace preview begin feature=" + std::string(rawValue(feature)) + " dest=" +
                   RenameRuleOperationLog::opaqueLabel(
                       Infrastructure::FileAccessPaths::standardizedPath(m_workspace.creation().creationResolvedOutputURL())) +
                   " tab=" + (custom ? "自定义创建" : "导入创建") + " nameSource=" + (custom ? "custom" : "import") +
                   " kind=" + std::string(rawValue(m_workspace.creation().creationKind())) +
                   " items=" + std::to_string(m_workspace.rows().size()) +
                   " pattern=" + RenameRuleOperationLog::opaqueLabel(m_workspace.creation().creationPattern()) +
                   " policy=" + settings.conflictPolicy +
                   " nested=" + (settings.creationCreatesOutputFolder ? "true" : "false");
        });
    }

    AppOperationPreviewCommandV1 command;
    command.family = *family;
    // Just the two rename families carry a rule pipeline; for the others the command keeps its
    // default one and the intent's pipeline is left unused.
    if (*family == AppOperationFamilyV1::fileRename || *family == AppOperationFamilyV1::folderRename) {
        command.rulePipeline = std::move(intent.pipeline);
    }
    command.operationSpec = operationSpec(*family);
    command.localPreviewNames = std::move(intent.localPreviewNames);
    // Stopped when this object goes (the program quits), or when the workbench's cancel drops it.
    std::stop_source stop;
    // When planning has already been stopped as a whole, the new source is stopped before its
    // token is handed out, so the command starts out cancelled instead of missing the request.
    if (m_stopPlanning.stop_requested()) stop.request_stop();
    // Copies of a stop source share one state, so a stop requested through this entry is seen by
    // the token in the command. finishPreview removes the entry by its number.
    m_previewStops.emplace_back(previewNumber, stop);
    command.stop = stop.get_token();

    // The selections' texts move into the command on the runtime's worker (a long list's take longer
    // than a frame), where the command is freed too.
    callRuntime<AppOperationPreviewProjectionV1>(
        [runtime = m_runtime, command = std::move(command), selections = std::move(intent.selections)]() mutable {
            command.sources.reserve(selections.size());
            for (WorkspaceSelection& selection : selections) {
                command.sources.push_back({std::move(selection.itemID), std::move(selection.sourceURL), selection.isDirectory});
            }
            // Swapping with an empty vector gives up the storage here on the worker; clear() would
            // keep the capacity until the lambda itself is destroyed.
            std::vector<WorkspaceSelection>().swap(selections);
            return runtime->preview(command);
        },
        [this, family = *family, selectionCount, previewNumber](RuntimeOutcome<AppOperationPreviewProjectionV1> outcome) {
            finishPreview(family, selectionCount, previewNumber, std::move(outcome));
        });
}

void AppOperationWorkspaceViewModel::finishPreview(AppOperationFamilyV1 family, std::int64_t selectionCount,
                                                   std::uint64_t previewNumber,
                                                   RuntimeOutcome<AppOperationPreviewProjectionV1> outcome) {
    // The entry goes before the check for a cancelled preview, so a dropped preview does not leave
    // its stop source behind.
    if (const auto asked = std::find_if(m_previewStops.begin(), m_previewStops.end(),
                                        [&](const auto& entry) { return entry.first == previewNumber; });
        asked != m_previewStops.end()) {
        m_previewStops.erase(asked);
    }
    // The workbench's cancel dropped this preview while it was made: neither its plan nor its
    // failure reaches the list, which already says the start was cancelled.
    if (!m_workspace.results().wantsPreviewAnswer(previewNumber)) return;
    if (outcome.error || !outcome.value) {
        failPreview(outcome.error, selectionCount);
        return;
    }
    // Held until the list has taken it (a long list takes it over several turns), then freed off
    // the main thread.
    auto held = std::make_shared<const AppOperationPreviewProjectionV1>(std::move(*outcome.value));
    outcome.value.reset();
    const AppOperationPreviewProjectionV1& projection = *held;
    // The request ID and the item count are read before held is moved into applyPreview. After
    // that call the results part decides how long the projection lives, so the reference must not
    // be used for the event below.
    const auto requestID = projection.request.requestID();
    const auto itemCount = static_cast<std::int64_t>(projection.plan.items().size());
    m_workspace.results().applyPreview(std::move(held), projection.request, projection.plan,
                                       projection.previewNamesByItemID, previewNumber);
    // The completed event counts the items of the plan, whereas the started and failed events
    // count the selections that were sent.
    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::appPreviewCompleted,
                                                .requestID = requestID,
                                                .operation = diagnosticOperation(family),
                                                .outcome = RenameDiagnosticOutcomeV1::planned,
                                                .counts = notStartedCounts(itemCount)}));
}

// Shared end of each failed preview: one diagnostic event, one line in the attribute or creation
// log if the feature has such a log, then report() for the user. It takes the operation from the
// workbench and not from a family, because it also serves features for which operationFamily gives
// nullopt.
void AppOperationWorkspaceViewModel::failPreview(const std::exception_ptr& error, std::int64_t selectionCount) {
    const WorkspaceFeature feature = m_workspace.selectedFeature();
    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::appPreviewFailed,
                                                .operation = m_workspace.workspaceDiagnosticOperation(),
                                                .outcome = RenameDiagnosticOutcomeV1::failed,
                                                .errorCode = diagnosticErrorCode(error),
                                                .counts = notStartedCounts(selectionCount),
                                                .rawErrno = RenameDiagnosticEventV1::nativeErrno(error)}));
    if (isAttributeFeature(feature)) {
        AttributeOperationLog::log(AttributeLogLevel::error, [&] {
            return "attribute preview threw feature=" + std::string(rawValue(feature)) +
                   " items=" + std::to_string(selectionCount) +
                   " system=" + AttributeOperationLogWiringV1::errorLabel(error);
        });
    }
    if (isCreationFeature(feature)) {
        CreationOperationLog::logger().logWith(LogLevel::error, [&] {
            return "creation preview threw feature=" + std::string(rawValue(feature)) + " dest=" +
                   RenameRuleOperationLog::opaqueLabel(
                       Infrastructure::FileAccessPaths::standardizedPath(m_workspace.creation().creationResolvedOutputURL())) +
                   " items=" + std::to_string(selectionCount) + " error=" + CreationOperationLog::nsErrorLabel(error);
        });
    }
    report(error);
}

} // namespace LQBatchRename
