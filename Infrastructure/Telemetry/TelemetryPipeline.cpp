/*
 * Redacts events into a bounded queue and sends them in batches, with one send in flight at a
 * time. A flush takes a batch and passes it to the transport; the answer removes the sent events
 * or leaves them queued, then releases the waiting completions through the main executor. The
 * shared state is held strongly by the pipeline and weakly by pending answers and posted tasks, so
 * neither keeps a destroyed pipeline alive. The flight lock guards only the in-flight flag and the
 * waiting list.
 */
#include "Infrastructure/Telemetry/TelemetryPipeline.h"

#include "Packages/Support/LQError.h"
#include "Packages/Support/Logger.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace LQBatchRename::Infrastructure {

namespace {

const BatchRenameCore::Logger& telemetryLog() {
    // The static is built on first use, and C++ makes that thread-safe, which matters because
    // answers may arrive on any thread.
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                "diagnostics.telemetry");
    return logger;
}

// Only the case name of a typed error: the description of anything else could hold an address
// with its query.
std::string errorCaseName(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to get at the type inside an exception_ptr. The pointer must not
        // be null; finish() calls this only after testing it.
        std::rethrow_exception(error);
    } catch (const BatchRenameCore::LQError& typed) {
        return typed.what();
    } catch (...) {
        return "unknown";
    }
}

} // namespace

struct TelemetryPipeline::State {
    State(TelemetryPolicyV1 p, TelemetryHTTPSDestination d, std::shared_ptr<TelemetryTransporting> t, MainExecutor& e)
        : policy(std::move(p)), destination(std::move(d)), redactor(policy), queue(policy), transport(std::move(t)),
          executor(e) {}

    const TelemetryPolicyV1 policy;
    const TelemetryHTTPSDestination destination;
    const TelemetryRedactor redactor;
    BoundedTelemetryQueue queue;
    const std::shared_ptr<TelemetryTransporting> transport;
    MainExecutor& executor;

    // The send in flight and who waits for its result. Never held across a call out.
    mutable std::mutex flightLock;
    bool inFlight = false;
    // Holds entries only while `inFlight` is true; both change together under the lock.
    std::vector<FlushCompletion> waiting;

    // Runs the completions on the main executor, unless the pipeline is gone by then.
    static void deliver(const std::weak_ptr<State>& weak, MainExecutor& executor,
                        std::vector<FlushCompletion> completions, TelemetryFlushResult result) {
        executor.post([weak, completions = std::move(completions), result] {
            // Tested when the task runs, not when it is posted, so a pipeline destroyed in between
            // still silences its completions.
            if (weak.expired()) return;
            for (const FlushCompletion& completion : completions) {
                if (completion) completion(result);
            }
        });
    }

    // The transport's answer for the batch ending at `lastSequence`, on whatever thread it came.
    static void finish(const std::weak_ptr<State>& weak, std::uint64_t lastSequence, std::int64_t count,
                       const std::exception_ptr& error) {
        // The strong reference keeps the queue and the lock alive until this function returns.
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        TelemetryFlushResult result = TelemetryFlushResult::sent(count);
        if (error) {
            telemetryLog().logWith(BatchRenameCore::LogLevel::error, [&] {
                return "flush deferred events=" + std::to_string(count) + " error=" + errorCaseName(error);
            });
            result = TelemetryFlushResult::deferred();
        } else {
            // Must come before `inFlight` is cleared, or a new flush could batch the same events
            // again. With a batch ending at 7, an event numbered 8 that was recorded during the
            // send stays queued.
            state->queue.removeThrough(lastSequence);
        }
        std::vector<FlushCompletion> completions;
        {
            std::scoped_lock lock(state->flightLock);
            // Takes the first caller and all who joined during the send, so they get the same
            // result and the list is empty for the next flight.
            completions.swap(state->waiting);
            state->inFlight = false;
        }
        deliver(weak, state->executor, std::move(completions), result);
    }
};

TelemetryPipeline::TelemetryPipeline(TelemetryPolicyV1 policy, TelemetryHTTPSDestination destination,
                                     std::shared_ptr<TelemetryTransporting> transport, MainExecutor& mainExecutor)
    : m_state(std::make_shared<State>(std::move(policy), std::move(destination), std::move(transport), mainExecutor)) {}

TelemetryPipeline::~TelemetryPipeline() = default;

const TelemetryPolicyV1& TelemetryPipeline::policy() const { return m_state->policy; }

const TelemetryHTTPSDestination& TelemetryPipeline::destination() const { return m_state->destination; }

bool TelemetryPipeline::record(const TelemetryEventInput& event, Clock::TimePoint now) {
    std::optional<SanitizedTelemetryEvent> sanitized = m_state->redactor.sanitize(event);
    if (!sanitized) return false;
    // Only the redactor's output reaches the queue; the raw event goes no further.
    m_state->queue.append(std::move(*sanitized), now);
    return true;
}

TelemetryQueueSnapshot TelemetryPipeline::snapshot(Clock::TimePoint now) const { return m_state->queue.snapshot(now); }

bool TelemetryPipeline::isFlushing() const {
    std::scoped_lock lock(m_state->flightLock);
    return m_state->inFlight;
}

void TelemetryPipeline::flush(Clock::TimePoint now, FlushCompletion completion) {
    const std::weak_ptr<State> weak = m_state;
    // Both `unknown` and `denied` end here, before the queue is touched, and the completion is
    // still called.
    if (m_state->policy.consent() != TelemetryConsent::granted) {
        State::deliver(weak, m_state->executor, {std::move(completion)}, TelemetryFlushResult::disabled());
        return;
    }
    TelemetryQueueBatch batch;
    {
        // One lock spans the test, the batch and the setting of the flag. If it were released in
        // between, two flushes could both see no send in flight and take the same events.
        std::scoped_lock lock(m_state->flightLock);
        if (m_state->inFlight) {
            // The send in flight answers this flush too; its events are not sent twice.
            m_state->waiting.push_back(std::move(completion));
            return;
        }
        batch = m_state->queue.batch(now);
        if (!batch.events.empty()) {
            m_state->inFlight = true;
            m_state->waiting.push_back(std::move(completion));
        }
    }
    // Posted after the lock is released, since it calls out. The completion is still intact here
    // because it was moved only for a batch with events.
    if (batch.events.empty()) {
        State::deliver(weak, m_state->executor, {std::move(completion)}, TelemetryFlushResult::empty());
        return;
    }

    const auto count = static_cast<std::int64_t>(batch.events.size());
    const std::uint64_t lastSequence = batch.lastSequence;
    // The transport answers once; a send that throws as well as (or instead of) answering counts once.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto answer = [weak, lastSequence, count, answered](std::exception_ptr error) {
        // exchange returns the earlier value, so the first answer gets false and goes on, and
        // later ones get true and stop. A send that reports success and then throws still counts
        // as sent.
        if (answered->exchange(true)) return;
        State::finish(weak, lastSequence, count, error);
    };
    const std::shared_ptr<TelemetryTransporting> transport = m_state->transport;
    try {
        transport->send(batch.events, m_state->destination, answer);
    } catch (...) {
        // A throw becomes an ordinary failed answer, which clears the flag; otherwise later
        // flushes would join a send that never ends.
        answer(std::current_exception());
    }
}

} // namespace LQBatchRename::Infrastructure
