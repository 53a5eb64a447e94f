#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace LQBatchRename {

// Port: where update checks run, away from the main executor. submit() never runs the task inline;
// tasks run one at a time, in submission order.
class UpdateCheckExecuting {
public:
    virtual ~UpdateCheckExecuting() = default;
    virtual void submit(std::function<void()> task) = 0;
};

// One worker thread with a queue. Destruction drops the tasks that have not started, waits for the
// running one to finish and joins the thread.
class SerialUpdateCheckExecutor final : public UpdateCheckExecuting {
public:
    SerialUpdateCheckExecutor();
    ~SerialUpdateCheckExecutor() override;
    SerialUpdateCheckExecutor(const SerialUpdateCheckExecutor&) = delete;
    SerialUpdateCheckExecutor& operator=(const SerialUpdateCheckExecutor&) = delete;

    void submit(std::function<void()> task) override;

private:
    void run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::function<void()>> m_tasks;
    std::jthread m_worker; // last: started once the queue exists, joined before it goes
};

} // namespace LQBatchRename
