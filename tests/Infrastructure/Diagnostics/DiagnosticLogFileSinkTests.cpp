#include "Infrastructure/Diagnostics/DiagnosticLogFileSink.h"

#include "tests/Infrastructure/FileSystem/RealFileSystemFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using LQBatchRename::Infrastructure::DiagnosticLogFileSink;
using LQBatchRename::Infrastructure::DiagnosticLogLevel;
using LQBatchRename::Infrastructure::Testing::TemporaryFolder;
using LQBatchRename::Infrastructure::Testing::makeFolder;
using LQBatchRename::Infrastructure::Testing::readFile;
using LQBatchRename::Infrastructure::Testing::writeFile;

namespace {

constexpr std::string_view kSubsystem = "com.qm.lqbatchrename";
constexpr std::string_view kCategory = "rename-diagnostics";

mode_t permissions(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

DiagnosticLogFileSink::Clock fixedClock() {
    return [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)); };
}

struct UmaskScope {
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};

TEST(DiagnosticLogFileSink, CreatesAPrivateFolderAndFileEvenUnderAPermissiveUmask) {
    TemporaryFolder temp;
    const std::string directory = temp / "state/LQBatchRename/logs";
    UmaskScope umask(0);
    DiagnosticLogFileSink sink(directory, DiagnosticLogLevel::info, fixedClock());
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "rename stage=runtime-preview-started");

    EXPECT_EQ(permissions(directory), 0700u);
    EXPECT_EQ(permissions(temp / "state/LQBatchRename"), 0700u);
    EXPECT_EQ(permissions(sink.filePath()), 0600u);
    EXPECT_EQ(readFile(sink.filePath()),
              "2023-11-14T22:13:20.123Z info com.qm.lqbatchrename rename-diagnostics: rename stage=runtime-preview-started\n");
}

TEST(DiagnosticLogFileSink, TightensAWiderFolderAndFileAndAppendsToWhatIsThere) {
    TemporaryFolder temp;
    const std::string directory = temp / "logs";
    makeFolder(directory, 0755);
    writeFile(directory + "/LQBatchRename.log", "earlier line\n");
    ::chmod((directory + "/LQBatchRename.log").c_str(), 0644);

    DiagnosticLogFileSink sink(directory, DiagnosticLogLevel::info, fixedClock());
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::error, "second");

    EXPECT_EQ(permissions(directory), 0700u);
    EXPECT_EQ(permissions(sink.filePath()), 0600u);
    const auto lines = linesOf(sink.filePath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(lines[1], "2023-11-14T22:13:20.123Z error com.qm.lqbatchrename rename-diagnostics: second");
}

TEST(DiagnosticLogFileSink, RefusesASymbolicLinkAtTheFileName) {
    TemporaryFolder temp;
    const std::string directory = temp / "logs";
    makeFolder(directory, 0700);
    writeFile(temp / "victim", "untouched");
    ::chmod((temp / "victim").c_str(), 0644);
    ASSERT_EQ(::symlink((temp / "victim").c_str(), (directory + "/LQBatchRename.log").c_str()), 0);

    DiagnosticLogFileSink sink(directory);
    EXPECT_NO_THROW(sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "line"));
    EXPECT_EQ(readFile(temp / "victim"), "untouched");
    EXPECT_EQ(permissions(temp / "victim"), 0644u);
    EXPECT_EQ(sink.droppedLineCount(), 1u);
}

TEST(DiagnosticLogFileSink, DropsLinesWhileTheFolderCannotBeMadeAndRecoversAfterwards) {
    TemporaryFolder temp;
    writeFile(temp / "logs", "a file where the folder belongs");
    DiagnosticLogFileSink sink(temp / "logs", DiagnosticLogLevel::info, fixedClock());
    EXPECT_NO_THROW(sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "lost"));
    EXPECT_EQ(sink.droppedLineCount(), 1u);

    ASSERT_EQ(::unlink((temp / "logs").c_str()), 0);
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::info, "kept");
    EXPECT_EQ(linesOf(sink.filePath()),
              std::vector<std::string>{"2023-11-14T22:13:20.123Z info com.qm.lqbatchrename rename-diagnostics: kept"});
    EXPECT_EQ(sink.droppedLineCount(), 1u);
}

TEST(DiagnosticLogFileSink, WritesOnlyEnabledLevelsAndKeepsEachEntryOnOneLine) {
    TemporaryFolder temp;
    DiagnosticLogFileSink sink(temp / "logs", DiagnosticLogLevel::info, fixedClock());
    EXPECT_FALSE(sink.isEnabled(kSubsystem, kCategory, DiagnosticLogLevel::debug));
    EXPECT_TRUE(sink.isEnabled(kSubsystem, kCategory, DiagnosticLogLevel::info));
    EXPECT_TRUE(sink.isEnabled(kSubsystem, kCategory, DiagnosticLogLevel::fault));
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::debug, "not written");
    sink.write(kSubsystem, kCategory, DiagnosticLogLevel::notice, "a\nforged 2023 line\r\x01");
    EXPECT_EQ(linesOf(sink.filePath()),
              std::vector<std::string>{
                  "2023-11-14T22:13:20.123Z notice com.qm.lqbatchrename rename-diagnostics: a\\nforged 2023 line\\r\\x01"});
}

TEST(DiagnosticLogFileSink, ConcurrentWritersNeverInterleaveLines) {
    TemporaryFolder temp;
    // Two sinks on the same file stand for two processes: separate descriptors, one file.
    auto first = std::make_shared<DiagnosticLogFileSink>(temp / "logs");
    auto second = std::make_shared<DiagnosticLogFileSink>(temp / "logs");
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    const std::string padding(300, 'p');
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
    const auto lines = linesOf(first->filePath());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::map<int, int> nextByWriter;
    for (const std::string& line : lines) {
        int writer = -1;
        int n = -1;
        const auto at = line.find(": writer=");
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + at, ": writer=%d n=%d", &writer, &n), 2) << line;
        ASSERT_TRUE(line.ends_with(" " + padding)) << line;
        EXPECT_EQ(n, nextByWriter[writer]++) << "lines of one writer stay in order";
    }
    EXPECT_EQ(nextByWriter.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(first->droppedLineCount() + second->droppedLineCount(), 0u);
}

TEST(DiagnosticLogFileSink, DefaultDirectoryFollowsTheStateHome) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"StateHomeSet", {{"XDG_STATE_HOME", "/xdg/state"}, {"HOME", "/home/u"}}, "/xdg/state/LQBatchRename/logs"},
        {"StateHomeUnset", {{"HOME", "/home/u"}}, "/home/u/.local/state/LQBatchRename/logs"},
        {"StateHomeEmpty", {{"XDG_STATE_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/state/LQBatchRename/logs"},
        {"StateHomeRelative", {{"XDG_STATE_HOME", "state"}, {"HOME", "/home/u"}}, "/home/u/.local/state/LQBatchRename/logs"},
    };
    for (const Case& c : cases) {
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
