#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorSubmissionV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionKeptEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionReportV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/SerialStrand.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace BatchRenameCore {

class BatchExecutionItemAdaptingV1;
class BatchExecutionProgressReportingV1;
class ColdByteStore;
class ColdBytes;
class CoordinatorJournalItemDescribing;
class OperationJournalDurableStore;
class OperationJournalSession;
class WorkerThreadStarting;
struct BatchExecutionItemResultV1;

// Runs every request of the operation core. A submission is registered under its request
// identifier with its payload and plan digests, so a resubmission attaches to the run, replays
// its report or is rejected; each accepted request then runs on a worker thread of its own. An
// execution journals every item as prepared and as executing before its adapter is called, and
// its outcome afterwards; cancellation is honoured only at the safe points between those steps;
// any journal failure after the journal has begun stops the batch with a recovery report that
// points at the journal, and a journal that cannot begin fails the batch with nothing started.
//
// Thread-safe. The engine's state is guarded by one mutex that is never held while a port
// (adapter, journal, describer, progress reporter, diagnostics) is called. All journal calls of
// one request, those of its run and the cancellation record written by cancel(), go one at a time
// through a serial strand owned by that request, so they never overlap.
//
// Journal stamps come from one clock per engine: each stamp is the larger of the previous stamp
// plus one and the wall clock's reading, so stamps are unique and increasing across all requests
// and stay near real time. The clock starts at the initial value (0 when negative); without a
// wall clock the stamps simply count up from it.
class BatchExecutionEngineV1 {
public:
    using WallClockMilliseconds = std::function<std::int64_t()>;

    // No collaborator may be null; a caller without a progress watcher passes the discarding
    // reporter. `wallClockMilliseconds` (milliseconds since 1970) may be empty; without
    // `threadStarting` runs start on plain threads.
    BatchExecutionEngineV1(std::shared_ptr<BatchExecutionItemAdaptingV1> itemAdapter,
                           std::shared_ptr<OperationJournalDurableStore> journalStore,
                           std::shared_ptr<const CoordinatorJournalItemDescribing> descriptorProvider,
                           std::shared_ptr<BatchExecutionProgressReportingV1> progressReporter,
                           RenameDiagnosticsV1 diagnostics, JournalRetentionPolicyV1 retentionPolicy,
                           std::int64_t initialTimestampMilliseconds, WallClockMilliseconds wallClockMilliseconds = {},
                           std::shared_ptr<WorkerThreadStarting> threadStarting = {});
    // Waits for every run to end; runs are never cut short.
    ~BatchExecutionEngineV1();

    BatchExecutionEngineV1(const BatchExecutionEngineV1&) = delete;
    BatchExecutionEngineV1& operator=(const BatchExecutionEngineV1&) = delete;

    // Registers the request and starts its run without waiting for it; never throws for a
    // conflicting resubmission (that is the `rejected` answer). A preview and an execution
    // register alike; the engine takes the plan's integrity from its caller. Throws
    // std::system_error when the run's thread cannot be started: the request is then forgotten
    // (a resubmission that attached meanwhile finds no result), so a later submission starts afresh.
    //
    // The run shares the given request and plan (the first form copies them, before taking the
    // engine's lock) and lets go of both when it ends: an ended request keeps only its digests
    // and its report, so the engine's memory does not grow with the plans it has run.
    BatchExecutionSubmissionV1 submit(const OperationRequestV1& request, const BatchPlanV1& plan);
    BatchExecutionSubmissionV1 submit(std::shared_ptr<const OperationRequestV1> request,
                                      std::shared_ptr<const BatchPlanV1> plan);

    // The report of an accepted request, waiting for its run to end; nothing for an identifier
    // this engine never accepted or whose run could not start.
    std::optional<BatchExecutionReportV1> result(const CoordinatorHandleV1& handle);
    std::optional<BatchExecutionReportV1> result(const UUID& requestID);
    // The report's envelope in the dense form the engine keeps it in, shared with the engine rather
    // than copied; its envelope() is result()'s envelope. Null where result() answers nothing.
    std::shared_ptr<const BatchExecutionKeptEnvelopeV1> keptEnvelope(const UUID& requestID);

    // Marks a running request for cancellation and records the cancellation in its journal when
    // one is open, in the request's strand (so it waits for the run's journal call in flight, if
    // any, and must not be called from inside a journal store call). Never waits for an adapter.
    // True when the request is registered and has not ended. The run stops at its next safe point.
    bool cancel(const UUID& requestID);

    // Holds a running request at its next safe point before an item (nothing of that item is
    // journaled yet) until release(), interrupt() or cancel(); the adapter in flight, if any, ends
    // first. True when the request is registered and has not ended. Never waits.
    bool hold(const UUID& requestID);
    void release(const UUID& requestID);
    // Ends a running request at its next safe point before an item, leaving its journal open, as
    // a crash at that point would: the next start offers what is left of it. The run's report
    // says recovery is required and names no item in flight. True when the request is registered
    // and has not ended. Never waits.
    bool interrupt(const UUID& requestID);

    // Keeps an ended request's report in `store` instead of memory, for a request read rarely (a
    // batch older than the newest one undo can reach). True once it is kept there; false, keeping it
    // in memory, for a request that has not ended, a report that cannot be written out or a store
    // that keeps nothing. From then on result(), keptEnvelope() and a replay read it back each time
    // and keep nothing of it; bytes that cannot be read back make them throw ColdBytesUnreadable
    // (a replay then runs nothing).
    bool setAside(const UUID& requestID, ColdByteStore& store);

    // Forgets an ended request and lets go of its report, for a caller that will never submit
    // it again nor ask for its result: a later submission of it would start afresh. Nothing
    // happens while the request runs or for an identifier the engine does not know.
    void forget(const UUID& requestID);

private:
    enum class Phase { running, cancelling, terminal };
    // One accepted request: what it runs, the strand its journal calls go through, its open
    // journal session and its worker thread.
    struct Run {
        Run(std::shared_ptr<const OperationRequestV1> request, std::shared_ptr<const BatchPlanV1> plan)
            : request(std::move(request)), plan(std::move(plan)) {}
        // Never null while the run works; both are let go of, under m_mutex, when the run ends
        // (only the run's own thread reads them, and only before that).
        std::shared_ptr<const OperationRequestV1> request;
        std::shared_ptr<const BatchPlanV1> plan;
        SerialStrand strand;
        std::shared_ptr<OperationJournalSession> session; // guarded by m_mutex; set while the journal is open
        std::jthread worker;                              // guarded by m_mutex
        // The errno of the failure that ended the run early, when known; only the run's own
        // thread touches it.
        std::optional<std::int32_t> endingErrno;
    };
    // What an ended request keeps of its report: the envelope in its dense form and the last
    // snapshot; the envelope and the report's own item list are made again from it when asked for.
    struct KeptReport {
        BatchExecutionKeptEnvelopeV1 envelope;
        BatchExecutionProgressV1 progress;
    };
    struct Entry {
        DigestV1 requestDigest;
        DigestV1 planDigest;
        Phase phase = Phase::running;
        std::shared_ptr<const KeptReport> report; // once terminal, until set aside
        std::shared_ptr<const ColdBytes> setAsideReport; // in place of `report` once set aside
        std::shared_ptr<Run> run;                     // until terminal
    };
    class ItemLoop;
    friend class ItemLoop;

    void perform(Run& run);
    BatchExecutionReportV1 previewReport(Run& run);
    BatchExecutionReportV1 execute(Run& run);
    void complete(Run& run, BatchExecutionReportV1 report);
    // The kept report of the request once it has ended, waiting for its run; null for an
    // identifier the engine does not know (or whose run could not start).
    std::shared_ptr<const KeptReport> keptReport(const UUID& requestID);
    static BatchExecutionReportV1 fullReport(const KeptReport& kept);
    // A set-aside report read back; throws ColdBytesUnreadable.
    static std::shared_ptr<const KeptReport> readBack(const ColdBytes& bytes);

    // The engine's journal clock: the next stamp.
    std::int64_t nextTimestamp();
    bool isCancellationRequested(const UUID& requestID) const;
    // Waits while the request is held (not cancelled, not interrupted); then whether it was
    // interrupted.
    bool waitWhileHeldAndCheckInterrupted(const UUID& requestID);
    void markCancellationRequested(const UUID& requestID);

    // Records the journal's cancellation request unless it already has one, in the run's strand.
    // True when the journal holds a cancellation request afterwards; false, writing nothing, when
    // the run's journal is not open (not begun yet, or closed after a finish or a stop).
    bool recordCancellationIfNeeded(Run& run);
    // Ends the run's journal work: from here on cancel() writes nothing into the journal.
    void closeSession(Run& run);

    void reportProgress(const BatchExecutionProgressV1& progress, RenameDiagnosticOperationV1 operation);
    // The report of a stop: the completed results, then every other item not started with the
    // stop code ("disk-full" instead when `rawErrno` says the storage is exhausted).
    BatchExecutionReportV1 recoveryReport(const Run& run, std::vector<BatchExecutionItemResultV1> completed,
                                          std::string_view stopCode, std::optional<std::int32_t> rawErrno,
                                          const std::string& journalRef);
    void emitTerminalEvents(const BatchExecutionReportV1& report, RenameDiagnosticOperationV1 operation,
                            std::int64_t elapsedMilliseconds, bool cancellationRequested,
                            std::optional<std::int32_t> rawErrno) const;

    const std::shared_ptr<BatchExecutionItemAdaptingV1> m_itemAdapter;
    const std::shared_ptr<OperationJournalDurableStore> m_journalStore;
    const std::shared_ptr<const CoordinatorJournalItemDescribing> m_descriptorProvider;
    const std::shared_ptr<BatchExecutionProgressReportingV1> m_progressReporter;
    const RenameDiagnosticsV1 m_diagnostics;
    const JournalRetentionPolicyV1 m_retentionPolicy;
    const WallClockMilliseconds m_wallClock;
    const std::shared_ptr<WorkerThreadStarting> m_threadStarting;

    mutable std::mutex m_mutex;
    std::condition_variable m_runEnded;
    std::unordered_map<UUID, Entry> m_entries;
    std::unordered_set<UUID> m_cancellationRequests;
    std::unordered_set<UUID> m_holds;
    std::unordered_set<UUID> m_interruptions;
    std::condition_variable m_holdChanged;
    bool m_isEnding = false; // the destructor runs: holds no longer hold
    std::int64_t m_timestampMilliseconds;
    std::vector<std::jthread> m_finishedWorkers; // ended runs whose threads are still to be joined
};

} // namespace BatchRenameCore
