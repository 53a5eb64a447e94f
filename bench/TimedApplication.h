#pragma once

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

// The application, timing every event it delivers from the event loop (nested deliveries are part
// of the outer one): the longest main-thread task a benchmark's road met, and the time the main
// thread was busy.
class TimedApplication final : public QApplication {
public:
    using Clock = std::chrono::steady_clock;
    TimedApplication(int& argc, char** argv) : QApplication(argc, argv) {
        if (const char* stall = std::getenv("LQ_BENCH_STALL_MS")) startStallWatch(std::atoi(stall));
        // LQ_BENCH_TASK_LOG_MS=n: a task of n ms or more (wall) prints its line, without a stack, so
        // that a profiler's samples on the same clock (perf -k CLOCK_MONOTONIC) can be cut per task
        // without the stack printing's own cost in them.
        if (const char* log = std::getenv("LQ_BENCH_TASK_LOG_MS")) m_taskLogMs = std::atof(log);
    }
    ~TimedApplication() override {
        m_watching = false;
        if (m_watch.joinable()) m_watch.join();
    }
    // A widget's name in the paint lines: its own, or "in " the nearest ancestor's that the program
    // named (Qt's own inner widgets are named "qt_...").
    static std::string paintedName(const QObject* object) {
        if (!object->objectName().isEmpty()) return object->objectName().toStdString();
        for (const QObject* up = object->parent(); up != nullptr; up = up->parent()) {
            if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_"))) {
                return "in " + up->objectName().toStdString();
            }
        }
        return {};
    }
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            // With the task log on, each widget's paint in the task is timed (processor time).
            // (Paints are delivered on the main thread only; the names are read while the widget is
            // there for certain.)
            const bool timed = m_taskLogMs > 0 && m_depth == 1 && event->type() == QEvent::Paint;
            PaintCost paint;
            if (timed) paint = {receiver->metaObject()->className(), paintedName(receiver), threadCpuMs()};
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            if (timed) {
                paint.cpuMs = threadCpuMs() - paint.cpuMs;
                m_paints.push_back(std::move(paint));
            }
            return handled;
        }
        ++m_depth;
        const auto start = Clock::now();
        // The task's number first: the watch reads the start, then the number.
        m_taskNumber.fetch_add(1, std::memory_order_release);
        m_taskStart.store(start.time_since_epoch().count(), std::memory_order_release);
        // What the task's line names is read before the event: a single-shot timer deletes itself in
        // its own timer event, and a posted event is gone once delivered.
        const char* receiverClass = receiver->metaObject()->className();
        const int eventType = static_cast<int>(event->type());
        const double cpuStart = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        const auto spent = Clock::now() - start;
        const double cpu = threadCpuMs() - cpuStart;
        --m_depth;
        m_taskStart.store(0, std::memory_order_relaxed);
        // A task whose stack was printed ends its list of stacks, whatever its processor time.
        const bool sampled = s_sampled.exchange(0, std::memory_order_relaxed) > 0;
        const double wallMs = std::chrono::duration<double, std::milli>(spent).count();
        if ((m_stallMs > 0 && (sampled || cpu >= m_stallMs)) || (m_taskLogMs > 0 && wallMs >= m_taskLogMs)) {
            std::fprintf(stderr, "STALL-END %.1f ms cpu %.1f ms event %d %s, ended at %.1f ms\n",
                         std::chrono::duration<double, std::milli>(spent).count(), cpu, eventType, receiverClass,
                         std::chrono::duration<double, std::milli>((start + spent).time_since_epoch()).count());
            if (m_taskLogMs > 0 && !m_paints.empty() && QThread::currentThread() == thread()) printPaints();
        }
        // Events of other threads' loops come here too: the list of paints is the main thread's.
        if (!m_paints.empty() && QThread::currentThread() == thread()) m_paints.clear();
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
    // LQ_BENCH_STALL_MS=n: a task running longer than n ms prints the main thread's stack, and again
    // every 5 ms while it goes on, then every 40 ms (up to 24 stacks a task).
    static void printStack(int) {
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        s_sampled.fetch_add(1, std::memory_order_relaxed);
        static const char mark[] = "STALL-STACK\n";
        if (::write(2, mark, sizeof mark - 1) < 0) return;
        ::backtrace_symbols_fd(frames, count, 2);
    }
    void startStallWatch(int ms) {
        if (ms <= 0) return;
        m_stallMs = ms;
        void* warm[4];
        ::backtrace(warm, 4);
        std::signal(SIGUSR2, printStack);
        m_main = pthread_self();
        m_watching = true;
        m_watch = std::thread([this] {
            long long signalled = -1;
            int samples = 0;
            Clock::rep next = 0;
            while (m_watching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto start = m_taskStart.load(std::memory_order_acquire);
                const long long number = m_taskNumber.load(std::memory_order_acquire);
                if (start == 0) continue;
                if (number != signalled) {
                    signalled = number;
                    samples = 0;
                    next = start + std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(m_stallMs)).count();
                }
                if (samples >= 24 || Clock::now().time_since_epoch().count() < next) continue;
                ++samples;
                // Every 5 ms for the first twelve stacks, then every 40 ms: a long task shows its tail too.
                next += std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(samples < 12 ? 5 : 40)).count();
                pthread_kill(m_main, SIGUSR2);
            }
        });
    }
    struct PaintCost {
        const char* className = "";
        std::string objectName;
        double cpuMs = 0;
    };
    // The task's paints, costliest first (the first eight), with their sum.
    void printPaints() {
        std::sort(m_paints.begin(), m_paints.end(), [](const PaintCost& a, const PaintCost& b) { return a.cpuMs > b.cpuMs; });
        double total = 0;
        for (const auto& paint : m_paints) total += paint.cpuMs;
        std::fprintf(stderr, "  PAINTS %zu, cpu %.1f ms:", m_paints.size(), total);
        for (std::size_t index = 0; index < std::min<std::size_t>(m_paints.size(), 8); ++index) {
            std::fprintf(stderr, " %s(%s) %.1f;", m_paints[index].className, m_paints[index].objectName.c_str(),
                         m_paints[index].cpuMs);
        }
        std::fprintf(stderr, "\n");
    }
    std::vector<PaintCost> m_paints;
    static inline std::atomic<int> s_sampled{0};
    int m_stallMs = 0;
    double m_taskLogMs = 0;
    std::atomic<Clock::rep> m_taskStart{0};
    std::atomic<long long> m_taskNumber{0};
    std::atomic<bool> m_watching{false};
    std::thread m_watch;
    pthread_t m_main{};

    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    int m_depth = 0;
};
