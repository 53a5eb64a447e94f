#pragma once

#include <condition_variable>
#include <mutex>

namespace LQBatchRename::TestSupport {

// A one-shot signal between threads: wait() returns once open() has been called.
class Gate {
public:
    void open() {
        {
            std::scoped_lock lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace LQBatchRename::TestSupport
