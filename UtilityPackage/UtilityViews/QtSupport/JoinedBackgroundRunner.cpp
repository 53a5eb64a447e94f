/*
 * Starts a thread for each piece of work and keeps it in a list until it is joined. A thread
 * raises its own flag when its work is done, and the next run() collects the flagged ones. The
 * list and the stop flag are guarded by one mutex, while joins happen outside it. Functions from
 * runner() hold the state weakly, so they do not keep it alive.
 */
#include "UtilityPackage/UtilityViews/QtSupport/JoinedBackgroundRunner.h"

#include <atomic>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace LQBatchRename::Views {

struct JoinedBackgroundRunner::State {
    struct Worker {
        std::thread thread;
        // Shared with the thread, which sets it without touching the list or taking the mutex.
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    };

    mutable std::mutex mutex;
    bool stopping = false;
    std::list<Worker> workers;

    bool run(Work work) {
        std::list<Worker> finished;
        bool started = true;
        {
            std::scoped_lock lock(mutex);
            if (stopping) return false;
            for (auto it = workers.begin(); it != workers.end();) {
                // Taken before the splice, which moves the node to the other list; stepping from
                // `it` afterwards would walk that list.
                auto next = std::next(it);
                if (it->finished->load()) finished.splice(finished.end(), workers, it);
                it = next;
            }
            Worker& worker = workers.emplace_back();
            try {
                worker.thread = std::thread([work = std::move(work), done = worker.finished]() mutable {
                    // The work goes on this thread, before the thread reports itself finished.
                    {
                        // Moving the work into this block destroys what it captured before the
                        // flag is set and the thread joined.
                        const Work running = std::move(work);
                        if (running) running();
                    }
                    done->store(true);
                });
            } catch (const std::system_error&) {
                // No thread to be had: the work is dropped like work after shutdown.
                workers.pop_back();
                started = false;
            }
        }
        // Joined outside the lock: each of them has returned from its work or is about to.
        for (Worker& worker : finished) worker.thread.join();
        return started;
    }

    void shutdown() {
        std::list<Worker> running;
        {
            std::scoped_lock lock(mutex);
            stopping = true;
            // Emptying the list under the lock gives each thread one joiner; a later call, such as
            // the destructor's, finds nothing left.
            running.swap(workers);
        }
        for (Worker& worker : running) worker.thread.join();
    }
};

JoinedBackgroundRunner::JoinedBackgroundRunner() : m_state(std::make_shared<State>()) {}

JoinedBackgroundRunner::~JoinedBackgroundRunner() { shutdown(); }

bool JoinedBackgroundRunner::run(Work work) { return m_state->run(std::move(work)); }

std::function<void(JoinedBackgroundRunner::Work)> JoinedBackgroundRunner::runner() const {
    return [weak = std::weak_ptr<State>(m_state)](Work work) {
        if (const auto state = weak.lock()) state->run(std::move(work));
    };
}

void JoinedBackgroundRunner::shutdown() { m_state->shutdown(); }

std::size_t JoinedBackgroundRunner::threadCount() const {
    std::scoped_lock lock(m_state->mutex);
    return m_state->workers.size();
}

} // namespace LQBatchRename::Views
