#pragma once

// A clock for tests: it stands still until the test moves it.

#include "Infrastructure/Scheduling/Clock.h"

#include <atomic>
#include <chrono>

namespace LQBatchRename::Fakes {

class FakeClock final : public Clock {
public:
    // 2026-03-01 08:00:00 UTC: a fixed moment, so dates in expectations are constants.
    static constexpr std::chrono::seconds defaultEpochTime{1772352000};

    explicit FakeClock(TimePoint start = TimePoint(defaultEpochTime)) : m_now(start.time_since_epoch().count()) {}

    TimePoint now() const override { return TimePoint(TimePoint::duration(m_now.load())); }
    void set(TimePoint time) { m_now.store(time.time_since_epoch().count()); }
    void advance(std::chrono::nanoseconds by) {
        m_now.fetch_add(std::chrono::duration_cast<TimePoint::duration>(by).count());
    }

private:
    std::atomic<TimePoint::rep> m_now;
};

} // namespace LQBatchRename::Fakes
