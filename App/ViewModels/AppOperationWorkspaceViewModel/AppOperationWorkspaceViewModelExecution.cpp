/*
 * Carries a batch from the request to run it to its recorded end. The start hands the work to the
 * runtime in the background; progress snapshots come back through a callback and go to the results
 * part and to diagnostics, and one completion step either applies the result envelope or reports
 * the error. Cancelling and interrupting only ask the runtime: an accepted request ends through
 * the batch's own result. Errors are turned both into stable diagnostic codes and into messages
 * for the workspace, and attribute and creation features also write log lines of their own.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Operation/Attributes/AttributeOperationLogWiringV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultWording.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/RenameRuleOperationLog.h"
#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "App/Workspace/WorkspaceFileOperationErrorPresentation.h"
#include "Features/Creation/CreationOperationLog.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"

#include <memory>
#include <stdexcept>

namespace LQBatchRename {

namespace {

using BatchRenameCore::LogLevel;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;

// The error codes of the items in `state`, in item order, `missing` standing for an item without
// one, joined by ",".
std::string itemCodes(const ResultEnvelopeV1& envelope, ResultItemStateV1 state, std::string_view missing) {
    // For two failed items, the first with code "a" and the second without one, and `missing` as
    // "failed", the result is "a,failed". When no item is in `state` the text stays empty.
    std::string codes;
    for (const auto& item : envelope.items()) {
        if (item.state() != state) continue;
        if (!codes.empty()) codes += ',';
        // Both arms are string views, so the code is copied only once, by the append in this same
        // statement.
        codes += item.errorCode() ? std::string_view(*item.errorCode()) : missing;
    }
    return codes;
}

// Walks all items on each call. The attribute log line takes its failed figure from here and its
// other figures from the envelope's counts.
std::int64_t itemCount(const ResultEnvelopeV1& envelope, ResultItemStateV1 state) {
    std::int64_t count = 0;
    for (const auto& item : envelope.items()) count += item.state() == state ? 1 : 0;
    return count;
}

// Every feature but folderAttributes gives "file", so the answer means something only for an
// attribute feature; the caller checks that first.
std::string attributeScope(WorkspaceFeature feature) {
    return feature == WorkspaceFeature::folderAttributes ? "folder" : "file";
}

// True for the features that change existing items in place (renames and time attributes).
bool changesListedItems(WorkspaceFeature feature) {
    // `report` uses this to decide whether an error is first tried as a file issue of the listed
    // items, before it is tried as a destination issue. Creation features give false and go
    // straight to the destination check.
    return feature == WorkspaceFeature::fileRename || feature == WorkspaceFeature::folderRename ||
           feature == WorkspaceFeature::fileAttributes || feature == WorkspaceFeature::folderAttributes;
}

} // namespace

void AppOperationWorkspaceViewModel::execute(const WorkspaceExecutionIntent& intent) {
    // Clears the message left by an earlier failure, so that what is shown during this batch does
    // not belong to the last one.
    setIntegrationError(std::nullopt);
    const WorkspaceFeature feature = m_workspace.selectedFeature();
    // Taken once, before the runtime is called, so that the started event and the log lines give
    // the same number.
    const auto rowCount = static_cast<std::int64_t>(m_workspace.rows().size());
    // At the start only the first and the last count are filled: with 12 rows they are 12, 0, 0,
    // 0, 0, 0, 12.
    m_diagnostics.emit(RenameDiagnosticEventV1(
        {.stage = RenameDiagnosticStageV1::appExecutionStarted,
         .requestID = intent.requestID,
         .operation = m_workspace.workspaceDiagnosticOperation(),
         .outcome = RenameDiagnosticOutcomeV1::started,
         .counts = RenameDiagnosticCountsV1(rowCount, 0, 0, 0, 0, 0, rowCount)}));
    // The text is built in a lambda that reads the locals by reference, so the log has to call it
    // before this method returns. The other log calls here follow the same rule.
    if (isAttributeFeature(feature)) {
        AttributeOperationLog::log(AttributeLogLevel::standard, [&] {
            return "attribute workspace execute begin feature=" + std::string(rawValue(feature)) +
                   " request=" + intent.requestID.uuidString() + " scope=" + attributeScope(feature) +
                   " items=" + std::to_string(rowCount);
        });
    }
    // The output path is standardized and then passed through opaqueLabel, so the log line carries
    // a label made from the path and not the path as it stands.
    if (isCreationFeature(feature)) {
        CreationOperationLog::logger().logWith(LogLevel::notice, [&] {
            return "creation workspace execute begin feature=" + std::string(rawValue(feature)) +
                   " request=" + intent.requestID.uuidString() + " dest=" +
                   RenameRuleOperationLog::opaqueLabel(
                       Infrastructure::FileAccessPaths::standardizedPath(m_workspace.creation().creationResolvedOutputURL())) +
                   " items=" + std::to_string(rowCount);
        });
    }

    // Every snapshot goes to the workbench, which tells a snapshot of the batch it shows from
    // another. The real runtime already calls back on the main executor: applied there at once,
    // so that no snapshot can come after the result it preceded; a call from any other thread is
    // posted to the main executor.
    AppOperationRuntimeV1::ProgressCallback onProgress =
        [lifetime = std::weak_ptr(m_lifetime), executor = m_environment.mainExecutor,
         mainThread = m_mainThread](const BatchRenameCore::BatchExecutionProgressV1& progress) {
            // The callback holds only a weak pointer to the lifetime token and locks it on each
            // call. A snapshot that comes after the token is gone is dropped, and the callback
            // does not keep the view model alive.
            if (std::this_thread::get_id() == mainThread) {
                if (auto self = lifetime.lock()) (*self)->applyProgress(progress);
                return;
            }
            // The snapshot is copied into the task, as the reference need not outlive this call.
            // The token is locked when the task runs, not when it is posted, because the view
            // model may go away in between.
            executor->post([lifetime, progress] {
                if (auto self = lifetime.lock()) (*self)->applyProgress(progress);
            });
        };
    // The failures are counted here, on the worker, once for both events that record the end.
    callRuntime<ExecutedBatch>(
        [runtime = m_runtime, intent, onProgress = std::move(onProgress), summarize = m_environment.failureSummary] {
            // This lambda works on captured copies and not on `this`, so it reads no view model
            // state from the worker. An exception from runtime->execute is not caught here;
            // finishExecution deals with failed calls through outcome.error.
            ExecutedBatch executed{std::make_shared<const ResultEnvelopeV1>(
                                       runtime->execute(intent.requestID, intent.planDigest, onProgress)),
                                   std::nullopt};
            // Only the summary is guarded. If its exception left the lambda, a batch that had
            // already changed files would be handled as one that failed to run.
            try {
                executed.failureSummary = summarize(*executed.envelope);
            } catch (const std::exception&) {
                // The batch ran all the same: its failures are counted on the main thread instead.
            }
            return executed;
        },
        [this, intent](RuntimeOutcome<ExecutedBatch> outcome) { finishExecution(intent, std::move(outcome)); });
}

// Ends a batch in one of two ways: without an envelope it records the failure, releases the batch
// and reports the error; with one it applies the result first and then writes the events and logs.
// The creation log line depends on that order, as it reads the result presentation from the
// workspace.
void AppOperationWorkspaceViewModel::finishExecution(const WorkspaceExecutionIntent& intent,
                                                     RuntimeOutcome<ExecutedBatch> outcome) {
    const WorkspaceFeature feature = m_workspace.selectedFeature();
    // Called only where a creation log line is built, so the path is not worked out for other
    // features.
    const auto destinationLabel = [&] {
        return RenameRuleOperationLog::opaqueLabel(
            Infrastructure::FileAccessPaths::standardizedPath(m_workspace.creation().creationResolvedOutputURL()));
    };
    // A missing value counts as a failure even when there is no exception. The error is then null:
    // the diagnostic code falls back by feature, and `report` puts an "unknown" error in its
    // place.
    if (outcome.error || !outcome.value) {
        const std::exception_ptr error = outcome.error;
        m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::appExecutionFailed,
                                                    .requestID = intent.requestID,
                                                    .operation = m_workspace.workspaceDiagnosticOperation(),
                                                    .outcome = RenameDiagnosticOutcomeV1::failed,
                                                    .errorCode = diagnosticErrorCode(error),
                                                    .rawErrno = RenameDiagnosticEventV1::nativeErrno(error)}));
        if (isAttributeFeature(feature)) {
            AttributeOperationLog::log(AttributeLogLevel::error, [&] {
                return "attribute execute threw feature=" + std::string(rawValue(feature)) +
                       " request=" + intent.requestID.uuidString() +
                       " system=" + AttributeOperationLogWiringV1::errorLabel(error);
            });
        }
        if (isCreationFeature(feature)) {
            CreationOperationLog::logger().logWith(LogLevel::error, [&] {
                return "creation execute threw feature=" + std::string(rawValue(feature)) +
                       " request=" + intent.requestID.uuidString() + " dest=" + destinationLabel() +
                       " error=" + CreationOperationLog::nsErrorLabel(error);
            });
        }
        // No answer will come for this batch: the workbench lets it go before it shows why.
        m_workspace.results().endRunningBatchWithoutAnswer(intent.requestID);
        report(error);
        return;
    }

    // Shared, not copied: a long list takes it a slice at a time.
    const std::shared_ptr<const ResultEnvelopeV1> shared = std::move(outcome.value->envelope);
    // Borrowed from `shared`, which lives to the end of the method. The move took only the
    // envelope out of the outcome; its failure summary is still there and is read next.
    const ResultEnvelopeV1& envelope = *shared;
    const auto failureSummary = outcome.value->failureSummary ? std::move(*outcome.value->failureSummary)
                                                              : m_environment.failureSummary(envelope);
    // The workbench decides whether the envelope is the one of the batch it runs.
    m_workspace.results().applyResult(shared, failureSummary);
    const auto& counts = envelope.counts();
    // Items that were not started are in the total only. For 5 items with none succeeded and none
    // failed, both counts are 0 and the behaviour log sends nothing.
    reportOperationClientActionLog(counts.total(), counts.succeeded(), counts.failed());
    // The stage says that the runtime answered with an envelope; how the batch went is in the
    // outcome, derived from the envelope's state. The same failure summary goes here and to the
    // workbench, so both give the same reasons.
    m_diagnostics.emit(RenameDiagnosticEventV1(
        {.stage = RenameDiagnosticStageV1::appExecutionCompleted,
         .requestID = envelope.requestID(),
         .operation = m_workspace.workspaceDiagnosticOperation(),
         .outcome = BatchRenameCore::BatchExecutionRulesV1::diagnosticOutcome(envelope.state()),
         .counts = RenameDiagnosticCountsV1(envelope),
         .failureReasons = failureSummary}));
    if (isAttributeFeature(feature)) {
        AttributeOperationLog::log(AttributeLogLevel::standard, [&] {
            // Asks the wording whether these figures earn a success toast. Only the yes or no is
            // used, for the last field of the line; the text is dropped.
            const bool toast = WorkspaceResultWording::attributeSuccessToast(feature, std::string("attributes"),
                                                                             counts.succeeded(), counts.failed(),
                                                                             envelope.state(), std::nullopt, 0)
                                   .has_value();
            return "attribute workspace result feature=" + std::string(rawValue(feature)) +
                   " request=" + envelope.requestID().uuidString() +
                   " state=" + std::string(rawValue(envelope.state())) +
                   " succeeded=" + std::to_string(counts.succeeded()) +
                   " failed=" + std::to_string(itemCount(envelope, ResultItemStateV1::failed)) +
                   " notStarted=" + std::to_string(counts.notStarted()) +
                   " codes=" + itemCodes(envelope, ResultItemStateV1::failed, "failed") +
                   " skippedCodes=" + itemCodes(envelope, ResultItemStateV1::notStarted, "not-started") +
                   " toast=" + (toast ? "success" : "none");
        });
    }
    if (isCreationFeature(feature)) {
        CreationOperationLog::logger().logWith(LogLevel::notice, [&] {
            // Read after applyResult, so the line describes the presentation as it stands once the
            // envelope has been handed over.
            const auto& dialog = m_workspace.creation().creationResultPresentation();
            std::string dialogText = "none";
            // -1 marks that there is no dialog, which keeps it apart from a dialog that counts 0
            // items.
            std::int64_t dialogSuccess = -1;
            std::int64_t dialogFailed = -1;
            if (dialog) {
                // Any kind other than failure is logged as "success"; the two counts show whether
                // some items failed all the same.
                dialogText = dialog->kind() == WorkspaceCreationResultKind::failure ? "failure" : "success";
                dialogSuccess = dialog->successCount();
                dialogFailed = dialog->failureCount();
            }
            return "creation workspace result feature=" + std::string(rawValue(feature)) +
                   " request=" + envelope.requestID().uuidString() + " dest=" + destinationLabel() +
                   " state=" + std::string(rawValue(envelope.state())) +
                   " succeeded=" + std::to_string(counts.succeeded()) + " failed=" + std::to_string(counts.failed()) +
                   " notStarted=" + std::to_string(counts.notStarted()) +
                   " codes=" + itemCodes(envelope, ResultItemStateV1::failed, "failed") +
                   " skippedCodes=" + itemCodes(envelope, ResultItemStateV1::notStarted, "not-started") +
                   " dialog=" + dialogText + " dialogSuccess=" + std::to_string(dialogSuccess) +
                   " dialogFailed=" + std::to_string(dialogFailed);
        });
    }
}

// The answer comes back later through the second lambda. An outcome without a value, as when the
// call itself failed, is read as false and so treated like a refusal.
void AppOperationWorkspaceViewModel::cancelRequest(const UUID& requestID) {
    callRuntime<bool>([runtime = m_runtime, requestID] { return runtime->cancel(requestID); },
                      [this, requestID](RuntimeOutcome<bool> outcome) {
                          // An accepted cancellation ends through the batch's own result. A
                          // refused one (the batch had not begun, or was ending) leaves it
                          // running: its result still comes and is shown, and it stays undoable.
                          if (outcome.value.value_or(false)) return;
                          // The request ID goes along so that the refusal can be matched to the
                          // batch it was meant for.
                          m_workspace.results().applyCancelRefusal(requestID);
                      });
}

// May take two calls to the runtime: the cancellation is sent only once the interruption has been
// answered with false or without a value. If that cancellation is refused too, cancelRequest
// applies the refusal.
void AppOperationWorkspaceViewModel::interruptRequest(const UUID& requestID) {
    callRuntime<bool>([runtime = m_runtime, requestID] { return runtime->interrupt(requestID); },
                      [this, requestID](RuntimeOutcome<bool> outcome) {
                          // Ended through the batch's own result; a batch that cannot be left for
                          // the next start (not yet with the engine) is cancelled instead.
                          if (!outcome.value.value_or(false)) cancelRequest(requestID);
                      });
}

// Reached on the main thread, either directly from the progress callback or through a posted task.
// The workbench takes the snapshot before the event is emitted, and the event's counts come from
// the snapshot itself, not from the workspace.
void AppOperationWorkspaceViewModel::applyProgress(const BatchRenameCore::BatchExecutionProgressV1& progress) {
    m_workspace.results().applyProgress(progress);
    // Every snapshot is reported, also one the workbench ignored.
    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::appProgressProjected,
                                                .requestID = progress.requestID,
                                                .operation = m_workspace.workspaceDiagnosticOperation(),
                                                .outcome = RenameDiagnosticOutcomeV1::progressed,
                                                .counts = RenameDiagnosticCountsV1(progress)}));
}

// The order matters: an error of the runtime keeps its own code whatever the feature, then a
// creation feature derives a code from the error, and everything else shares one general code.
RenameDiagnosticErrorCodeV1 AppOperationWorkspaceViewModel::diagnosticErrorCode(const std::exception& error) const {
    if (const auto* runtime = dynamic_cast<const AppOperationRuntimeErrorV1*>(&error)) {
        return RenameDiagnosticErrorCodeV1::fromStableCode(runtime->code());
    }
    if (isCreationFeature(m_workspace.selectedFeature())) {
        return RenameDiagnosticErrorCodeV1::fromStableCode(CreationOperationLog::stableErrorCode(error));
    }
    return RenameDiagnosticErrorCodeV1::fromStableCode("app-operation-failure");
}

// An exception can be examined only by throwing it again, so this rethrows it and passes a
// standard one to the overload above. A null pointer, or a thrown object that is not a
// std::exception, goes on to the fallbacks below, which follow the same order by feature.
RenameDiagnosticErrorCodeV1 AppOperationWorkspaceViewModel::diagnosticErrorCode(const std::exception_ptr& error) const {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            // Called inside the handler, where the reference to the thrown object is sure to be
            // valid.
            return diagnosticErrorCode(thrown);
        } catch (...) {
        }
    }
    if (isCreationFeature(m_workspace.selectedFeature())) {
        return RenameDiagnosticErrorCodeV1::fromStableCode(CreationOperationLog::stableErrorCode(error));
    }
    return RenameDiagnosticErrorCodeV1::fromStableCode("app-operation-failure");
}

// Unwraps the pointer so that the overload below can test the error's real type.
void AppOperationWorkspaceViewModel::report(const std::exception_ptr& error) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            report(thrown);
            // Without this return a known error would be reported a second time as "unknown". Only
            // a null pointer or a non-standard exception may reach the last line.
            return;
        } catch (...) {
        }
    }
    // Something that is no error of this system: reported as a failed file operation.
    report(std::runtime_error("unknown"));
}

// Logs the error for attribute and creation features, then shows it exactly once: as a runtime
// error, a classified file issue, a general message or a destination issue, tried from the most
// specific source of wording. Each branch returns, so a later one cannot overwrite the message.
void AppOperationWorkspaceViewModel::report(const std::exception& error) {
    const WorkspaceFeature feature = m_workspace.selectedFeature();
    if (isAttributeFeature(feature)) {
        AttributeOperationLog::log(AttributeLogLevel::error, [&] {
            return "attribute workspace surfaced error feature=" + std::string(rawValue(feature)) +
                   " system=" + AttributeOperationLogWiringV1::errorLabel(error);
        });
    }
    if (isCreationFeature(feature)) {
        CreationOperationLog::logger().logWith(LogLevel::error, [&] {
            // A std::string must not be built from a null pointer, hence the check. The line says
            // only whether there is a text and leaves the text itself out.
            const char* description = error.what();
            const std::string text = description != nullptr ? description : "n/a";
            return "creation workspace surfaced error feature=" + std::string(rawValue(feature)) + " dest=" +
                   RenameRuleOperationLog::opaqueLabel(
                       Infrastructure::FileAccessPaths::standardizedPath(m_workspace.creation().creationResolvedOutputURL())) +
                   " error=" + CreationOperationLog::nsErrorLabel(error) +
                   " message_present=" + (text.empty() ? "false" : "true");
        });
    }

    // Puts the same message in the integration error and in the results part, so the two agree. It
    // serves every error shown as plain text, also those that have nothing to do with permissions.
    const auto permissionLimited = [this](std::string message) {
        setIntegrationError(message);
        m_workspace.results().reportPermissionLimited(message);
    };
    // Tested before the other kinds because this error brings its own description and needs no
    // classification.
    if (const auto* runtime = dynamic_cast<const AppOperationRuntimeErrorV1*>(&error)) {
        const std::string description = runtime->errorDescription();
        const std::string* itemID = runtime->text();
        // The two source cases name the item concerned and need its ID. When the error carries no
        // text, the pointer is null and the plain description is shown instead.
        if (runtime->kind == AppOperationRuntimeErrorV1::Case::sourceIsNotARegularFile && itemID) {
            permissionLimited(sourceNotRegularFileMessage(*itemID, m_workspace, description));
        } else if (runtime->kind == AppOperationRuntimeErrorV1::Case::sourceIdentityUnverifiable && itemID) {
            permissionLimited(sourceIdentityUnverifiableMessage(*itemID, m_workspace, description));
        } else {
            permissionLimited(description);
        }
        return;
    }
    // An error that cannot be classified is not dropped here: it falls through to the destination
    // check and from there to the general message.
    if (changesListedItems(feature)) {
        if (const auto issue = WorkspaceFileOperationErrorPresentation::classifiedIssue(error, 0)) {
            permissionLimited(std::string(Infrastructure::message(*issue)));
            return;
        }
    }
    // Empty when the error does not concern the destination; the general wording then applies.
    const std::optional<WorkspaceDestinationIssue> destination = extractionDestinationIssue(error);
    if (!destination) {
        permissionLimited(std::string(WorkspaceFileOperationErrorPresentation::message(error)));
        return;
    }
    // The results part gets the issue itself and not only its wording, so this path does not go
    // through permissionLimited.
    setIntegrationError(std::string(message(*destination)));
    m_workspace.results().reportDestinationIssue(*destination);
}

} // namespace LQBatchRename
