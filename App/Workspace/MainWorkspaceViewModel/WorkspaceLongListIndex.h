#pragma once

#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace LQBatchRename {

// The index of a long list (items or rows by identifier), made on a worker while the main thread
// goes on: a hash table of 100,000 entries takes a few hundred milliseconds to fill, nearly all of
// it waiting on memory, and the main thread only takes the finished index. `make` reads only what
// outlives this object (the list's result, its batch) and returns the index.
template <class Index>
class WorkspaceLongListIndex {
public:
    WorkspaceLongListIndex() = default;
    WorkspaceLongListIndex(const WorkspaceLongListIndex&) = delete;
    WorkspaceLongListIndex& operator=(const WorkspaceLongListIndex&) = delete;
    ~WorkspaceLongListIndex() {
        if (m_thread.joinable()) m_thread.join();
    }

    // Makes the index with `make` on a worker of `threads`; here and now without them, or when no
    // thread can be started.
    void start(BatchRenameCore::WorkerThreadStarting* threads, std::function<Index()> make) {
        m_made = std::make_shared<Made>();
        auto shared = std::make_shared<const std::function<Index()>>(std::move(make));
        if (threads != nullptr) {
            try {
                m_thread = threads->start([made = m_made, shared] { made->fill(*shared); });
                return;
            } catch (const std::system_error&) {
                // No thread to give: made here.
            }
        }
        m_made->fill(*shared);
    }

    // How long a turn of the main thread waits for the index before it lets the event loop go on.
    static constexpr std::chrono::microseconds waitPerTurn{4000};

    // The index once it is made, after waiting at most `wait` for it; null while the worker is still
    // at it. What `make` threw is thrown here.
    Index* ready(std::chrono::microseconds wait = waitPerTurn) {
        if (!m_made) return nullptr;
        std::unique_lock lock(m_made->mutex);
        if (!m_made->done && !m_made->doneChanged.wait_for(lock, wait, [&] { return m_made->done; })) return nullptr;
        if (m_made->error) std::rethrow_exception(m_made->error);
        return &*m_made->index;
    }

private:
    struct Made {
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false;
        std::optional<Index> index;
        std::exception_ptr error;

        void fill(const std::function<Index()>& make) {
            std::optional<Index> result;
            std::exception_ptr failure;
            try {
                result.emplace(make());
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::scoped_lock lock(mutex);
                index = std::move(result);
                error = failure;
                done = true;
            }
            doneChanged.notify_all();
        }
    };
    std::shared_ptr<Made> m_made;
    std::jthread m_thread;
};

} // namespace LQBatchRename
