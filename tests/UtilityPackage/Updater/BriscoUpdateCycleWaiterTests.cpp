/*
 * Checks how a waiter turns a started update cycle into one completion call. waitForCycle runs the
 * start function at once and keeps the completion; finish ends the wait and posts the completion
 * to the main executor. The executor is a manual one, so nothing posted runs until runAll, and the
 * tests can look at the state in between. Each test shares that executor with its waiter and
 * collects results in Completions.
 */
#include "UtilityPackage/Updater/BriscoUpdateCycleWaiter.h"

#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace Utility {
namespace {

// The completions a waiter delivered, in order; a null entry is a normal end.
struct Completions {
    std::vector<std::exception_ptr> received;
    // The callback keeps a pointer to this object, so the object must stay in place until the
    // executor has run whatever was posted.
    BriscoUpdateCycleWaiter::Completion callback() {
        return [this](std::exception_ptr error) { received.push_back(error); };
    }
};

// The error must not be null, because rethrowing a null exception_ptr is undefined; callers check
// the count of completions first.
std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BriscoUpdateAdapterError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(BriscoUpdateCycleWaiter, ResumesOnceAndNeverInsideTheCall) {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    BriscoUpdateCycleWaiter waiter(executor);
    Completions completions;
    bool started = false;
    waiter.waitForCycle([&] { started = true; }, completions.callback());
    EXPECT_TRUE(started);
    EXPECT_TRUE(waiter.isWaiting());
    // Running the queue before finish shows that starting alone completes nothing.
    executor.runAll();
    EXPECT_TRUE(completions.received.empty());

    waiter.finish(std::make_exception_ptr(std::runtime_error("cycle error")));
    EXPECT_FALSE(waiter.isWaiting());
    EXPECT_TRUE(completions.received.empty()); // posted, not run inline
    waiter.finish(nullptr);                     // a second notification is ignored
    executor.runAll();
    ASSERT_EQ(completions.received.size(), 1u);
    EXPECT_EQ(messageOf(completions.received[0]), "cycle error");

    // The waiter is free again; a normal end resumes without an error.
    waiter.waitForCycle([] {}, completions.callback());
    waiter.finish(nullptr);
    executor.runAll();
    ASSERT_EQ(completions.received.size(), 2u);
    EXPECT_EQ(completions.received[1], nullptr);
}

TEST(BriscoUpdateCycleWaiter, ASecondWaitFailsAndLeavesTheAwaitedCycleAlone) {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    BriscoUpdateCycleWaiter waiter(executor);
    Completions first;
    Completions second;
    waiter.waitForCycle([] {}, first.callback());
    bool secondStarted = false;
    // The refusal goes to the second completion only, and the second start function is not run.
    waiter.waitForCycle([&] { secondStarted = true; }, second.callback());
    executor.runAll();
    EXPECT_FALSE(secondStarted);
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(messageOf(second.received[0]), "A Brisco update cycle is already in progress.");
    EXPECT_TRUE(first.received.empty());
    EXPECT_TRUE(waiter.isWaiting());

    waiter.finish(nullptr);
    executor.runAll();
    EXPECT_EQ(first.received, std::vector<std::exception_ptr>{nullptr});
}

TEST(BriscoUpdateCycleWaiter, AStartThatThrowsEndsTheWaitAtOnceWithItsError) {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    BriscoUpdateCycleWaiter waiter(executor);
    Completions completions;
    // The exception does not leave waitForCycle; it reaches the completion through the executor.
    waiter.waitForCycle([] { throw std::runtime_error("cannot start"); }, completions.callback());
    EXPECT_FALSE(waiter.isWaiting());
    waiter.finish(nullptr); // the cycle-finished notice that may still come changes nothing
    executor.runAll();
    ASSERT_EQ(completions.received.size(), 1u);
    EXPECT_EQ(messageOf(completions.received[0]), "cannot start");
}

TEST(BriscoUpdateCycleWaiter, AFinishWithoutAWaitDoesNothing) {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    BriscoUpdateCycleWaiter waiter(executor);
    waiter.finish(nullptr);
    // runAll returns how many tasks it ran, so 0 means that finish posted nothing.
    EXPECT_EQ(executor.runAll(), 0u);
    EXPECT_FALSE(waiter.isWaiting());
}

} // namespace
} // namespace Utility
