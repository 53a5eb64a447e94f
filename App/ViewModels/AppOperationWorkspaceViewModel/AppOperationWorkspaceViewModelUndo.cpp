#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Workspace/Logger.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"

namespace LQBatchRename {

namespace {

const Logger& undoAnswerLogger() {
    static const Logger logger(std::string(Logger::applicationSubsystem), "WorkspaceUndo");
    return logger;
}

// The codes behind the words the workbench shows for an undo answer: its state, its recovery
// action and the codes of the items it could not put back.
void logUndoAnswer(const BatchRenameCore::UUID& requestID, const BatchRenameCore::ResultEnvelopeV1& envelope) {
    const auto level = envelope.state() == BatchRenameCore::ResultEnvelopeStateV1::succeeded
                           ? BatchRenameCore::LogLevel::notice
                           : BatchRenameCore::LogLevel::error;
    undoAnswerLogger().logWith(level, [&] {
        std::string line = "undo answered request=" + requestID.uuidString() +
                           " state=" + std::string(BatchRenameCore::rawValue(envelope.state())) +
                            " recoveryAction=" + envelope.recoveryAction().value_or("none") + " failedCodes=";
        bool first = true;
        for (const auto& item : envelope.items()) {
            if (item.state() != BatchRenameCore::ResultItemStateV1::failed) continue;
            if (!first) line += ',';
            first = false;
            line += item.errorCode().value_or("none");
        }
        return line;
    });
}

} // namespace

void AppOperationWorkspaceViewModel::undo(const UUID& requestID) {
    // The runtime answers a repeated undo with the envelope of the first, and the workbench would
    // apply that answer to whatever request it holds as current by then.
    if (!m_undoRequestsInFlight.insert(requestID).second) return;
    setIntegrationError(std::nullopt);
    callRuntime<BatchRenameCore::ResultEnvelopeV1>(
        [runtime = m_runtime, requestID] {
            if (!runtime) throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
            return runtime->undo(requestID);
        },
        [this, requestID](RuntimeOutcome<BatchRenameCore::ResultEnvelopeV1> outcome) {
            m_undoRequestsInFlight.erase(requestID);
            // Answered or failed, the undo no longer holds the workbench.
            m_workspace.undoHistory().endUndoUnderWay();
            if (outcome.value) {
                // Shared, not copied: a long list takes it a slice at a time.
                const auto answer = std::make_shared<const BatchRenameCore::ResultEnvelopeV1>(std::move(*outcome.value));
                logUndoAnswer(requestID, *answer);
                setLastRecoveryResult(answer);
                m_workspace.undoHistory().markUndoResult(answer);
                return;
            }
            // The runtime's own refusal means the request cannot be undone any more; an error of
            // the family's undo leaves the undo offered.
            try {
                std::rethrow_exception(outcome.error);
            } catch (const AppOperationRuntimeErrorV1&) {
                m_workspace.undoHistory().discardCurrentUndoRecoveryContext();
            } catch (...) {
            }
            report(outcome.error);
        });
}

void AppOperationWorkspaceViewModel::redo(const UUID& requestID) {
    setIntegrationError(std::nullopt);
    callRuntime<AppOperationPreviewProjectionV1>(
        [runtime = m_runtime, requestID] {
            if (!runtime) throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
            return runtime->redo(requestID);
        },
        [this](RuntimeOutcome<AppOperationPreviewProjectionV1> outcome) {
            if (!outcome.value) {
                report(outcome.error);
                return;
            }
            // The fresh plan is bound like any preview; the start command executes it.
            m_workspace.results().applyPreview(outcome.value->request, outcome.value->plan, outcome.value->previewNamesByItemID);
        });
}

} // namespace LQBatchRename
