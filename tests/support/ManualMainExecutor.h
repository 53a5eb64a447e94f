#pragma once

// A main executor for tests: post() only queues; the test runs the queue when it chooses, on its
// own thread, so what reaches the "main thread" and when is deterministic.

#include "Infrastructure/Scheduling/MainExecutor.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace LQBatchRename::Fakes {

class ManualMainExecutor final : public MainExecutor {
public:
    void post(Task task) override {
        std::scoped_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
        ++m_posted;
    }

    // Runs queued tasks, those they post included, until the queue is empty; how many ran.
    std::size_t runAll() {
        std::size_t ran = 0;
        for (;;) {
            Task task;
            {
                std::scoped_lock lock(m_mutex);
                if (m_tasks.empty()) return ran;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            ++ran;
        }
    }
    std::size_t queued() const {
        std::scoped_lock lock(m_mutex);
        return m_tasks.size();
    }
    std::size_t postedCount() const {
        std::scoped_lock lock(m_mutex);
        return m_posted;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    std::size_t m_posted = 0;
};

} // namespace LQBatchRename::Fakes
