/*
 * Runs the log file sink on real folders and checks what reaches the disk: private permissions,
 * one line per entry, rotation by size, and counts of lines lost or left out. Lines given to
 * write() are queued and written later, so tests call flush() before reading the file, except
 * where the end of the process itself is tested. A fixed clock makes line prefixes predictable,
 * and messages numbered "writer=<w> n=<n>" let the helpers prove order and find gaps. Two sinks on
 * one folder play the part of two processes.
 */
#include "Packages/Support/DiagnosticLogFileSink.h"

#include "support/HeldFolderLock.h"
#include "support/RealFileSystemFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using LQBatchRename::Infrastructure::DiagnosticLogBacklog;
using LQBatchRename::Infrastructure::DiagnosticLogFileSink;
using LQBatchRename::Infrastructure::DiagnosticLogLevel;
using LQBatchRename::Infrastructure::DiagnosticLogLines;
using LQBatchRename::Infrastructure::DiagnosticLogRotation;
using LQBatchRename::Infrastructure::Testing::TemporaryFolder;
using LQBatchRename::Infrastructure::Testing::makeFolder;
using LQBatchRename::Infrastructure::Testing::namesIn;
using LQBatchRename::Infrastructure::Testing::readFile;
using LQBatchRename::Infrastructure::Testing::writeFile;
using LQBatchRename::TestSupport::HeldFolderLock;

namespace {

constexpr std::string_view kSubsystem = "com.qm.lqbatchrename";
constexpr std::string_view kCategory = "rename-diagnostics";

// Uses lstat, so a link would show its own mode and not its target's. A path that cannot be
// examined gives 0, which equals none of the modes expected here. The mask keeps the set-id and
// sticky bits, so an extra one of those also fails a comparison with 0700.
mode_t permissions(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A file that cannot be read gives no lines. The newlines are dropped, and a last piece without a
// newline still counts as a line.
std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The start of every line the fixed clock gives, written by this process.
std::string stamped() { return "2023-11-14T22:13:20.123Z [" + std::to_string(::getpid()) + "] "; }

// This moment is the one spelled out in stamped(), 2023-11-14T22:13:20.123Z, so the two have to
// change together.
DiagnosticLogFileSink::Clock fixedClock() {
    return [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)); };
}

// The umask belongs to the whole process, so the destructor puts the earlier one back even when a
// test returns early on a failed assertion.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};

TEST(DiagnosticLogFileSink, CreatesAPrivateFolderAndFileEvenUnderAPermissiveUmask) {
    TemporaryFolder temp;
    // Nothing below the temporary folder exists yet, so the sink has to make every level itself.
    const std::string directory = temp / "state/LQBatchRename/logs";
    // A mask of 0 takes no bits away, so the private modes checked below can only come from the
    // sink.
    UmaskScope umask(0);
    DiagnosticLogFileSink sink(directory, DiagnosticLogLevel::info, fixedClock());
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "rename stage=runtime-preview-started");
    sink.flush();

    EXPECT_EQ(permissions(directory), 0700u);
    // The parent folder has to be private too, not just the last level.
    EXPECT_EQ(permissions(temp / "state/LQBatchRename"), 0700u);
    EXPECT_EQ(permissions(sink.filePath()), 0600u);
    EXPECT_EQ(readFile(sink.filePath()),
              stamped() + "info com.qm.lqbatchrename rename-diagnostics: rename stage=runtime-preview-started\n");
}

TEST(DiagnosticLogFileSink, TightensAWiderFolderAndFileAndAppendsToWhatIsThere) {
    TemporaryFolder temp;
    const std::string directory = temp / "logs";
    // Folder and file start out readable by others, so the sink has to narrow existing modes and
    // not only choose modes for what it creates.
    makeFolder(directory, 0755);
    writeFile(directory + "/LQBatchRename.log", "earlier line\n");
    ::chmod((directory + "/LQBatchRename.log").c_str(), 0644);

    DiagnosticLogFileSink sink(directory, DiagnosticLogLevel::info, fixedClock());
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::error, "second");
    sink.flush();

    EXPECT_EQ(permissions(directory), 0700u);
    EXPECT_EQ(permissions(sink.filePath()), 0600u);
    // Narrowing the file must not empty it: the older line stays first and the new one follows.
    const auto lines = linesOf(sink.filePath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(lines[1], stamped() + "error com.qm.lqbatchrename rename-diagnostics: second");
}

TEST(DiagnosticLogFileSink, RefusesASymbolicLinkAtTheFileName) {
    TemporaryFolder temp;
    const std::string directory = temp / "logs";
    makeFolder(directory, 0700);
    writeFile(temp / "victim", "untouched");
    ::chmod((temp / "victim").c_str(), 0644);
    // The target exists and can be written, so following the link would quietly succeed and show
    // up in the target's text or mode.
    ASSERT_EQ(::symlink((temp / "victim").c_str(), (directory + "/LQBatchRename.log").c_str()), 0);

    DiagnosticLogFileSink sink(directory);
    // A log file that cannot be opened must not disturb the caller; the line is lost and counted
    // instead.
    EXPECT_NO_THROW(sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "line"));
    sink.flush();
    EXPECT_EQ(readFile(temp / "victim"), "untouched");
    EXPECT_EQ(permissions(temp / "victim"), 0644u);
    EXPECT_EQ(sink.droppedLineCount(), 1u);
}

TEST(DiagnosticLogFileSink, DropsLinesWhileTheFolderCannotBeMadeAndRecoversAfterwards) {
    TemporaryFolder temp;
    // A regular file occupies the name, so the folder cannot be created.
    writeFile(temp / "logs", "a file where the folder belongs");
    DiagnosticLogFileSink sink(temp / "logs", DiagnosticLogLevel::info, fixedClock());
    EXPECT_NO_THROW(sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "lost"));
    sink.flush();
    EXPECT_EQ(sink.droppedLineCount(), 1u);

    ASSERT_EQ(::unlink((temp / "logs").c_str()), 0);
    // The same sink is used again, so it has to retry the folder on a later write rather than give
    // up after the first failure.
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "kept");
    sink.flush();
    EXPECT_EQ(linesOf(sink.filePath()),
              std::vector<std::string>{stamped() + "info com.qm.lqbatchrename rename-diagnostics: kept"});
    // The count runs over the sink's whole life, so recovery neither resets it nor adds to it.
    EXPECT_EQ(sink.droppedLineCount(), 1u);
}

TEST(DiagnosticLogFileSink, WritesOnlyEnabledLevelsAndKeepsEachEntryOnOneLine) {
    TemporaryFolder temp;
    DiagnosticLogFileSink sink(temp / "logs", DiagnosticLogLevel::info, fixedClock());
    EXPECT_FALSE(sink.isEnabled(kSubsystem, kCategory, DiagnosticLogLevel::debug));
    EXPECT_TRUE(sink.isEnabled(kSubsystem, kCategory, DiagnosticLogLevel::info));
    EXPECT_TRUE(sink.isEnabled(kSubsystem, kCategory, DiagnosticLogLevel::fault));
    // Written without asking isEnabled first, so write() itself has to filter by level.
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::debug, "not written");
    // The line break, the carriage return and the control byte have to come out as visible
    // escapes. Left raw, the break would let a message begin a line that looks like an entry of
    // its own.
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::notice, "a\nforged 2023 line\r\x01");
    sink.flush();
    EXPECT_EQ(linesOf(sink.filePath()),
              std::vector<std::string>{
                  stamped() + "notice com.qm.lqbatchrename rename-diagnostics: a\\nforged 2023 line\\r\\x01"});
}

TEST(DiagnosticLogFileSink, ConcurrentWritersNeverInterleaveLines) {
    TemporaryFolder temp;
    // Two sinks on the same file stand for two processes: separate descriptors, one file.
    auto first = std::make_shared<DiagnosticLogFileSink>(temp / "logs");
    auto second = std::make_shared<DiagnosticLogFileSink>(temp / "logs");
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    // Long lines make a torn or mixed write easier to catch, as the ending of each line is checked
    // below.
    const std::string padding(300, 'p');
    {
        // The threads join when this block closes, so every line has been handed over before the
        // flushes.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop changes it while earlier
            // threads are still running.
            threads.emplace_back([&, t] {
                auto& sink = (t % 2 == 0) ? *first : *second;
                for (int n = 0; n < kLines; ++n) {
                    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info,
                               "writer=" + std::to_string(t) + " n=" + std::to_string(n) + " " + padding);
                }
            });
        }
    }
    first->flush();
    second->flush();
    const auto lines = linesOf(first->filePath());
    // 8 * 500 = 4,000 lines. Only the current file is read, so this also relies on the default
    // rotation leaving more than a megabyte in one file.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::map<int, int> nextByWriter;
    for (const std::string& line : lines) {
        int writer = -1;
        int n = -1;
        const auto at = line.find(": writer=");
        ASSERT_NE(at, std::string::npos) << line;
        // The result is 2 only when both numbers were found, so a damaged header stops the test
        // here.
        ASSERT_EQ(std::sscanf(line.c_str() + at, ": writer=%d n=%d", &writer, &n), 2) << line;
        ASSERT_TRUE(line.ends_with(" " + padding)) << line;
        // The map starts a new writer at 0, so each writer's numbers have to run 0, 1, 2 and so
        // on, however the writers are mixed.
        EXPECT_EQ(n, nextByWriter[writer]++) << "lines of one writer stay in order";
    }
    EXPECT_EQ(nextByWriter.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(first->droppedLineCount() + second->droppedLineCount(), 0u);
}

// The log of a folder from the oldest kept file to the current one, and what the folder holds.
struct KeptLog {
    std::vector<std::string> names;      // sorted
    std::vector<std::string> lines;      // oldest first
    std::uint64_t totalBytes = 0;        // of every regular file in the folder
    std::uint64_t largestFileBytes = 0;
    // A set, so one expected mode can be compared with all the files at once; a file with another
    // mode adds a second element.
    std::set<mode_t> fileModes;
};

// Takes a snapshot of the sink's folder. The names and sizes come from listing the folder, while
// the lines come from the rotated paths, so a stray file counts towards the total but adds no
// lines.
KeptLog keptLog(const DiagnosticLogFileSink& sink, std::size_t keptFileCount) {
    KeptLog log;
    log.names = namesIn(sink.directory());
    for (const std::string& name : log.names) {
        struct stat st {};
        // Anything but a regular file adds no bytes, though its name is still listed. One test
        // puts a folder where a rotated file would go.
        if (::lstat((sink.directory() / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        log.totalBytes += static_cast<std::uint64_t>(st.st_size);
        log.largestFileBytes = std::max(log.largestFileBytes, static_cast<std::uint64_t>(st.st_size));
        log.fileModes.insert(st.st_mode & 07777);
    }
    // Counts down from the oldest file to age 0, the current one: 2, 1, 0 when three are kept.
    // Testing before the decrement lets an unsigned counter reach 0 without wrapping round.
    for (std::size_t age = keptFileCount; age-- > 0;) {
        for (std::string& line : linesOf(sink.rotatedFilePath(age))) log.lines.push_back(std::move(line));
    }
    return log;
}

// "writer=<w> n=<n> ..." of a line.
std::pair<int, int> writerAndNumber(const std::string& line) {
    // A line without both numbers gives {-1, -1}, which equals no expected pair.
    int writer = -1;
    int n = -1;
    const auto at = line.find(": writer=");
    if (at == std::string::npos || std::sscanf(line.c_str() + at, ": writer=%d n=%d", &writer, &n) != 2) return {-1, -1};
    return {writer, n};
}

TEST(DiagnosticLogFileSink, RotatesBySizeKeepingTheNewestLinesInOrderAndTheFolderBounded) {
    TemporaryFolder temp;
    // The kept count includes the current file, so the folder may hold at most 3 * 4096 = 12,288
    // bytes.
    const DiagnosticLogRotation rotation{.maxFileBytes = 4096, .keptFileCount = 3};
    // With no umask to help, files created by a rotation also have to get their private mode from
    // the sink.
    UmaskScope umask(0);
    DiagnosticLogFileSink sink(temp / "logs", DiagnosticLogLevel::info, fixedClock(), rotation);
    // About 260 KB: sixty times what the folder may keep.
    constexpr int kLines = 2000;
    const std::string padding(40, 'p');
    for (int n = 0; n < kLines; ++n) {
        sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "writer=0 n=" + std::to_string(n) + " " + padding);
    }
    sink.flush();

    const KeptLog log = keptLog(sink, rotation.keptFileCount);
    EXPECT_EQ(log.names, (std::vector<std::string>{"LQBatchRename.log", "LQBatchRename.log.1", "LQBatchRename.log.2"}));
    EXPECT_LE(log.largestFileBytes, rotation.maxFileBytes);
    EXPECT_LE(log.totalBytes, rotation.maxFileBytes * rotation.keptFileCount);
    EXPECT_EQ(log.fileModes, std::set<mode_t>{0600});
    // Nothing between the oldest kept line and the last one is missing, and the last is current.
    ASSERT_GT(log.lines.size(), 60u);
    // How many lines fit depends on the length of the process id in each prefix, so the first
    // surviving number is read from the log and the rest are counted on from it.
    const int first = writerAndNumber(log.lines.front()).second;
    for (std::size_t i = 0; i < log.lines.size(); ++i) {
        EXPECT_EQ(writerAndNumber(log.lines[i]), std::make_pair(0, first + static_cast<int>(i))) << log.lines[i];
    }
    // The newest line has to be in the current file, not merely somewhere among the kept ones.
    EXPECT_EQ(writerAndNumber(linesOf(sink.filePath()).back()), std::make_pair(0, kLines - 1));
    EXPECT_EQ(sink.droppedLineCount(), 0u);
}

TEST(DiagnosticLogFileSink, RotationUnderConcurrentWritersOfTwoProcessesLosesNoKeptLine) {
    TemporaryFolder temp;
    // At most 4 * 16,384 = 65,536 bytes may stay, while 4,000 lines of more than 100 bytes are
    // written, so both sinks take part in many rotations.
    const DiagnosticLogRotation rotation{.maxFileBytes = 16 * 1024, .keptFileCount = 4};
    // Two sinks on one folder stand for two processes: separate descriptors, separate locks.
    auto first = std::make_shared<DiagnosticLogFileSink>(temp / "logs", DiagnosticLogLevel::info, fixedClock(), rotation);
    auto second = std::make_shared<DiagnosticLogFileSink>(temp / "logs", DiagnosticLogLevel::info, fixedClock(), rotation);
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    const std::string padding(100, 'p');
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                auto& sink = (t % 2 == 0) ? *first : *second;
                for (int n = 0; n < kLines; ++n) {
                    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info,
                               "writer=" + std::to_string(t) + " n=" + std::to_string(n) + " " + padding);
                }
            });
        }
    }
    first->flush();
    second->flush();

    const KeptLog log = keptLog(*first, rotation.keptFileCount);
    EXPECT_EQ(log.names.size(), rotation.keptFileCount);
    EXPECT_LE(log.largestFileBytes, rotation.maxFileBytes);
    EXPECT_LE(log.totalBytes, rotation.maxFileBytes * rotation.keptFileCount);
    // Each older file was moved aside only once the next line no longer fitted: they are full.
    constexpr std::uint64_t kLineBytes = 200;
    // The lower bound is (16,384 - 200) * 3 = 48,552 bytes. If both sinks rotated for the same
    // full file, a nearly empty one would be moved aside and the total could fall below this.
    EXPECT_GE(log.totalBytes, (rotation.maxFileBytes - kLineBytes) * (rotation.keptFileCount - 1));
    EXPECT_EQ(log.fileModes, std::set<mode_t>{0600});
    // Every kept line is whole, and each writer's kept lines are its last ones, none missing.
    std::map<int, std::vector<int>> numbersByWriter;
    // Lines are grouped by writer because the order between threads is open. A writer whose lines
    // have all rotated away has no entry and is not checked.
    for (const std::string& line : log.lines) {
        const auto [writer, n] = writerAndNumber(line);
        ASSERT_GE(writer, 0) << line;
        ASSERT_TRUE(line.ends_with(" " + padding)) << line;
        numbersByWriter[writer].push_back(n);
    }
    for (const auto& [writer, numbers] : numbersByWriter) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // The kept numbers have to be the tail of the run: three kept lines out of 500 must be
            // 497, 498 and 499.
            EXPECT_EQ(numbers[i], kLines - static_cast<int>(numbers.size() - i)) << "writer " << writer;
        }
    }
    EXPECT_EQ(first->droppedLineCount() + second->droppedLineCount(), 0u);
}

TEST(DiagnosticLogFileSink, StaysBoundedWithALineLongerThanAFileOrANameItCannotRotateInto) {
    TemporaryFolder temp;
    const DiagnosticLogRotation rotation{.maxFileBytes = 1024, .keptFileCount = 2};
    DiagnosticLogFileSink sink(temp / "logs", DiagnosticLogLevel::info, fixedClock(), rotation);
    // A line of 3 KB is cut to the size of a file, its newline kept.
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, std::string(3000, 'x'));
    sink.flush();
    // The file is filled exactly: 1,023 bytes of the long line and its newline.
    EXPECT_EQ(readFile(sink.filePath()).value_or("").size(), rotation.maxFileBytes);
    EXPECT_TRUE(readFile(sink.filePath()).value_or("").ends_with("xx\n"));

    // A folder where the older file goes: the current file starts over instead of growing.
    makeFolder(sink.rotatedFilePath(1), 0700);
    // The 200 lines come to many times the 1,024 bytes of one file, so the sink meets the blocked
    // name again and again.
    for (int n = 0; n < 200; ++n) {
        sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "writer=0 n=" + std::to_string(n));
    }
    sink.flush();
    // Only age 0 is read, as the path for age 1 is now a folder.
    const KeptLog log = keptLog(sink, 1);
    EXPECT_LE(log.totalBytes, rotation.maxFileBytes * rotation.keptFileCount);
    EXPECT_EQ(writerAndNumber(log.lines.back()), std::make_pair(0, 199));
    // Older lines given up when the file starts over are part of rotation and do not count as
    // dropped.
    EXPECT_EQ(sink.droppedLineCount(), 0u);
}

// A disk that refuses the writes (here the file-size limit, as a full disk) costs the lines it
// refuses, counted; the writer writes again once there is room.
TEST(DiagnosticLogFileSink, CountsTheLinesADiskRefusesAndWritesAgainOnceThereIsRoom) {
    TemporaryFolder temp;
    DiagnosticLogFileSink sink(temp / "logs", DiagnosticLogLevel::info, fixedClock());
    // Written before the limit applies, so the file is already in use when the refusals begin.
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "writer=0 n=0");
    sink.flush();
    const std::string padding(100, 'p');
    {
        struct FileSizeLimit {
            explicit FileSizeLimit(rlim_t bytes) {
                // Going past the file-size limit raises SIGXFSZ, which ends the process by
                // default. Ignored, it turns into an ordinary write error that the sink can count.
                // This comes before the limit is set, and the destructor undoes the two in reverse
                // order.
                previousHandler = std::signal(SIGXFSZ, SIG_IGN);
                ::getrlimit(RLIMIT_FSIZE, &previous);
                rlimit limited = previous;
                // Only the soft limit is lowered, because a process without privileges can raise
                // that again but not a lowered hard limit.
                limited.rlim_cur = bytes;
                EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            }
            ~FileSizeLimit() {
                ::setrlimit(RLIMIT_FSIZE, &previous);
                std::signal(SIGXFSZ, previousHandler);
            }
            rlimit previous{};
            void (*previousHandler)(int) = nullptr;
        } limit(2048);
        // The padding alone is 50 * 100 = 5,000 bytes, well over the 2,048 allowed, so some lines
        // have to be refused.
        for (int n = 1; n <= 50; ++n) {
            sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "writer=0 n=" + std::to_string(n) + " " + padding);
        }
        // Flushed inside the block, so the queued lines meet the limit before it is lifted.
        sink.flush();
    }
    EXPECT_GT(sink.droppedLineCount(), 0u);
    EXPECT_LE(readFile(sink.filePath()).value_or("").size(), 2048u);

    // The same sink carries on, so the earlier refusals must not have stopped its writer for good.
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::error, "writer=1 n=0 after");
    sink.flush();
    const auto lines = linesOf(sink.filePath());
    ASSERT_FALSE(lines.empty());
    // (A line the limit cut short has no newline: the next line continues it.)
    EXPECT_TRUE(lines.back().ends_with("error com.qm.lqbatchrename rename-diagnostics: writer=1 n=0 after")) << lines.back();
}

// Lines handed over one after another by different threads are written in that order.
TEST(DiagnosticLogFileSink, KeepsTheOrderOfLinesHandedOverByDifferentThreads) {
    TemporaryFolder temp;
    DiagnosticLogFileSink sink(temp / "logs", DiagnosticLogLevel::info, fixedClock());
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    std::mutex mutex;
    std::condition_variable turn;
    int next = 0;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // The lock is held during each write and released only while waiting, so the order
                // of handing over is exactly the order of the counter.
                std::unique_lock lock(mutex);
                for (;;) {
                    // Thread t takes the numbers that leave remainder t when divided by 4, so the
                    // lines change thread at each step. The first condition lets every thread
                    // leave at the end.
                    turn.wait(lock, [&] { return next >= kLines || next % kThreads == t; });
                    if (next >= kLines) return;
                    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info,
                               "writer=" + std::to_string(t) + " n=" + std::to_string(next));
                    ++next;
                    // Only one particular thread can go next. Waking a single one might pick
                    // another, which would go back to sleep and leave them all waiting.
                    turn.notify_all();
                }
            });
        }
    }
    sink.flush();
    const auto lines = linesOf(sink.filePath());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    for (int n = 0; n < kLines; ++n) {
        ASSERT_EQ(writerAndNumber(lines[n]), std::make_pair(n % kThreads, n)) << lines[n];
    }
}

// A process that ends through exit() without destroying its sink, or through _Exit() right after
// flushAll(), leaves every line it handed over on disk.
TEST(DiagnosticLogFileSink, EveryLineHandedOverIsOnDiskWhenTheProcessEnds) {
    // The child runs this test again from the start in a new process: it finds the folder of the
    // parent's run in the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kFolderVariable = "LQ_TEST_SINK_EXIT_FOLDER";
    // Stays empty in the child, which finds the variable already set. Only the parent owns the
    // folder, so a child neither makes one of its own nor removes this one.
    std::optional<TemporaryFolder> temp;
    if (!std::getenv(kFolderVariable)) {
        temp.emplace();
        ::setenv(kFolderVariable, temp->path().c_str(), 1);
    }
    const std::string folder = std::getenv(kFolderVariable);
    constexpr int kLines = 3000;
    const std::string padding(200, 'p');
    struct Case {
        const char* name;
        bool flushAllThenQuickExit;
    };
    for (const Case& c : {Case{"Exit", false}, Case{"FlushAllThenQuickExit", true}}) {
        const std::string directory = folder + "/" + c.name;
        // The statement runs in the child process, and the parent waits for exit code 0 before it
        // reads the file the child left behind.
        EXPECT_EXIT(
            {
                // Never destroyed: only the end of the process writes what is still queued.
                auto* sink = new DiagnosticLogFileSink(directory, DiagnosticLogLevel::info, fixedClock());
                for (int n = 0; n < kLines; ++n) {
                    sink->write(kSubsystem, kCategory, DiagnosticLogLevel::info,
                                "writer=0 n=" + std::to_string(n) + " " + padding);
                }
                if (c.flushAllThenQuickExit) {
                    // _Exit runs no exit handlers and no destructors of static objects, so
                    // flushAll() has to finish all the writing before it returns.
                    DiagnosticLogFileSink::flushAll();
                    std::_Exit(0);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
        // The path is put together from the public file name, because the sink existed only in the
        // child.
        const auto lines = linesOf(directory + "/" + std::string(DiagnosticLogFileSink::fileName));
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines)) << c.name;
        EXPECT_EQ(writerAndNumber(lines.back()), std::make_pair(0, kLines - 1)) << c.name;
    }
    ::unsetenv(kFolderVariable);
}

// While the writer is behind by more than the backlog's routine bytes, a routine sink leaves out its
// info lines and writes how many in their place; its error lines, the info lines written as kept (a
// request's summary), and every line of a kept sink, are written. Once the writer has caught up,
// routine lines are written again.
TEST(DiagnosticLogFileSink, ABehindWriterLeavesOutOnlyRoutineLinesAndSaysHowMany) {
    TemporaryFolder temp;
    const std::string directory = temp / "logs";
    makeFolder(directory, 0700);
    // Routine lines may wait up to 4,096 bytes. The larger bound is high enough that the lines of
    // the kept sink all fit.
    const DiagnosticLogBacklog backlog{.routineBytes = 4096, .maxBytes = 1024 * 1024};
    // The two sinks share folder, level and backlog and differ in file name and in the kind of
    // lines, so any difference in the results comes from that kind.
    DiagnosticLogFileSink routine(directory, DiagnosticLogLevel::info, fixedClock(), {}, "routine.log",
                                  DiagnosticLogLines::routine, backlog);
    DiagnosticLogFileSink kept(directory, DiagnosticLogLevel::info, fixedClock(), {}, "kept.log", DiagnosticLogLines::kept,
                               backlog);
    const std::string padding(150, 'p');
    const auto writeBoth = [&](DiagnosticLogLevel level, const std::string& message) {
        routine.write(kSubsystem, kCategory, level, message);
        kept.write(kSubsystem, kCategory, level, message);
    };
    {
        // Holding the folder's lock keeps both writers from getting on, so the lines pile up in
        // the backlog. It is released at the end of this block, before the flushes that need the
        // writers to move again.
        const HeldFolderLock held(directory);
        // The padding alone makes 100 * 150 = 15,000 bytes, several times the routine bound, so
        // only the first lines can fit.
        for (int n = 0; n < 100; ++n) writeBoth(DiagnosticLogLevel::info, "writer=0 n=" + std::to_string(n) + " " + padding);
        // As long as the routine lines: it would not fit either, were it routine.
        writeBoth(DiagnosticLogLevel::error, "writer=1 n=0 failed " + padding);
        routine.writeKept(kSubsystem, kCategory, DiagnosticLogLevel::info, "writer=2 n=0 summary " + padding);
        kept.writeKept(kSubsystem, kCategory, DiagnosticLogLevel::info, "writer=2 n=0 summary " + padding);
        for (int n = 100; n < 150; ++n) writeBoth(DiagnosticLogLevel::info, "writer=0 n=" + std::to_string(n) + " " + padding);
    }
    routine.flush();
    // By now the flush has emptied the backlog, so this line fits again and has to appear after
    // the second count.
    routine.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "writer=0 n=150 " + padding);
    routine.flush();
    kept.flush();

    const auto keptLines = linesOf(kept.filePath());
    ASSERT_EQ(keptLines.size(), 152u);
    EXPECT_EQ(writerAndNumber(keptLines[100]), std::make_pair(1, 0));
    EXPECT_EQ(writerAndNumber(keptLines[101]), std::make_pair(2, 0));
    EXPECT_EQ(writerAndNumber(keptLines.back()), std::make_pair(0, 149));
    EXPECT_EQ(kept.leftOutLineCount(), 0u);

    const auto lines = linesOf(routine.filePath());
    // The first lines, as long as they fit the backlog, then the count of the others.
    std::size_t firstKept = 0;
    std::uint64_t firstBytes = 0;
    // Counts the unbroken run 0, 1, 2 and so on at the start. It ends at the count line, which has
    // no writer number and so reads as {-1, -1}.
    while (firstKept < lines.size() && writerAndNumber(lines[firstKept]) == std::make_pair(0, static_cast<int>(firstKept))) {
        // The extra byte is the newline that linesOf removed.
        firstBytes += lines[firstKept].size() + 1;
        ++firstKept;
    }
    ASSERT_GT(firstKept, 0u);
    EXPECT_LE(firstBytes, backlog.routineBytes);
    EXPECT_GT(firstBytes + lines[0].size() + 1, backlog.routineBytes) << "lines are left out only past the bound";
    const std::string countLine = stamped() + "notice com.qm.lqbatchrename rename-diagnostics: log lines left out count=";
    // Each count stands where its lines are missing, just before the next line that is written. If
    // 16 lines had fitted at the start, the first count would be 84, the second 50, and the total
    // 134.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(firstKept), lines.end()),
              (std::vector<std::string>{
                  countLine + std::to_string(100 - firstKept) + " reason=writer-behind",
                  stamped() + "error com.qm.lqbatchrename rename-diagnostics: writer=1 n=0 failed " + padding,
                  stamped() + "info com.qm.lqbatchrename rename-diagnostics: writer=2 n=0 summary " + padding,
                  countLine + "50 reason=writer-behind",
                  stamped() + "info com.qm.lqbatchrename rename-diagnostics: writer=0 n=150 " + padding,
              }));
    EXPECT_EQ(routine.leftOutLineCount(), 150u - firstKept);
    // Lines left out by choice and lines lost to a failed write are counted apart.
    EXPECT_EQ(routine.droppedLineCount(), 0u);
}

TEST(DiagnosticLogFileSink, DefaultDirectoryFollowsTheStateHome) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // An empty or relative state home counts as unset, and the path falls back to .local/state
    // under the home folder.
    const std::vector<Case> cases{
        {"StateHomeSet", {{"XDG_STATE_HOME", "/xdg/state"}, {"HOME", "/home/u"}}, "/xdg/state/LQBatchRename/logs"},
        {"StateHomeUnset", {{"HOME", "/home/u"}}, "/home/u/.local/state/LQBatchRename/logs"},
        {"StateHomeEmpty", {{"XDG_STATE_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/state/LQBatchRename/logs"},
        {"StateHomeRelative", {{"XDG_STATE_HOME", "state"}, {"HOME", "/home/u"}}, "/home/u/.local/state/LQBatchRename/logs"},
    };
    for (const Case& c : cases) {
        // The variables come from the case's own map, so the real environment is neither read nor
        // changed. A missing name gives nullopt, which keeps unset distinct from empty.
        const auto directory = DiagnosticLogFileSink::defaultDirectory([&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.environment.find(std::string(name));
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        ASSERT_TRUE(directory) << c.name;
        EXPECT_EQ(directory->string(), c.expected) << c.name;
    }
}

} // namespace

TEST(DiagnosticLogFileSink, ReadsBackTheLinesItWritesAndNothingElse) {
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    // The message holds both a separator like the one after the category and a line break, the two
    // things that could confuse reading it back.
    const std::string written =
        DiagnosticLogFileSink::formatLine(time, kSubsystem, "diagnostics.export", DiagnosticLogLevel::error, "a: b\nc", 4242);
    ASSERT_EQ(written, "2023-11-14T22:13:20.123Z [4242] error com.qm.lqbatchrename diagnostics.export: a: b\\nc\n");
    // The newline is cut off first, as parseLine is given a line without its ending.
    const auto parsed = DiagnosticLogFileSink::parseLine(std::string_view(written).substr(0, written.size() - 1));
    ASSERT_TRUE(parsed);
    // The time has to survive to the millisecond, and its text is kept beside it.
    EXPECT_EQ(parsed->time, time);
    EXPECT_EQ(parsed->timeText, "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(parsed->processID, 4242);
    EXPECT_EQ(parsed->level, DiagnosticLogLevel::error);
    EXPECT_EQ(parsed->subsystem, kSubsystem);
    EXPECT_EQ(parsed->category, "diagnostics.export");
    // Only the first ": " ends the header, so the one in the message stays. The escaped line break
    // is returned as written, not turned back into a real one.
    EXPECT_EQ(parsed->message, "a: b\\nc");

    // Apart from the empty text, each of these departs from the written form in one place, so a
    // parser that skipped that one check would accept it.
    for (const char* line : {
             "2023-11-14T22:13:20.123Z info com.qm.lqbatchrename rename-diagnostics: written before the process id",
             "2023-11-14T22:13:20.123Z [] info com.qm.lqbatchrename rename-diagnostics: no digits",
             "2023-11-14T22:13:20.123Z [12] loud com.qm.lqbatchrename rename-diagnostics: unknown level",
             "2023-11-14T22:13:20.123Z [12] info com.qm.lqbatchrename no-category-separator",
             "2023-13-14T22:13:20.123Z [12] info com.qm.lqbatchrename c: month 13",
             "2023-11-14 22:13:20.123Z [12] info com.qm.lqbatchrename c: other time form",
             "",
         }) {
        EXPECT_FALSE(DiagnosticLogFileSink::parseLine(line)) << line;
    }
}
