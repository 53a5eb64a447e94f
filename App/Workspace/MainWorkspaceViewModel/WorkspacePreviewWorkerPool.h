#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace BatchRenameCore {
class WorkerThreadStarting;
}

namespace LQBatchRename {

// A few threads that share out the rows of one local preview in chunks. The threads are started
// through the worker port when the pool is made (fewer when the system refuses some) and are
// stopped and joined when it is destroyed; a job that is still queued then is cancelled and its
// completion never runs. Owned and called by one thread (the main thread); the work and the
// completion of a started job run on the pool's threads.
class WorkspacePreviewWorkerPool {
public:
    // Computes [first, last): every index of a job is given to exactly one call.
    using Body = std::function<void(std::size_t first, std::size_t last)>;

    // Stops a started job: chunks not yet begun are skipped and its completion does not run. A
    // chunk that is running finishes first. Safe from any thread.
    class Cancellation {
    public:
        void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
        bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    private:
        std::atomic<bool> m_cancelled{false};
    };

    WorkspacePreviewWorkerPool(const std::shared_ptr<BatchRenameCore::WorkerThreadStarting>& starter,
                               std::size_t threadCount);
    WorkspacePreviewWorkerPool(const WorkspacePreviewWorkerPool&) = delete;
    WorkspacePreviewWorkerPool& operator=(const WorkspacePreviewWorkerPool&) = delete;
    ~WorkspacePreviewWorkerPool();

    // The threads that could be started (0 when the system gave none).
    std::size_t threadCount() const { return m_threads.size(); }

    // Runs `body` over [0, count) in chunks of `chunk` on the pool's threads and the calling
    // thread, and returns once every chunk has run. An exception thrown by `body` is rethrown here
    // (the first one; the other chunks still run).
    void run(std::size_t count, std::size_t chunk, Body body);

    // Runs `body` over [0, count) in chunks on the pool's threads only and returns at once;
    // `finished` runs on the thread that completes the last chunk, with false when a chunk threw
    // (and not at all when the job was cancelled first). Needs at least one thread.
    std::shared_ptr<Cancellation> start(std::size_t count, std::size_t chunk, Body body,
                                        std::function<void(bool succeeded)> finished);

    // Destroys `object` on one of the pool's threads (on the caller's when there is none), so
    // that freeing a large result does not hold up the caller.
    void dispose(std::shared_ptr<const void> object);

private:
    struct Job;

    void workerLoop();
    void enqueue(std::shared_ptr<Job> job);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_stopping = false;
    std::vector<std::jthread> m_threads;
};

} // namespace LQBatchRename
