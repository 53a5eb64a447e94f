#pragma once

#include <chrono>

namespace LQBatchRename {

// Port: the wall clock of the application model. Tests pass a clock they move by hand.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

// The system's real-time clock.
class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

} // namespace LQBatchRename
