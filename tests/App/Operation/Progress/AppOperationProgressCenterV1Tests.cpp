/*
 * Checks how progress snapshots travel from a reporting thread to an observer on the main thread.
 * A report is logged through the diagnostics receiver and, if its request has an observer, leaves
 * a delivery on a hand-driven executor, so the observer runs only when a test calls runAll. Until
 * then, newer snapshots of that request replace the waiting one. Tests therefore register first,
 * report next and drain last, comparing the values seen with the number of tasks queued.
 */
#include "App/Operation/Progress/AppOperationProgressCenterV1.h"

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "support/ManualMainExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;
using ::testing::ElementsAre;

// The counts always add up to the total: with 3 completed of 10, succeeded is 3 and notStarted is
// 7. Keep completed no larger than total, or notStarted goes negative.
BatchExecutionProgressV1 snapshot(const UUID& id, std::int64_t completed, std::int64_t total = 10) {
    return {.requestID = id, .total = total, .completed = completed, .succeeded = completed, .notStarted = total - completed};
}

struct Centre {
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    std::shared_ptr<Fakes::ManualMainExecutor> main = std::make_shared<Fakes::ManualMainExecutor>();
    // Must stay below receiver and main: members are initialised in declaration order, and this
    // initialiser reads both.
    AppOperationProgressCenterV1 centre{RenameDiagnosticsV1(receiver), main};
    const UUID id = UUID::random();

    // Registers an observer that appends each delivered count to `seen`.
    AppOperationProgressCenterV1::ObserverToken observeInto(const UUID& requestID, std::vector<std::int64_t>& seen) {
        // The callback holds a reference to the caller's vector, so that vector must still exist
        // whenever runAll delivers.
        return centre.observe(requestID, [&seen](const BatchExecutionProgressV1& p) { seen.push_back(p.completed); });
    }
};

TEST(ProgressCentre, EverySnapshotIsLoggedWithOrWithoutAnObserver) {
    Centre c;
    c.centre.report(snapshot(c.id, 3));
    const auto events = c.receiver->snapshot();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stage(), RenameDiagnosticStageV1::runtimeProgressForwarded);
    EXPECT_EQ(events[0].requestID(), c.id);
    EXPECT_EQ(events[0].outcome(), RenameDiagnosticOutcomeV1::progressed);
    EXPECT_EQ(events[0].counts(), RenameDiagnosticCountsV1(snapshot(c.id, 3)));
    EXPECT_FALSE(events[0].operation());
    EXPECT_FALSE(events[0].errorCode());
    EXPECT_EQ(c.main->postedCount(), 0u); // nothing to deliver
}

TEST(ProgressCentre, ReportNeverRunsTheObserverOnTheEnginesThread) {
    Centre c;
    std::vector<std::int64_t> seen;
    c.observeInto(c.id, seen);
    c.centre.report(snapshot(c.id, 1));
    EXPECT_TRUE(seen.empty());
    c.main->runAll();
    EXPECT_THAT(seen, ElementsAre(1));
}

TEST(ProgressCentre, SnapshotsOfABurstCoalesceIntoTheLatest) {
    Centre c;
    std::vector<std::int64_t> seen;
    c.observeInto(c.id, seen);
    for (int i = 1; i <= 5; ++i) c.centre.report(snapshot(c.id, i));
    EXPECT_EQ(c.main->queued(), 1u); // one delivery per burst, however many snapshots
    c.main->runAll();
    // A second burst after the drain shows that a new delivery gets queued once the earlier one
    // has run: 6 is replaced by 7, giving 5 then 7 overall.
    c.centre.report(snapshot(c.id, 6));
    c.centre.report(snapshot(c.id, 7));
    c.main->runAll();
    EXPECT_THAT(seen, ElementsAre(5, 7));
    EXPECT_EQ(c.receiver->snapshot().size(), 7u); // every snapshot is still logged
}

TEST(ProgressCentre, EachRequestReachesOnlyItsOwnObserver) {
    Centre c;
    const UUID other = UUID::random();
    std::vector<std::int64_t> first, second;
    c.observeInto(c.id, first);
    c.observeInto(other, second);
    c.centre.report(snapshot(c.id, 1));
    c.centre.report(snapshot(other, 2));
    // Replaces the waiting 1 of the same request but leaves the other request's 2 alone, although
    // all three came before one drain.
    c.centre.report(snapshot(c.id, 3));
    c.main->runAll();
    EXPECT_THAT(first, ElementsAre(3));
    EXPECT_THAT(second, ElementsAre(2));
}

TEST(ProgressCentre, ASecondRegistrationReplacesTheFirst) {
    Centre c;
    std::vector<std::int64_t> first, second;
    c.observeInto(c.id, first);
    c.observeInto(c.id, second);
    c.centre.report(snapshot(c.id, 4));
    c.main->runAll();
    EXPECT_TRUE(first.empty());
    EXPECT_THAT(second, ElementsAre(4));
}

TEST(ProgressCentre, RemovingAnEarlierRegistrationLeavesALaterOneOfTheSameRequest) {
    // An execution that ended removes its own registration; a later execution of the same
    // request registered meanwhile keeps its observer.
    Centre c;
    std::vector<std::int64_t> earlier, later;
    const auto earlierToken = c.observeInto(c.id, earlier);
    const auto laterToken = c.observeInto(c.id, later);
    // Both registrations share a request ID, so only differing tokens let a removal tell the old
    // one from its replacement.
    EXPECT_NE(earlierToken, laterToken);
    c.centre.removeObserver(c.id, earlierToken);
    c.centre.report(snapshot(c.id, 2));
    c.main->runAll();
    EXPECT_THAT(later, ElementsAre(2));

    c.centre.removeObserver(c.id, laterToken);
    c.centre.removeObserver(c.id, laterToken); // removing again changes nothing
    c.centre.report(snapshot(c.id, 3));
    c.main->runAll();
    EXPECT_THAT(later, ElementsAre(2));
}

TEST(ProgressCentre, ASnapshotReportedBeforeRemovalIsStillDelivered) {
    Centre c;
    std::vector<std::int64_t> seen;
    const auto token = c.observeInto(c.id, seen);
    c.centre.report(snapshot(c.id, 9));
    // The 9 is already waiting here and must keep its observer; the later 10 must not overwrite it
    // either.
    c.centre.removeObserver(c.id, token);
    c.centre.report(snapshot(c.id, 10)); // after the removal: not delivered
    c.main->runAll();
    EXPECT_THAT(seen, ElementsAre(9));
}

TEST(ProgressCentre, AThrowingObserverDoesNotEscapeToTheMainLoop) {
    Centre c;
    c.centre.observe(c.id, [](const BatchExecutionProgressV1&) { throw std::runtime_error("observer"); });
    c.centre.report(snapshot(c.id, 1));
    EXPECT_NO_THROW(c.main->runAll());
}

TEST(ProgressCentre, ReportsFromManyThreadsNeverWaitForTheMainThread) {
    Centre c;
    std::vector<std::int64_t> seen;
    c.observeInto(c.id, seen);
    // Declared after the centre and the vector, so the threads are joined before either is
    // destroyed, even on an early exit.
    std::vector<std::jthread> engines;
    for (int t = 0; t < 4; ++t)
        engines.emplace_back([&] {
            // All 800 reports carry the same count, so the delivered value is 5 whichever thread
            // reports last.
            for (int i = 0; i < 200; ++i) c.centre.report(snapshot(c.id, 5, 10));
        });
    engines.clear(); // joins: every report returned although the main thread ran nothing
    // Two threads that each found no delivery waiting would both post one, and this would be 2.
    EXPECT_EQ(c.main->queued(), 1u);
    c.main->runAll();
    EXPECT_THAT(seen, ElementsAre(5));
}

} // namespace
} // namespace LQBatchRename
