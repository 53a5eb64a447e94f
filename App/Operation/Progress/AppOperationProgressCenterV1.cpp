#include "App/Operation/Progress/AppOperationProgressCenterV1.h"

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <cassert>
#include <optional>
#include <utility>

namespace LQBatchRename {

using namespace BatchRenameCore;

// One observer registration. Its delivery state has a lock of its own, so a delivery running on
// the main thread needs nothing of the centre and may outlive it.
struct AppOperationProgressCenterV1::Registration {
    Registration(ObserverToken token, Observer observer) : token(token), observer(std::move(observer)) {}

    const ObserverToken token;
    const Observer observer;

    std::mutex mutex;
    std::optional<BatchExecutionProgressV1> pending; // guarded by mutex
    bool deliveryPosted = false;                     // guarded by mutex
};

AppOperationProgressCenterV1::AppOperationProgressCenterV1(RenameDiagnosticsV1 diagnostics,
                                                           std::shared_ptr<MainExecutor> mainExecutor)
    : m_diagnostics(std::move(diagnostics)), m_mainExecutor(std::move(mainExecutor)) {
    assert(m_mainExecutor);
}

AppOperationProgressCenterV1::ObserverToken AppOperationProgressCenterV1::observe(const UUID& requestID,
                                                                                   Observer observer) {
    std::scoped_lock lock(m_mutex);
    const ObserverToken token = m_nextToken++;
    m_observers[requestID] = std::make_shared<Registration>(token, std::move(observer));
    return token;
}

void AppOperationProgressCenterV1::removeObserver(const UUID& requestID, ObserverToken token) {
    std::scoped_lock lock(m_mutex);
    const auto it = m_observers.find(requestID);
    if (it != m_observers.end() && it->second->token == token) m_observers.erase(it);
}

void AppOperationProgressCenterV1::report(const BatchExecutionProgressV1& progress) {
    m_diagnostics.emit(RenameDiagnosticEventV1({
        .stage = RenameDiagnosticStageV1::runtimeProgressForwarded,
        .requestID = progress.requestID,
        .outcome = RenameDiagnosticOutcomeV1::progressed,
        .counts = RenameDiagnosticCountsV1(progress),
    }));

    std::shared_ptr<Registration> registration;
    {
        std::scoped_lock lock(m_mutex);
        const auto it = m_observers.find(progress.requestID);
        if (it == m_observers.end()) return;
        registration = it->second;
    }

    bool post = false;
    {
        std::scoped_lock lock(registration->mutex);
        registration->pending = progress;
        if (!registration->deliveryPosted) {
            registration->deliveryPosted = true;
            post = true;
        }
    }
    if (!post) return;
    try {
        m_mainExecutor->post([registration] { deliver(registration); });
    } catch (...) {
        // The port must not throw; should it, the next snapshot tries again.
        std::scoped_lock lock(registration->mutex);
        registration->deliveryPosted = false;
    }
}

void AppOperationProgressCenterV1::deliver(const std::shared_ptr<Registration>& registration) {
    std::optional<BatchExecutionProgressV1> progress;
    {
        std::scoped_lock lock(registration->mutex);
        progress.swap(registration->pending);
        registration->deliveryPosted = false;
    }
    if (!progress || !registration->observer) return;
    try {
        registration->observer(*progress);
    } catch (...) {
        // An observer's failure stays with the observer; the main loop and the run go on.
    }
}

} // namespace LQBatchRename
