#include "App/Workspace/MainWorkspaceViewModel/WorkspaceMadeOnWorker.h"

#include "support/RefusingWorkerThreadStarting.h"
#include "support/WaitForWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

using Made = WorkspaceMadeOnWorker<std::vector<int>>;

// The value is made on a worker when one can be started, and at once on the calling thread when
// none can; either way take() hands over what the making made.
TEST(WorkspaceMadeOnWorker, MakesTheValueOnAWorkerOrAtOnceWithoutOne) {
    for (const int refusals : {0, 1}) {
        SCOPED_TRACE(refusals);
        auto threads = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
        threads->refuseNext(refusals);
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> onCaller{false};
        Made made;
        EXPECT_FALSE(made.ready());
        made.start(threads.get(), [&](std::vector<int>& value, const std::atomic<bool>&) {
            onCaller = std::this_thread::get_id() == caller;
            for (int i = 0; i < 1000; ++i) value.push_back(i);
        });
        if (refusals > 0) EXPECT_TRUE(made.ready()); // made before start() returned
        ASSERT_TRUE(waitFor([&] { return made.ready(); }));
        const std::vector<int> value = made.take();
        ASSERT_EQ(value.size(), 1000u);
        EXPECT_EQ(value.back(), 999);
        EXPECT_EQ(onCaller.load(), refusals > 0);
        EXPECT_EQ(threads->startedCount(), refusals > 0 ? 0 : 1);
        EXPECT_FALSE(made.ready()); // taken
    }
}

// stop() raises the flag the making looks at and returns only once the making has returned; a
// second start stops the first making before it begins its own. What a making throws is thrown
// by take().
TEST(WorkspaceMadeOnWorker, StopWaitsForTheMakingToReturnAndAFailureIsThrownByTake) {
    auto threads = BatchRenameCore::systemWorkerThreadStarting();
    std::atomic<bool> started{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> returned{false};
    const auto untilStopped = [&](std::vector<int>& value, const std::atomic<bool>& stopAsked) {
        started = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stopAsked.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        sawStop = stopAsked.load();
        value.push_back(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        returned = true;
    };

    Made made;
    made.start(threads.get(), untilStopped);
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    made.stop();
    EXPECT_TRUE(sawStop.load());
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(made.ready());
    EXPECT_EQ(made.take(), std::vector<int>{1});

    started = sawStop = returned = false;
    made.start(threads.get(), untilStopped);
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    made.start(threads.get(), [](std::vector<int>& value, const std::atomic<bool>&) { value = {7}; });
    EXPECT_TRUE(sawStop.load());
    EXPECT_TRUE(returned.load());
    ASSERT_TRUE(waitFor([&] { return made.ready(); }));
    EXPECT_EQ(made.take(), std::vector<int>{7});

    made.start(threads.get(), [](std::vector<int>&, const std::atomic<bool>&) { throw std::length_error("too long"); });
    ASSERT_TRUE(waitFor([&] { return made.ready(); }));
    EXPECT_THROW(made.take(), std::length_error);
}

} // namespace
} // namespace LQBatchRename::Testing
