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
    m_changed.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
}

std::size_t WorkspaceImportWorkers::defaultThreadCount() {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 6);
}

void WorkspaceImportWorkers::submit(std::function<void()> job) {
    bool grow = false;
    {
        std::scoped_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        grow = !m_stopping && m_idle < m_jobs.size() && m_running < m_maxThreads;
        if (grow) ++m_running;
    }
    m_changed.notify_one();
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
        if (m_running == 0) inline_.swap(m_jobs);
    }
    for (auto& pending : inline_) pending();
}

void WorkspaceImportWorkers::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_changed.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            --m_idle;
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace LQBatchRename
