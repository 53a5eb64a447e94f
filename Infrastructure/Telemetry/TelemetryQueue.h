#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Telemetry/TelemetryModels.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace LQBatchRename::Infrastructure {

class TelemetryPolicyV1;

// The queue as it stands: its events in recording order, and how many were discarded unsent
// (pushed out by a full queue or too old), counted since the queue was made.
struct TelemetryQueueSnapshot {
    std::vector<SanitizedTelemetryEvent> events;
    std::int64_t droppedCount = 0;

    friend bool operator==(const TelemetryQueueSnapshot&, const TelemetryQueueSnapshot&) = default;
};

// The events of the queue handed to one send, with the sequence number of the last of them (0
// when there are none). Every event of the queue gets the next sequence number when it is
// appended, so the batch names exactly which events were sent, whatever else the queue did
// meanwhile.
struct TelemetryQueueBatch {
    std::vector<SanitizedTelemetryEvent> events;
    std::uint64_t lastSequence = 0;
};

// Sanitized events waiting to be sent, in memory only: at most the policy's capacity (the
// earliest recorded give way) and none older than its retention. Safe to use from any thread:
// every operation holds the queue's lock for its whole duration and calls nothing outside.
class BoundedTelemetryQueue {
public:
    explicit BoundedTelemetryQueue(const TelemetryPolicyV1& policy);

    // Discards events that expired by `now`, makes room by discarding the earliest event when the
    // queue is full, then appends `event`. `now` is only the reference for expiry; the event keeps
    // its own time.
    void append(SanitizedTelemetryEvent event, Clock::TimePoint now);
    // Discards expired events, then answers the queue.
    TelemetryQueueSnapshot snapshot(Clock::TimePoint now);
    // Removes up to `count` events from the front (none for 0 or less). Not counted as dropped.
    void removeFirst(std::int64_t count);

    // Discards expired events, then copies the queue with the last sequence number.
    TelemetryQueueBatch batch(Clock::TimePoint now);
    // Removes every event whose sequence number is at most `lastSequence`: the events of a batch
    // that was sent, those still queued, and nothing recorded after the batch was taken. Not
    // counted as dropped.
    void removeThrough(std::uint64_t lastSequence);

private:
    struct Entry {
        std::uint64_t sequence;
        SanitizedTelemetryEvent event;
    };
    void purgeExpiredLocked(Clock::TimePoint referenceDate);

    const std::int64_t m_capacity;
    const double m_retention; // seconds
    std::mutex m_lock;
    std::deque<Entry> m_events;
    std::int64_t m_droppedCount = 0;
    std::uint64_t m_lastSequence = 0;
};

} // namespace LQBatchRename::Infrastructure
