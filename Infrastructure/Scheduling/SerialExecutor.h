#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace LQBatchRename {

// Port: a serial queue that one service owns for its state. Tasks run one at a time, in the order
// they were posted, never inline, and post() may be called from any thread (a port's completion
// posts back onto it). The service's fields are touched only by its tasks, so it takes no lock.
// Tests drive a manual serial executor and decide when each task runs.
class SerialExecutor {
public:
    using Task = std::function<void()>;

    virtual ~SerialExecutor() = default;
    virtual void post(Task task) = 0;
};

// A serial executor over one worker thread of its own. Destruction stops the worker after the task
// it is running (queued tasks are dropped) and joins it; when the last owner lets go from inside one
// of its own tasks, the worker finishes that task and ends by itself.
class ThreadSerialExecutor final : public SerialExecutor {
public:
    ThreadSerialExecutor() : m_state(std::make_shared<State>()) {
        m_worker = std::thread([state = m_state] { run(*state); });
    }
    ThreadSerialExecutor(const ThreadSerialExecutor&) = delete;
    ThreadSerialExecutor& operator=(const ThreadSerialExecutor&) = delete;
    ~ThreadSerialExecutor() override {
        std::deque<Task> dropped; // destroyed outside the lock: a task's captures may post again
        {
            std::scoped_lock lock(m_state->mutex);
            m_state->stopping = true;
            dropped.swap(m_state->tasks);
        }
        m_state->changed.notify_all();
        if (m_worker.get_id() == std::this_thread::get_id()) {
            m_worker.detach(); // the worker holds its state and returns once this task ends
        } else {
            m_worker.join();
        }
    }

    void post(Task task) override {
        {
            std::scoped_lock lock(m_state->mutex);
            if (m_state->stopping) return;
            m_state->tasks.push_back(std::move(task));
        }
        m_state->changed.notify_one();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Task> tasks;
        bool stopping = false;
    };

    static void run(State& state) {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(state.mutex);
                state.changed.wait(lock, [&] { return state.stopping || !state.tasks.empty(); });
                if (state.stopping) return;
                task = std::move(state.tasks.front());
                state.tasks.pop_front();
            }
            task();
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_worker;
};

} // namespace LQBatchRename
