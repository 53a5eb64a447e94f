// A real in-place rename of 1,000 files through the operation composition, run in a child process
// that is killed with SIGKILL at many points: before the journal begins, between and during items,
// inside swaps that go through staging, and not at all. After each kill the parent checks what a
// relaunch would find: every journal on disk loads, the relaunch inspector names the interrupted
// batch, and no file was lost or overwritten — each original content lies exactly once at its old
// name, its new name or a staging name that the journal records.
//
// The files and stores live on a private tmpfs (the syncs cost nothing there) so that the whole
// loop takes a few seconds. The test forks; gtest starts no thread of its own, and the parent
// builds nothing that does before the last fork.

#include "App/Operation/Runtime/AppOperationCompositionV1.h"

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRelaunchEvidenceReaderV1.h"
#include "Infrastructure/Operation/FoundationOperationRelaunchRecoveryInspectorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/ManualMainExecutor.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace Infrastructure;
using BatchRenameCore::NameEdit;
using BatchRenameCore::RelaunchRecoveryClassificationV1;
using BatchRenameCore::RenameRulePipeline;
using BatchRenameCore::RulePosition;
using Testing::TemporaryFolder;

constexpr int kFileCount = 1000;
// Only a guard against a hung child: a loaded two-core machine can take minutes for the whole batch.
constexpr auto kChildDeadline = std::chrono::seconds(600);

// A tmpfs of its own below a temporary folder, detached before the folder is removed. Falls back
// to the temporary folder itself where no mount can be made.
class ScratchVolume {
public:
    ScratchVolume() {
        const std::string at = m_tmp / "volume";
        Testing::makeFolder(at, 0755);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256m,mode=0755") == 0) {
            m_mounted = at;
            m_root = at;
        } else {
            m_root = at;
        }
    }
    ~ScratchVolume() {
        if (!m_mounted.empty() && ::umount2(m_mounted.c_str(), 0) != 0) ::umount2(m_mounted.c_str(), MNT_DETACH);
    }
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;

    std::string operator/(const std::string& name) const { return m_root + "/" + name; }
    bool onTmpfs() const { return !m_mounted.empty(); }

private:
    TemporaryFolder m_tmp;
    std::string m_mounted;
    std::string m_root;
};

// The batch: 1,000 files with distinct contents; most get a prefix, some pairs swap names and one
// triple rotates them (both need staging).
struct Batch {
    std::string folder;
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
    std::vector<std::string> contents;
    std::map<std::string, std::string> explicitNames; // item ID -> new name

    static std::string itemID(int i) { return "item-" + std::to_string(i); }

    static Batch make(const std::string& folder, std::uint32_t seed) {
        Batch batch;
        batch.folder = folder;
        Testing::makeFolder(folder, 0755);
        std::mt19937 random(seed);
        for (int i = 0; i < kFileCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%04d.txt", i);
            batch.oldNames.emplace_back(name);
            batch.newNames.push_back(std::string("new-") + name);
            batch.contents.push_back("content of " + std::string(name) + " #" + std::to_string(random()) + "\n");
            Testing::writeFile(folder + "/" + name, batch.contents.back());
        }
        auto rename = [&](int i, int takesNameOf) {
            batch.newNames[i] = batch.oldNames[takesNameOf];
            batch.explicitNames[itemID(i)] = batch.oldNames[takesNameOf];
        };
        for (int i = 0; i + 1 < kFileCount; i += 100) { // swaps spread over the batch
            rename(i, i + 1);
            rename(i + 1, i);
        }
        rename(550, 551); // a three-cycle
        rename(551, 552);
        rename(552, 550);
        return batch;
    }

    AppOperationPreviewCommandV1 command() const {
        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::fileRename;
        for (int i = 0; i < kFileCount; ++i) command.sources.push_back({itemID(i), folder + "/" + oldNames[i], false});
        RenameRulePipeline pipeline;
        pipeline.baseName.edit = NameEdit::insert("new-", RulePosition::beginning());
        command.rulePipeline = pipeline;
        command.localPreviewNames = explicitNames;
        return command;
    }
};

AppOperationCompositionOptionsV1 options(const std::string& data, const std::string& state) {
    AppOperationCompositionOptionsV1 options;
    options.dataDirectory = data;
    options.stateDirectory = state;
    options.mainExecutor = std::make_shared<Fakes::ManualMainExecutor>();
    return options;
}

// The child's whole life: compose, preview, execute, leave without running anything of gtest's.
// Exit 0: the batch ran to its end (whatever its items did); 3: preview or execute threw.
[[noreturn]] void runBatchInChild(const Batch& batch, const std::string& data, const std::string& state, int reportFD) {
    int status = 0;
    try {
        const auto t0 = std::chrono::steady_clock::now();
        const auto composition = AppOperationCompositionV1::make(options(data, state));
        const auto projection = composition.runtime()->preview(batch.command());
        const auto t1 = std::chrono::steady_clock::now();
        const auto envelope = composition.runtime()->execute(projection.request.requestID(), projection.plan.planDigest(), {});
        const auto t2 = std::chrono::steady_clock::now();
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        const std::string line = "state " + std::string(BatchRenameCore::rawValue(envelope.state())) + ", preview " +
                                 std::to_string(duration_cast<milliseconds>(t1 - t0).count()) + " ms, execute " +
                                 std::to_string(duration_cast<milliseconds>(t2 - t1).count()) + " ms\n";
        [[maybe_unused]] auto written = ::write(reportFD, line.data(), line.size());
    } catch (const std::exception& error) {
        const std::string line = std::string("error ") + error.what() + "\n";
        [[maybe_unused]] auto written = ::write(reportFD, line.data(), line.size());
        status = 3;
    }
    ::_exit(status);
}

// When the parent kills the child.
struct KillPoint {
    const char* name;
    std::optional<std::int64_t> afterRecords; // journal log lines seen on disk
    int extraDelayMicroseconds = 0;           // after that (or after the fork when no records)
    bool never = false;                       // let the batch finish
};

// Counts the lines of every `*.journal.records` in a folder, reading only what was added since
// the last look (the log is only ever appended to, and removed at the end).
class RecordCounter {
public:
    explicit RecordCounter(std::string folder) : m_folder(std::move(folder)) {}

    std::int64_t lines() {
        DIR* dir = ::opendir(m_folder.c_str());
        if (!dir) return m_total;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (!name.ends_with(".journal.records")) continue;
            const int fd = ::open((m_folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            auto& seen = m_seen[name];
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::pread(fd, buffer, sizeof buffer, seen.offset);
                if (n <= 0) break;
                for (ssize_t i = 0; i < n; ++i) seen.lines += buffer[i] == '\n';
                seen.offset += n;
            }
            ::close(fd);
        }
        ::closedir(dir);
        m_total = 0;
        for (const auto& [name, seen] : m_seen) m_total += seen.lines;
        return m_total;
    }

private:
    struct Seen {
        off_t offset = 0;
        std::int64_t lines = 0;
    };
    std::string m_folder;
    std::map<std::string, Seen> m_seen;
    std::int64_t m_total = 0;
};

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// What one run left behind, as the parent saw it.
struct RunOutcome {
    bool killed = false;
    std::int64_t recordsAtKill = 0;
    std::string childReport; // the child's last words when it was not killed
};

// The threads of this process (a fork copies only the calling one).
int threadCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

RunOutcome runAndKill(const Batch& batch, const std::string& data, const std::string& state, const KillPoint& point) {
    if (threadCount() != 1) throw std::runtime_error("the test process has other threads; it must not fork");
    int pipeFDs[2];
    if (::pipe2(pipeFDs, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::close(pipeFDs[0]);
        runBatchInChild(batch, data, state, pipeFDs[1]);
    }
    ::close(pipeFDs[1]);

    RunOutcome outcome;
    RecordCounter counter(data + "/" + AppOperationCompositionV1::journalFolderName);
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    int status = 0;
    bool exited = false;
    auto childExited = [&] {
        if (!exited && ::waitpid(child, &status, WNOHANG) == child) exited = true;
        return exited;
    };
    if (!point.never) {
        if (point.afterRecords) {
            while (!childExited() && counter.lines() < *point.afterRecords && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        if (point.extraDelayMicroseconds > 0 && !childExited()) {
            std::this_thread::sleep_for(std::chrono::microseconds(point.extraDelayMicroseconds));
        }
        if (!childExited()) {
            ::kill(child, SIGKILL);
            outcome.killed = true;
            outcome.recordsAtKill = counter.lines();
        }
    }
    while (!childExited()) {
        if (std::chrono::steady_clock::now() >= deadline) ::kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    outcome.childReport = readAll(pipeFDs[0]);
    ::close(pipeFDs[0]);
    if (outcome.killed) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point.name;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << point.name << ": " << outcome.childReport;
    }
    return outcome;
}

// Every regular file in `folder` (hidden ones included) with its content.
std::map<std::string, std::string> crashSafetyFilesIn(const std::string& folder) {
    std::map<std::string, std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        out[name] = Testing::readFile(folder + "/" + name).value_or("<unreadable>");
    }
    ::closedir(dir);
    return out;
}

// No file lost, none overwritten, none made up: each original content exactly once, at its old
// name, its new name, or a name the journal text records (a staging file); nothing else in the
// folder. Answers the problems found; counts where the files lie.
struct Placement {
    int atOldName = 0;
    int atNewName = 0;
    int atStagingName = 0;
    std::vector<std::string> problems;
};

Placement checkPlacement(const Batch& batch, const std::string& journalText) {
    Placement placement;
    std::map<std::string, int> indexOfContent;
    for (int i = 0; i < kFileCount; ++i) indexOfContent[batch.contents[i]] = i;
    std::vector<int> seen(kFileCount, 0);
    for (const auto& [name, content] : crashSafetyFilesIn(batch.folder)) {
        const auto found = indexOfContent.find(content);
        if (found == indexOfContent.end()) {
            placement.problems.push_back("unknown file " + name);
            continue;
        }
        const int i = found->second;
        ++seen[i];
        if (name == batch.oldNames[i]) {
            ++placement.atOldName;
        } else if (name == batch.newNames[i]) {
            ++placement.atNewName;
        } else if (journalText.find(name) != std::string::npos) {
            ++placement.atStagingName;
        } else {
            placement.problems.push_back(batch.oldNames[i] + " found at unrecorded name " + name);
        }
    }
    for (int i = 0; i < kFileCount; ++i) {
        if (seen[i] == 0) placement.problems.push_back("lost " + batch.oldNames[i]);
        if (seen[i] > 1) placement.problems.push_back("duplicated " + batch.oldNames[i]);
    }
    return placement;
}

std::int64_t milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::string describe(const std::vector<std::string>& problems) {
    std::ostringstream out;
    for (std::size_t i = 0; i < problems.size() && i < 20; ++i) out << "\n  " << problems[i];
    if (problems.size() > 20) out << "\n  ... " << problems.size() - 20 << " more";
    return out.str();
}

TEST(CrashSafety, KilledBatchesLoseNothingAndAreFoundAtRelaunch) {
    std::mt19937 random(7'919);
    const int randomDelay = static_cast<int>(random() % 2'000); // 0-2 ms past a mid-batch record
    const KillPoint points[] = {
        {"right after the fork", std::nullopt, 0},
        {"at the first record", 1, 0},
        {"in the first items", 4, 0},
        {"around the first swap", 12, 150},
        {"a tenth in", 300, 0},
        {"mid-batch, random delay", 900, randomDelay},
        {"late in the batch", 2'400, 0},
        {"never", std::nullopt, 0, true},
    };

    struct Measured {
        std::string point;
        bool killed;
        std::int64_t recordsAtKill;
        std::int64_t durableRecords;
        bool journalBegun;
        bool journalFinished;
        std::string inspection;
        Placement placement;
        std::string childReport;
        std::int64_t setupMilliseconds;
        std::int64_t childMilliseconds;
        std::int64_t checkMilliseconds;
    };
    std::vector<Measured> measured;

    const auto started = std::chrono::steady_clock::now();
    std::uint32_t seed = 20'240'601;
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        ScratchVolume volume;
        const auto begin = std::chrono::steady_clock::now();
        const std::string data = volume / "data";
        const std::string state = volume / "state";
        const Batch batch = Batch::make(volume / "files", seed++);

        const auto forked = std::chrono::steady_clock::now();
        const RunOutcome outcome = runAndKill(batch, data, state, point);
        const auto reaped = std::chrono::steady_clock::now();

        // Every journal on disk loads (a killed append leaves at most a torn last line).
        const std::string journalFolder = data + "/" + AppOperationCompositionV1::journalFolderName;
        FoundationOperationJournalStoreV1 store(journalFolder, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
        const auto listing = store.journalsNewestFirst();
        EXPECT_LE(listing.size(), 1u);
        std::string journalText;
        std::optional<BatchRenameCore::OperationJournalV1> journal;
        for (const auto& entry : listing) {
            EXPECT_TRUE(entry.loaded()) << entry.fileName << ": " << entry.failureCode;
            if (!entry.loaded()) continue;
            journalText += entry.encodedJournal;
            journal = BatchRenameCore::JournalCodecV1::decode(entry.encodedJournal);
        }
        const bool begun = journal.has_value();
        const auto terminal = begun ? journal->terminalState() : std::nullopt;
        const bool finished = terminal.has_value();
        // A finished journal needs no recovery only when it succeeded or was cancelled.
        const bool needsRecovery = begun && (!finished || (*terminal != BatchRenameCore::JournalTerminalStateV1::succeeded &&
                                                           *terminal != BatchRenameCore::JournalTerminalStateV1::cancelled));
        if (!point.never && point.afterRecords && *point.afterRecords > 0 && outcome.killed) {
            EXPECT_TRUE(begun) << "killed after records appeared, but no journal is on disk";
        }
        if (!outcome.killed) {
            EXPECT_TRUE(finished) << "the batch ended without finishing its journal: " << outcome.childReport;
        }

        // The relaunch inspector finds the interrupted (or partly failed) batch, and only that.
        FoundationOperationRecoveryEvidenceStoreV1 evidence(AppOperationCompositionV1::evidenceDirectory(journalFolder),
                                                            LinuxFileSystemCalls::shared());
        LinuxFileIdentityReader identities;
        FoundationOperationRelaunchEvidenceReaderV1 reader(evidence, identities, LinuxFileSystemCalls::shared());
        FoundationOperationRelaunchRecoveryInspectorV1 inspector(store, reader,
                                                                &FoundationOperationRelaunchRecoveryInspectorV1::systemNowMilliseconds);
        const auto inspection = inspector.inspect();
        EXPECT_TRUE(inspection.journalProblems.empty());
        std::string inspected;
        std::optional<int> movedButUnrecorded;
        if (needsRecovery) {
            EXPECT_EQ(inspection.state.kind(), AppOperationRelaunchRecoveryStateV1::Case::recoveryPlan);
            const BatchRenameCore::RelaunchRecoveryPlanV1 plan =
                inspection.state.plan() ? *inspection.state.plan() : BatchRenameCore::RelaunchRecoveryPlanV1{};
            EXPECT_EQ(plan.journalID, journal->journalID);
            EXPECT_NE(plan.classification, RelaunchRecoveryClassificationV1::corruptJournal);
            EXPECT_NE(plan.classification, RelaunchRecoveryClassificationV1::abandoned);
            // The journal is never ahead of the disk: what it holds committed lies at its new name,
            // and at most the item in flight moved without being recorded.
            int committedAtNewName = 0;
            for (const auto& itemID : plan.preservedCommittedItemIDs) {
                const int i = std::stoi(itemID.substr(itemID.find('-') + 1));
                const bool there = Testing::readFile(batch.folder + "/" + batch.newNames[i]) == batch.contents[i];
                EXPECT_TRUE(there) << itemID << " is recorded committed but is not at " << batch.newNames[i];
                committedAtNewName += there;
            }
            movedButUnrecorded = -committedAtNewName;
            std::ostringstream text;
            text << BatchRenameCore::rawValue(plan.classification) << " (committed "
                 << plan.preservedCommittedItemIDs.size() << ", resumable " << plan.resumableItemIDs.size()
                 << ", failed " << plan.failedItemIDs.size() << ", cancelled " << plan.cancelledItemIDs.size() << ")";
            inspected = text.str();
        } else {
            EXPECT_EQ(inspection.state.kind(), AppOperationRelaunchRecoveryStateV1::Case::noPendingJournal);
            inspected = "no pending journal";
        }

        // The raw log too: a staging name may be recorded only in a record the snapshot lacks.
        for (const auto& [name, content] : crashSafetyFilesIn(journalFolder)) journalText += content;
        const Placement placement = checkPlacement(batch, journalText);
        EXPECT_TRUE(placement.problems.empty()) << describe(placement.problems);
        if (movedButUnrecorded) {
            *movedButUnrecorded += placement.atNewName;
            EXPECT_LE(*movedButUnrecorded, 1);
        }
        if (finished && !outcome.killed) { // the swaps may fail (their targets are taken), nothing else
            EXPECT_EQ(placement.atOldName + placement.atNewName, kFileCount);
            EXPECT_GE(placement.atNewName, kFileCount - static_cast<int>(batch.explicitNames.size()));
        }

        measured.push_back({point.name, outcome.killed, outcome.recordsAtKill,
                            begun ? static_cast<std::int64_t>(journal->records.size()) : 0, begun, finished, inspected,
                            placement, outcome.childReport, milliseconds(forked - begin), milliseconds(reaped - forked),
                            milliseconds(std::chrono::steady_clock::now() - reaped)});
        if (!volume.onTmpfs()) std::printf("[ crash    ] note: no tmpfs could be mounted; running on /tmp\n");
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    for (const auto& m : measured) {
        std::printf("[ crash    ] %-26s %s records seen %5lld, durable %5lld, journal %s; files old/new/staging %d/%d/%d; %s\n",
                    m.point.c_str(), m.killed ? "killed," : "ended, ", static_cast<long long>(m.recordsAtKill),
                    static_cast<long long>(m.durableRecords),
                    m.journalFinished ? "finished" : (m.journalBegun ? "open    " : "absent  "), m.placement.atOldName,
                    m.placement.atNewName, m.placement.atStagingName, m.inspection.c_str());
    }
    for (const auto& m : measured)
        std::printf("[ crash    ] %-26s set-up %lld ms, child %lld ms, checks %lld ms\n", m.point.c_str(),
                    static_cast<long long>(m.setupMilliseconds), static_cast<long long>(m.childMilliseconds),
                    static_cast<long long>(m.checkMilliseconds));
    for (const auto& m : measured)
        if (!m.childReport.empty()) std::printf("[ crash    ] %s: %s", m.point.c_str(), m.childReport.c_str());
    std::printf("[ crash    ] %zu runs in %lld ms\n", measured.size(), static_cast<long long>(elapsed.count()));
}

} // namespace
} // namespace LQBatchRename
