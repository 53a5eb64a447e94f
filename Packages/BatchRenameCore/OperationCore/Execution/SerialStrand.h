#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace BatchRenameCore {

// A serial queue whose tasks run on the thread that submits them: `run` waits until every task
// submitted before it has finished, runs its own task and passes the turn on, in submission order.
// No lock is held while a task runs, so a task may take as long as it needs; only a task that
// submits to its own strand would wait forever.
class SerialStrand {
public:
    SerialStrand() = default;
    SerialStrand(const SerialStrand&) = delete;
    SerialStrand& operator=(const SerialStrand&) = delete;

    // Runs `task` in its turn and answers what it answers; what it throws passes unchanged.
    template <class Task>
    std::invoke_result_t<Task&> run(Task&& task) {
        const Turn turn(*this);
        return task();
    }

private:
    class Turn {
    public:
        explicit Turn(SerialStrand& strand) : m_strand(strand) {
            std::unique_lock lock(m_strand.m_mutex);
            const std::uint64_t ticket = m_strand.m_nextTicket++;
            m_strand.m_turnChanged.wait(lock, [&] { return m_strand.m_serving == ticket; });
        }
        ~Turn() {
            {
                std::scoped_lock lock(m_strand.m_mutex);
                ++m_strand.m_serving;
            }
            m_strand.m_turnChanged.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        SerialStrand& m_strand;
    };

    std::mutex m_mutex;
    std::condition_variable m_turnChanged;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
};

} // namespace BatchRenameCore
