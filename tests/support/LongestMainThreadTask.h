#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace LQBatchRename::Testing {

// The longest stretch the main thread went without turning its event loop while this lives: a
// timer of no interval ticks at every turn, and the longest time between two ticks is the longest
// task the loop ran. For the report a test prints; a test asserts what the window built, never a
// duration.
class LongestMainThreadTask {
public:
    LongestMainThreadTask() {
        m_clock.start();
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    double milliseconds() const { return static_cast<double>(m_longest) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace LQBatchRename::Testing
