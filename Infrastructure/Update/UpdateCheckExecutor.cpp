/*
 * Runs submitted tasks one by one on a worker thread. Submitting queues a task under the mutex and
 * wakes the worker, which sleeps until there is a task or a stop request.
 */
#include "Infrastructure/Update/UpdateCheckExecutor.h"

#include <utility>

namespace LQBatchRename {

SerialUpdateCheckExecutor::SerialUpdateCheckExecutor()
    : m_worker([this](std::stop_token stop) { run(std::move(stop)); }) {}

SerialUpdateCheckExecutor::~SerialUpdateCheckExecutor() {
    m_worker.request_stop();
    m_changed.notify_all();
    m_worker.join();
}

void SerialUpdateCheckExecutor::submit(std::function<void()> task) {
    {
        std::scoped_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_all();
}

void SerialUpdateCheckExecutor::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, stop, [&] { return !m_tasks.empty(); });
            // Tested before taking a task, so a stop wins even while tasks are waiting.
            if (stop.stop_requested()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs outside the lock, so a task can submit another without deadlock.
        task();
    }
}

} // namespace LQBatchRename
