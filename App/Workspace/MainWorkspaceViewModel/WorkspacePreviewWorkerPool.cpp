#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewWorkerPool.h"

#include "Infrastructure/Scheduling/FreedMemoryReturning.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace LQBatchRename {

struct WorkspacePreviewWorkerPool::Job {
    std::size_t count = 0;
    std::size_t chunk = 1;
    Body body;
    std::function<void(bool)> finished;
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};

    std::mutex mutex;
    std::condition_variable completed;
    bool isComplete = false;
    std::exception_ptr failure;

    bool isExhausted() const { return next.load(std::memory_order_relaxed) >= count; }

    // Claims chunks until none is left; the thread that completes the last one completes the job.
    void work() {
        for (;;) {
            const std::size_t first = next.fetch_add(chunk, std::memory_order_relaxed);
            if (first >= count) return;
            const std::size_t last = std::min(count, first + chunk);
            if (!cancellation->isCancelled()) {
                try {
                    body(first, last);
                } catch (...) {
                    std::scoped_lock lock(mutex);
                    if (!failure) failure = std::current_exception();
                }
            }
            if (done.fetch_add(last - first, std::memory_order_acq_rel) + (last - first) == count) complete();
        }
    }

    void complete() {
        bool succeeded = false;
        {
            std::scoped_lock lock(mutex);
            succeeded = !failure;
        }
        if (finished && !cancellation->isCancelled()) finished(succeeded);
        {
            std::scoped_lock lock(mutex);
            isComplete = true;
        }
        completed.notify_all();
    }
};

WorkspacePreviewWorkerPool::WorkspacePreviewWorkerPool(
    const std::shared_ptr<BatchRenameCore::WorkerThreadStarting>& starter, std::size_t threadCount) {
    if (!starter) return;
    // A block freed on a worker goes back to the heap of the thread that allocated it. Kept in
    // the allocator's fast bins, the blocks of a long list freed here would all be merged by the
    // next large allocation on the main thread (over a frame at 100,000 rows).
    Infrastructure::mergeFreedBlocksAtOnce();
    m_threads.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        try {
            m_threads.push_back(starter->start([this] { workerLoop(); }));
        } catch (const std::system_error&) {
            break; // the system has no more threads to give: work with those started
        }
    }
}

WorkspacePreviewWorkerPool::~WorkspacePreviewWorkerPool() {
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
        for (const auto& job : m_jobs) job->cancellation->cancel();
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
}

void WorkspacePreviewWorkerPool::enqueue(std::shared_ptr<Job> job) {
    {
        std::scoped_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void WorkspacePreviewWorkerPool::workerLoop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = m_jobs.front();
            if (job->isExhausted()) {
                m_jobs.pop_front();
                continue;
            }
        }
        job->work();
        std::scoped_lock lock(m_mutex);
        if (!m_jobs.empty() && m_jobs.front() == job) m_jobs.pop_front();
    }
}

void WorkspacePreviewWorkerPool::run(std::size_t count, std::size_t chunk, Body body) {
    if (count == 0) return;
    auto job = std::make_shared<Job>();
    job->count = count;
    job->chunk = std::max<std::size_t>(chunk, 1);
    job->body = std::move(body);
    if (!m_threads.empty()) enqueue(job);
    job->work();
    std::unique_lock lock(job->mutex);
    job->completed.wait(lock, [&] { return job->isComplete; });
    if (job->failure) std::rethrow_exception(job->failure);
}

std::shared_ptr<WorkspacePreviewWorkerPool::Cancellation> WorkspacePreviewWorkerPool::start(
    std::size_t count, std::size_t chunk, Body body, std::function<void(bool succeeded)> finished) {
    auto job = std::make_shared<Job>();
    job->count = count;
    job->chunk = std::max<std::size_t>(chunk, 1);
    job->body = std::move(body);
    job->finished = std::move(finished);
    auto cancellation = job->cancellation;
    if (count == 0) {
        job->complete();
        return cancellation;
    }
    // Only the pool holds the job from here: what it owns is released on a worker.
    enqueue(std::move(job));
    return cancellation;
}

void WorkspacePreviewWorkerPool::dispose(std::shared_ptr<const void> object) {
    if (m_threads.empty() || !object) return; // released here, now
    // The job holds the last reference; the worker that runs it drops the job.
    start(1, 1, [held = std::move(object)](std::size_t, std::size_t) {}, nullptr);
}

} // namespace LQBatchRename
