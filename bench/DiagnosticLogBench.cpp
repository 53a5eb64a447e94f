// The cost of one diagnostic log line and the size the log folder reaches.
//
// BM_LogLines writes 400-byte lines (about a preview item's worth of diagnostics each) through one
// sink with the application's own rotation; `folder_MiB` is what the folder holds afterwards,
// `written_MiB` what was logged. BM_LogLinesTwoWriters does the same from two sinks on one folder
// (two processes), one thread each.
//
// BM_LogLineOnCaller measures what a line costs the thread that logs it: `line_us` on average and
// `longest_us` at most (over bursts of 64 lines, the sink flushed between bursts outside the timing),
// and `first_line_us` for the first line into a folder that does not exist yet (a first-ever start).
// With argument 1 another holder takes the folder's lock for 5 ms of every 10 ms, as another
// process's writer does when the disk is busy.

#include "BenchSupport.h"

#include "Packages/Support/DiagnosticLogFileSink.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using LQBatchRename::Infrastructure::DiagnosticLogFileSink;
using LQBatchRename::Infrastructure::DiagnosticLogLevel;

constexpr double kMiB = 1024.0 * 1024.0;

std::uint64_t folderBytes(const std::filesystem::path& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

std::string message() { return "rename stage=engine-item-terminal " + std::string(330, 'm'); }

// flush() where the sink has one (a sink that writes on the caller has nothing to flush).
template <class Sink>
void flushIfQueued(Sink& sink) {
    if constexpr (requires { sink.flush(); }) sink.flush();
}

void BM_LogLines(benchmark::State& state) {
    LQBench::ScratchFolder scratch("lq-bench-log");
    const std::filesystem::path folder = std::filesystem::path(scratch.path()) / "logs";
    DiagnosticLogFileSink sink(folder);
    const std::string text = message();
    std::uint64_t lines = 0;
    for (auto _ : state) {
        sink.write("com.qm.lqbatchrename", "rename-diagnostics", DiagnosticLogLevel::info, text);
        ++lines;
    }
    flushIfQueued(sink);
    const auto lineBytes = DiagnosticLogFileSink::formatLine({}, "com.qm.lqbatchrename", "rename-diagnostics",
                                                             DiagnosticLogLevel::info, text).size();
    state.counters["written_MiB"] = static_cast<double>(lines * lineBytes) / kMiB;
    state.counters["folder_MiB"] = static_cast<double>(folderBytes(folder)) / kMiB;
}

void BM_LogLinesTwoWriters(benchmark::State& state) {
    LQBench::ScratchFolder scratch("lq-bench-log");
    const std::filesystem::path folder = std::filesystem::path(scratch.path()) / "logs";
    DiagnosticLogFileSink first(folder);
    DiagnosticLogFileSink second(folder);
    const std::string text = message();
    for (auto _ : state) {
        std::jthread other([&] {
            for (int n = 0; n < 1000; ++n) second.write("com.qm.lqbatchrename", "rename-diagnostics", DiagnosticLogLevel::info, text);
        });
        for (int n = 0; n < 1000; ++n) first.write("com.qm.lqbatchrename", "rename-diagnostics", DiagnosticLogLevel::info, text);
    }
    flushIfQueued(first);
    flushIfQueued(second);
    state.SetItemsProcessed(state.iterations() * 2000);
    state.counters["folder_MiB"] = static_cast<double>(folderBytes(folder)) / kMiB;
}

void BM_LogLineOnCaller(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    LQBench::ScratchFolder scratch("lq-bench-log");
    const std::filesystem::path folder = std::filesystem::path(scratch.path()) / "state" / "logs";
    DiagnosticLogFileSink sink(folder);
    const std::string text = message();

    const auto firstStart = Clock::now();
    sink.write("com.qm.lqbatchrename", "rename-diagnostics", DiagnosticLogLevel::info, text);
    const double firstLine = micros(Clock::now() - firstStart);
    flushIfQueued(sink);

    std::atomic<bool> done{false};
    std::jthread holder;
    if (state.range(0) == 1) {
        holder = std::jthread([&] {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            while (!done.load()) {
                ::flock(fd, LOCK_EX);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ::flock(fd, LOCK_UN);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(fd);
        });
    }
    constexpr int kBurst = 64;
    Clock::duration total{};
    Clock::duration longest{};
    for (auto _ : state) {
        for (int n = 0; n < kBurst; ++n) {
            const auto start = Clock::now();
            sink.write("com.qm.lqbatchrename", "rename-diagnostics", DiagnosticLogLevel::info, text);
            const auto took = Clock::now() - start;
            total += took;
            longest = std::max(longest, took);
        }
        state.PauseTiming();
        flushIfQueued(sink);
        state.ResumeTiming();
    }
    done = true;
    const auto lines = static_cast<double>(state.iterations() * kBurst);
    state.counters["line_us"] = micros(total) / lines;
    state.counters["longest_us"] = micros(longest);
    state.counters["first_line_us"] = firstLine;
}

} // namespace

// 100,000 lines: 40 MiB logged, twice what the folder may keep.
BENCHMARK(BM_LogLines)->Iterations(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogLinesTwoWriters)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogLineOnCaller)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond);
