#pragma once

#include "Infrastructure/Diagnostics/DiagnosticLogSink.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// The application's log file: one line per log entry,
//   2025-03-01T10:15:30.123Z info com.qm.lqbatchrename rename-diagnostics: <message>
// (UTC time, level, subsystem, category, message; control characters in the message escaped so
// an entry never spans lines). Each line is appended with a single write to a file opened
// O_APPEND, so lines of several threads or processes never interleave.
//
// The folder is created on first use with mode 0700 (its existing mode tightened to 0700) and the
// file with mode 0600 (tightened when found wider); a symbolic link or anything but a regular file
// at the file's name is refused. Logging never fails its caller: while the file cannot be opened
// or written, lines are dropped and counted, and opening is tried again with the next line.
class DiagnosticLogFileSink final : public DiagnosticLogSink {
public:
    // Called from the writing threads, outside the sink's lock; must be safe to call concurrently.
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

    static constexpr std::string_view fileName = "LQBatchRename.log";

    // `directory` holds the log file; `minimumLevel` is the least severe level written.
    explicit DiagnosticLogFileSink(std::filesystem::path directory, DiagnosticLogLevel minimumLevel = DiagnosticLogLevel::info,
                                   Clock clock = {});
    ~DiagnosticLogFileSink() override;

    DiagnosticLogFileSink(const DiagnosticLogFileSink&) = delete;
    DiagnosticLogFileSink& operator=(const DiagnosticLogFileSink&) = delete;

    // $XDG_STATE_HOME/LQBatchRename/logs, with ~/.local/state when XDG_STATE_HOME is unset, empty
    // or relative; $HOME, else the password database, gives the home folder. Absent when no home
    // folder can be found. `environment` defaults to the process environment.
    static std::optional<std::filesystem::path> defaultDirectory(const EnvironmentLookup& environment = {});

    const std::filesystem::path& directory() const { return m_directory; }
    std::filesystem::path filePath() const { return m_directory / fileName; }
    // Lines dropped because the file could not be opened or written.
    std::uint64_t droppedLineCount() const;

    bool isEnabled(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level) const override;
    void write(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
               std::string_view message) override;

    // The text of one entry, newline included.
    static std::string formatLine(std::chrono::system_clock::time_point time, std::string_view subsystem,
                                  std::string_view category, DiagnosticLogLevel level, std::string_view message);

private:
    bool openIfNeeded(); // under m_mutex

    const std::filesystem::path m_directory;
    const DiagnosticLogLevel m_minimumLevel;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    std::uint64_t m_dropped = 0;
};

} // namespace LQBatchRename::Infrastructure
