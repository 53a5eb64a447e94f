/*
 * Runs queued jobs on threads that are added on demand. Submitting queues a job under the mutex,
 * then releases a token; a worker takes a token, then the oldest job, and runs it unlocked. The
 * mutex guards the queue, both counters and the stop flag.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportWorkers.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <algorithm>
#include <system_error>

namespace LQBatchRename {

WorkspaceImportWorkers::WorkspaceImportWorkers(std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads,
                                               std::size_t maxThreads)
    : m_starting(threads ? std::move(threads) : BatchRenameCore::systemWorkerThreadStarting()),
      m_maxThreads(std::max<std::size_t>(maxThreads, 1)) {}

WorkspaceImportWorkers::~WorkspaceImportWorkers() {
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    // Each thread uses up at most one more token before it sees the stop flag, so one per thread
    // wakes them all.
    if (!m_threads.empty()) m_tokens.release(static_cast<std::ptrdiff_t>(m_threads.size()));
    for (auto& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
}

std::size_t WorkspaceImportWorkers::defaultThreadCount() {
    const std::size_t cores = std::thread::hardware_concurrency();
    // 8 cores give 6 threads, 4 give 2; an unknown count, reported as 0, gives 1.
    return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 6);
}

void WorkspaceImportWorkers::submit(std::function<void()> job) {
    bool grow = false;
    {
        std::scoped_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // One idle thread with two queued jobs starts another. Counting it under this lock, before
        // it exists, keeps the limit.
        grow = !m_stopping && m_idle < m_jobs.size() && m_running < m_maxThreads;
        if (grow) ++m_running;
    }
    m_tokens.release();
    if (!grow) return;
    try {
        m_threads.push_back(m_starting->start([this] { work(); }));
        return;
    } catch (const std::system_error&) {
    }
    // No thread to give: the jobs wait for a running thread, or run here when there is none.
    std::deque<std::function<void()>> inline_;
    {
        std::scoped_lock lock(m_mutex);
        --m_running;
        // With a thread still running, the queue stays: its tokens are already released.
        if (m_running == 0) inline_.swap(m_jobs);
    }
    for (auto& pending : inline_) pending();
}

void WorkspaceImportWorkers::work() {
    for (;;) {
        {
            std::scoped_lock lock(m_mutex);
            ++m_idle;
        }
        m_tokens.acquire();
        std::function<void()> job;
        {
            std::scoped_lock lock(m_mutex);
            --m_idle;
            if (m_stopping) return;
            // The jobs run on the submitting thread took theirs without their tokens.
            if (m_jobs.empty()) continue;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace LQBatchRename
