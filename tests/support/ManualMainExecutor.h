#pragma once

// A main executor for tests: post() only queues; the test runs the queue when it chooses, on its
// own thread, so what reaches the "main thread" and when is deterministic. Delayed tasks wait on
// a virtual time that only advance() moves (and, when one is attached, the fake clock with it).

#include "FakeClock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace LQBatchRename::Fakes {

class ManualMainExecutor final : public MainExecutor {
public:
    ManualMainExecutor() = default;
    explicit ManualMainExecutor(FakeClock& clock) : m_clock(&clock) {}

    void post(Task task) override {
        std::scoped_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
        ++m_posted;
    }
    void postAfter(std::chrono::milliseconds delay, Task task) override {
        std::scoped_lock lock(m_mutex);
        m_timers.emplace(TimerKey{m_elapsed + std::max(delay, std::chrono::milliseconds(0)), m_nextTimer++},
                         std::move(task));
        ++m_posted;
    }

    // Runs the first queued task; false when none was queued.
    bool runOne() {
        Task task;
        {
            std::scoped_lock lock(m_mutex);
            if (m_tasks.empty()) return false;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        return true;
    }
    // Runs queued tasks, those they post included, until the queue is empty; how many ran. Timers
    // that are not yet due stay.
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
    // Moves virtual time forward by `by`, running the queue and every timer that falls due on the
    // way, in time order; how many tasks ran.
    std::size_t advance(std::chrono::milliseconds by) {
        std::size_t ran = runAll();
        const auto target = elapsed() + by;
        for (;;) {
            Task task;
            {
                std::scoped_lock lock(m_mutex);
                if (m_timers.empty() || m_timers.begin()->first.due > target) break;
                auto first = m_timers.begin();
                moveTimeLocked(first->first.due);
                task = std::move(first->second);
                m_timers.erase(first);
            }
            task();
            ++ran;
            ran += runAll();
        }
        {
            std::scoped_lock lock(m_mutex);
            moveTimeLocked(target);
        }
        return ran;
    }

    std::size_t queued() const {
        std::scoped_lock lock(m_mutex);
        return m_tasks.size();
    }
    std::size_t pendingTimers() const {
        std::scoped_lock lock(m_mutex);
        return m_timers.size();
    }
    std::size_t postedCount() const {
        std::scoped_lock lock(m_mutex);
        return m_posted;
    }
    std::chrono::milliseconds elapsed() const {
        std::scoped_lock lock(m_mutex);
        return m_elapsed;
    }

private:
    struct TimerKey {
        std::chrono::milliseconds due;
        std::uint64_t order;
        friend bool operator<(const TimerKey& a, const TimerKey& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        }
    };
    void moveTimeLocked(std::chrono::milliseconds to) {
        if (to <= m_elapsed) return;
        if (m_clock) m_clock->advance(to - m_elapsed);
        m_elapsed = to;
    }

    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    std::map<TimerKey, Task> m_timers;
    std::chrono::milliseconds m_elapsed{0};
    std::uint64_t m_nextTimer = 0;
    std::size_t m_posted = 0;
    FakeClock* m_clock = nullptr;
};

} // namespace LQBatchRename::Fakes
