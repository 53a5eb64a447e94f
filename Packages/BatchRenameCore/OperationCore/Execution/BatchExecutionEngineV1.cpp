/*
 * Runs each submitted request on its own worker thread and keeps its report for later callers.
 * submit registers an entry and starts the worker; perform executes or previews the plan, emits
 * the terminal events and ends in complete, which swaps the run for a dense report and wakes those
 * waiting in result or keptEnvelope. An ended report can be moved to a cold store and read back,
 * or forgotten. One mutex guards the entries, the marks for holds, cancellations and
 * interruptions, and the clock, while journal cancellation and closing go through the run's
 * strand.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/JournalCancellationRecording.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include "Packages/BatchRenameCore/OperationContracts/StorageFailureCodeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionProgressReportingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/Support/ColdBytes.h"
#include "Packages/Support/KeptBytes.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

namespace BatchRenameCore {

namespace Rules = BatchExecutionRulesV1;

// A null thread starter is replaced by the system one, an empty wall clock is allowed (see
// nextTimestamp), and a negative initial timestamp starts the clock at 0.
BatchExecutionEngineV1::BatchExecutionEngineV1(std::shared_ptr<BatchExecutionItemAdaptingV1> itemAdapter,
                                               std::shared_ptr<OperationJournalDurableStore> journalStore,
                                               std::shared_ptr<const CoordinatorJournalItemDescribing> descriptorProvider,
                                               std::shared_ptr<BatchExecutionProgressReportingV1> progressReporter,
                                               RenameDiagnosticsV1 diagnostics, JournalRetentionPolicyV1 retentionPolicy,
                                               std::int64_t initialTimestampMilliseconds,
                                               WallClockMilliseconds wallClockMilliseconds,
                                               std::shared_ptr<WorkerThreadStarting> threadStarting)
    : m_itemAdapter(std::move(itemAdapter)), m_journalStore(std::move(journalStore)),
      m_descriptorProvider(std::move(descriptorProvider)), m_progressReporter(std::move(progressReporter)),
      m_diagnostics(std::move(diagnostics)), m_retentionPolicy(retentionPolicy),
      m_wallClock(std::move(wallClockMilliseconds)),
      m_threadStarting(threadStarting ? std::move(threadStarting) : systemWorkerThreadStarting()),
      m_timestampMilliseconds(std::max<std::int64_t>(initialTimestampMilliseconds, 0)) {
    assert(m_itemAdapter && m_journalStore && m_descriptorProvider && m_progressReporter);
}

// Waits for the runs still going; it does not cancel them. The ending flag only lifts holds, so
// that a held run can go on and its thread can be joined.
BatchExecutionEngineV1::~BatchExecutionEngineV1() {
    std::vector<std::jthread> workers;
    {
        std::scoped_lock lock(m_mutex);
        m_isEnding = true;
        workers = std::move(m_finishedWorkers);
        for (auto& [id, entry] : m_entries) {
            // Moving the thread out leaves the run's worker not joinable, so complete() will not
            // put it among the finished workers as well.
            if (entry.run && entry.run->worker.joinable()) workers.push_back(std::move(entry.run->worker));
        }
    }
    m_holdChanged.notify_all();
    // Joined without the mutex, because a run still needs it to complete; joining under it would
    // deadlock.
    for (std::jthread& worker : workers) worker.join();
}

// MARK: - Submission, results, cancellation

BatchExecutionSubmissionV1 BatchExecutionEngineV1::submit(const OperationRequestV1& request, const BatchPlanV1& plan) {
    // The run outlives this call, so it gets copies of its own instead of references to the
    // caller's objects.
    return submit(std::make_shared<const OperationRequestV1>(request), std::make_shared<const BatchPlanV1>(plan));
}

// A new request ID is accepted and run. A known one with the same digests is attached while its
// run goes on and replayed once it has ended; a differing digest is rejected. Lookup and
// registration share one lock hold, so two submissions of the same ID at the same moment cannot
// both start a run.
BatchExecutionSubmissionV1 BatchExecutionEngineV1::submit(std::shared_ptr<const OperationRequestV1> request,
                                                          std::shared_ptr<const BatchPlanV1> plan) {
    assert(request && plan);
    const UUID requestID = request->requestID();
    const auto total = static_cast<std::int64_t>(plan->items().size());
    const RenameDiagnosticOperationV1 operation = Rules::diagnosticOperation(request->operation(), request->operationSpec());
    // Made before the lock is taken; it only shares the request and the plan.
    auto run = std::make_shared<Run>(request, plan);
    std::vector<std::jthread> endedWorkers; // joined when this call returns, without the lock
    std::shared_ptr<const KeptReport> replayedReport;
    std::shared_ptr<const ColdBytes> setAsideReport;
    {
        std::scoped_lock lock(m_mutex);
        endedWorkers = std::move(m_finishedWorkers);
        // A moved-from vector is valid but its content is unspecified; clearing it makes sure that
        // no thread is listed twice.
        m_finishedWorkers.clear();
        if (const auto it = m_entries.find(requestID); it != m_entries.end()) {
            const Entry& entry = it->second;
            // The request digest is compared first, so when both digests differ the request
            // conflict is the one reported.
            if (entry.requestDigest != request->payloadDigest())
                return BatchExecutionSubmissionV1::rejected(
                    CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(requestID));
            if (entry.planDigest != plan->planDigest())
                return BatchExecutionSubmissionV1::rejected(
                    CoordinatorRequestRejectionV1::planDigestIntegrityConflict(requestID));
            // This covers the running and the cancelling phase: a resubmission joins a request
            // that is being cancelled and does not restart it.
            if (entry.phase != Phase::terminal) return BatchExecutionSubmissionV1::attached(CoordinatorHandleV1(requestID));
            // An ended entry holds one of these two, the report in memory or its set-aside bytes,
            // so just one of the pointers is set here.
            replayedReport = entry.report;
            setAsideReport = entry.setAsideReport;
        } else {
            m_entries.emplace(requestID,
                              Entry{request->payloadDigest(), plan->planDigest(), Phase::running, nullptr, nullptr, run});
        }
    }
    // The report is copied (or read back) out of the engine without its lock.
    if (setAsideReport) replayedReport = readBack(*setAsideReport);
    if (replayedReport) return BatchExecutionSubmissionV1::replayed(fullReport(*replayedReport));
    // The run has its own references by now. Keeping these would hold the request and the plan in
    // memory after complete() has let go of them, for as long as this call lasts.
    request.reset();
    plan.reset();

    // Announced before the run can report anything.
    m_diagnostics.emit(RenameDiagnosticEventV1({
        .stage = RenameDiagnosticStageV1::engineRequestStarted,
        .requestID = requestID,
        .operation = operation,
        .outcome = RenameDiagnosticOutcomeV1::started,
        .counts = RenameDiagnosticCountsV1(total, 0, 0, 0, 0, 0, total),
        .flags = RenameDiagnosticFlagsV1{},
    }));

    std::exception_ptr startFailure;
    {
        std::scoped_lock lock(m_mutex);
        try {
            // Started under the mutex: complete() takes the same mutex before it touches
            // run->worker, so even a very short run finds the handle already assigned. For the
            // same reason the starter must not run the body inside start(). The lambda's own
            // reference keeps the run alive after its entry drops it.
            run->worker = m_threadStarting->start([this, run] { perform(*run); });
            return BatchExecutionSubmissionV1::accepted(CoordinatorHandleV1(requestID));
        } catch (...) {
            // No run will ever end this request: forget it, so it does not stay running and a
            // later submission of it starts afresh.
            startFailure = std::current_exception();
            m_entries.erase(requestID);
            // A cancel() may have come in between registration and this failure; its mark must not
            // reach a later run of the same ID.
            m_cancellationRequests.erase(requestID);
        }
    }
    // Wakes a resubmission that attached meanwhile: its result() finds nothing.
    m_runEnded.notify_all();
    std::rethrow_exception(startFailure);
}

std::optional<BatchExecutionReportV1> BatchExecutionEngineV1::result(const CoordinatorHandleV1& handle) {
    return result(handle.requestID);
}

// Blocks until the request has ended. An ID that is unknown, forgotten or whose thread could not
// start gives no report. Each call builds a fresh one from the kept form.
std::optional<BatchExecutionReportV1> BatchExecutionEngineV1::result(const UUID& requestID) {
    const auto kept = keptReport(requestID);
    if (!kept) return std::nullopt;
    return fullReport(*kept); // made out of the engine's lock
}

std::shared_ptr<const BatchExecutionKeptEnvelopeV1> BatchExecutionEngineV1::keptEnvelope(const UUID& requestID) {
    auto kept = keptReport(requestID);
    if (!kept) return nullptr;
    // Taken before the move below empties `kept`. The returned pointer points at the envelope but
    // owns the whole kept report, so it stays valid after forget() or setAside().
    const BatchExecutionKeptEnvelopeV1* envelope = &kept->envelope;
    return {std::move(kept), envelope};
}

// Waits for the run to end, so a run's own thread must not ask for its own request: it would wait
// for itself.
std::shared_ptr<const BatchExecutionEngineV1::KeptReport> BatchExecutionEngineV1::keptReport(const UUID& requestID) {
    std::shared_ptr<const ColdBytes> setAside;
    {
        std::unique_lock lock(m_mutex);
        // Looked up afresh after every wake-up: the entry of a run that could not start is removed.
        auto it = m_entries.find(requestID);
        m_runEnded.wait(lock, [&] {
            it = m_entries.find(requestID);
            return it == m_entries.end() || it->second.phase == Phase::terminal;
        });
        if (it == m_entries.end()) return nullptr;
        if (it->second.report) return it->second.report;
        setAside = it->second.setAsideReport;
    }
    // Read without the mutex, so slow storage does not hold up other requests. The shared pointer
    // keeps the bytes alive even if forget() drops the entry meanwhile.
    return setAside ? readBack(*setAside) : nullptr;
}

// The kept envelope's bytes as a text, then the progress: its request's 16 bytes and its counts.
bool BatchExecutionEngineV1::setAside(const UUID& requestID, ColdByteStore& store) {
    // Works in three steps: take the report under the lock, write it without the lock, then swap
    // it for the stored bytes under the lock. Any false return leaves the entry as it was, whether
    // the request is unknown, still running or already set aside, or the write failed. A caller
    // that takes the report in between still gets it from memory.
    std::shared_ptr<const KeptReport> report;
    {
        std::scoped_lock lock(m_mutex);
        const auto it = m_entries.find(requestID);
        if (it == m_entries.end() || it->second.phase != Phase::terminal || !it->second.report) return false;
        report = it->second.report;
    }
    std::string bytes;
    {
        // The inner scope frees this temporary before the store is called, so the envelope is not
        // held twice during the write.
        std::string envelope;
        if (!report->envelope.appendTo(envelope)) return false;
        KeptBytes::appendText(bytes, envelope);
    }
    const BatchExecutionProgressV1& progress = report->progress;
    const auto& id = progress.requestID.bytes();
    bytes.append(reinterpret_cast<const char*>(id.data()), id.size());
    // The counts are written without names, so this order is the format: readBack must list the
    // same seven fields in the same order.
    for (const std::int64_t count : {progress.total, progress.completed, progress.succeeded, progress.failed,
                                     progress.cancelled, progress.skipped, progress.notStarted})
        KeptBytes::appendSize(bytes, static_cast<std::uint64_t>(count));
    auto kept = store.keep(bytes);
    if (!kept) return false;
    {
        std::scoped_lock lock(m_mutex);
        const auto it = m_entries.find(requestID);
        // Only the report that was written: a request forgotten and run afresh meanwhile keeps its own.
        if (it == m_entries.end() || it->second.report != report) return false;
        it->second.setAsideReport = std::move(kept);
        it->second.report.reset(); // freed with `report`, after the lock is released
    }
    return true;
}

// Mirrors setAside field by field: envelope text, 16 ID bytes, seven counts. A change to one side
// needs the same change to the other. The result is not put back into the entry, so each later
// call reads the bytes again.
std::shared_ptr<const BatchExecutionEngineV1::KeptReport> BatchExecutionEngineV1::readBack(const ColdBytes& bytes) {
    const std::string read = bytes.read();
    KeptBytes::Reader reader(read);
    BatchExecutionKeptEnvelopeV1 envelope = BatchExecutionKeptEnvelopeV1::readFrom(reader.text());
    BatchExecutionProgressV1 progress;
    std::array<std::uint8_t, 16> id{};
    std::memcpy(id.data(), reader.bytes(id.size()).data(), id.size());
    progress.requestID = UUID(id);
    for (std::int64_t* count : {&progress.total, &progress.completed, &progress.succeeded, &progress.failed,
                                &progress.cancelled, &progress.skipped, &progress.notStarted})
        *count = static_cast<std::int64_t>(reader.size());
    reader.finish();
    return std::make_shared<const KeptReport>(KeptReport{std::move(envelope), progress});
}

BatchExecutionReportV1 BatchExecutionEngineV1::fullReport(const KeptReport& kept) {
    ResultEnvelopeV1 envelope = kept.envelope.envelope();
    // The item results are not kept; they are derived from the envelope each time, and this has to
    // happen before the envelope is moved into the report.
    std::vector<BatchExecutionItemResultV1> items = Rules::itemResults(envelope);
    return BatchExecutionReportV1{std::move(envelope), std::move(items), kept.progress};
}

// Does nothing for a request that is still running, so a live run cannot lose its entry. After it,
// a submission with the same ID counts as new and runs again.
void BatchExecutionEngineV1::forget(const UUID& requestID) {
    std::shared_ptr<const KeptReport> report; // let go of after the lock is released
    std::shared_ptr<const ColdBytes> setAside;
    // Declared after the two pointers and therefore destroyed before them, which is what puts
    // their release outside the lock.
    std::scoped_lock lock(m_mutex);
    const auto it = m_entries.find(requestID);
    if (it == m_entries.end() || it->second.phase != Phase::terminal) return;
    report = std::move(it->second.report);
    setAside = std::move(it->second.setAsideReport);
    m_entries.erase(it);
    m_cancellationRequests.erase(requestID);
}

// True means the cancellation was noted, not that work has stopped. False means the request is
// unknown or has already ended. The call can block for a while, since the journal record waits its
// turn on the run's strand.
bool BatchExecutionEngineV1::cancel(const UUID& requestID) {
    std::shared_ptr<Run> run;
    {
        std::scoped_lock lock(m_mutex);
        const auto it = m_entries.find(requestID);
        if (it == m_entries.end() || it->second.phase == Phase::terminal) return false;
        it->second.phase = Phase::cancelling;
        m_cancellationRequests.insert(requestID);
        // Copied under the lock, because complete() may clear the entry's run as soon as the lock
        // is free.
        run = it->second.run;
    }
    m_holdChanged.notify_all(); // a held run goes on to its cancellation
    // Queued behind the run's journal call in flight, if any; a failure here is retried by the run
    // at its next safe point.
    recordCancellationIfNeeded(*run);
    return true;
}

// Only sets a mark, which the run meets the next time it calls waitWhileHeldAndCheckInterrupted.
// Holds are not counted: after two calls, one release() lets the run go on.
bool BatchExecutionEngineV1::hold(const UUID& requestID) {
    std::scoped_lock lock(m_mutex);
    const auto it = m_entries.find(requestID);
    if (it == m_entries.end() || it->second.phase == Phase::terminal) return false;
    m_holds.insert(requestID);
    return true;
}

void BatchExecutionEngineV1::release(const UUID& requestID) {
    {
        std::scoped_lock lock(m_mutex);
        // Erasing an ID that is not held changes nothing, so release() needs no check of the
        // entry.
        m_holds.erase(requestID);
    }
    m_holdChanged.notify_all();
}

bool BatchExecutionEngineV1::interrupt(const UUID& requestID) {
    {
        std::scoped_lock lock(m_mutex);
        const auto it = m_entries.find(requestID);
        if (it == m_entries.end() || it->second.phase == Phase::terminal) return false;
        // Unlike cancel(), this leaves the phase alone and writes nothing to the journal. The mark
        // stays until complete() removes it, and it also wakes a held run.
        m_interruptions.insert(requestID);
    }
    m_holdChanged.notify_all();
    return true;
}

// MARK: - The run

void BatchExecutionEngineV1::perform(Run& run) {
    const auto started = std::chrono::steady_clock::now();
    // Every mode other than execute ends in a preview, which does not call the item adapter.
    BatchExecutionReportV1 report = run.request->mode() == OperationModeV1::execute ? execute(run) : previewReport(run);
    const RenameDiagnosticOperationV1 operation =
        Rules::diagnosticOperation(run.request->operation(), run.request->operationSpec());
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Read after the report is made and before complete() erases the mark, so a cancellation that
    // came too late to change any item still shows in the terminal events.
    const bool cancellationRequested = isCancellationRequested(run.request->requestID());
    // Emitted before complete() wakes anyone, so whoever gets the result finds that the terminal
    // events have already been handed out. It also has to come first because complete() drops the
    // request and the plan.
    emitTerminalEvents(report, operation, std::max<std::int64_t>(elapsed, 0), cancellationRequested, run.endingErrno);
    complete(run, std::move(report));
}

// Reports every plan item as not started, with the plan-ready outcome of the request's entrypoint.
// Progress is reported once, for the whole plan, and the report carries neither a resume point nor
// a journal reference.
BatchExecutionReportV1 BatchExecutionEngineV1::previewReport(Run& run) {
    const Rules::OutcomeProfile profile = Rules::OutcomeProfile::forEntrypoint(run.request->entrypoint());
    std::vector<BatchExecutionItemResultV1> results;
    results.reserve(run.plan->items().size());
    for (const BatchPlanItemV1& item : run.plan->items()) {
        BatchExecutionItemResultV1 result;
        result.itemID = item.itemID();
        result.state = BatchExecutionItemStateV1::notStarted;
        result.outcomeID = profile.planReady;
        results.push_back(std::move(result));
    }
    const BatchExecutionProgressV1 progress =
        Rules::makeProgress(run.request->requestID(), static_cast<std::int64_t>(results.size()), results);
    reportProgress(progress, Rules::diagnosticOperation(run.request->operation(), run.request->operationSpec()));
    return Rules::makeReport(*run.request, *run.plan, ResultEnvelopeStateV1::planned, std::move(results), progress,
                             std::nullopt, std::nullopt);
}

void BatchExecutionEngineV1::complete(Run& run, BatchExecutionReportV1 report) {
    // The report holds all an ended request answers with. It is kept in its dense form, a few large
    // allocations made here at once, and the report itself (a few allocations per item) goes before
    // anyone can see the request as ended, as do the request and the plan, outside the lock.
    const UUID requestID = report.envelope.requestID();
    std::shared_ptr<const KeptReport> kept;
    {
        // Moved into this scope so that the full report is destroyed at its closing brace, before
        // the entry turns terminal.
        const BatchExecutionReportV1 ended = std::move(report);
        kept = std::make_shared<const KeptReport>(KeptReport{BatchExecutionKeptEnvelopeV1(ended.envelope), ended.progress});
    }
    run.request.reset();
    run.plan.reset();
    {
        std::scoped_lock lock(m_mutex);
        // Done under the mutex because recordCancellationIfNeeded copies the session pointer under
        // it, possibly from the thread of a cancel() call.
        run.session.reset();
        if (const auto it = m_entries.find(requestID); it != m_entries.end()) {
            it->second.phase = Phase::terminal;
            it->second.report = std::move(kept);
            it->second.run.reset(); // this thread's own reference keeps the run until it returns
        }
        // The marks go with the run; otherwise a request forgotten and submitted again would start
        // out cancelled, held or interrupted.
        m_cancellationRequests.erase(requestID);
        m_holds.erase(requestID);
        m_interruptions.erase(requestID);
        // This thread ends right after; whoever submits next (or the destructor) joins it.
        if (run.worker.joinable()) m_finishedWorkers.push_back(std::move(run.worker));
    }
    // Phase and report were set in one lock hold, so a woken caller finds both or, if the request
    // was forgotten at once, no entry.
    m_runEnded.notify_all();
}

// MARK: - Clock and cancellation bookkeeping

std::int64_t BatchExecutionEngineV1::nextTimestamp() {
    // The clock function is called before the mutex is taken, so its code never runs under the
    // engine's lock.
    const std::optional<std::int64_t> wall = m_wallClock ? std::optional(m_wallClock()) : std::nullopt;
    std::scoped_lock lock(m_mutex);
    // Stamps keep rising even when the wall clock stands still or goes back. With the counter at
    // 1000, a wall time of 990 gives 1000 and the next stamp is at least 1001; a wall time of 1500
    // gives 1500 and moves the counter to 1501. Without a wall clock it simply counts up.
    const std::int64_t stamp = wall ? std::max(m_timestampMilliseconds, *wall) : m_timestampMilliseconds;
    // Wraps rather than overflowing; a seed near real time keeps that out of reach.
    m_timestampMilliseconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(stamp) + 1);
    return stamp;
}

bool BatchExecutionEngineV1::isCancellationRequested(const UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    return m_cancellationRequests.contains(requestID);
}

// Returns at once when the request is not held. A release, a cancellation, an interruption or the
// engine's end stops the wait, but only an interruption gives true, so the caller has to check for
// cancellation separately.
bool BatchExecutionEngineV1::waitWhileHeldAndCheckInterrupted(const UUID& requestID) {
    std::unique_lock lock(m_mutex);
    m_holdChanged.wait(lock, [&] {
        return m_isEnding || !m_holds.contains(requestID) || m_interruptions.contains(requestID) ||
               m_cancellationRequests.contains(requestID);
    });
    return m_interruptions.contains(requestID);
}

// Sets the mark alone: unlike cancel(), it does not change the phase, wake a held run or write to
// the journal.
void BatchExecutionEngineV1::markCancellationRequested(const UUID& requestID) {
    std::scoped_lock lock(m_mutex);
    m_cancellationRequests.insert(requestID);
}

bool BatchExecutionEngineV1::recordCancellationIfNeeded(Run& run) {
    // The strand runs one piece of a run's work at a time, so this record does not overlap a
    // closeSession() or a second cancellation record of the same run.
    return run.strand.run([&] {
        std::shared_ptr<OperationJournalSession> session;
        {
            std::scoped_lock lock(m_mutex);
            // Fetched only when the strand gets to this work, so a session closed in the meantime
            // is seen as null. The mutex has to be free again before the call below, since
            // nextTimestamp() locks it too.
            session = run.session;
        }
        return recordJournalCancellation(session, [this] { return nextTimestamp(); });
    });
}

void BatchExecutionEngineV1::closeSession(Run& run) {
    // Going through the strand lets a cancellation record in progress finish before the session is
    // dropped.
    run.strand.run([&] {
        std::scoped_lock lock(m_mutex);
        run.session.reset();
    });
}

// MARK: - Progress, recovery and terminal diagnostics

void BatchExecutionEngineV1::reportProgress(const BatchExecutionProgressV1& progress,
                                            RenameDiagnosticOperationV1 operation) {
    // Emitted before the reporter is called, and emit() never throws, so a failing reporter cannot
    // cost the diagnostic event.
    m_diagnostics.emit(RenameDiagnosticEventV1({
        .stage = RenameDiagnosticStageV1::engineProgress,
        .requestID = progress.requestID,
        .operation = operation,
        .outcome = RenameDiagnosticOutcomeV1::progressed,
        .counts = RenameDiagnosticCountsV1(progress),
        .flags = RenameDiagnosticFlagsV1{},
    }));
    try {
        m_progressReporter->report(progress);
    } catch (...) {
        // The port promises not to throw; a reporter that does anyway must not end the run.
    }
}

// Builds the report of a run that stopped and has to be recovered from its journal. The items
// finished so far are passed in and recoveryItems makes the list for the plan from them, using the
// stop code. The report names the journal and the safe point to resume from.
BatchExecutionReportV1 BatchExecutionEngineV1::recoveryReport(const Run& run,
                                                              std::vector<BatchExecutionItemResultV1> completed,
                                                              std::string_view stopCode,
                                                              std::optional<std::int32_t> rawErrno,
                                                              const std::string& journalRef) {
    const RenameDiagnosticOperationV1 operation =
        Rules::diagnosticOperation(run.request->operation(), run.request->operationSpec());
    m_diagnostics.emit(RenameDiagnosticEventV1({
        .stage = RenameDiagnosticStageV1::journalRecoveryRequired,
        .requestID = run.request->requestID(),
        .operation = operation,
        .outcome = RenameDiagnosticOutcomeV1::recoveryRequired,
        .errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(stopCode),
        .flags = RenameDiagnosticFlagsV1{},
        .rawErrno = rawErrno,
    }));
    // The items get one code made from the stop code and the errno, while the event above carries
    // the two in separate fields.
    const std::string itemCode = StorageFailureCodeV1::code(stopCode, rawErrno);
    std::vector<BatchExecutionItemResultV1> items = Rules::recoveryItems(*run.request, *run.plan, std::move(completed), itemCode);
    // Counted from the finished item list, so it must come after it. The total is the plan's size,
    // not the number of items completed before the stop.
    const BatchExecutionProgressV1 progress =
        Rules::makeProgress(run.request->requestID(), static_cast<std::int64_t>(run.plan->items().size()), items);
    reportProgress(progress, operation);
    return Rules::makeReport(*run.request, *run.plan, ResultEnvelopeStateV1::recoveryRequired, std::move(items), progress,
                             std::string(Rules::resumeFromJournalSafePoint), journalRef);
}

void BatchExecutionEngineV1::emitTerminalEvents(const BatchExecutionReportV1& report,
                                                RenameDiagnosticOperationV1 operation, std::int64_t elapsedMilliseconds,
                                                bool cancellationRequested,
                                                std::optional<std::int32_t> rawErrno) const {
    // Saves building an event for every item of a large batch when nobody receives them.
    if (m_diagnostics.isDisabled()) return;
    const UUID& requestID = report.envelope.requestID();
    bool anyRetryEligible = false;
    // Items come before the request's own event: the diagnostics facade treats an item event that
    // follows the request's terminal event as a repeat and drops it.
    for (const BatchExecutionItemResultV1& item : report.items) {
        // One retry-eligible item is enough to set the flag on the request event: with false,
        // true, false it ends up true.
        anyRetryEligible = anyRetryEligible || item.retryEligible;
        m_diagnostics.emit(RenameDiagnosticEventV1({
            .stage = RenameDiagnosticStageV1::engineItemTerminal,
            .requestID = requestID,
            .itemID = RenameDiagnosticItemIDV1::fromStableID(item.itemID),
            .operation = operation,
            .outcome = Rules::itemDiagnosticOutcome(item),
            .errorCode = item.errorCode ? std::optional(RenameDiagnosticErrorCodeV1::fromStableCode(*item.errorCode))
                                        : std::nullopt,
            .flags = RenameDiagnosticFlagsV1{item.retryEligible, cancellationRequested, false},
        }));
    }
    // The replayed flag is false here and on the items, because submit() answers a replay from the
    // kept report without starting a run.
    m_diagnostics.emit(RenameDiagnosticEventV1({
        .stage = RenameDiagnosticStageV1::engineRequestTerminal,
        .requestID = requestID,
        .operation = operation,
        .outcome = Rules::diagnosticOutcome(report.envelope.state()),
        .counts = RenameDiagnosticCountsV1(report.envelope),
        .elapsedMilliseconds = std::max<std::int64_t>(elapsedMilliseconds, 0),
        .flags = RenameDiagnosticFlagsV1{anyRetryEligible, cancellationRequested, false},
        .rawErrno = rawErrno,
        .failureReasons = RenameDiagnosticEventV1::failureSummary(report.envelope),
    }));
}

} // namespace BatchRenameCore
