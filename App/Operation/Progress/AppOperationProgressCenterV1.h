#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionProgressReportingV1.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace LQBatchRename {

// Carries the execution engine's progress to the user interface: logs every snapshot as a
// "runtime-progress-forwarded" event and hands it to the one observer registered for its
// request, on the main executor.
//
// The engine never waits for an observer or for the main thread: report() records the snapshot
// as its registration's pending one, replacing a snapshot not yet delivered, and posts at most one
// delivery per registration at a time. An observer therefore sees the latest snapshot of each
// burst, never an older one after a newer one. A snapshot reported while an observer was
// registered is still delivered to it when the delivery runs after the observer was replaced or
// removed; snapshots reported later are not.
//
// Every registration gets its own token, and removal takes that token: removing the observer of
// an execution that ended never removes the observer a later execution of the same request ID
// registered meanwhile.
//
// Thread-safe; one mutex guards the registrations and is never held while the executor, an
// observer or the diagnostics are called.
class AppOperationProgressCenterV1 final : public BatchRenameCore::BatchExecutionProgressReportingV1 {
public:
    using Observer = std::function<void(const BatchRenameCore::BatchExecutionProgressV1&)>;
    using ObserverToken = std::uint64_t;

    AppOperationProgressCenterV1(BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                                 std::shared_ptr<MainExecutor> mainExecutor);

    AppOperationProgressCenterV1(const AppOperationProgressCenterV1&) = delete;
    AppOperationProgressCenterV1& operator=(const AppOperationProgressCenterV1&) = delete;

    // Registers the observer of a request, replacing any observer registered for the same ID.
    // The token identifies this registration alone.
    ObserverToken observe(const BatchRenameCore::UUID& requestID, Observer observer);
    // Forgets the registration `token` of `requestID` when it is still the current one; otherwise
    // (already replaced or removed, or never made) nothing happens.
    void removeObserver(const BatchRenameCore::UUID& requestID, ObserverToken token);

    // The engine's progress port; returns without waiting for any observer.
    void report(const BatchRenameCore::BatchExecutionProgressV1& progress) override;

private:
    struct Registration;
    static void deliver(const std::shared_ptr<Registration>& registration);

    const BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    const std::shared_ptr<MainExecutor> m_mainExecutor;

    std::mutex m_mutex;
    std::unordered_map<BatchRenameCore::UUID, std::shared_ptr<Registration>> m_observers;
    ObserverToken m_nextToken = 1;
};

} // namespace LQBatchRename
