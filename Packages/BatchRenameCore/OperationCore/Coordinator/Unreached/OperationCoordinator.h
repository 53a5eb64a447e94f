#pragma once

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorSubmissionV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/RequestIndexV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace BatchRenameCore {

class BatchPlanV1;
class CoordinatorItemExecuting;
class CoordinatorJournalItemDescribing;
class OperationJournalDurableStore;
class OperationRequestV1;
class WorkerThreadStarting;

// Runs requests with their digested plans through an item executor. A submission is registered in
// a request index, so a resubmission of the same identifier attaches to its run, replays its
// stored result or is rejected; each accepted request then runs on a worker thread of its own and
// ends with exactly one result envelope. An execute-mode run journals every item as prepared and
// as executing before the executor is called, and its outcome afterwards; a preview-mode run
// begins no journal and answers with a planned envelope. Every failure of a run ends as data in an
// envelope or a submission answer; only a submission whose worker thread cannot be started throws
// (std::system_error), and that request is then not registered at all.
//
// Cancellation is a mark honoured only at the safe points between an item's journal steps (before
// the first item, after an item is prepared, when its side effect is refused, after its outcome
// is recorded); an executor that has been called is never interrupted.
//
// Thread-safe. The coordinator's state is guarded by one mutex that is never held while a
// collaborator (executor, describer, journal, store, wall clock) is called. All journal calls of
// one request, those of its run and the cancellation record written by cancel(), go one at a time
// through a serial strand owned by that request.
//
// Journal stamps come from one clock per coordinator: each stamp is the larger of the previous
// stamp plus one and the wall clock's reading, so stamps are unique and increasing across all
// runs and stay near real time. The clock starts at the initial value (0 when negative); without a
// wall clock the stamps simply count up from it.
//
// Terminal results stay registered, and are replayed to later submissions, until the owner prunes
// them.
class OperationCoordinator {
public:
    // Milliseconds since 1970. Must not throw.
    using WallClockMilliseconds = std::function<std::int64_t()>;

    // No collaborator may be null. `wallClockMilliseconds` may be empty; without `threadStarting`
    // runs start on plain threads.
    OperationCoordinator(std::shared_ptr<CoordinatorItemExecuting> executor,
                         std::shared_ptr<OperationJournalDurableStore> journalStore,
                         std::shared_ptr<const CoordinatorJournalItemDescribing> descriptorProvider,
                         JournalRetentionPolicyV1 retentionPolicy, std::int64_t initialTimestampMilliseconds,
                         WallClockMilliseconds wallClockMilliseconds = {},
                         std::shared_ptr<WorkerThreadStarting> threadStarting = {});
    // Waits for every run to end; runs are never cut short.
    ~OperationCoordinator();

    OperationCoordinator(const OperationCoordinator&) = delete;
    OperationCoordinator& operator=(const OperationCoordinator&) = delete;

    // Registers the request under its identifier with its payload digest and the plan's digest,
    // and starts the run of a newly accepted request without waiting for it. The plan is examined
    // only by its run: one that does not belong to its request is accepted and ends rejected.
    // Throws std::system_error when the run's thread cannot be started; the request is then
    // forgotten, so a later submission of it starts afresh.
    CoordinatorSubmissionV1 submit(const OperationRequestV1& request, const BatchPlanV1& plan);

    // The envelope of a request, waiting for its run to end; nothing for an identifier that is
    // not registered (never submitted, or pruned).
    std::optional<ResultEnvelopeV1> result(const CoordinatorHandleV1& handle);
    std::optional<ResultEnvelopeV1> result(const UUID& requestID);

    // Marks a running request for cancellation; true when it was running or already cancelling.
    // When its journal is open, the cancellation is recorded in it at once, or, while a journal
    // call of the run is in flight, right after that call and before the run's next one. A record
    // that fails here is tried again by the run at its next safe point.
    bool cancel(const UUID& requestID);

    // Forgets all but the `keepingMostRecent` most recently completed terminal requests (a
    // negative count keeps none); running and cancelling requests are never touched.
    void pruneTerminalResults(std::int64_t keepingMostRecent);

private:
    class JournalStrand;
    struct Run;
    struct Execution;

    void perform(Run& run);
    ResultEnvelopeV1 execute(Run& run, const std::vector<JournalItemDescriptorV1>& descriptors);
    void complete(Run& run, const ResultEnvelopeV1& result);

    // The next journal stamp; taken inside the strand turn of the call it stamps.
    std::int64_t nextTimestamp();
    bool isCancellationRequested(const UUID& requestID) const;
    void markCancellationRequested(const UUID& requestID);

    // Whether the run's journal carries a cancellation request, recording one if needed. Runs
    // inside a turn of the run's strand; false, writing nothing, once the journal is closed.
    bool recordCancellationInTurn(Run& run);
    // The same in a turn of its own.
    bool recordCancellationIfNeeded(Run& run);

    const std::shared_ptr<CoordinatorItemExecuting> m_executor;
    const std::shared_ptr<OperationJournalDurableStore> m_journalStore;
    const std::shared_ptr<const CoordinatorJournalItemDescribing> m_descriptorProvider;
    const JournalRetentionPolicyV1 m_retentionPolicy;
    const WallClockMilliseconds m_wallClock;
    const std::shared_ptr<WorkerThreadStarting> m_threadStarting;

    mutable std::mutex m_mutex;
    std::condition_variable m_runEnded;
    RequestIndexV1 m_requestIndex;
    std::unordered_map<UUID, std::shared_ptr<Run>> m_tasks; // kept after the run ends, until pruned
    std::unordered_set<UUID> m_cancellationRequests;
    std::int64_t m_timestampMilliseconds;
    std::vector<std::jthread> m_finishedWorkers; // ended runs whose threads are still to be joined
};

} // namespace BatchRenameCore
