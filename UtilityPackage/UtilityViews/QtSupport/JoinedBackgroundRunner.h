#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace LQBatchRename::Views {

// Runs blocking work (network calls, downloads, file removal) off the main thread, one thread per
// piece of work, and never leaves a thread behind: shutdown() stops taking work and joins every
// thread still running, and the destructor does the same. A thread is joined as soon as the next
// piece of work is handed in after it finished, so only work that still runs holds a thread.
//
// The function from runner() may outlive the runner: after shutdown it drops what it is given.
// Work that is dropped never runs, so its completion never comes; that only happens as the program
// ends. Any thread may hand in work; shutdown() must not be called from a thread of the runner.
class JoinedBackgroundRunner {
public:
    using Work = std::function<void()>;

    JoinedBackgroundRunner();
    ~JoinedBackgroundRunner();
    JoinedBackgroundRunner(const JoinedBackgroundRunner&) = delete;
    JoinedBackgroundRunner& operator=(const JoinedBackgroundRunner&) = delete;

    // Starts `work` on a thread of its own; false (and nothing runs) once shutdown has begun.
    bool run(Work work);
    // The environments' form of run().
    std::function<void(Work)> runner() const;

    // Takes no more work and waits for every piece already started.
    void shutdown();

    // Threads not joined yet: work that runs, or finished since the last run().
    std::size_t threadCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace LQBatchRename::Views
