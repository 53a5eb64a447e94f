#pragma once

// What the benchmarks share: a scratch folder on a disk, files to work on, and the journal part of
// a durability floor.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace LQBench {

// A fresh folder under `base` (by default /var/tmp: a disk, not tmpfs), removed with everything in
// it on destruction.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix = "lq-bench", std::string_view base = "/var/tmp") {
        std::string pattern = std::string(base) + "/" + std::string(prefix) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = std::move(pattern);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

enum class FileContent {
    empty,
    numbered, // "content <index>"
};

// `count` new files "file-<index><stemSuffix>.txt" in `folder` (created when missing); their names in order.
inline std::vector<std::string> makeFiles(const std::string& folder, std::int64_t count, FileContent content,
                                          const std::string& stemSuffix = {}) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        names.push_back("file-" + std::to_string(i) + stemSuffix + ".txt");
        const std::string path = folder + "/" + names.back();
        const std::string text = content == FileContent::numbered ? "content " + std::to_string(i) : std::string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        if (!written) throw std::runtime_error("write " + path);
    }
    return names;
}

// The journal of a durability floor: one record file, each record (about the size the journal
// store writes) appended and fdatasync'd.
class FloorJournal {
public:
    explicit FloorJournal(const std::string& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
    ~FloorJournal() { close(); }
    FloorJournal(const FloorJournal&) = delete;
    FloorJournal& operator=(const FloorJournal&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool append() const {
        return ::write(m_fd, m_record.data(), m_record.size()) == static_cast<ssize_t>(m_record.size()) &&
               ::fdatasync(m_fd) == 0;
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    const std::string m_record = std::string(400, 'j');
};

// CPU time of the whole process (every thread), in seconds. The runtime works on its own threads,
// which the benchmark's CPU column does not see.
inline double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Reports `cpuSeconds` (all threads, summed over the iterations) as microseconds per item.
inline void reportCpuPerItem(benchmark::State& state, double cpuSeconds, std::int64_t itemsPerIteration) {
    const auto items = static_cast<double>(state.iterations() * itemsPerIteration);
    state.counters["cpu_us_per_item"] = items > 0 ? cpuSeconds * 1e6 / items : 0.0;
}

// Marks the run failed with `message` unless `ok`; the check itself is not timed.
inline void failUnless(benchmark::State& state, bool ok, const char* message) {
    state.PauseTiming();
    if (!ok) state.SkipWithError(message);
    state.ResumeTiming();
}

} // namespace LQBench
