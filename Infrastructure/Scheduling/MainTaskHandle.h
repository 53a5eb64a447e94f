#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"

#include <chrono>
#include <functional>
#include <memory>

namespace LQBatchRename {

// The handle of one task posted to the main executor, so that its owner can drop it before it
// runs: a cancelled task does nothing when its turn comes. Handles are used on the main thread
// only; an empty handle (the default) holds no task. Holding a task again cancels the one held.
class MainTaskHandle {
public:
    MainTaskHandle() = default;
    MainTaskHandle(const MainTaskHandle&) = delete;
    MainTaskHandle& operator=(const MainTaskHandle&) = delete;
    MainTaskHandle(MainTaskHandle&&) noexcept = default;
    MainTaskHandle& operator=(MainTaskHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~MainTaskHandle() = default; // dropping the handle leaves the task to run

    // Posts `task` to run next (after the tasks already queued) or after `delay`.
    static MainTaskHandle post(MainExecutor& executor, std::function<void()> task) {
        MainTaskHandle handle;
        executor.post(handle.wrap(std::move(task)));
        return handle;
    }
    static MainTaskHandle postAfter(MainExecutor& executor, std::chrono::milliseconds delay,
                                    std::function<void()> task) {
        MainTaskHandle handle;
        executor.postAfter(delay, handle.wrap(std::move(task)));
        return handle;
    }

    // The task will not run (if it has not run yet); the handle becomes empty.
    void cancel() {
        if (m_state) m_state->cancelled = true;
        m_state.reset();
    }
    // Forgets the task without cancelling it.
    void release() { m_state.reset(); }
    // A task is held that has neither run nor been cancelled.
    bool isPending() const { return m_state && !m_state->cancelled && !m_state->ran; }

private:
    struct State {
        bool cancelled = false;
        bool ran = false;
    };
    std::function<void()> wrap(std::function<void()> task) {
        m_state = std::make_shared<State>();
        return [state = m_state, task = std::move(task)] {
            if (state->cancelled) return;
            state->ran = true;
            task();
        };
    }

    std::shared_ptr<State> m_state;
};

} // namespace LQBatchRename
