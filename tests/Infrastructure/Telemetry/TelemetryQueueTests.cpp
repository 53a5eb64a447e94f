#include "Infrastructure/Telemetry/TelemetryQueue.h"
#include "Infrastructure/Telemetry/TelemetryTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename::TelemetryTests {
namespace {

using namespace std::chrono_literals;
using Infrastructure::BoundedTelemetryQueue;
using Infrastructure::SanitizedTelemetryEvent;

SanitizedTelemetryEvent eventNamed(std::string name, Clock::TimePoint at = kNow) {
    return SanitizedTelemetryEvent{std::move(name), {}, at};
}

std::vector<std::string> names(const std::vector<SanitizedTelemetryEvent>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        out.push_back(event.name);
    return out;
}

TEST(BoundedTelemetryQueue, AFullQueueGivesUpItsEarliestEventsAndCountsThem) {
    BoundedTelemetryQueue queue(makePolicy({.queueCapacity = 3}));
    for (const char* name : {"e1", "e2", "e3", "e4", "e5"})
        queue.append(eventNamed(name), kNow);
    const auto snapshot = queue.snapshot(kNow);
    EXPECT_EQ(names(snapshot.events), (std::vector<std::string>{"e3", "e4", "e5"}));
    EXPECT_EQ(snapshot.droppedCount, 2);
}

TEST(BoundedTelemetryQueue, EventsPastTheRetentionGoAtTheNextOperationAndCount) {
    const auto fill = [](BoundedTelemetryQueue& queue) {
        queue.append(eventNamed("expired", kNow - 61s), kNow - 61s);
        queue.append(eventNamed("atCutoff", kNow - 60s), kNow - 60s);
        queue.append(eventNamed("future", kNow + 3600s), kNow - 60s);
    };
    const std::vector<std::string> kept{"atCutoff", "future"};

    BoundedTelemetryQueue bySnapshot(makePolicy({.retention = 60}));
    fill(bySnapshot);
    const auto snapshot = bySnapshot.snapshot(kNow);
    EXPECT_EQ(names(snapshot.events), kept);
    EXPECT_EQ(snapshot.droppedCount, 1);

    BoundedTelemetryQueue byAppend(makePolicy({.retention = 60}));
    fill(byAppend);
    byAppend.append(eventNamed("new"), kNow);
    EXPECT_EQ(byAppend.snapshot(kNow - 60s).droppedCount, 1) << "discarded by the append itself";

    BoundedTelemetryQueue byBatch(makePolicy({.retention = 60}));
    fill(byBatch);
    EXPECT_EQ(names(byBatch.batch(kNow).events), kept);
    EXPECT_EQ(byBatch.snapshot(kNow - 60s).droppedCount, 1);
}

TEST(BoundedTelemetryQueue, RemoveFirstTakesFromTheFrontWithoutCountingDrops) {
    BoundedTelemetryQueue queue(makePolicy({.queueCapacity = 3}));
    for (const char* name : {"e1", "e2", "e3", "e4"})
        queue.append(eventNamed(name), kNow);
    queue.removeFirst(0);
    queue.removeFirst(-2);
    EXPECT_EQ(names(queue.snapshot(kNow).events), (std::vector<std::string>{"e2", "e3", "e4"}));
    queue.removeFirst(1);
    EXPECT_EQ(names(queue.snapshot(kNow).events), (std::vector<std::string>{"e3", "e4"}));
    queue.removeFirst(10);
    const auto snapshot = queue.snapshot(kNow);
    EXPECT_TRUE(snapshot.events.empty());
    EXPECT_EQ(snapshot.droppedCount, 1);
}

// A batch is taken, then two events are recorded while it is being sent; the queue is full, so
// they push out two of the events being sent. Removing "the batch's count from the front" would
// then take the two new, unsent events; removal by sequence number takes only what was sent.
TEST(BoundedTelemetryQueue, RemovingASentBatchLeavesEveryEventRecordedAfterIt) {
    BoundedTelemetryQueue queue(makePolicy({.queueCapacity = 3}));
    for (const char* name : {"e1", "e2", "e3"})
        queue.append(eventNamed(name), kNow);
    const auto batch = queue.batch(kNow);
    EXPECT_EQ(names(batch.events), (std::vector<std::string>{"e1", "e2", "e3"}));

    queue.append(eventNamed("e4"), kNow);
    queue.append(eventNamed("e5"), kNow);
    queue.removeThrough(batch.lastSequence);
    const auto snapshot = queue.snapshot(kNow);
    EXPECT_EQ(names(snapshot.events), (std::vector<std::string>{"e4", "e5"}));
    EXPECT_EQ(snapshot.droppedCount, 2);

    queue.removeThrough(batch.lastSequence); // a repeated removal takes nothing more
    EXPECT_EQ(queue.snapshot(kNow).events.size(), 2u);
    EXPECT_EQ(queue.batch(kNow).lastSequence, batch.lastSequence + 2);

    BoundedTelemetryQueue empty(makePolicy());
    EXPECT_EQ(empty.batch(kNow).lastSequence, 0u);
}

} // namespace
} // namespace LQBatchRename::TelemetryTests
