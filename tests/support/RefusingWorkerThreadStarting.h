#pragma once

// Starts worker threads as the system does, or refuses the next starts the way std::jthread does
// when the system has no thread to give (std::system_error, resource_unavailable_try_again).

#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace BatchRenameCore::Fakes {

class RefusingWorkerThreadStarting final : public WorkerThreadStarting {
public:
    std::jthread start(std::function<void()> task) override {
        {
            std::scoped_lock lock(m_mutex);
            if (m_refusals > 0) {
                --m_refusals;
                ++m_refused;
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                        "thread could not be started");
            }
            ++m_started;
        }
        return std::jthread(std::move(task));
    }

    // Refuses the next `count` starts.
    void refuseNext(int count) {
        std::scoped_lock lock(m_mutex);
        m_refusals = count;
    }
    int startedCount() const {
        std::scoped_lock lock(m_mutex);
        return m_started;
    }
    int refusedCount() const {
        std::scoped_lock lock(m_mutex);
        return m_refused;
    }

private:
    mutable std::mutex m_mutex;
    int m_refusals = 0;
    int m_started = 0;
    int m_refused = 0;
};

} // namespace BatchRenameCore::Fakes
