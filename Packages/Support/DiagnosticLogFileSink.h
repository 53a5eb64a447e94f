#pragma once

#include "Packages/Support/DiagnosticLogSink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace LQBatchRename::Infrastructure {

// How large the log may grow: the current file is moved aside before a line would take it past
// `maxFileBytes`, and `keptFileCount` files are kept in all (the current one included), so the
// folder never holds more than maxFileBytes x keptFileCount bytes of log.
struct DiagnosticLogRotation {
    static constexpr std::uint64_t defaultMaxFileBytes = 4 * 1024 * 1024;
    static constexpr std::size_t defaultKeptFileCount = 5;

    std::uint64_t maxFileBytes = defaultMaxFileBytes; // at least 1
    std::size_t keptFileCount = defaultKeptFileCount; // at least 1
};

// Which lines of a log may be left out while its writer is behind (see DiagnosticLogBacklog).
enum class DiagnosticLogLines {
    // Every line is written: the main log, whose failures, summaries and recovery lines are the
    // record of what happened.
    kept,
    // Lines of info level and below are routine (the per-item traffic of previews and batches) and
    // may be left out; notice, error and fault lines, and lines written through writeKept (the
    // summaries of requests), are kept.
    routine,
};

// How far a sink's writer may fall behind its callers, in bytes of lines handed to it and not yet
// written.
struct DiagnosticLogBacklog {
    static constexpr std::uint64_t defaultRoutineBytes = 1024 * 1024;
    static constexpr std::uint64_t defaultMaxBytes = 16 * 1024 * 1024;

    // Past this, routine lines are left out; how many is written as one line ("log lines left
    // out count=<n>", notice level, under the subsystem and category of the first one left out)
    // in their place, before the next line that is written.
    std::uint64_t routineBytes = defaultRoutineBytes;
    // Past this, a caller waits for the writer to make room before its line is handed over.
    std::uint64_t maxBytes = defaultMaxBytes;
};

// The application's log file: one line per log entry,
//   2025-03-01T10:15:30.123Z [4242] info com.qm.lqbatchrename rename-diagnostics: <message>
// (UTC time, the writing process's id in brackets, level, subsystem, category, message; control
// characters escaped so an entry never spans lines). Lines written before the process id was part
// of the line have no bracketed id; readers that look for " <category>: " read both forms. Each line is appended with a single write to a file opened
// O_APPEND, so lines of several threads or processes never interleave.
//
// The folder is created on first use with mode 0700 (its existing mode tightened to 0700) and the
// file with mode 0600 (tightened when found wider); a symbolic link or anything but a regular file
// at the file's name is refused. Logging never fails its caller: while the file cannot be opened
// or written, lines are dropped and counted, and opening is tried again with the next lines.
//
// Writing: the calling thread only formats the line (its time is the time of the call) and hands it
// to the sink's writer thread, started with the first line; the writer creates the folder, opens,
// rotates and appends, in the order the lines were handed over. The caller waits only for room
// (DiagnosticLogBacklog) and on flush(). Lines handed over are on disk after flush(), after the
// sink is destroyed, and at the process's exit through exit() (every live sink is flushed then);
// a process that ends through _Exit() calls flushAll() first. When no thread can be started the
// caller writes its line itself.
//
// Rotation by size: before a line would take the file past the rotation's size, the oldest kept
// file is removed, each older file moves up one number ("LQBatchRename.log.1" is the newest of
// them) and the current file becomes ".1"; the line then starts a new current file. A line longer
// than the size is cut to it. When the current file cannot be moved aside it is emptied instead, so
// the folder stays bounded whatever happens. Every process that logs here takes an exclusive
// advisory lock (flock) on the folder around each run of lines it appends (the lines waiting for
// its writer, in a few writes): the size check, the rotation and the append happen under it, so no
// writer appends to a file another one has just moved aside, and a writer that finds the current
// file replaced reopens it before writing.
// One entry of the log file as read back: the message as written (escaped).
struct DiagnosticLogFileLine {
    std::chrono::system_clock::time_point time;
    std::string_view timeText;
    std::int64_t processID = 0;
    DiagnosticLogLevel level = DiagnosticLogLevel::info;
    std::string_view subsystem;
    std::string_view category;
    std::string_view message;
};

class DiagnosticLogFileSink final : public DiagnosticLogSink {
public:
    // Called from the writing threads, outside the sink's lock; must be safe to call concurrently.
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

    static constexpr std::string_view fileName = "LQBatchRename.log";
    // The preview log beside it: the lines of previews (each item a preview plans writes a few),
    // in a rotation of their own so that no number of previews pushes the records of batches,
    // undos and recoveries out of the main log. Both sets together stay within their bounds.
    static constexpr std::string_view previewFileName = "LQBatchRename-preview.log";
    static constexpr DiagnosticLogRotation previewRotation{DiagnosticLogRotation::defaultMaxFileBytes, 3};
    // The execution log beside it: the routine lines each item of a batch (or undo) writes as it
    // runs, in a rotation of their own for the same reason; failures, summaries and recovery
    // lines stay in the main log.
    static constexpr std::string_view executionFileName = "LQBatchRename-execution.log";
    static constexpr DiagnosticLogRotation executionRotation{DiagnosticLogRotation::defaultMaxFileBytes, 5};

    // `directory` holds the log file, named `baseName` (its older files "<baseName>.<n>");
    // `minimumLevel` is the least severe level written; `lines` says which lines may be left out
    // while the writer is `backlog` behind.
    explicit DiagnosticLogFileSink(std::filesystem::path directory, DiagnosticLogLevel minimumLevel = DiagnosticLogLevel::info,
                                   Clock clock = {}, DiagnosticLogRotation rotation = {},
                                   std::string_view baseName = fileName,
                                   DiagnosticLogLines lines = DiagnosticLogLines::kept, DiagnosticLogBacklog backlog = {});
    // The preview log's sink in `directory` (routine lines).
    static std::shared_ptr<DiagnosticLogFileSink> makePreviewSink(std::filesystem::path directory);
    // The execution log's sink in `directory` (routine lines).
    static std::shared_ptr<DiagnosticLogFileSink> makeExecutionSink(std::filesystem::path directory);
    ~DiagnosticLogFileSink() override;

    DiagnosticLogFileSink(const DiagnosticLogFileSink&) = delete;
    DiagnosticLogFileSink& operator=(const DiagnosticLogFileSink&) = delete;

    // $XDG_STATE_HOME/LQBatchRename/logs, with ~/.local/state when XDG_STATE_HOME is unset, empty
    // or relative; $HOME, else the password database, gives the home folder. Absent when no home
    // folder can be found. `environment` defaults to the process environment.
    static std::optional<std::filesystem::path> defaultDirectory(const EnvironmentLookup& environment = {});

    const std::filesystem::path& directory() const { return m_directory; }
    const std::string& baseName() const { return m_baseName; }
    std::filesystem::path filePath() const { return m_directory / m_baseName; }
    // The `age`-th older file ("<baseName>.<age>", 1 the newest); `age` 0 is the current file.
    std::filesystem::path rotatedFilePath(std::size_t age) const;
    // Lines dropped because the file could not be opened or written (counted as the writer gets to
    // them: flush() first for a settled count).
    std::uint64_t droppedLineCount() const;
    // Routine lines left out because the writer was behind.
    std::uint64_t leftOutLineCount() const;

    // Returns once every line handed over before the call is written (or dropped).
    void flush();
    // flush() of every sink of the process.
    static void flushAll();

    bool isEnabled(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level) const override;
    void write(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
               std::string_view message) override;
    // Never left out, in a routine sink too.
    void writeKept(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
                   std::string_view message) override;

    // The text of one entry, newline included.
    static std::string formatLine(std::chrono::system_clock::time_point time, std::string_view subsystem,
                                  std::string_view category, DiagnosticLogLevel level, std::string_view message,
                                  std::int64_t processID = currentProcessID());
    // One line read back (without its newline), or nothing when it is not in the form above (a
    // line without a process id included). The views point into `line`.
    static std::optional<DiagnosticLogFileLine> parseLine(std::string_view line);
    static std::int64_t currentProcessID() noexcept;

private:
    // write() and writeKept(): `mayLeaveOut` when the line is routine for this sink.
    void writeLine(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
                   std::string_view message, bool mayLeaveOut);
    // Under m_queueMutex: hands `line` to the writer, or answers it back when no writer runs;
    // `wakeWriter` set when the writer is to be woken (after the lock is let go).
    std::optional<std::string> handOver(std::string line, bool& wakeWriter);
    // Under m_queueMutex: hands over the line counting the routine lines left out since the last one.
    std::optional<std::string> handOverLeftOutCount(std::chrono::system_clock::time_point now, bool& wakeWriter);
    void runWriter();

    // The file, under m_fileMutex.
    void writeLines(const std::vector<std::string>& lines);
    bool openIfNeeded();
    bool openFolder();
    bool openFile();
    void closeAll();
    // Reopens the current file when another writer moved it aside or it was removed, and reads
    // its size.
    bool followCurrentFile();
    // Makes room for `lineBytes` more bytes; false when the line cannot be written.
    bool rotateIfNeeded(std::uint64_t lineBytes);

    const std::filesystem::path m_directory;
    const std::string m_baseName;
    const DiagnosticLogLevel m_minimumLevel;
    const Clock m_clock;
    const DiagnosticLogRotation m_rotation;
    const DiagnosticLogLines m_lines;
    const DiagnosticLogBacklog m_backlog;

    // What the writer has to do, under m_queueMutex.
    std::mutex m_queueMutex;
    std::condition_variable m_linesWaiting;  // the writer waits for lines (or the end)
    std::condition_variable m_linesWritten;  // callers wait for room or for their lines written
    std::vector<std::string> m_queue;
    std::uint64_t m_backlogBytes = 0;        // of lines queued and being written
    std::uint64_t m_handedOverCount = 0;     // lines handed to the writer so far
    std::uint64_t m_finishedCount = 0;       // of them, written or dropped
    std::uint64_t m_leftOutSinceCount = 0;   // routine lines left out since the last count line
    std::string m_leftOutSubsystem;
    std::string m_leftOutCategory;
    bool m_stopping = false;
    std::thread m_writer;
    std::atomic<std::uint64_t> m_leftOut{0};

    // The file, written by the writer thread (or a caller when no writer runs).
    std::mutex m_fileMutex;
    int m_folderFd = -1; // the folder, also the advisory lock shared with other writers
    int m_fd = -1;       // the current file
    // Identity and size of the current file, as last seen under the folder's lock.
    std::uint64_t m_fileDevice = 0;
    std::uint64_t m_fileInode = 0;
    std::uint64_t m_fileSize = 0;
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace LQBatchRename::Infrastructure
