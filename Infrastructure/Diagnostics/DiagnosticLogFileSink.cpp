/*
 * Appends formatted log lines to one private file, opened on demand, and turns a failure to open
 * or write it into a dropped line instead of an error for the caller. A line is filtered by level,
 * stamped and formatted before the mutex is taken; under the mutex the file is opened if no
 * descriptor is held, then the line goes out. The descriptor and the drop counter are the shared
 * state, both guarded by that mutex. A failed write gives up the descriptor, so the next line goes
 * through folder creation and the file checks again.
 */
#include "Infrastructure/Diagnostics/DiagnosticLogFileSink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::optional<std::string> processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> homeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, and 16384 bytes are used then. A buffer
    // that is still too small makes getpwuid_r fail, which ends as "no home folder".
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
        return std::nullopt;
    }
    // Copied before returning, since `pw_dir` points into `buffer`, which is freed when this
    // function ends.
    std::string home = found->pw_dir;
    if (home.empty() || home.front() != '/') return std::nullopt;
    return home;
}

// Syncs the folder `path` (after a folder was created in it); false when that fails.
bool syncFolder(const std::filesystem::path& path) {
    // The parent of a relative path's first component is the empty path; open needs it spelled "."
    // to reach the current folder.
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Creates each missing folder of `path` with mode 0700, synced into its parent (a folder whose
// parent cannot be synced is removed again, so the next attempt creates it anew). True when
// `path` is a folder afterwards.
bool makeFolders(const std::filesystem::path& path) {
    // For "/a/b" the loop tries "/", "/a" and "/a/b" in turn; those already there answer EEXIST
    // and are passed over.
    std::filesystem::path partial;
    for (const auto& component : path) {
        const std::filesystem::path parent = partial;
        partial /= component;
        if (::mkdir(partial.c_str(), kFolderMode) == 0) {
            if (!syncFolder(parent)) {
                ::rmdir(partial.c_str());
                return false;
            }
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // EEXIST is also the answer when a plain file holds the name, so only this check proves a
    // folder. An empty path skips the loop and fails here.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all of `bytes` with as few calls as the kernel allows; false on an error.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal arrived before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // A short write leaves a rest, which the next round sends from where the kernel stopped.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void appendEscaped(std::string& out, std::string_view message) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : message) {
        // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative, fall
        // below 0x20 and get escaped. As it is, UTF-8 text passes unchanged, while 0x1b becomes
        // the four characters "\x1b".
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
}

} // namespace

// An empty `clock` is replaced by the system clock here, so write can call `m_clock` without
// testing it.
DiagnosticLogFileSink::DiagnosticLogFileSink(std::filesystem::path directory, DiagnosticLogLevel minimumLevel, Clock clock)
    : m_directory(std::move(directory)),
      m_minimumLevel(minimumLevel),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

// Takes no lock, so no write may still be running on another thread.
DiagnosticLogFileSink::~DiagnosticLogFileSink() {
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::filesystem::path> DiagnosticLogFileSink::defaultDirectory(const EnvironmentLookup& environment) {
    const EnvironmentLookup lookup = environment ? environment : EnvironmentLookup(processEnvironment);
    std::filesystem::path stateHome;
    // A relative value is invalid and ignored, as an unset one.
    if (const auto value = lookup("XDG_STATE_HOME"); value && !value->empty() && value->front() == '/') {
        stateHome = *value;
    } else {
        std::optional<std::string> home = lookup("HOME");
        // A relative HOME counts as missing, so the result never depends on the current folder.
        if (!home || home->empty() || home->front() != '/') home = homeFromPasswordDatabase();
        if (!home) return std::nullopt;
        stateHome = std::filesystem::path(*home) / ".local" / "state";
    }
    return stateHome / "LQBatchRename" / "logs";
}

std::uint64_t DiagnosticLogFileSink::droppedLineCount() const {
    std::scoped_lock lock(m_mutex);
    return m_dropped;
}

bool DiagnosticLogFileSink::isEnabled(std::string_view, std::string_view, DiagnosticLogLevel level) const {
    return static_cast<int>(level) >= static_cast<int>(m_minimumLevel);
}

void DiagnosticLogFileSink::write(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
                                  std::string_view message) {
    if (!isEnabled(subsystem, category, level)) return;
    try {
        // Formatted before locking to keep the lock short. Two threads may therefore reach the
        // file in another order than their time stamps.
        const std::string line = formatLine(m_clock(), subsystem, category, level, message);
        std::scoped_lock lock(m_mutex);
        if (!openIfNeeded()) {
            ++m_dropped;
            return;
        }
        if (!writeAll(m_fd, line)) {
            ++m_dropped;
            // Reopen with the next line: the file may have been removed or its volume remounted.
            ::close(m_fd);
            m_fd = -1;
        }
    } catch (...) {
        // Out of memory while formatting: the line is lost, the caller goes on.
    }
}

bool DiagnosticLogFileSink::openIfNeeded() {
    if (m_fd >= 0) return true;
    if (!makeFolders(m_directory)) return false;
    // The folder is ours: keep it private even if something made it wider.
    struct stat folder {};
    if (::stat(m_directory.c_str(), &folder) == 0 && (folder.st_mode & 07777) != kFolderMode &&
        folder.st_uid == ::geteuid()) {
        ::chmod(m_directory.c_str(), kFolderMode);
    }

    const std::filesystem::path path = filePath();
    // O_NOFOLLOW refuses a symbolic link only at the file's own name; links among the parent
    // folders are still followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kFileMode);
    if (fd < 0) return false;
    struct stat st {};
    // Checks the open descriptor rather than the path, so the answer holds for the very file that
    // will be written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Unlike the folder's mode, this one is a condition: a file that cannot be brought to 0600 is
    // not used.
    if ((st.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0) {
        ::close(fd);
        return false;
    }
    // Back to blocking writes (O_NONBLOCK only kept a FIFO at the name from blocking the open).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Stored only after all checks have passed, so a failed attempt leaves -1 and the next line
    // tries again.
    m_fd = fd;
    return true;
}

std::string DiagnosticLogFileSink::formatLine(std::chrono::system_clock::time_point time, std::string_view subsystem,
                                              std::string_view category, DiagnosticLogLevel level, std::string_view message) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    auto millis = static_cast<int>(sinceEpoch % 1000);
    // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives 0 s and -1
    // ms, corrected to -1 s and 999 ms, printed as 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);

    std::string line;
    // The 64 covers the 24-character stamp, the level name and the separators. Escapes can make
    // the line longer, and the string then grows by itself.
    line.reserve(64 + subsystem.size() + category.size() + message.size());
    line += stamp;
    line += ' ';
    line += diagnosticLogLevelName(level);
    line += ' ';
    appendEscaped(line, subsystem);
    line += ' ';
    appendEscaped(line, category);
    line += ": ";
    appendEscaped(line, message);
    line += '\n';
    return line;
}

} // namespace LQBatchRename::Infrastructure
