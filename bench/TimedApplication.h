#pragma once

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <ctime>

// The application, timing every event it delivers from the event loop (nested deliveries are part
// of the outer one): the longest main-thread task a benchmark's road met, and the time the main
// thread was busy.
class TimedApplication final : public QApplication {
public:
    using Clock = std::chrono::steady_clock;
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        ++m_depth;
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        const auto spent = Clock::now() - start;
        const double cpu = threadCpuMs() - cpuStart;
        --m_depth;
        longest = std::max(longest, spent);
        longestCpuMs = std::max(longestCpuMs, cpu);
        busy += spent;
        return handled;
    }
    void reset() {
        longest = {};
        longestCpuMs = 0;
        busy = {};
    }
    Clock::duration longest{};
    // The most processor time the main thread spent in one event: what the event costs, without the
    // time it waited for a core on a loaded machine.
    double longestCpuMs = 0;
    Clock::duration busy{};

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    int m_depth = 0;
};
