#include "App/Diagnostics/AppDiagnosticLogExporterV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Infrastructure/FileSystem/UniqueFileDescriptor.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/Logger.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename {

using Infrastructure::DiagnosticLogFileSink;

namespace {

const BatchRenameCore::Logger& exportLogger() {
    static const BatchRenameCore::Logger logger{std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                std::string(AppDiagnosticLogExporterV1::category)};
    return logger;
}

using Error = AppDiagnosticLogExportError;

// ISO 8601 in UTC with whole seconds: 2025-03-09T07:05:30Z.
std::string iso8601(Clock::TimePoint time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    const auto clamped = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&clamped, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

using Descriptor = Infrastructure::UniqueFileDescriptor;

// The export is written a block of this many bytes at a time.
constexpr std::size_t kExportBlockBytes = 256 * 1024;

// The files of one log set ("<baseName>", "<baseName>.<n>"), oldest first, opened in `folder`.
std::vector<Descriptor> openLogSet(int folder, std::string_view baseName) {
    std::vector<Descriptor> files;
    for (std::size_t age = AppDiagnosticLogSource::maximumRotatedFiles + 1; age-- > 0;) {
        const std::string name = age == 0 ? std::string(baseName) : std::string(baseName) + "." + std::to_string(age);
        Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!file.valid()) {
            if (errno == ENOENT || errno == ELOOP) continue; // absent, or a link that is not ours
            throw Error(Error::Case::logStoreUnavailable, errno);
        }
        struct stat st {};
        if (::fstat(file.get(), &st) != 0) throw Error(Error::Case::logStoreUnavailable, errno);
        if (!S_ISREG(st.st_mode)) continue;
        files.push_back(std::move(file));
    }
    return files;
}

// The main log's files, the preview log's and the execution log's, each oldest first, all opened
// together under a shared lock on the folder so that a writer rotating meanwhile cannot make one
// file appear twice or not at all.
struct LogSets {
    std::vector<Descriptor> main;
    std::vector<Descriptor> preview;
    std::vector<Descriptor> execution;
};

LogSets openLogSets(const std::filesystem::path& directory) {
    Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno == ENOENT) return {};
        throw Error(Error::Case::logStoreUnavailable, errno);
    }
    while (::flock(folder.get(), LOCK_SH) != 0) {
        if (errno != EINTR) break; // unlocked: a rotation may race, the export still reads
    }
    LogSets sets;
    sets.main = openLogSet(folder.get(), DiagnosticLogFileSink::fileName);
    sets.preview = openLogSet(folder.get(), DiagnosticLogFileSink::previewFileName);
    sets.execution = openLogSet(folder.get(), DiagnosticLogFileSink::executionFileName);
    return sets;
}

// Reads the whole lines of a set of files in order, one at a time (newline removed). Lines longer
// than `maximumLine` are skipped, so memory stays bounded whatever the files hold; at most
// `budget` bytes are read (shared with other readers, and taken from it); a last line without its
// newline is one being written right now and is left out.
class LogLineReader {
public:
    LogLineReader(const std::vector<Descriptor>& files, std::size_t maximumLine, std::uint64_t& budget)
        : m_files(files), m_maximumLine(maximumLine), m_budget(budget), m_buffer(64 * 1024) {}

    // The next line, or nothing at the end of the last file or of the budget.
    std::optional<std::string_view> next() {
        for (;;) {
            if (m_chunk.empty() && !fill()) return std::nullopt;
            const std::size_t newline = m_chunk.find('\n');
            const std::string_view piece = m_chunk.substr(0, newline);
            if (!m_skipping) {
                if (m_pending.size() + piece.size() > m_maximumLine) {
                    m_skipping = true;
                    m_pending.clear();
                } else {
                    m_pending.append(piece);
                }
            }
            if (newline == std::string_view::npos) {
                m_chunk = {};
                continue;
            }
            m_chunk.remove_prefix(newline + 1);
            const bool skipped = m_skipping;
            m_skipping = false;
            if (skipped) {
                m_pending.clear();
                continue;
            }
            m_line.swap(m_pending);
            m_pending.clear();
            return std::string_view(m_line);
        }
    }
    // The budget ran out before the end of the files.
    bool ranOutOfBudget() const { return m_outOfBudget; }

private:
    // Reads the next chunk, moving on to the next file at the end of one; false at the end.
    bool fill() {
        while (m_file < m_files.size()) {
            if (m_budget == 0) {
                m_outOfBudget = true;
                return false;
            }
            const ssize_t got = ::read(m_files[m_file].get(), m_buffer.data(),
                                       static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size(), m_budget)));
            if (got < 0) {
                if (errno == EINTR) continue;
                throw Error(Error::Case::logReadFailed, errno);
            }
            if (got == 0) {
                // A line left without its newline at the end of a file is not whole: dropped.
                m_pending.clear();
                m_skipping = false;
                ++m_file;
                continue;
            }
            m_budget -= static_cast<std::uint64_t>(got);
            m_chunk = std::string_view(m_buffer.data(), static_cast<std::size_t>(got));
            return true;
        }
        return false;
    }

    const std::vector<Descriptor>& m_files;
    const std::size_t m_maximumLine;
    std::uint64_t& m_budget;
    std::vector<char> m_buffer;
    std::string_view m_chunk;
    std::string m_pending;
    std::string m_line;
    std::size_t m_file = 0;
    bool m_skipping = false;
    bool m_outOfBudget = false;
};

// The entries of one log set that the export keeps, one at a time, in the order written.
class KeptEntries {
public:
    using Keep = std::function<bool(const Infrastructure::DiagnosticLogFileLine&)>;
    KeptEntries(const std::vector<Descriptor>& files, std::size_t maximumLine, std::uint64_t& budget, Keep keep)
        : m_reader(files, maximumLine, budget), m_keep(std::move(keep)) {
        advance();
    }
    const std::optional<Infrastructure::DiagnosticLogFileLine>& current() const { return m_current; }
    void advance() {
        m_current.reset();
        while (const auto raw = m_reader.next()) {
            const auto line = DiagnosticLogFileSink::parseLine(*raw);
            if (line && m_keep(*line)) {
                m_current = line;
                return;
            }
        }
    }
    bool ranOutOfBudget() const { return m_reader.ranOutOfBudget(); }

private:
    LogLineReader m_reader;
    Keep m_keep;
    std::optional<Infrastructure::DiagnosticLogFileLine> m_current; // views into the reader's line
};

// This process's start from /proc: its start in clock ticks after boot (the 22nd field of
// /proc/self/stat) and the boot time ("btime" of /proc/stat). None when either cannot be read.
std::optional<Clock::TimePoint> processStartTime() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces and parentheses: fields follow the last ")".
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    // Fields 3 to 21 come before the start time.
    for (int index = 3; index <= 21 && (fields >> field); ++index) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;

    std::ifstream boot("/proc/stat");
    std::optional<long long> bootSeconds;
    for (std::string line; std::getline(boot, line);) {
        if (line.rfind("btime ", 0) == 0) {
            bootSeconds = std::strtoll(line.c_str() + 6, nullptr, 10);
            break;
        }
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!bootSeconds || ticksPerSecond <= 0) return std::nullopt;
    const auto sinceBoot = std::chrono::milliseconds(static_cast<long long>(ticks) * 1000 / ticksPerSecond);
    // The boot time is given in whole seconds: a second's slack keeps this run's first entries.
    return Clock::TimePoint(std::chrono::seconds(*bootSeconds)) + sinceBoot - std::chrono::seconds(1);
}

} // namespace

namespace {

constexpr std::array kAppDiagnosticLogExportErrorCaseNames{
    BatchRenameCore::CaseText{AppDiagnosticLogExportError::Case::logStoreUnavailable, "logStoreUnavailable"},
    BatchRenameCore::CaseText{AppDiagnosticLogExportError::Case::logReadFailed, "logReadFailed"},
    BatchRenameCore::CaseText{AppDiagnosticLogExportError::Case::writeFailed, "writeFailed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kAppDiagnosticLogExportErrorCaseNames));

} // namespace

const char* AppDiagnosticLogExportError::what() const noexcept {
    return BatchRenameCore::caseText(kAppDiagnosticLogExportErrorCaseNames, kind, "writeFailed").data();
}

std::optional<AppDiagnosticLogSource> AppDiagnosticLogSource::currentProcess() {
    const auto directory = DiagnosticLogFileSink::defaultDirectory();
    if (!directory) return std::nullopt;
    AppDiagnosticLogSource source;
    source.logDirectory = *directory;
    source.processID = DiagnosticLogFileSink::currentProcessID();
    source.processStartedAt = processStartTime();
    return source;
}

std::string AppDiagnosticLogExporterV1::defaultFilename(Clock::TimePoint now) {
    std::string stamp = iso8601(now);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    std::replace(stamp.begin(), stamp.end(), '.', '-');
    return "LQBatchRename-Diagnostics-" + stamp + ".log";
}

double AppDiagnosticLogExporterV1::effectiveInterval(double since) {
    if (!std::isfinite(since)) return minimumInterval;
    return std::max(since, minimumInterval);
}

AppDiagnosticLogExportSummary AppDiagnosticLogExporterV1::exportLog(const std::filesystem::path& destination, double since,
                                                                    Clock::TimePoint now, std::string_view subsystem,
                                                                    const AppDiagnosticLogSource& source) {
    const double interval = effectiveInterval(since);
    exportLogger().logWith(BatchRenameCore::LogLevel::info, [&] {
        return "export started interval_seconds=" + std::to_string(static_cast<long long>(interval));
    });
    // The lines this process's log writers still hold go to disk first, so the export has them.
    DiagnosticLogFileSink::flushAll();
    try {
        const auto start =
            now - std::chrono::duration_cast<Clock::TimePoint::duration>(std::chrono::duration<double>(interval));
        const LogSets sets = openLogSets(source.logDirectory);
        AppDiagnosticLogExportSummary summary;
        const auto produce = [&](const std::function<void(std::string_view)>& write) {
            // Lines are gathered and written a block at a time.
            std::string pending;
            std::uint64_t written = 0;
            const auto append = [&](std::string_view bytes) {
                pending += bytes;
                written += bytes.size();
                if (pending.size() < kExportBlockBytes) return;
                write(pending);
                pending.clear();
            };
            std::string text = "LQBatchRename diagnostics\nsubsystem=";
            text += subsystem;
            text += "\nsince=" + iso8601(start) + "\nuntil=" + iso8601(now) + "\n";
            append(text);
            const auto keep = [&](const Infrastructure::DiagnosticLogFileLine& line) {
                return line.processID == source.processID && line.subsystem == subsystem && line.time >= start &&
                       (!source.processStartedAt || line.time >= *source.processStartedAt);
            };
            // The logs are merged by time (the main log first at equal times, then the preview log);
            // the read budget is shared by all.
            std::uint64_t readBudget = source.maximumReadBytes;
            KeptEntries main(sets.main, source.maximumLineBytes, readBudget, keep);
            KeptEntries preview(sets.preview, source.maximumLineBytes, readBudget, keep);
            KeptEntries execution(sets.execution, source.maximumLineBytes, readBudget, keep);
            for (;;) {
                KeptEntries* from = nullptr;
                for (KeptEntries* candidate : {&main, &preview, &execution}) {
                    if (candidate->current() && (!from || candidate->current()->time < from->current()->time)) from = candidate;
                }
                if (!from) break;
                const auto& line = *from->current();
                // Each entry line goes after the newline that ends the one before it.
                std::string entry = "\n" + iso8601(line.time) + " [";
                entry += line.category;
                entry += "] ";
                entry += line.message;
                if (written + entry.size() > source.maximumBytes) {
                    summary.truncated = true;
                    break;
                }
                append(entry);
                ++summary.entries;
                from->advance();
            }
            if (main.ranOutOfBudget() || preview.ranOutOfBudget() || execution.ranOutOfBudget()) summary.truncated = true;
            write(pending);
            summary.bytes = written;
        };
        try {
            Infrastructure::writeFileDurably(Infrastructure::LinuxFileSystemCalls::shared(),
                                             std::filesystem::absolute(destination).lexically_normal().string(), produce);
        } catch (const Infrastructure::DurableWriteError& error) {
            // A failed sync of the folder is reported too: the file may not survive a crash.
            throw AppDiagnosticLogExportError(AppDiagnosticLogExportError::Case::writeFailed, error.error());
        }
        exportLogger().logWith(BatchRenameCore::LogLevel::info, [&] {
            return "export completed entries=" + std::to_string(summary.entries) + " bytes=" + std::to_string(summary.bytes) +
                   (summary.truncated ? " truncated=true" : "");
        });
        return summary;
    } catch (const AppDiagnosticLogExportError& error) {
        exportLogger().logWith(BatchRenameCore::LogLevel::error,
                            [&] { return std::string("export failed error=") + error.what(); });
        throw;
    } catch (const std::bad_alloc&) {
        exportLogger().log(BatchRenameCore::LogLevel::error, "export failed error=outOfMemory");
        throw AppDiagnosticLogExportError(AppDiagnosticLogExportError::Case::writeFailed, ENOMEM);
    }
}

} // namespace LQBatchRename
