#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace LQBatchRename {

// How many rows the next slice of a long list's work takes, so that one slice stays within a
// frame's share of the main thread: the first slice takes an eighth of `first` rows (its pace is
// not known yet, and the views' work on a row may cost many times the part's own); each later one
// as many as the last slice's pace fits in `budget`, never more than twice the last slice (a fast
// stretch of rows says little of the next), never fewer than a sixteenth of `first` nor more than
// twice it. A slice that took long (the machine busy, the rows costlier further down the
// list, the views' own work on the slice) so shrinks the next. A slice also stops once it has spent
// its budget (spent()): a row can cost ten times the last slice's pace when its new strings land
// on memory the system hands out fresh, which no count foresees.
class WorkspaceSliceRows {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds defaultBudget{6000};

    explicit WorkspaceSliceRows(std::size_t first, std::chrono::microseconds budget = defaultBudget)
        : m_first(std::max<std::size_t>(first, 1)), m_rows(std::max<std::size_t>(m_first / 8, 1)), m_budget(budget) {}

    // The rows the slice about to run takes; its time counts from here until took().
    std::size_t next() {
        m_started = Clock::now();
        return m_rows;
    }
    // Whether the slice started by next() has spent its budget once `done` of its rows are done
    // (the clock is read every eighth row).
    bool spent(std::size_t done) const { return done > 0 && done % 8 == 0 && Clock::now() - m_started >= m_budget; }
    // The slice started by next() took `rows` rows.
    void took(std::size_t rows) {
        const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_started);
        if (rows == 0) return;
        const double perRow = std::max(1.0, static_cast<double>(spent.count())) / static_cast<double>(rows);
        const auto fitting = static_cast<std::size_t>(static_cast<double>(m_budget.count()) / perRow);
        m_rows = std::clamp(std::min(fitting, 2 * rows), std::max<std::size_t>(m_first / 16, 1), 2 * m_first);
    }

private:
    std::size_t m_first;
    std::size_t m_rows;
    std::chrono::microseconds m_budget;
    Clock::time_point m_started{};
};

} // namespace LQBatchRename
