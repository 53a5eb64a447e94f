/*
 * Checks the path from log files on disk to a single exported text file, and the steps around it.
 * The exporter tests write real files into a temporary folder, call the static exportLog with a
 * fixed current time, and read the result back. The flow test replaces the choice of a location
 * and the export itself with doubles that hold their completions, so the test decides when each
 * step answers. The last test runs the background exporter on the same fixture and delivers its
 * results by running the main executor by hand. Log times are offsets from kNow or literals close
 * to it, so expected timestamps can be worked out on paper.
 */
#include "App/Diagnostics/AppDiagnosticLogExporterV1.h"

#include "App/Diagnostics/AppDiagnosticLogExport.h"
#include "App/Diagnostics/DiagnosticsTestSupport.h"
#include "App/Diagnostics/UserMessageCenter.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Infrastructure::DiagnosticLogFileSink;
using Infrastructure::DiagnosticLogLevel;

// Also the default subsystem of line(), so a fixture entry is filtered out by subsystem only where
// it names another one.
constexpr std::string_view kSubsystem = "com.qm.lqbatchrename";
// 2025-03-09 07:05:30.250 UTC
const Clock::TimePoint kNow = Clock::TimePoint(std::chrono::milliseconds(1'741'503'930'250));

// A file that cannot be opened reads as an empty string, so a missing export fails the comparisons
// with the expected text instead of throwing. Binary mode keeps the byte count comparable with the
// summary.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the next line runs.
void writeAll(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits as well, so a comparison with 0600 also fails if one of those is set. A
// failed call gives 0.
mode_t permissions(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Goes through the log sink's own formatter, so the fixtures follow the format that the app
// writes. Callers join the results directly and rely on each one ending in a newline.
std::string line(Clock::TimePoint time, std::int64_t pid, std::string_view category, std::string_view message,
                 std::string_view subsystem = kSubsystem) {
    return DiagnosticLogFileSink::formatLine(time, subsystem, category, DiagnosticLogLevel::info, message, pid);
}

// A log folder written by two processes (100 and 200): a rotated file and the current one.
struct FixtureLog {
    // Has to stay the first member: the two paths below are built from it during initialisation,
    // and it is destroyed after them.
    TestSupport::TemporaryFolder folder;
    std::filesystem::path logs = std::filesystem::path(folder / "logs");
    // The export gets a folder of its own, apart from the logs, so that counting that folder's
    // entries shows whether a temporary file was left behind.
    std::filesystem::path destination = std::filesystem::path(folder / "out") / "export.log";

    FixtureLog() {
        std::filesystem::create_directories(logs);
        std::filesystem::create_directories(destination.parent_path());
        // Neither entry may ever be exported. The first is 48 hours old, outside the 24-hour
        // window the tests use. The second is only about five minutes old and has the right
        // subsystem, but it carries no bracketed process id, so it cannot be assigned to a
        // process.
        writeAll(logs / "LQBatchRename.log.2",
                 line(kNow - 48h, 100, "rename-diagnostics", "two days ago") +
                     "2025-03-09T07:00:00.000Z info com.qm.lqbatchrename FinderHandoff: written before process ids\n");
        // Two entries share the time 05:05:30 and differ in process id, so only the id can
        // separate them. The doubled backslash puts a literal backslash and n into the message,
        // which must come out unchanged on one line.
        writeAll(logs / "LQBatchRename.log.1",
                 line(kNow - 2h, 100, "rename-diagnostics", "rename stage=preview-started") +
                     line(kNow - 2h, 200, "rename-diagnostics", "the other process") +
                     line(kNow - 90min, 100, "FinderHandoff", "handoff received a\\nb"));
        // Mixes entries that pass with one for each reason to be dropped: another subsystem,
        // another process, text that does not parse, and a last line without a newline. That last
        // line matches process, subsystem and window, so the missing newline alone rules it out.
        writeAll(logs / "LQBatchRename.log",
                 line(kNow - 30s, 100, "diagnostics.telemetry", "flush deferred events=2 error=offline") +
                     line(kNow - 20s, 100, "client-action-log", "other subsystem", "com.example.other") +
                     line(kNow - 10s, 200, "FinderHandoff", "the other process again") + "not a log line\n" +
                     line(kNow - 5s, 100, "diagnostics.export", "last one") +
                     "2025-03-09T07:05:29.000Z [100] info com.qm.lqbatchrename partial: still being writ");
    }
    // Sets just the folder and the process id. The size limits and the process start time keep
    // their defaults, and tests that need others change the returned copy.
    AppDiagnosticLogSource source(std::int64_t pid = 100) const {
        AppDiagnosticLogSource s;
        s.logDirectory = logs;
        s.processID = pid;
        return s;
    }
};

// Milliseconds are dropped, so 07:05:30.250 becomes 07-05-30. The epoch case checks that single
// digits are padded with zeros.
TEST(AppDiagnosticLogExporterV1, DefaultFilenameIsTheUTCTimeWithoutColonsOrDots) {
    EXPECT_EQ(AppDiagnosticLogExporterV1::defaultFilename(kNow), "LQBatchRename-Diagnostics-2025-03-09T07-05-30Z.log");
    EXPECT_EQ(AppDiagnosticLogExporterV1::defaultFilename(Clock::TimePoint(std::chrono::seconds(0))),
              "LQBatchRename-Diagnostics-1970-01-01T00-00-00Z.log");
}

// Sixty seconds is the floor. NaN needs its own case because every ordering comparison with it is
// false, so a simple maximum could let it through; negative values end at the floor as well.
TEST(AppDiagnosticLogExporterV1, LookBackIsAtLeastAMinute) {
    EXPECT_EQ(AppDiagnosticLogExporterV1::effectiveInterval(10), 60);
    EXPECT_EQ(AppDiagnosticLogExporterV1::effectiveInterval(86'400), 86'400);
    EXPECT_EQ(AppDiagnosticLogExporterV1::effectiveInterval(std::nan("")), 60);
    EXPECT_EQ(AppDiagnosticLogExporterV1::effectiveInterval(-1), 60);
}

TEST(AppDiagnosticLogExporterV1, WritesOnlyThisProcessesEntriesOfTheSubsystemInOrderAcrossRotatedFiles) {
    FixtureLog log;
    // 86,400 seconds before 07:05:30 on 9 March is the same time on 8 March, which becomes the
    // since line. The two-day-old entry falls before it.
    const auto summary = AppDiagnosticLogExporterV1::exportLog(log.destination, 86'400, kNow, kSubsystem, log.source(100));
    // Each entry is preceded by a newline, not followed by one. The blank line after the header is
    // therefore the first entry's own newline, and the file ends without one. Times lose their
    // fraction: 30 seconds before 07:05:30.250 prints as 07:05:00.
    const std::string expected = "LQBatchRename diagnostics\n"
                                 "subsystem=com.qm.lqbatchrename\n"
                                 "since=2025-03-08T07:05:30Z\n"
                                 "until=2025-03-09T07:05:30Z\n"
                                 "\n"
                                 "2025-03-09T05:05:30Z [rename-diagnostics] rename stage=preview-started\n"
                                 "2025-03-09T05:35:30Z [FinderHandoff] handoff received a\\nb\n"
                                 "2025-03-09T07:05:00Z [diagnostics.telemetry] flush deferred events=2 error=offline\n"
                                 "2025-03-09T07:05:25Z [diagnostics.export] last one";
    EXPECT_EQ(readAll(log.destination), expected);
    // The summary holds the entry count, the size of the whole file with its header, and whether
    // anything was cut off.
    EXPECT_EQ(summary, (AppDiagnosticLogExportSummary{4, expected.size(), false}));
    // The export holds log text, so only its owner may read or write it.
    EXPECT_EQ(permissions(log.destination), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(log.destination.parent_path()), {}), 1)
        << "no temporary file is left beside it";

    // This result is shorter than the first, with two entries instead of four. Overwriting in
    // place without truncating would leave the old tail visible.
    AppDiagnosticLogExporterV1::exportLog(log.destination, 86'400, kNow, kSubsystem, log.source(200));
    EXPECT_EQ(readAll(log.destination), "LQBatchRename diagnostics\n"
                                        "subsystem=com.qm.lqbatchrename\n"
                                        "since=2025-03-08T07:05:30Z\n"
                                        "until=2025-03-09T07:05:30Z\n"
                                        "\n"
                                        "2025-03-09T05:05:30Z [rename-diagnostics] the other process\n"
                                        "2025-03-09T07:05:20Z [FinderHandoff] the other process again")
        << "the other process's export replaces the file whole";
}

// The preview and execution logs' entries (kept apart from the main log's rotation) are exported
// with the rest, merged with them by time, their rotated files included; a partial last line is
// left out too.
TEST(AppDiagnosticLogExporterV1, MergesThePreviewAndExecutionLogsByTime) {
    FixtureLog log;
    const std::string preview(DiagnosticLogFileSink::previewFileName);
    const std::string execution(DiagnosticLogFileSink::executionFileName);
    // 110 minutes back is 05:15:30, which lies between two entries of the main log's rotated file.
    // Appending one log after another would put it in the wrong place.
    writeAll(log.logs / (execution + ".1"), line(kNow - 110min, 100, "rename-diagnostics", "item line"));
    // Has the same time as "preview three" below. The expected text fixes the order of such a tie:
    // the preview log's entry comes before the execution log's.
    writeAll(log.logs / execution, line(kNow - 15s, 100, "rename-diagnostics", "later item line"));
    // The second and third entries share a time but not a process id, so the filter by process has
    // to apply to this log too.
    writeAll(log.logs / (preview + ".1"), line(kNow - 3h, 100, "rename-diagnostics", "preview one") +
                                              line(kNow - 100min, 100, "rename-diagnostics", "preview two") +
                                              line(kNow - 100min, 200, "rename-diagnostics", "other process preview"));
    writeAll(log.logs / preview, line(kNow - 15s, 100, "rename-diagnostics", "preview three") +
                                     "2025-03-09T07:05:29.000Z [100] info com.qm.lqbatchrename rename-diagnostics: writ");
    const auto summary = AppDiagnosticLogExporterV1::exportLog(log.destination, 86'400, kNow, kSubsystem, log.source(100));
    const std::string expected = "LQBatchRename diagnostics\n"
                                 "subsystem=com.qm.lqbatchrename\n"
                                 "since=2025-03-08T07:05:30Z\n"
                                 "until=2025-03-09T07:05:30Z\n"
                                 "\n"
                                 "2025-03-09T04:05:30Z [rename-diagnostics] preview one\n"
                                 "2025-03-09T05:05:30Z [rename-diagnostics] rename stage=preview-started\n"
                                 "2025-03-09T05:15:30Z [rename-diagnostics] item line\n"
                                 "2025-03-09T05:25:30Z [rename-diagnostics] preview two\n"
                                 "2025-03-09T05:35:30Z [FinderHandoff] handoff received a\\nb\n"
                                 "2025-03-09T07:05:00Z [diagnostics.telemetry] flush deferred events=2 error=offline\n"
                                 "2025-03-09T07:05:15Z [rename-diagnostics] preview three\n"
                                 "2025-03-09T07:05:15Z [rename-diagnostics] later item line\n"
                                 "2025-03-09T07:05:25Z [diagnostics.export] last one";
    EXPECT_EQ(readAll(log.destination), expected);
    // Nine entries: four from the main log, three from the preview log and two from the execution
    // log.
    EXPECT_EQ(summary, (AppDiagnosticLogExportSummary{9, expected.size(), false}));
}

TEST(AppDiagnosticLogExporterV1, AShortLookBackReadsOneMinuteAndNoEntriesLeaveTheHeaderOnly) {
    FixtureLog log;
    // With ten seconds taken literally the window would open at 07:05:20 and lose the 07:05:00
    // entry. The one-minute floor opens it at 07:04:30 and keeps both.
    AppDiagnosticLogExporterV1::exportLog(log.destination, 10, kNow, kSubsystem, log.source(100));
    EXPECT_EQ(readAll(log.destination), "LQBatchRename diagnostics\n"
                                        "subsystem=com.qm.lqbatchrename\n"
                                        "since=2025-03-09T07:04:30Z\n"
                                        "until=2025-03-09T07:05:30Z\n"
                                        "\n"
                                        "2025-03-09T07:05:00Z [diagnostics.telemetry] flush deferred events=2 error=offline\n"
                                        "2025-03-09T07:05:25Z [diagnostics.export] last one");

    // No entry carries id 300. The header then ends right after the until line, without the blank
    // line, because no entry brings its leading newline.
    const auto summary = AppDiagnosticLogExporterV1::exportLog(log.destination, 86'400, kNow, kSubsystem, log.source(300));
    EXPECT_EQ(readAll(log.destination), "LQBatchRename diagnostics\n"
                                        "subsystem=com.qm.lqbatchrename\n"
                                        "since=2025-03-08T07:05:30Z\n"
                                        "until=2025-03-09T07:05:30Z\n");
    EXPECT_EQ(summary.entries, 0u);

    TestSupport::TemporaryFolder empty;
    AppDiagnosticLogSource missing;
    // A folder that was never created counts as an empty log. A path that exists but is not a
    // folder is an error instead, as the failure test below shows.
    missing.logDirectory = std::filesystem::path(empty / "never-made");
    missing.processID = 100;
    EXPECT_NO_THROW(AppDiagnosticLogExporterV1::exportLog(log.destination, 60, kNow, kSubsystem, missing))
        << "no log folder yet: nothing to export";
    EXPECT_EQ(AppDiagnosticLogExporterV1::exportLog(log.destination, 60, kNow, kSubsystem, missing).entries, 0u);
}

TEST(AppDiagnosticLogExporterV1, EntriesFromBeforeTheProcessStartedBelongToAnEarlierProcessWithTheSameId) {
    FixtureLog log;
    AppDiagnosticLogSource source = log.source(100);
    // 100 minutes back is 05:25:30. The entry from 05:05:30 has the right id but is older than
    // that, so it is dropped, while the one from 05:35:30 stays.
    source.processStartedAt = kNow - 100min;
    AppDiagnosticLogExporterV1::exportLog(log.destination, 86'400, kNow, kSubsystem, source);
    const std::string text = readAll(log.destination);
    EXPECT_EQ(text.find("preview-started"), std::string::npos);
    EXPECT_NE(text.find("[FinderHandoff] handoff received"), std::string::npos);

    const auto current = AppDiagnosticLogSource::currentProcess();
    // The two ASSERT checks stop the test before an empty value is dereferenced.
    ASSERT_TRUE(current);
    EXPECT_EQ(current->processID, ::getpid());
    ASSERT_TRUE(current->processStartedAt);
    const auto now = std::chrono::system_clock::now();
    EXPECT_LE(*current->processStartedAt, now);
    EXPECT_GT(*current->processStartedAt, now - 1h) << "this test program started moments ago";
}

TEST(AppDiagnosticLogExporterV1, StopsAtTheSizeCapAndSkipsOverlongLines) {
    FixtureLog log;
    // The rotated files go away so that the bytes read and written below come from one file and
    // can be computed exactly.
    std::filesystem::remove(log.logs / "LQBatchRename.log.1");
    std::filesystem::remove(log.logs / "LQBatchRename.log.2");
    // With the line limit of 1,000 bytes set below, the 5,000-character message is skipped and the
    // entries after it are still read.
    writeAll(log.logs / "LQBatchRename.log", line(kNow - 9s, 100, "c", std::string(5000, 'x')) +
                                                 line(kNow - 8s, 100, "c", "first") + line(kNow - 7s, 100, "c", "second") +
                                                 line(kNow - 6s, 100, "c", "third"));
    AppDiagnosticLogSource source = log.source(100);
    source.maximumLineBytes = 1000;
    const std::string header = "LQBatchRename diagnostics\nsubsystem=com.qm.lqbatchrename\nsince=2025-03-09T07:04:30Z\n"
                               "until=2025-03-09T07:05:30Z\n";
    const std::string first = "\n2025-03-09T07:05:22Z [c] first";
    const std::string second = "\n2025-03-09T07:05:23Z [c] second";
    // Leaves room for two entries and five spare bytes. The third needs more than that and must be
    // left out whole, not cut in the middle.
    source.maximumBytes = header.size() + first.size() + second.size() + 5;

    const auto summary = AppDiagnosticLogExporterV1::exportLog(log.destination, 60, kNow, kSubsystem, source);
    EXPECT_EQ(readAll(log.destination), header + first + second);
    // The count covers entries written, so the overlong line is not among the two. The flag is
    // true because the third entry did not fit.
    EXPECT_EQ(summary, (AppDiagnosticLogExportSummary{2, header.size() + first.size() + second.size(), true}));

    // A read budget that ends inside the second entry's line: only the first is read whole.
    source.maximumBytes = AppDiagnosticLogSource::defaultMaximumBytes;
    const std::string overlong = line(kNow - 9s, 100, "c", std::string(5000, 'x'));
    // The read budget counts input bytes, including those of a skipped line. The overlong line
    // uses up its full length, the first entry fits, and ten bytes reach into the second. The
    // output cap was put back to its default so that this budget is the limit that ends the
    // export.
    source.maximumReadBytes = overlong.size() + line(kNow - 8s, 100, "c", "first").size() + 10;
    const auto budgeted = AppDiagnosticLogExporterV1::exportLog(log.destination, 60, kNow, kSubsystem, source);
    EXPECT_EQ(readAll(log.destination), header + first);
    EXPECT_TRUE(budgeted.truncated);
}

TEST(AppDiagnosticLogExporterV1, FailuresThrowTheirCaseAndLeaveNothingBehind) {
    FixtureLog log;
    // Serves as a witness: a failed export must leave an existing destination with exactly these
    // bytes.
    writeAll(log.destination, "kept as it was");

    // The log folder is a file: the store cannot be opened.
    AppDiagnosticLogSource notAFolder = log.source();
    notAFolder.logDirectory = log.logs / "LQBatchRename.log";
    try {
        AppDiagnosticLogExporterV1::exportLog(log.destination, 60, kNow, kSubsystem, notAFolder);
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test by itself.
        ADD_FAILURE() << "expected a failure";
    } catch (const AppDiagnosticLogExportError& error) {
        EXPECT_EQ(error.kind, AppDiagnosticLogExportError::Case::logStoreUnavailable);
        EXPECT_STREQ(error.what(), "logStoreUnavailable");
    }
    EXPECT_EQ(readAll(log.destination), "kept as it was");

    // A destination in a folder that does not exist.
    const auto nowhere = std::filesystem::path(log.folder / "missing") / "export.log";
    try {
        // The log source is good this time, so the error has to come from writing, which its kind
        // confirms.
        AppDiagnosticLogExporterV1::exportLog(nowhere, 60, kNow, kSubsystem, log.source());
        ADD_FAILURE() << "expected a failure";
    } catch (const AppDiagnosticLogExportError& error) {
        EXPECT_EQ(error.kind, AppDiagnosticLogExportError::Case::writeFailed);
    }
    // The exporter does not create a missing destination folder.
    EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));

    // Something other than a file at a log file's name is passed over, not read.
    std::filesystem::create_directory(log.logs / "LQBatchRename.log.3");
    EXPECT_NO_THROW(AppDiagnosticLogExporterV1::exportLog(log.destination, 60, kNow, kSubsystem, log.source()));
    // Covers the failed exports and the successful one together: the destination's folder holds
    // the export and nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(log.destination.parent_path()), {}), 1);
}

TEST(AppDiagnosticLogExporterV1, NeverFollowsALinkAtALogFileName) {
    FixtureLog log;
    // Process, subsystem and time would all let this entry through, so its absence from the export
    // shows that the link itself was refused.
    writeAll(std::filesystem::path(log.folder / "elsewhere.log"), line(kNow - 5s, 100, "c", "not from the log folder"));
    std::filesystem::remove(log.logs / "LQBatchRename.log");
    std::filesystem::create_symlink(std::filesystem::path(log.folder / "elsewhere.log"), log.logs / "LQBatchRename.log");
    AppDiagnosticLogExporterV1::exportLog(log.destination, 60, kNow, kSubsystem, log.source());
    EXPECT_EQ(readAll(log.destination).find("not from the log folder"), std::string::npos);
}

// ---- The export action ----

class ScriptedSaveLocation final : public DiagnosticLogSaveLocationChoosing {
public:
    // Keeps the completion instead of calling it, so the flow stays open until the test calls
    // answer().
    void chooseSaveLocation(const std::string& proposedFileName, Completion completion) override {
        proposed.push_back(proposedFileName);
        pending = std::move(completion);
    }
    // Takes the completion out before calling it, so a request made from inside the completion can
    // store a new one without having it cleared. An empty path stands for a cancelled choice.
    void answer(std::optional<std::filesystem::path> path) { std::exchange(pending, {})(std::move(path)); }

    std::vector<std::string> proposed;
    Completion pending;
};

// Records what the flow asked for and writes nothing, so the path chosen in the test need not
// exist.
class ScriptedExporter final : public DiagnosticLogExporting {
public:
    void exportLog(const std::filesystem::path& destination, Clock::TimePoint now, Completion completion) override {
        destinations.push_back(destination);
        times.push_back(now);
        pending = std::move(completion);
    }
    // Empties pending before the call, for the same reason as answer() above.
    void finish(bool succeeded) { std::exchange(pending, {})(succeeded); }

    std::vector<std::filesystem::path> destinations;
    std::vector<Clock::TimePoint> times;
    Completion pending;
};

TEST(AppDiagnosticLogExportFlow, PostsTheOutcomeAndNothingWhenCancelled) {
    Fakes::FakeClock clock(kNow);
    ScriptedSaveLocation chooser;
    ScriptedExporter exporter;
    auto messages = std::make_shared<AppUserMessageCenter>(8, 15);
    AppDiagnosticLogExportFlow flow(clock, chooser, exporter, messages);

    flow.start();
    EXPECT_EQ(chooser.proposed, std::vector<std::string>{"LQBatchRename-Diagnostics-2025-03-09T07-05-30Z.log"});
    chooser.answer(std::nullopt);
    // Cancelling has to end the run, or the starts in the loop below would be ignored.
    EXPECT_FALSE(flow.isRunning());
    EXPECT_TRUE(exporter.destinations.empty());
    EXPECT_TRUE(messages->messages().empty());

    for (const bool succeeded : {true, false}) {
        flow.start();
        flow.start(); // ignored while one runs
        // The cancelled run proposed one name and each round adds one, which gives 2 and then 3. A
        // second start that was not ignored would raise the count further.
        EXPECT_EQ(chooser.proposed.size(), succeeded ? 2u : 3u);
        // Time moves on while the choice is open. The exporter must be given the time of the
        // answer, not that of start().
        clock.advance(5s);
        chooser.answer(std::filesystem::path("/chosen/export.log"));
        EXPECT_EQ(exporter.destinations.back(), "/chosen/export.log");
        EXPECT_EQ(exporter.times.back(), clock.now());
        EXPECT_TRUE(flow.isRunning());
        exporter.finish(succeeded);
        EXPECT_FALSE(flow.isRunning());
    }
    // One message per finished export in order of completion; the cancelled run added none.
    EXPECT_EQ(Testing::messageCodes(*messages),
              (std::vector<std::string>{"diagnostics_exported", "diagnostics_export_failed"}));
}

TEST(BackgroundDiagnosticLogExporter, ExportsOnItsWorkerAndReportsOnTheMainExecutor) {
    FixtureLog log;
    Fakes::ManualMainExecutor executor;
    // Declared outside the inner scope because the completions refer to it even after the exporter
    // there is gone.
    std::vector<bool> results;
    {
        BackgroundDiagnosticLogExporter exporter(executor, log.source(200), std::string(kSubsystem));
        exporter.exportLog(log.destination, kNow, [&](bool succeeded) { results.push_back(succeeded); });
        // Waiting first gives the next check its meaning: the work is done, so the list is empty
        // because the executor has not run and not because the worker is slow.
        exporter.waitUntilIdle();
        EXPECT_TRUE(results.empty()) << "the completion waits for the main executor";
        executor.runAll();
        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_NE(readAll(log.destination).find("[FinderHandoff] the other process again"), std::string::npos);

        // The exception from a missing destination folder must not escape the worker; it arrives
        // as false.
        exporter.exportLog(std::filesystem::path(log.folder / "missing") / "x.log", kNow,
                           [&](bool succeeded) { results.push_back(succeeded); });
        exporter.waitUntilIdle();
        executor.runAll();
        EXPECT_EQ(results, (std::vector<bool>{true, false}));

        // Nobody waits for this export. The exporter is destroyed at the end of the scope with the
        // result still undelivered, and running the executor afterwards must not call the
        // completion.
        exporter.exportLog(log.destination, kNow, [&](bool succeeded) { results.push_back(succeeded); });
    }
    executor.runAll();
    EXPECT_EQ(results.size(), 2u) << "an exporter that is gone reports nothing";

    // Without a log source the export can only fail. The failure still goes through the executor,
    // and since the test does not wait for a worker here, it must already be posted when the call
    // returns.
    BackgroundDiagnosticLogExporter withoutFolder(executor, std::nullopt, std::string(kSubsystem));
    withoutFolder.exportLog(log.destination, kNow, [&](bool succeeded) { results.push_back(succeeded); });
    EXPECT_EQ(results.size(), 2u) << "never inside the call";
    executor.runAll();
    EXPECT_EQ(results, (std::vector<bool>{true, false, false}));
}

} // namespace
} // namespace LQBatchRename
