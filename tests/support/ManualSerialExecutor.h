#pragma once

// A serial executor for tests: post() only queues; the test runs the queue when it chooses, so the
// points at which a service's operations interleave are decided by the test.

#include "Infrastructure/Scheduling/SerialExecutor.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace LQBatchRename::Fakes {

class ManualSerialExecutor final : public SerialExecutor {
public:
    void post(Task task) override {
        std::scoped_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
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

private:
    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
};

} // namespace LQBatchRename::Fakes
