#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/LQError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// Why an export wrote nothing. what() is the case name.
struct AppDiagnosticLogExportError : BatchRenameCore::LQError {
    enum class Case {
        logStoreUnavailable, // the log folder or one of its files could not be opened
        logReadFailed,       // a log file could not be read
        writeFailed,         // the chosen file could not be written
    };
    Case kind = Case::writeFailed;
    int errorNumber = 0; // errno of the failing call, 0 when there was none

    AppDiagnosticLogExportError(Case k, int error) : kind(k), errorNumber(error) {}
    const char* what() const noexcept override;
    friend bool operator==(const AppDiagnosticLogExportError&, const AppDiagnosticLogExportError&) = default;
};

// Where the export reads from: the application's log folder (the main log, "LQBatchRename.log"
// and its rotated "LQBatchRename.log.<n>" files, and the preview and execution logs beside it,
// whose entries are merged with the main log's by time) and the process whose lines it keeps.
struct AppDiagnosticLogSource {
    static constexpr std::uint64_t defaultMaximumBytes = 32 * 1024 * 1024;
    // Lines longer than this are skipped (the log file's own lines are far shorter).
    static constexpr std::size_t defaultMaximumLineBytes = 1024 * 1024;
    // Rotated files beyond this age are not looked at.
    static constexpr std::size_t maximumRotatedFiles = 64;

    // Log bytes read at most: a folder grown past its rotation bounds is not read to its end.
    static constexpr std::uint64_t defaultMaximumReadBytes = 256 * 1024 * 1024;

    std::filesystem::path logDirectory;
    std::int64_t processID = 0;
    // When the process started (within a second): earlier entries with the same id were written by
    // an earlier process that had it. None: not known, the id alone decides.
    std::optional<Clock::TimePoint> processStartedAt;
    std::uint64_t maximumBytes = defaultMaximumBytes; // of the written file; entries beyond are left out
    std::size_t maximumLineBytes = defaultMaximumLineBytes;
    std::uint64_t maximumReadBytes = defaultMaximumReadBytes;

    // The application's log folder, this process and its start; none when there is no home folder.
    static std::optional<AppDiagnosticLogSource> currentProcess();
};

struct AppDiagnosticLogExportSummary {
    std::size_t entries = 0;    // entry lines written
    std::uint64_t bytes = 0;    // bytes written
    bool truncated = false;     // entries were left out to stay within the size or read caps
    friend bool operator==(const AppDiagnosticLogExportSummary&, const AppDiagnosticLogExportSummary&) = default;
};

// Writes the application's own recent log entries of one process to a text file:
//   LQBatchRename diagnostics
//   subsystem=<subsystem>
//   since=<now - interval>
//   until=<now>
//   <empty line>
//   <time> [<category>] <message>      one line per entry, oldest first
// Times in ISO 8601 UTC with whole seconds (2025-03-09T07:05:30Z); lines joined with "\n", none
// after the last one. Only entries of `source.processID` under `subsystem` from `now - interval`
// on are kept; the look-back is at least 60 seconds.
class AppDiagnosticLogExporterV1 {
public:
    static constexpr std::string_view category = "diagnostics.export";
    static constexpr double minimumInterval = 60;

    AppDiagnosticLogExporterV1() = delete;

    // "LQBatchRename-Diagnostics-2025-03-09T07-05-30Z.log" for 2025-03-09 07:05:30 UTC.
    static std::string defaultFilename(Clock::TimePoint now);

    // The look-back actually used: at least 60 seconds; not a finite number gives 60.
    static double effectiveInterval(double since);

    // Streams the matching entries into `destination` through the durable write (a private
    // temporary file beside it, synced, renamed over it, then the folder synced), so the chosen
    // file is either replaced whole or left as it was. A missing log folder means no entries.
    // Throws AppDiagnosticLogExportError; nothing is left behind on failure, and a failed sync of
    // the folder is reported too (writeFailed), though the file is then in place. Runs on the calling thread and may take a while: call it
    // from a worker.
    static AppDiagnosticLogExportSummary exportLog(const std::filesystem::path& destination, double since,
                                                   Clock::TimePoint now, std::string_view subsystem,
                                                   const AppDiagnosticLogSource& source);
};

} // namespace LQBatchRename
