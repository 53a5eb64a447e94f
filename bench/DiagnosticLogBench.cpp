// The cost of one diagnostic log line and the size the log folder reaches.
//
// BM_LogLines writes 400-byte lines (about a preview item's worth of diagnostics each) through one
// sink with the application's own rotation; `folder_MiB` is what the folder holds afterwards,
// `written_MiB` what was logged. BM_LogLinesTwoWriters does the same from two sinks on one folder
// (two processes), one thread each.

#include "BenchSupport.h"

#include "Packages/Support/DiagnosticLogFileSink.h"

#include <sys/stat.h>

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
    state.SetItemsProcessed(state.iterations() * 2000);
    state.counters["folder_MiB"] = static_cast<double>(folderBytes(folder)) / kMiB;
}

} // namespace

// 100,000 lines: 40 MiB logged, twice what the folder may keep.
BENCHMARK(BM_LogLines)->Iterations(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogLinesTwoWriters)->Iterations(50)->Unit(benchmark::kMillisecond);
