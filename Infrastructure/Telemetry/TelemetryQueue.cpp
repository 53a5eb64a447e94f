/*
 * Holds sanitized events in a deque behind one mutex until they are sent. Appending, taking a
 * snapshot and taking a batch all purge expired events first, under the same lock. A sender takes
 * a batch and later passes its lastSequence to removeThrough, which leaves events appended in
 * between.
 */
#include "Infrastructure/Telemetry/TelemetryQueue.h"

#include "Infrastructure/Telemetry/TelemetryPolicy.h"

#include <algorithm>
#include <chrono>

namespace LQBatchRename::Infrastructure {

BoundedTelemetryQueue::BoundedTelemetryQueue(const TelemetryPolicyV1& policy)
    : m_capacity(policy.queueCapacity()), m_retention(policy.retention()) {}

void BoundedTelemetryQueue::purgeExpiredLocked(Clock::TimePoint referenceDate) {
    const auto retention =
        std::chrono::duration_cast<Clock::TimePoint::duration>(std::chrono::duration<double>(m_retention));
    // With a retention of 60 seconds and a reference at second 100 the cutoff is 40: an event from
    // 40 stays, one from 39 goes.
    const Clock::TimePoint cutoff = referenceDate - retention;
    // Events need not be in time order: every one older than the cutoff goes, the rest keep theirs.
    const auto kept = std::remove_if(m_events.begin(), m_events.end(),
                                     [&](const Entry& entry) { return entry.event.occurredAt < cutoff; });
    // Counted before the erase, which invalidates `kept`.
    m_droppedCount += static_cast<std::int64_t>(std::distance(kept, m_events.end()));
    m_events.erase(kept, m_events.end());
}

void BoundedTelemetryQueue::append(SanitizedTelemetryEvent event, Clock::TimePoint now) {
    std::scoped_lock lock(m_lock);
    purgeExpiredLocked(now);
    // Tested after the purge, so expired events free their places before a live one is pushed out.
    // The policy's capacity is at least 1, so a full queue has a front to pop.
    if (static_cast<std::int64_t>(m_events.size()) >= m_capacity) {
        m_events.pop_front();
        ++m_droppedCount;
    }
    // Incrementing first makes 1 the lowest number, so 0 can stand for an empty batch and
    // removeThrough(0) removes nothing.
    m_events.push_back(Entry{++m_lastSequence, std::move(event)});
}

TelemetryQueueSnapshot BoundedTelemetryQueue::snapshot(Clock::TimePoint now) {
    std::scoped_lock lock(m_lock);
    purgeExpiredLocked(now);
    TelemetryQueueSnapshot snapshot;
    snapshot.events.reserve(m_events.size());
    for (const Entry& entry : m_events)
        snapshot.events.push_back(entry.event);
    snapshot.droppedCount = m_droppedCount;
    return snapshot;
}

void BoundedTelemetryQueue::removeFirst(std::int64_t count) {
    if (count <= 0) return;
    std::scoped_lock lock(m_lock);
    // Limits the count to the queue's size, since an iterator past the end would be undefined.
    const auto removed = std::min<std::int64_t>(count, static_cast<std::int64_t>(m_events.size()));
    m_events.erase(m_events.begin(), m_events.begin() + removed);
}

TelemetryQueueBatch BoundedTelemetryQueue::batch(Clock::TimePoint now) {
    std::scoped_lock lock(m_lock);
    purgeExpiredLocked(now);
    TelemetryQueueBatch batch;
    batch.events.reserve(m_events.size());
    for (const Entry& entry : m_events)
        batch.events.push_back(entry.event);
    if (!m_events.empty()) batch.lastSequence = m_events.back().sequence;
    return batch;
}

void BoundedTelemetryQueue::removeThrough(std::uint64_t lastSequence) {
    std::scoped_lock lock(m_lock);
    // Sequence numbers grow from front to back.
    while (!m_events.empty() && m_events.front().sequence <= lastSequence)
        m_events.pop_front();
}

} // namespace LQBatchRename::Infrastructure
