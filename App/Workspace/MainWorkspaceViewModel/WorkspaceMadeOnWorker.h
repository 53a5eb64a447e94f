#pragma once

#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace LQBatchRename {

// A value made on a worker thread while the main thread goes on with its turns (a long list's
// index): the main thread asks ready() on its turns and takes the value once it is, so that it never
// builds the value itself. The making is handed a flag that stop() raises; it looks at it between
// blocks of its work and returns early, and stop() waits until it has. Without a thread to give, the
// value is made at once on the calling thread. What the making throws is thrown again by take().
template <class Value>
class WorkspaceMadeOnWorker {
public:
    using Make = std::function<void(Value& value, const std::atomic<bool>& stopAsked)>;

    WorkspaceMadeOnWorker() = default;
    WorkspaceMadeOnWorker(const WorkspaceMadeOnWorker&) = delete;
    WorkspaceMadeOnWorker& operator=(const WorkspaceMadeOnWorker&) = delete;
    ~WorkspaceMadeOnWorker() { stop(); }

    // Starts making a value (a making under way is stopped first).
    void start(BatchRenameCore::WorkerThreadStarting* threads, Make make) {
        stop();
        m_state = std::make_shared<State>();
        std::function<void()> run = [state = m_state, make = std::move(make)] {
            try {
                make(state->value, state->stopAsked);
            } catch (...) {
                state->error = std::current_exception();
            }
            state->done.store(true, std::memory_order_release);
        };
        if (threads != nullptr) {
            try {
                m_thread = threads->start(run);
                return;
            } catch (const std::system_error&) {
                // No thread to give: the value is made here.
            }
        }
        run();
    }
    // Whether the making started last has returned (made, stopped or failed).
    bool ready() const { return m_state && m_state->done.load(std::memory_order_acquire); }
    // The value made, once ready(); what the making threw is thrown here.
    Value take() {
        if (m_thread.joinable()) m_thread.join();
        const std::shared_ptr<State> state = std::move(m_state);
        if (state->error) std::rethrow_exception(state->error);
        return std::move(state->value);
    }
    // Asks the making under way to return and waits until it has; its value is then partial.
    void stop() {
        if (m_state) m_state->stopAsked.store(true, std::memory_order_relaxed);
        if (m_thread.joinable()) m_thread.join();
    }

private:
    struct State {
        Value value{};
        std::atomic<bool> stopAsked{false};
        std::atomic<bool> done{false};
        std::exception_ptr error;
    };
    std::shared_ptr<State> m_state;
    std::jthread m_thread;
};

// Whether a making over many items, asked to stop, returns before item `index`: it looks at the flag
// once a block of items.
inline bool workspaceMakingStopsAt(std::size_t index, const std::atomic<bool>& stopAsked) {
    constexpr std::size_t block = 4096;
    return index % block == 0 && stopAsked.load(std::memory_order_relaxed);
}

} // namespace LQBatchRename
