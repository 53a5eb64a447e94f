/*
 * Turns log calls into lines of a size-bounded file, with the file work normally done on a
 * background thread per sink. A caller formats its line, queues it under m_queueMutex and returns;
 * runWriter takes the whole queue at once and gives it to writeLines, which appends and rotates
 * under m_fileMutex and the folder's lock. A caller uses writeLines itself when no thread can be
 * started or the process is a forked child. Byte and line counters link the two sides: they decide
 * when a line is left out, when a caller waits and when flush() may return.
 */
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/ProcessEnvironment.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::optional<std::string> homeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system suggests no size; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives result 0 with `found` null, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
        return std::nullopt;
    }
    // pw_dir points into `buffer`, which ends with this function, so the text is copied out.
    std::string home = found->pw_dir;
    if (home.empty() || home.front() != '/') return std::nullopt;
    return home;
}

// Syncs the folder `path` (after a folder was created in it); false when that fails.
bool syncFolder(const std::filesystem::path& path) {
    // The first component of a relative path has an empty parent, which stands for the working
    // directory.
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
    // Grows by one component a round: "/a/b" is tried as "/", "/a", "/a/b", and those already
    // there answer EEXIST.
    std::filesystem::path partial;
    for (const auto& component : path) {
        const std::filesystem::path parent = partial;
        partial /= component;
        // Creating without looking first lets two processes start together: the later one gets
        // EEXIST and goes on.
        if (::mkdir(partial.c_str(), kFolderMode) == 0) {
            if (!syncFolder(parent)) {
                ::rmdir(partial.c_str());
                return false;
            }
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // EEXIST also comes from a plain file at the name, so the end result is checked. stat follows
    // links, so a link to a folder is accepted.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Holds the folder's advisory lock for one line. Without the lock (a file system that refuses
// it) the line is still written: O_APPEND keeps it whole, only rotation may race.
class FolderLock {
public:
    // Borrows the descriptor and does not close it. A wait broken by a signal is taken up again;
    // after another error m_fd becomes -1, so the destructor has nothing to unlock.
    explicit FolderLock(int folderFd) : m_fd(folderFd) {
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_fd = -1;
                return;
            }
        }
    }
    ~FolderLock() {
        if (m_fd >= 0) ::flock(m_fd, LOCK_UN);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

// Each run of lines is appended in writes of at most this many bytes.
constexpr std::size_t kWriteRunBytes = 256 * 1024;

// The sinks alive in the process, for flushAll(). Never destroyed: exit() flushes through it after
// static objects may already be gone.
struct LiveSinks {
    std::mutex mutex;
    std::vector<DiagnosticLogFileSink*> sinks;
};

LiveSinks& liveSinks() {
    static auto* const live = new LiveSinks;
    return *live;
}

// Set in a child made by fork(): the writer threads stayed behind in the parent, so the child's
// sinks write on the calling thread.
std::atomic<bool> inForkedChild{false};

void watchForExitAndFork() {
    // The initializer of a local static runs once, so the handlers are registered once however
    // many sinks are made.
    static const bool watching = [] {
        std::atexit([] { DiagnosticLogFileSink::flushAll(); });
        ::pthread_atfork(nullptr, nullptr, [] { inForkedChild.store(true, std::memory_order_relaxed); });
        return true;
    }();
    (void)watching;
}

// Cuts a line longer than `maxBytes` to that size, newline included, without splitting a UTF-8
// sequence.
void capLine(std::string& line, std::uint64_t maxBytes) {
    if (line.size() <= maxBytes) return;
    // One byte is set aside for the newline. With maxBytes 10 and a 15-byte line, `keep` starts at
    // 9; while line[keep] is a UTF-8 continuation byte it steps back, until the cut falls before
    // the first byte of a character.
    std::size_t keep = static_cast<std::size_t>(maxBytes) - 1;
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    line.resize(keep);
    line += '\n';
}

// A raw newline would split one entry into two lines. Bytes from 0x80 up pass unchanged, which
// keeps UTF-8 readable, and so does a backslash, so an escape in the log looks the same as that
// text in the message.
void appendEscaped(std::string& out, std::string_view message) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : message) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass
        // for a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            // High half first: 0x1b becomes "\x1b".
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
}

} // namespace

// Touches no file and starts no thread; both wait for the first line. An empty clock is replaced
// by the system clock. The limits are raised to at least 1 because capLine and rotateIfNeeded
// subtract 1 from them unsigned, and maxBytes is raised to at least routineBytes.
DiagnosticLogFileSink::DiagnosticLogFileSink(std::filesystem::path directory, DiagnosticLogLevel minimumLevel, Clock clock,
                                             DiagnosticLogRotation rotation, std::string_view baseName,
                                             DiagnosticLogLines lines, DiagnosticLogBacklog backlog)
    : m_directory(std::move(directory)),
      m_baseName(baseName),
      m_minimumLevel(minimumLevel),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      m_rotation{std::max<std::uint64_t>(rotation.maxFileBytes, 1), std::max<std::size_t>(rotation.keptFileCount, 1)},
      m_lines(lines),
      m_backlog{backlog.routineBytes, std::max(backlog.maxBytes, backlog.routineBytes)} {
    // Looks at the arguments as given, so a build with asserts stops on a zero that a build
    // without them turns into 1.
    assert(rotation.maxFileBytes >= 1 && rotation.keptFileCount >= 1);
    watchForExitAndFork();
    LiveSinks& live = liveSinks();
    std::scoped_lock lock(live.mutex);
    live.sinks.push_back(this);
}

// The order matters: the sink leaves the list so flushAll() can no longer reach it, the pending
// count is queued, the writer drains the queue and is joined, and then the files are closed.
DiagnosticLogFileSink::~DiagnosticLogFileSink() {
    {
        LiveSinks& live = liveSinks();
        std::scoped_lock lock(live.mutex);
        live.sinks.erase(std::remove(live.sinks.begin(), live.sinks.end(), this), live.sinks.end());
    }
    const auto now = m_clock();
    std::optional<std::string> unqueued;
    {
        std::scoped_lock lock(m_queueMutex);
        bool wakeWriter = false;
        if (m_leftOutSinceCount > 0) unqueued = handOverLeftOutCount(now, wakeWriter);
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // falling asleep.
        m_stopping = true;
    }
    m_linesWaiting.notify_all();
    // The writer writes what is queued before it ends.
    if (m_writer.joinable()) {
        if (inForkedChild.load(std::memory_order_relaxed)) {
            m_writer.detach(); // the parent's thread: not this process's to join
        } else {
            m_writer.join();
        }
    }
    // The count line came back because no writer could be started, so it is written here.
    if (unqueued) writeLines({std::move(*unqueued)});
    closeAll();
}

std::shared_ptr<DiagnosticLogFileSink> DiagnosticLogFileSink::makePreviewSink(std::filesystem::path directory) {
    return std::make_shared<DiagnosticLogFileSink>(std::move(directory), DiagnosticLogLevel::info, Clock{}, previewRotation,
                                                   previewFileName, DiagnosticLogLines::routine);
}

std::shared_ptr<DiagnosticLogFileSink> DiagnosticLogFileSink::makeExecutionSink(std::filesystem::path directory) {
    return std::make_shared<DiagnosticLogFileSink>(std::move(directory), DiagnosticLogLevel::info, Clock{}, executionRotation,
                                                   executionFileName, DiagnosticLogLines::routine);
}

std::filesystem::path DiagnosticLogFileSink::rotatedFilePath(std::size_t age) const {
    if (age == 0) return filePath();
    return m_directory / (m_baseName + "." + std::to_string(age));
}

std::optional<std::filesystem::path> DiagnosticLogFileSink::defaultDirectory(const EnvironmentLookup& environment) {
    const EnvironmentLookup lookup = environment ? environment : EnvironmentLookup(processEnvironment);
    std::filesystem::path stateHome;
    // A relative value is invalid and ignored, as an unset one.
    if (const auto value = lookup("XDG_STATE_HOME"); value && !value->empty() && value->front() == '/') {
        stateHome = *value;
    } else {
        std::optional<std::string> home = lookup("HOME");
        // A relative or empty HOME counts as missing, since a log folder under it would depend on
        // the working directory.
        if (!home || home->empty() || home->front() != '/') home = homeFromPasswordDatabase();
        if (!home) return std::nullopt;
        stateHome = std::filesystem::path(*home) / ".local" / "state";
    }
    return stateHome / "LQBatchRename" / "logs";
}

std::uint64_t DiagnosticLogFileSink::droppedLineCount() const { return m_dropped.load(); }

std::uint64_t DiagnosticLogFileSink::leftOutLineCount() const { return m_leftOut.load(); }

// Compares the enumerators as numbers, so DiagnosticLogLevel must run from least to most severe.
// Subsystem and category have no say.
bool DiagnosticLogFileSink::isEnabled(std::string_view, std::string_view, DiagnosticLogLevel level) const {
    return static_cast<int>(level) >= static_cast<int>(m_minimumLevel);
}

void DiagnosticLogFileSink::write(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
                                  std::string_view message) {
    // In a routine sink an info line may be left out and a notice line may not; in a sink of kept
    // lines neither may.
    writeLine(subsystem, category, level, message,
              m_lines == DiagnosticLogLines::routine && static_cast<int>(level) <= static_cast<int>(DiagnosticLogLevel::info));
}

void DiagnosticLogFileSink::writeKept(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
                                      std::string_view message) {
    writeLine(subsystem, category, level, message, false);
}

void DiagnosticLogFileSink::writeLine(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
                                      std::string_view message, bool mayLeaveOut) {
    if (!isEnabled(subsystem, category, level)) return;
    try {
        // Clock and formatting run before the lock is taken, which keeps the lock short. Two
        // threads may therefore queue their lines in another order than their times.
        const auto now = m_clock();
        std::string line = formatLine(now, subsystem, category, level, message);
        // Capped before its size is counted, so backlog and rotation reckon with the bytes that
        // are really written.
        capLine(line, m_rotation.maxFileBytes);
        // The child has no writer thread to empty the queue, so the line goes straight to the
        // file.
        if (inForkedChild.load(std::memory_order_relaxed)) {
            writeLines({std::move(line)});
            return;
        }
        std::vector<std::string> unqueued;
        bool wakeWriter = false;
        {
            std::unique_lock lock(m_queueMutex);
            // With the default 1048576 bytes, a backlog of 1048500 and a routine line of 100 bytes
            // make 1048600, so the line is left out and the caller does not wait.
            if (mayLeaveOut && m_backlogBytes + line.size() > m_backlog.routineBytes) {
                if (m_leftOutSinceCount++ == 0) {
                    m_leftOutSubsystem = subsystem;
                    m_leftOutCategory = category;
                }
                // The total for leftOutLineCount(), which is not reset; m_leftOutSinceCount starts
                // over with each count line.
                m_leftOut.fetch_add(1);
                return;
            }
            // A line is handed over whole even when it alone is larger than the room.
            m_linesWritten.wait(lock, [&] {
                // Without a writer nothing would lower the backlog, so the last test lets the
                // caller through.
                return m_backlogBytes == 0 || m_backlogBytes + line.size() <= m_backlog.maxBytes || !m_writer.joinable();
            });
            // Tested after the wait, which lets go of the lock: another caller may have handed the
            // count over meanwhile.
            if (m_leftOutSinceCount > 0) {
                if (auto back = handOverLeftOutCount(now, wakeWriter)) unqueued.push_back(std::move(*back));
            }
            if (auto back = handOver(std::move(line), wakeWriter)) unqueued.push_back(std::move(*back));
        }
        // Outside the lock, so the writer does not wake only to wait for it.
        if (wakeWriter) m_linesWaiting.notify_one();
        // No writer could be started: the caller writes.
        if (!unqueued.empty()) writeLines(unqueued);
    } catch (...) {
        // Out of memory while formatting: the line is lost, the caller goes on.
    }
}

// Starts the writer on first use; holding m_queueMutex keeps two callers from starting two. When
// the start fails the line goes back to the caller, and the next line tries again because m_writer
// is still not joinable.
std::optional<std::string> DiagnosticLogFileSink::handOver(std::string line, bool& wakeWriter) {
    if (!m_writer.joinable()) {
        try {
            m_writer = std::thread([this] { runWriter(); });
        } catch (...) {
            return line;
        }
    }
    // The writer sleeps only with an empty queue.
    if (m_queue.empty()) wakeWriter = true;
    m_backlogBytes += line.size();
    m_queue.push_back(std::move(line));
    ++m_handedOverCount;
    return std::nullopt;
}

// Skips the room checks of writeLine, so the backlog may pass its limits by this one line. The
// count is reset even when the line comes back, so whoever gets it must write it.
std::optional<std::string> DiagnosticLogFileSink::handOverLeftOutCount(std::chrono::system_clock::time_point now,
                                                                       bool& wakeWriter) {
    std::string line = formatLine(now, m_leftOutSubsystem, m_leftOutCategory, DiagnosticLogLevel::notice,
                                  "log lines left out count=" + std::to_string(m_leftOutSinceCount) + " reason=writer-behind");
    capLine(line, m_rotation.maxFileBytes);
    m_leftOutSinceCount = 0;
    return handOver(std::move(line), wakeWriter);
}

// Each round takes all that is queued, writes it with the lock released so callers can go on
// queueing, then settles the counters.
void DiagnosticLogFileSink::runWriter() {
    std::vector<std::string> lines;
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        m_linesWaiting.wait(lock, [&] { return !m_queue.empty() || m_stopping; });
        // An empty queue here means the sink is stopping. Lines still queued at the stop get a
        // round of their own first.
        if (m_queue.empty()) return;
        // The emptied vector goes back as the next queue, its room kept.
        lines.swap(m_queue);
        // Summed for this batch alone, because lines queued during the write raise m_backlogBytes
        // too: 300 bytes taken and 200 added meanwhile leave 200.
        std::uint64_t bytes = 0;
        for (const std::string& line : lines) bytes += line.size();
        lock.unlock();
        writeLines(lines);
        lock.lock();
        m_backlogBytes -= bytes;
        // Dropped lines count as finished too, so flush() returns even when the file cannot be
        // written.
        m_finishedCount += lines.size();
        lines.clear();
        // Callers wanting room and callers in flush() wait on the same condition for different
        // things, so all are woken.
        m_linesWritten.notify_all();
    }
}

void DiagnosticLogFileSink::flush() {
    const auto now = m_clock();
    std::optional<std::string> unqueued;
    {
        std::unique_lock lock(m_queueMutex);
        bool wakeWriter = false;
        if (m_leftOutSinceCount > 0) unqueued = handOverLeftOutCount(now, wakeWriter);
        // Woken before the wait below, since this thread then sleeps until the writer is done. The
        // wait releases the lock the writer needs.
        if (wakeWriter) m_linesWaiting.notify_one();
        if (m_writer.joinable() && !inForkedChild.load(std::memory_order_relaxed)) {
            // A fixed target: with 12 lines handed over the wait ends once 12 are finished,
            // however many other threads add meanwhile. The count line queued above is included.
            const std::uint64_t handedOver = m_handedOverCount;
            m_linesWritten.wait(lock, [&] { return m_finishedCount >= handedOver; });
        }
    }
    if (unqueued) writeLines({std::move(*unqueued)});
}

void DiagnosticLogFileSink::flushAll() {
    // A forked child writes on its calling threads; the list's lock may have been held at the fork.
    if (inForkedChild.load(std::memory_order_relaxed)) return;
    LiveSinks& live = liveSinks();
    // Held throughout: a sink being destroyed meanwhile waits here before it goes.
    std::scoped_lock lock(live.mutex);
    // flush() calls the sink's Clock with the list's lock held, so a Clock must not create or
    // destroy a sink.
    for (DiagnosticLogFileSink* sink : live.sinks) sink->flush();
}

// Gathers lines into `run` to spare writes, and writes the run out before a rotation or when it
// has grown large. On a failure the lines not yet written are counted as dropped and the rest of
// the batch is given up.
void DiagnosticLogFileSink::writeLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    // The folder's flock belongs to the open descriptor, which the threads of this sink share, so
    // it would not keep them apart; this mutex does.
    std::scoped_lock lock(m_fileMutex);
    if (!openIfNeeded()) {
        m_dropped.fetch_add(lines.size());
        return;
    }
    const FolderLock folderLock(m_folderFd);
    std::size_t done = 0; // lines written, or in `run` waiting to be
    std::string run;
    const auto fail = [&](std::size_t lost) {
        m_dropped.fetch_add(lost);
        // Reopen with the next lines: the file or its folder may have been removed, or its volume
        // remounted.
        closeAll();
    };
    const auto writeRun = [&] {
        if (run.empty()) return true;
        if (!writeFully(LinuxFileSystemCalls::shared(), m_fd, run)) return false;
        // Kept up by hand between runs; it stays right because others that take the folder's lock
        // cannot append meanwhile.
        m_fileSize += run.size();
        run.clear();
        return true;
    };
    // Must come after the folder's lock is taken and before the first size check, as another
    // process may have appended or rotated since the last batch.
    if (!followCurrentFile()) return fail(lines.size());
    std::size_t runLines = 0;
    for (const std::string& line : lines) {
        // With a limit of 4194304, a file of 4194000, a run of 200 and a line of 150 make 4194350:
        // the run is written first, then rotateIfNeeded moves the file aside for the line.
        if (!run.empty() && (m_fileSize + run.size() + line.size() > m_rotation.maxFileBytes || run.size() >= kWriteRunBytes)) {
            // Of 10 lines with `done` 6 and 2 of those still in the run, 4 are written and 10 - 6
            // + 2 = 6 are lost.
            if (!writeRun()) return fail(lines.size() - done + runLines);
            runLines = 0;
        }
        // Rotates with an empty run only, so m_fileSize is the whole size and no waiting line
        // lands in the wrong file.
        if (run.empty() && !rotateIfNeeded(line.size())) return fail(lines.size() - done);
        run += line;
        ++runLines;
        ++done;
    }
    if (!writeRun()) fail(runLines);
}

// The value -1 marks a descriptor as closed, so a second call does nothing.
void DiagnosticLogFileSink::closeAll() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_folderFd >= 0) ::close(m_folderFd);
    m_fd = -1;
    m_folderFd = -1;
}

// On failure both descriptors are left closed, so the next batch starts again from the path.
bool DiagnosticLogFileSink::openIfNeeded() {
    if (m_fd >= 0) return true;
    if (m_folderFd < 0 && !openFolder()) return false;
    if (openFile()) return true;
    // The folder held open may have been removed since: look it up again once.
    closeAll();
    if (!openFolder()) return false;
    if (openFile()) return true;
    closeAll();
    return false;
}

bool DiagnosticLogFileSink::openFolder() {
    if (!makeFolders(m_directory)) return false;
    // Later opens, renames and the lock go through this descriptor, so they stay with one folder
    // even if its path is renamed.
    const int fd = ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The folder is ours: keep it private even if something made it wider.
    struct stat folder {};
    // The mask 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits.
    // A folder of another owner is used with the mode it has.
    if (::fstat(fd, &folder) == 0 && (folder.st_mode & 07777) != kFolderMode && folder.st_uid == ::geteuid()) {
        ::fchmod(fd, kFolderMode);
    }
    m_folderFd = fd;
    return true;
}

bool DiagnosticLogFileSink::openFile() {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_APPEND puts each write at the end
    // as it is at that moment, also when other processes append.
    const int fd = ::openat(m_folderFd, m_baseName.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kFileMode);
    if (fd < 0) return false;
    struct stat st {};
    // Asks the descriptor and not the name, so the answer is about the file really opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Stricter than for the folder: a file whose mode cannot be set is refused.
    if ((st.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0) {
        ::close(fd);
        return false;
    }
    // Back to blocking writes (O_NONBLOCK only kept a FIFO at the name from blocking the open).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The members are set after the last check, so a refused file leaves them as they were.
    m_fd = fd;
    m_fileDevice = st.st_dev;
    m_fileInode = st.st_ino;
    m_fileSize = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool DiagnosticLogFileSink::followCurrentFile() {
    // One look at the name gives both whether it is still the file held open and its size.
    struct stat named {};
    // Inode numbers are unique within one file system only, so the device is compared too. After a
    // rotation by another process the name leads to a new inode, and the file held here is the one
    // moved aside.
    if (::fstatat(m_folderFd, m_baseName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == m_fileDevice && named.st_ino == m_fileInode) {
        m_fileSize = static_cast<std::uint64_t>(named.st_size);
        return true;
    }
    ::close(m_fd);
    m_fd = -1;
    return openFile();
}

bool DiagnosticLogFileSink::rotateIfNeeded(std::uint64_t lineBytes) {
    // An empty file takes any line, since rotating it would gain no room.
    if (m_fileSize == 0 || m_fileSize + lineBytes <= m_rotation.maxFileBytes) return true;

    // With 5 files kept, `oldest` is 4: ".4" is removed, ".3" becomes ".4", ".2" becomes ".3",
    // ".1" becomes ".2" and the current file becomes ".1". Going from the highest number down
    // frees each name before it is needed. With 1 file kept nothing is moved and the file is
    // emptied.
    const std::size_t oldest = m_rotation.keptFileCount - 1;
    bool movedAside = false;
    if (oldest > 0) {
        const auto nameOf = [&](std::size_t age) { return rotatedFilePath(age).filename().string(); };
        ::unlinkat(m_folderFd, nameOf(oldest).c_str(), 0);
        // A name still taken (a folder put there) stops the shift: nothing is ever replaced.
        for (std::size_t age = oldest; age >= 2; --age) {
            ::renameat2(m_folderFd, nameOf(age - 1).c_str(), m_folderFd, nameOf(age).c_str(), RENAME_NOREPLACE);
        }
        // This result alone decides. A gap in the numbers makes an earlier rename fail without
        // harm, while a ".1" that could not move away makes this one fail.
        movedAside = ::renameat2(m_folderFd, m_baseName.c_str(), m_folderFd, nameOf(1).c_str(),
                                 RENAME_NOREPLACE) == 0;
    }
    if (!movedAside) {
        // Nowhere to keep it: start the current file over rather than let it grow.
        if (::ftruncate(m_fd, 0) != 0) return false;
        // The descriptor appends, so the next write starts at the new end, offset 0, and leaves no
        // hole.
        m_fileSize = 0;
        return true;
    }
    ::close(m_fd);
    m_fd = -1;
    return openFile();
}

// As formatLine's default argument this is asked at each call, so a forked child writes its own
// id.
std::int64_t DiagnosticLogFileSink::currentProcessID() noexcept { return static_cast<std::int64_t>(::getpid()); }

std::string DiagnosticLogFileSink::formatLine(std::chrono::system_clock::time_point time, std::string_view subsystem,
                                              std::string_view category, DiagnosticLogLevel level, std::string_view message,
                                              std::int64_t processID) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    auto millis = static_cast<int>(sinceEpoch % 1000);
    // Division rounds toward zero, so times before 1970 need a borrow: -1 ms gives second 0 and -1
    // ms, corrected to second -1 and 999 ms.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[64];
    // For a four-digit year this is 24 characters, the length parseLine expects. tm_year counts
    // from 1900 and tm_mon from 0.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);

    std::string line;
    line.reserve(64 + subsystem.size() + category.size() + message.size());
    line += stamp;
    line += " [";
    line += std::to_string(processID);
    line += "] ";
    line += diagnosticLogLevelName(level);
    line += ' ';
    // Spaces are not escaped, so a line reads back the same only if the subsystem holds no space
    // and the category no ": ".
    appendEscaped(line, subsystem);
    line += ' ';
    appendEscaped(line, category);
    line += ": ";
    appendEscaped(line, message);
    line += '\n';
    return line;
}

// Checks the stamp at fixed places, then moves `at` from field to field; the first field out of
// form ends the parse with nothing.
std::optional<DiagnosticLogFileLine> DiagnosticLogFileSink::parseLine(std::string_view line) {
    // "2025-03-01T10:15:30.123Z [4242] info subsystem category: message"
    constexpr std::size_t kStampSize = 24;
    if (line.size() < kStampSize + 4 || line[kStampSize] != ' ' || line[kStampSize + 1] != '[') return std::nullopt;
    const std::string_view stamp = line.substr(0, kStampSize);
    for (std::size_t i = 0; i < kStampSize; ++i) {
        // A '0' in the pattern stands for any digit; every other character must match exactly.
        const char expected = "0000-00-00T00:00:00.000Z"[i];
        const char c = stamp[i];
        if (expected == '0' ? (c < '0' || c > '9') : c != expected) return std::nullopt;
    }
    const auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (stamp[i] - '0');
        return value;
    };
    std::tm utc{};
    utc.tm_year = number(0, 4) - 1900;
    utc.tm_mon = number(5, 2) - 1;
    utc.tm_mday = number(8, 2);
    utc.tm_hour = number(11, 2);
    utc.tm_min = number(14, 2);
    utc.tm_sec = number(17, 2);
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60) {
        return std::nullopt;
    }
    // Reads the fields as UTC, the reverse of gmtime_r in formatLine; mktime would apply the local
    // time zone.
    const std::time_t seconds = ::timegm(&utc);

    std::size_t at = kStampSize + 2;
    std::int64_t processID = 0;
    const std::size_t digitsFrom = at;
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the sum cannot overflow. A
    // nineteenth digit is left standing and fails the "] " test.
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digitsFrom < 18) {
        processID = processID * 10 + (line[at] - '0');
        ++at;
    }
    if (at == digitsFrom || line.substr(at, 2) != "] ") return std::nullopt;
    at += 2;

    // The word from `from` up to the next space; nothing when it is empty or no space follows.
    const auto word = [&](std::size_t from) -> std::optional<std::string_view> {
        const std::size_t end = line.find(' ', from);
        if (end == std::string_view::npos || end == from) return std::nullopt;
        return line.substr(from, end - from);
    };
    const auto levelName = word(at);
    if (!levelName) return std::nullopt;
    std::optional<DiagnosticLogLevel> level;
    // Uses the same names as formatLine. A new level has to be added to this list, or its lines
    // will not parse.
    for (const auto candidate : {DiagnosticLogLevel::debug, DiagnosticLogLevel::info, DiagnosticLogLevel::notice,
                                 DiagnosticLogLevel::error, DiagnosticLogLevel::fault}) {
        if (diagnosticLogLevelName(candidate) == *levelName) level = candidate;
    }
    if (!level) return std::nullopt;
    at += levelName->size() + 1;
    const auto subsystem = word(at);
    if (!subsystem) return std::nullopt;
    at += subsystem->size() + 1;
    // The first ": " ends the category, so a message may hold more of them: "rename: a: b" gives
    // category "rename" and message "a: b".
    const std::size_t categoryEnd = line.find(": ", at);
    if (categoryEnd == std::string_view::npos || categoryEnd == at) return std::nullopt;

    DiagnosticLogFileLine parsed;
    parsed.time = std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(number(20, 3));
    parsed.timeText = stamp;
    parsed.processID = processID;
    parsed.level = *level;
    parsed.subsystem = *subsystem;
    parsed.category = line.substr(at, categoryEnd - at);
    parsed.message = line.substr(categoryEnd + 2);
    return parsed;
}

} // namespace LQBatchRename::Infrastructure
