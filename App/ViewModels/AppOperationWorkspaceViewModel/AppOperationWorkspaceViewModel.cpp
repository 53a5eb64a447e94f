/*
 * Fills the workbench's action table and runs the runtime's blocking calls off the main executor.
 * An asynchronous closure posts a task there, the task starts a worker thread, and the worker
 * posts its answer back; the grant closures answer their caller directly. Posted tasks and
 * closures hold m_lifetime weakly, so they do nothing once the destructor has reset it. Answers
 * that come through callRuntime also restart a wait for quiet, after which freed memory is given
 * back on one more worker.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/Scheduling/FreedMemoryReturning.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <algorithm>

namespace LQBatchRename {

AppOperationWorkspaceViewModelEnvironment AppOperationWorkspaceViewModelEnvironment::standard(
    std::shared_ptr<MainExecutor> mainExecutor) {
    AppOperationWorkspaceViewModelEnvironment environment;
    environment.mainExecutor = std::move(mainExecutor);
    environment.workerThreads = BatchRenameCore::systemWorkerThreadStarting();
    // No store of its own for the defaults file: the caller gives the program's one store of it
    // (a second store would set an unreadable file aside without the user being told).
    environment.clock = std::make_shared<SystemClock>();
    environment.returnFreedMemory = [] { Infrastructure::returnFreedMemoryToSystem(); };
    return environment;
}

AppOperationWorkspaceViewModel::AppOperationWorkspaceViewModel(
    MainWorkspaceViewModel& workspace, std::shared_ptr<AppOperationRuntimeV1> runtime,
    std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1> relaunchRecoveryInspector,
    BatchRenameCore::RenameDiagnosticsV1 diagnostics, ExtractionOperationDiagnosticsV1 extractionDiagnostics,
    std::optional<ClientActionLogSender> sendClientActionLog,
    std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> processingDestinationGrantStore,
    AppOperationWorkspaceViewModelEnvironment environment)
    : m_workspace(workspace),
      m_runtime(std::move(runtime)),
      m_relaunchRecoveryInspector(std::move(relaunchRecoveryInspector)),
      m_diagnostics(std::move(diagnostics)),
      m_extractionDiagnostics(std::move(extractionDiagnostics)),
      m_sendClientActionLog(std::move(sendClientActionLog)),
      m_processingDestinationGrantStore(std::move(processingDestinationGrantStore)),
      m_environment(std::move(environment)),
      m_lifetime(std::make_shared<AppOperationWorkspaceViewModel*>(this)) {
    // The table copies m_lifetime weakly and the main executor, so it is made here, once both
    // members are set.
    m_workspace.updateActions(makeActions());
    // Dropping is cumulative: with previews 3, 4 and 5 waiting, a lastDropped of 4 stops 3 and 4
    // and lets 5 go on. The entries stay in the list; only their stop is asked.
    m_workspace.results().onPreviewsDropped([this](std::uint64_t lastDropped) {
        for (auto& [number, stop] : m_previewStops) {
            if (number <= lastDropped) stop.request_stop();
        }
    });
}

AppOperationWorkspaceViewModel::~AppOperationWorkspaceViewModel() {
    // Answers posted from now on find the lifetime gone; the threads are joined by their jthreads,
    // a preview being planned stopping at its next item.
    m_lifetime.reset();
    // This callback holds a plain `this`, not the lifetime, and the workspace is only referenced
    // here, so it has to be taken out by hand.
    m_workspace.results().onPreviewsDropped(nullptr);
    m_stopPlanning.request_stop();
    for (auto& [number, stop] : m_previewStops) stop.request_stop();
    // Destroying the entries joins their threads, so the stops above must be asked first. The join
    // blocks the main executor: work given to startRuntimeCall must not wait for a main-executor
    // task, or neither side would end.
    m_runtimeCalls.clear();
}

// The returned token is the function's only lasting owner, as the list keeps a weak pointer; a
// caller that discards the token is disconnected at once.
std::shared_ptr<void> AppOperationWorkspaceViewModel::observe(Observer observer) {
    auto held = std::make_shared<Observer>(std::move(observer));
    m_observers.push_back(held);
    return held;
}

void AppOperationWorkspaceViewModel::notify(AppOperationPublishedProperty property) {
    // An observer may drop its token, or register another, from inside the call.
    std::erase_if(m_observers, [](const std::weak_ptr<Observer>& observer) { return observer.expired(); });
    // The loop runs over a copy because observe() may grow m_observers during a call; an observer
    // added then hears only later changes.
    const auto observers = m_observers;
    for (const auto& weak : observers) {
        // The locked pointer keeps the function alive while it runs, even if it drops its own
        // token; one dropped earlier in this round is skipped.
        if (auto observer = weak.lock()) (*observer)(property);
    }
}

// As in the setters below, the value is stored before the notice so that observers read the new
// one. Nothing is compared, so setting an equal value notifies too.
void AppOperationWorkspaceViewModel::setIntegrationError(std::optional<std::string> value) {
    m_integrationError = std::move(value);
    notify(AppOperationPublishedProperty::integrationError);
}

void AppOperationWorkspaceViewModel::setLastRecoveryResult(std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1> value) {
    m_lastRecoveryResult = std::move(value);
    notify(AppOperationPublishedProperty::lastRecoveryResult);
}

void AppOperationWorkspaceViewModel::setRelaunchRecoveryState(std::optional<AppOperationRelaunchRecoveryStateV1> value) {
    m_relaunchRecoveryState = std::move(value);
    notify(AppOperationPublishedProperty::relaunchRecoveryState);
}

void AppOperationWorkspaceViewModel::setRelaunchRecoveryAction(AppOperationRelaunchRecoveryActionV1 value) {
    m_relaunchRecoveryAction = std::move(value);
    notify(AppOperationPublishedProperty::relaunchRecoveryAction);
}

void AppOperationWorkspaceViewModel::postToMain(std::function<void()> task) {
    m_environment.mainExecutor->post([lifetime = std::weak_ptr(m_lifetime), task = std::move(task)] {
        // The check and the task share one main-executor turn, and this object is destroyed on
        // that executor, so it cannot go between them.
        if (lifetime.lock()) task();
    });
}

void AppOperationWorkspaceViewModel::returnFreedMemoryOnceQuiet() {
    if (!m_environment.returnFreedMemory) return;
    ++m_quietGeneration;
    // One wait at a time: a wait that ends after a newer answer waits again.
    if (!m_quietWaitPending) waitForQuiet();
}

void AppOperationWorkspaceViewModel::waitForQuiet() {
    m_quietWaitPending = true;
    const std::uint64_t generation = m_quietGeneration;
    m_environment.mainExecutor->postAfter(
        m_environment.quietBeforeReturningMemory, [this, generation, lifetime = std::weak_ptr(m_lifetime)] {
            if (!lifetime.lock()) return;
            m_quietWaitPending = false;
            // With a 1000 ms wait begun at generation 1 and another answer 600 ms later, the timer
            // finds generation 2 and waits again, so memory is returned 2000 ms after the first
            // answer at the earliest.
            if (generation != m_quietGeneration) {
                waitForQuiet();
                return;
            }
            // A workbench busy now, or at the end of the last wait, has not been at rest a whole wait.
            const bool busy = m_workspace.isBusy();
            // Two wait ends in a row must find the workbench at rest: busy at the first sets the
            // flag, rest at the second only clears it, and rest at the third goes on.
            if (busy || m_workspaceBusyWhileWaiting) {
                m_workspaceBusyWhileWaiting = busy;
                waitForQuiet();
                return;
            }
            // Without this, a thread that has ended but is not yet joined would count as a call
            // under way.
            std::erase_if(m_runtimeCalls, [](const RuntimeCall& call) { return call.finished->load(); });
            // A call under way answers later and waits again.
            if (!m_runtimeCalls.empty()) return;
            // Started directly, not through callRuntime, whose answer would begin another wait and
            // so repeat this without end.
            startRuntimeCall(m_environment.returnFreedMemory, [] {});
        });
}

void AppOperationWorkspaceViewModel::startRuntimeCall(std::function<void()> work, std::function<void()> onMain) {
    // The flag is a worker's last step, so joining the threads removed here takes hardly any time.
    std::erase_if(m_runtimeCalls, [](const RuntimeCall& call) { return call.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto executor = m_environment.mainExecutor;
    auto thread = m_environment.workerThreads->start(
        [work = std::move(work), onMain = std::move(onMain), finished, executor, lifetime = std::weak_ptr(m_lifetime)] {
            // Nothing here catches, so `work` must keep its exceptions to itself, as callRuntime's
            // does by storing them in the outcome; after a throw neither the post nor the flag
            // would be reached.
            work();
            executor->post([onMain, lifetime] {
                if (lifetime.lock()) onMain();
            });
            finished->store(true);
        });
    m_runtimeCalls.push_back(RuntimeCall{std::move(thread), std::move(finished)});
}

WorkspaceActionRouter AppOperationWorkspaceViewModel::makeActions() {
    const std::weak_ptr<AppOperationWorkspaceViewModel*> weak = m_lifetime;
    // Each asynchronous slot starts its own main-executor task and returns at once.
    auto startTask = [weak, executor = m_environment.mainExecutor](std::function<void(AppOperationWorkspaceViewModel&)> body) {
        executor->post([weak, body = std::move(body)] {
            if (auto self = weak.lock()) body(**self);
        });
    };
    WorkspaceActionRouter router;
    router.requestPreview = [startTask, weak](WorkspacePreviewIntent intent) {
        // The workbench counted this preview just before it asked: its answer goes by that number.
        std::uint64_t previewNumber = 0;
        // Read now, not in the posted task: if previews 7 and 8 are asked before either task runs,
        // a later reading would give both the number 8.
        if (auto self = weak.lock()) previewNumber = (*self)->m_workspace.results().lastPreviewRequest();
        // Held, not copied: a long list's selections are handed on as they are.
        auto held = std::make_shared<WorkspacePreviewIntent>(std::move(intent));
        startTask([held, previewNumber](AppOperationWorkspaceViewModel& self) {
            self.requestPreview(std::move(*held), previewNumber);
        });
    };
    router.execute = [startTask](const WorkspaceExecutionIntent& intent) {
        // The intent is copied because the task runs after the caller's reference may have ended.
        startTask([intent](AppOperationWorkspaceViewModel& self) { self.execute(intent); });
    };
    router.cancel = [startTask](const UUID& requestID) {
        startTask([requestID](AppOperationWorkspaceViewModel& self) { self.cancelRequest(requestID); });
    };
    router.hold = [startTask](const UUID& requestID) {
        startTask([requestID](AppOperationWorkspaceViewModel& self) {
            // The outcome is ignored, a refusal or an exception included; the answer still
            // restarts the wait for quiet.
            self.callRuntime<bool>([runtime = self.m_runtime, requestID] { return runtime->hold(requestID); },
                                   [](RuntimeOutcome<bool>) {});
        });
    };
    router.release = [startTask](const UUID& requestID) {
        startTask([requestID](AppOperationWorkspaceViewModel& self) {
            // RuntimeOutcome needs a value to hold, so the comma expression answers true once
            // release has returned.
            self.callRuntime<bool>([runtime = self.m_runtime, requestID] { return runtime->release(requestID), true; },
                                   [](RuntimeOutcome<bool>) {});
        });
    };
    router.interrupt = [startTask](const UUID& requestID) {
        startTask([requestID](AppOperationWorkspaceViewModel& self) { self.interruptRequest(requestID); });
    };
    router.retryFailed = [](const UUID&) {};
    router.undo = [startTask](const UUID& requestID) {
        startTask([requestID](AppOperationWorkspaceViewModel& self) { self.undo(requestID); });
    };
    router.redo = [startTask](const UUID& requestID) {
        startTask([requestID](AppOperationWorkspaceViewModel& self) { self.redo(requestID); });
    };
    router.exportExtraction = [startTask] {
        startTask([](AppOperationWorkspaceViewModel& self) { self.exportExtraction(); });
    };
    // Runs within the caller's turn because the grant is its return value. The store is looked up
    // at each call; while none is installed, or when registration throws, the answer is nullopt.
    router.authorizeDirectory = [weak](const std::string& folder) -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self || !(*self)->m_documentOutputStore) return std::nullopt;
        try {
            return (*self)->m_documentOutputStore->registerAuthorizedDirectory(folder);
        } catch (...) {
            return std::nullopt;
        }
    };
    // Uses the grant store given at construction, not the document store; without one, this and
    // the resolving closure below answer nullopt.
    router.authorizeProcessingDestination = [weak](const std::string& folder) -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self || !(*self)->m_processingDestinationGrantStore) return std::nullopt;
        return (*self)->m_processingDestinationGrantStore->registerDestination(folder);
    };
    router.resolveProcessingDestination = [weak](const std::string& grantID) -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self || !(*self)->m_processingDestinationGrantStore) return std::nullopt;
        return (*self)->m_processingDestinationGrantStore->resolvedURL(grantID);
    };
    return router;
}

} // namespace LQBatchRename
