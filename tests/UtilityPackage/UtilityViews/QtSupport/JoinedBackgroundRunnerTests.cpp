#include "UtilityPackage/UtilityViews/QtSupport/JoinedBackgroundRunner.h"

#include "support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

namespace LQBatchRename::Views {
namespace {

using namespace std::chrono_literals;

TEST(JoinedBackgroundRunner, RunsWorkOffTheCallingThread) {
    std::thread::id ranOn;
    TestSupport::Gate done;
    JoinedBackgroundRunner runner;
    ASSERT_TRUE(runner.run([&] {
        ranOn = std::this_thread::get_id();
        done.open();
    }));
    done.wait();
    runner.shutdown();
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

// The end of the program waits for work already running: nothing is left behind on a thread
// of its own when shutdown returns, and work handed in afterwards never runs.
TEST(JoinedBackgroundRunner, ShutdownWaitsForRunningWorkAndRefusesLaterWork) {
    TestSupport::Gate started;
    TestSupport::Gate release;
    std::atomic<bool> finished{false};
    std::atomic<bool> lateRan{false};
    std::function<void(JoinedBackgroundRunner::Work)> handOut;
    {
        JoinedBackgroundRunner runner;
        handOut = runner.runner();
        handOut([&] {
            started.open();
            release.wait();
            // Still busy after its release: a runner that did not join would return before this.
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        started.wait();
        std::thread releaser([&] { release.open(); });
        runner.shutdown();
        EXPECT_TRUE(finished) << "shutdown returned while the work still ran";
        releaser.join();
        EXPECT_FALSE(runner.run([&] { lateRan = true; }));
        handOut([&] { lateRan = true; });
        EXPECT_EQ(runner.threadCount(), 0u);
    }
    handOut([&] { lateRan = true; }); // the runner is gone: the function drops it
    EXPECT_FALSE(lateRan);
}

TEST(JoinedBackgroundRunner, FinishedThreadsAreJoinedWhenTheNextWorkArrives) {
    // The gates outlive the runner's threads.
    std::deque<TestSupport::Gate> done(20);
    TestSupport::Gate hold;
    JoinedBackgroundRunner runner;
    for (TestSupport::Gate& gate : done) {
        runner.run([&gate] { gate.open(); });
        gate.wait();
    }
    // Each earlier thread had finished its work; only the few still returning from it are kept
    // (a runner that never joined them would hold 21).
    runner.run([&] { hold.wait(); });
    EXPECT_LE(runner.threadCount(), 10u);
    hold.open();
}

TEST(JoinedBackgroundRunner, TheDestructorJoinsLikeShutdown) {
    std::atomic<bool> finished{false};
    {
        TestSupport::Gate started;
        JoinedBackgroundRunner runner;
        runner.run([&] {
            started.open();
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        started.wait();
    }
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace LQBatchRename::Views
