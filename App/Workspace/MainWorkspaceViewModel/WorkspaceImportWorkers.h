#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace BatchRenameCore {
class WorkerThreadStarting;
}

namespace LQBatchRename {

// The threads the workbench's import builds rows and preview names on: up to `maxThreads`, started
// through the worker port as jobs arrive and kept waiting for more. Jobs run in no particular
// order; each posts its own result. When no thread can be started and none runs, a job runs on the
// submitting thread. Destruction drops the jobs not yet started and joins the threads (a running
// job finishes first). Submitting never waits for a worker: the jobs are handed over with a
// semaphore, whose release returns at once (a condition variable's signal can wait until threads
// it woke before have run, and on a busy machine that is many milliseconds on the main thread).
class WorkspaceImportWorkers {
public:
    WorkspaceImportWorkers(std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads, std::size_t maxThreads);
    WorkspaceImportWorkers(const WorkspaceImportWorkers&) = delete;
    WorkspaceImportWorkers& operator=(const WorkspaceImportWorkers&) = delete;
    ~WorkspaceImportWorkers();

    void submit(std::function<void()> job);
    std::size_t maxThreads() const { return m_maxThreads; }

    // The number of threads for this machine: all cores but the main thread's and the walk's, at
    // least one, at most six.
    static std::size_t defaultThreadCount();

private:
    void work();

    std::shared_ptr<BatchRenameCore::WorkerThreadStarting> m_starting;
    const std::size_t m_maxThreads;
    std::mutex m_mutex;
    // A token for every job submitted (and one for every thread when stopping): a worker takes a
    // token, then a job, if one is left.
    std::counting_semaphore<> m_tokens{0};
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_idle = 0; // threads waiting for a token
    std::size_t m_running = 0; // threads started or being started
    bool m_stopping = false;
    std::vector<std::jthread> m_threads; // touched by the submitting thread only
};

} // namespace LQBatchRename
