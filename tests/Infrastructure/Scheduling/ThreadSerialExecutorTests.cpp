/*
 * Runs ThreadSerialExecutor on real threads and checks that tasks never overlap, keep each
 * poster's order and stay off the posting thread. Tasks write into plain containers with no lock,
 * so the tests wait on a promise, or for the executor to be destroyed, before reading them. Two
 * tests cover the end of its life: the last owner let go from inside a task, and destruction while
 * a task is running.
 */
#include "Infrastructure/Scheduling/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

TEST(ThreadSerialExecutor, RunsTasksOneAtATimeInPostingOrderOnOneThread) {
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::promise<void> finished;
    {
        ThreadSerialExecutor executor;
        // Posted from several threads at once; each poster's tasks keep their order.
        std::vector<std::thread> posters;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        for (int poster = 0; poster < 4; ++poster) {
            posters.emplace_back([&, poster] {
                for (int i = 0; i < 100; ++i) {
                    // The value packs poster and index into one number: poster 2 with i 7 gives
                    // 2007, and 2007 / 1000 gives the poster back. This works because i stays
                    // below 1000.
                    executor.post([&, value = poster * 1000 + i] {
                        // fetch_add returns the count before the addition, so anything but 0 means
                        // another task is between its add and its subtract.
                        if (running.fetch_add(1) != 0) overlapped = true;
                        order.push_back(value);
                        threads.insert(std::this_thread::get_id());
                        running.fetch_sub(1);
                    });
                }
            });
        }
        for (std::thread& t : posters) t.join();
        // Posted only after the posters are joined, so it queues behind all 400 tasks and its
        // promise marks their end.
        executor.post([&] { finished.set_value(); });
        finished.get_future().wait();
        EXPECT_FALSE(overlapped);
    }
    ASSERT_EQ(order.size(), 400u);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "never inline on the poster";
    for (int poster = 0; poster < 4; ++poster) {
        // Starts below 0 because poster 0's first value is 0. For poster 3 the values must climb
        // from 3000 to 3099.
        int last = -1;
        for (int value : order) {
            if (value / 1000 != poster) continue;
            EXPECT_GT(value, last);
            last = value;
        }
    }
}

TEST(ThreadSerialExecutor, ReleasingTheLastOwnerFromItsOwnTaskEndsCleanly) {
    auto executor = std::make_shared<ThreadSerialExecutor>();
    std::weak_ptr<ThreadSerialExecutor> weak = executor;
    // Holds the task back until the test has dropped its own reference. Without it the task could
    // reset `owner` first, and the executor would still be alive when `weak` is checked.
    std::promise<void> testLetGo;
    std::promise<bool> lastOwnerGone;
    std::shared_future<void> gate = testLetGo.get_future().share();
    // The lambda is mutable because resetting the captured owner changes the lambda's own copy.
    executor->post([owner = executor, gate, weak, &lastOwnerGone]() mutable {
        gate.wait();
        owner.reset(); // the last reference: the executor is destroyed on its own worker
        lastOwnerGone.set_value(weak.expired());
    });
    executor.reset();
    testLetGo.set_value();
    EXPECT_TRUE(lastOwnerGone.get_future().get());
}

TEST(ThreadSerialExecutor, RunsTasksInOrderOffTheCallersThreadAndFinishesTheRunningOneOnDestruction) {
    std::vector<int> order;
    std::promise<std::thread::id> worker;
    std::promise<void> done;
    std::atomic<bool> finished{false};
    {
        ThreadSerialExecutor executor;
        executor.post([&] {
            worker.set_value(std::this_thread::get_id());
            order.push_back(1);
        });
        executor.post([&] { order.push_back(2); });
        executor.post([&] { done.set_value(); });
        done.get_future().wait();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());

        // Waiting for this promise shows that the task has begun, so the scope ends on a running
        // task and not on one still in the queue.
        std::promise<void> holding;
        executor.post([&] {
            holding.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
        holding.get_future().wait();
    }
    // The destructor joined the worker only after the running task ended.
    EXPECT_TRUE(finished.load());
}

} // namespace
} // namespace LQBatchRename
