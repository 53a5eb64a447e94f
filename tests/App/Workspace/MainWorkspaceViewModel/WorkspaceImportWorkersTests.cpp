#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportWorkers.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "support/RefusingWorkerThreadStarting.h"
#include "support/WaitForWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LQBatchRename::Testing::ImportWorkers {
namespace {

// Whether thread `tid` of this process sleeps (in the kernel, waiting).
bool sleeps(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A worker held where it waits for work, as the system holds a woken thread that gets no core on
// a busy machine: a signal's handler that blocks until the test lets it go. The pipes' ends are
// the handler's only state (read and write are safe in a handler).
int g_entered[2] = {-1, -1};
int g_release[2] = {-1, -1};

void holdingHandler(int) {
    char byte = 1;
    (void)!write(g_entered[1], &byte, 1);
    (void)!read(g_release[0], &byte, 1);
}

class HeldWorker {
public:
    HeldWorker() {
        EXPECT_EQ(pipe2(g_entered, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(g_release, O_CLOEXEC), 0);
        struct sigaction action {};
        action.sa_handler = holdingHandler;
        sigemptyset(&action.sa_mask);
        EXPECT_EQ(sigaction(SIGUSR1, &action, &m_previous), 0);
    }
    ~HeldWorker() {
        release();
        sigaction(SIGUSR1, &m_previous, nullptr);
        for (int* ends : {g_entered, g_release}) {
            close(ends[0]);
            close(ends[1]);
        }
    }
    // Holds thread `tid`; true once its handler runs.
    bool hold(pid_t tid) {
        if (syscall(SYS_tgkill, getpid(), tid, SIGUSR1) != 0) return false;
        char byte = 0;
        m_held = read(g_entered[0], &byte, 1) == 1;
        return m_held;
    }
    void release() {
        if (!m_held) return;
        m_held = false;
        char byte = 1;
        (void)!write(g_release[1], &byte, 1);
    }

private:
    struct sigaction m_previous {};
    bool m_held = false;
};

class PlainThreads final : public BatchRenameCore::WorkerThreadStarting {
public:
    std::jthread start(std::function<void()> task) override { return std::jthread(std::move(task)); }
};

// Handing a job over never waits for a worker that was woken but has not run yet: with a worker
// held in its wait, the jobs still reach the other worker, one after another, and no submit stays.
// Not run under ThreadSanitizer (test.sh leaves it out there): it delivers a signal to a thread only
// at that thread's own calls, so the worker could not be held inside its wait.
TEST(WorkspaceImportWorkers, SubmittingNeverWaitsForAWokenWorkerToRun) {
    HeldWorker held;
    WorkspaceImportWorkers workers(std::make_shared<PlainThreads>(), 2);
    // Both threads started (each job waits for the other), then both waiting for work.
    std::latch together(2);
    std::mutex mutex;
    std::vector<pid_t> tids;
    for (int i = 0; i < 2; ++i) {
        workers.submit([&] {
            {
                std::scoped_lock lock(mutex);
                tids.push_back(static_cast<pid_t>(syscall(SYS_gettid)));
            }
            together.arrive_and_wait();
        });
    }
    ASSERT_TRUE(waitFor([&] {
        std::scoped_lock lock(mutex);
        return tids.size() == 2 && sleeps(tids[0]) && sleeps(tids[1]);
    }));
    ASSERT_TRUE(held.hold(tids[0]));

    // The submits run on a thread of their own, so that one that waits for the held worker shows
    // as a submit that never returns (and the worker is let go to end the test).
    std::atomic<int> ran{0};
    auto submits = std::async(std::launch::async, [&] {
        for (int job = 0; job < 64; ++job) {
            workers.submit([&] { ran.fetch_add(1); });
            if (!waitFor([&] { return ran.load() == job + 1; })) return false;
        }
        return true;
    });
    const bool returned = submits.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    held.release();
    EXPECT_TRUE(returned) << "a submit waited for the held worker; " << ran.load() << " jobs had run";
    EXPECT_TRUE(submits.get());
    EXPECT_EQ(ran.load(), 64);
}

// A job that finds no thread runs on the submitting thread; the jobs after it run on a thread
// started later, each once, and the pool still ends.
TEST(WorkspaceImportWorkers, RunsEveryJobOnceAfterOneRanOnTheSubmittingThread) {
    auto threads = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
    threads->refuseNext(1);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::atomic<int> onCaller{0};
    {
        WorkspaceImportWorkers workers(threads, 2);
        for (int job = 0; job < 200; ++job) {
            workers.submit([&] {
                if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
                ran.fetch_add(1);
            });
        }
        ASSERT_TRUE(waitFor([&] { return ran.load() == 200; }));
    }
    EXPECT_EQ(ran.load(), 200);
    EXPECT_EQ(onCaller.load(), 1);
    EXPECT_EQ(threads->refusedCount(), 1);
    EXPECT_GE(threads->startedCount(), 1);
}

} // namespace
} // namespace LQBatchRename::Testing::ImportWorkers
