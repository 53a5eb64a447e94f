#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Telemetry/TelemetryModels.h"
#include "Infrastructure/Telemetry/TelemetryPolicy.h"
#include "Infrastructure/Telemetry/TelemetryQueue.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace LQBatchRename::Infrastructure {

// How a flush ended.
struct TelemetryFlushResult {
    enum class Case {
        sent,     // the transport accepted `count` events, which have left the queue
        disabled, // the policy's consent is not granted; nothing was touched
        empty,    // there was nothing to send
        deferred, // the transport failed; the events stay queued for a later flush
    };
    Case kind = Case::empty;
    std::int64_t count = 0; // for `sent` only

    static TelemetryFlushResult sent(std::int64_t count) { return {Case::sent, count}; }
    static TelemetryFlushResult disabled() { return {Case::disabled, 0}; }
    static TelemetryFlushResult empty() { return {Case::empty, 0}; }
    static TelemetryFlushResult deferred() { return {Case::deferred, 0}; }

    friend bool operator==(const TelemetryFlushResult&, const TelemetryFlushResult&) = default;
};

// Port: delivers one batch of sanitized events to the destination. `completion` is called exactly
// once, from any thread (inside send() too): with null when the whole batch was accepted, with the
// error when none of it counts as sent. Errors should be typed (BatchRenameCore::LQError): only
// their case name is ever logged.
class TelemetryTransporting {
public:
    using Completion = std::function<void(std::exception_ptr)>;

    virtual ~TelemetryTransporting() = default;
    virtual void send(const std::vector<SanitizedTelemetryEvent>& events, const TelemetryHTTPSDestination& destination,
                      Completion completion) = 0;
};

// One policy, one destination, the redactor and the queue made from that policy, and the
// transport. The policy (and so the consent) is fixed for the pipeline's life: a change of consent
// means a new pipeline, which starts empty. Nothing is written to disk.
//
// record() and snapshot() run on the caller's thread. flush() hands the queued events to the
// transport without holding the queue's lock across the call; events recorded meanwhile wait
// behind them. Only one send is in flight: a flush asked for while one runs shares its result and
// sends nothing more. After a successful send exactly the events sent leave the queue (by their
// sequence numbers), never events recorded during the send. Completions run on the main executor,
// never inside flush(); when the pipeline is destroyed before the transport answers, the answer is
// ignored and no completion runs. The executor and the transport must outlive the transport's
// answer.
class TelemetryPipeline {
public:
    using FlushCompletion = std::function<void(TelemetryFlushResult)>;

    TelemetryPipeline(TelemetryPolicyV1 policy, TelemetryHTTPSDestination destination,
                      std::shared_ptr<TelemetryTransporting> transport, MainExecutor& mainExecutor);
    ~TelemetryPipeline();
    TelemetryPipeline(const TelemetryPipeline&) = delete;
    TelemetryPipeline& operator=(const TelemetryPipeline&) = delete;

    const TelemetryPolicyV1& policy() const;
    const TelemetryHTTPSDestination& destination() const;

    // Redacts the event and queues it when the redactor lets it through (false otherwise, and
    // nothing is queued). `now` is the reference for expiry only.
    bool record(const TelemetryEventInput& event, Clock::TimePoint now);
    TelemetryQueueSnapshot snapshot(Clock::TimePoint now) const;

    // Without consent: `disabled`, expired events left alone. Otherwise expired events are
    // discarded and the queue is sent: `empty` when nothing is queued, `sent(n)` when the transport
    // accepted the n events, `deferred` (one error line in "diagnostics.telemetry") when it failed.
    void flush(Clock::TimePoint now, FlushCompletion completion);
    // A send is in flight.
    bool isFlushing() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace LQBatchRename::Infrastructure
