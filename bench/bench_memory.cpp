// Memory held over a long session: how much heap the execution engine and the composed operation
// runtime still hold after ten batches of N items, measured as the growth of the heap in use
// (glibc's mallinfo2, all arenas) and of the resident set after malloc_trim, from before the first
// batch to after the last. Every batch's request and plan are dropped by the caller, as the
// workspace does when it moves on; what remains is what the engine or the runtime keeps. Each
// benchmark runs once: the counters are the figures, the time is incidental. The runtime batches
// run in a folder on tmpfs (/dev/shm), where the durable syncs cost nothing.
//
// BM_WorkbenchExecutedBatches: the program's own path over a session of batches. The workbench's
// view model and its operation view model over the composed runtime, as the program builds them,
// list 10,000 real files and run 20 rename batches one after the other (each a start press that
// previews and executes, the renamed rows promoted and previewed again), the workbench at rest for
// a moment after each as between a user's batches. The resident set is read as the program leaves
// it at rest (the benchmark never trims): after the first batch, once the undo depth of batches is
// kept, after the last, and the peak; the heap in use after the first batch, after the last, and what each
// batch kept for undo adds to it.
//
// BM_WorkbenchListedRows: the resident set the workbench holds per listed row once N files of a
// folder are listed through its import and the workbench is at rest (steady: half a second after
// the import's last publication, time for its workers to free what it left them), the heap in use
// per row then, and the peak over the import.

#include "BenchSupport.h"

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "EngineBenchSupport.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/FileSystemCalling.h"
#include "WorkspaceBenchSupport.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionProgressReportingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace BatchRenameCore;
using namespace LQBatchRename;

constexpr int kBatches = 10;
constexpr double kMiB = 1024.0 * 1024.0;

// Heap bytes in use (small chunks of every arena plus mmap'd chunks).
double heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// How many heap arenas the process has (the main one and one per thread that got its own), and the
// free bytes their pages hold: what the allocator keeps rather than gives back.
struct ArenaFigures {
    double arenas = 0;
    double freeBytes = 0;
};
ArenaFigures arenaFigures() {
    ArenaFigures figures;
    figures.freeBytes = static_cast<double>(::mallinfo2().fordblks);
    char* text = nullptr;
    std::size_t size = 0;
    if (std::FILE* stream = ::open_memstream(&text, &size)) {
        ::malloc_info(0, stream);
        std::fclose(stream);
        const std::string info(text, size);
        for (std::size_t at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1))
            ++figures.arenas;
        if (const char* dump = std::getenv("LQ_BENCH_MALLOC_INFO")) {
            if (std::FILE* out = std::fopen(dump, "w")) {
                std::fwrite(info.data(), 1, info.size(), out);
                std::fclose(out);
            }
        }
    }
    std::free(text);
    return figures;
}

// Resident bytes after giving free heap back to the system.
double residentAfterTrim() {
    ::malloc_trim(0);
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Heap and resident growth between construction and `report`.
class Growth {
public:
    Growth() : m_heap(heapInUse()), m_resident(residentAfterTrim()) {}
    void report(benchmark::State& state) const {
        state.counters["heap_held_MiB"] = (heapInUse() - m_heap) / kMiB;
        state.counters["rss_growth_MiB"] = (residentAfterTrim() - m_resident) / kMiB;
    }

private:
    double m_heap;
    double m_resident;
};

// MARK: - The engine alone

// Accepts every record and keeps none, so only the engine's own memory is measured.
class ForgettingStore final : public OperationJournalIncrementalDurableStore {
public:
    void flush(const OperationJournalV1&) override {}
    void append(const JournalRecordV1&, const OperationJournalV1&) override {}
};

void BM_EngineExecutedBatches(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        BatchExecutionEngineV1 engine(std::make_shared<LQBench::CommittingAdapter>(), std::make_shared<ForgettingStore>(),
                                      std::make_shared<PlanJournalItemDescriptorV1>(),
                                      std::make_shared<DiscardingBatchExecutionProgressReporterV1>(),
                                      RenameDiagnosticsV1::disabled(), JournalRetentionPolicyV1(86'400'000, 604'800'000),
                                      1'700'000'000'000);
        const Growth growth;
        for (int batch = 0; batch < kBatches; ++batch) {
            const UUID requestID = UUID::random();
            const DigestV1 payloadDigest = DigestV1::sha256("payload-" + std::to_string(batch));
            {
                const OperationRequestV1 request(requestID, OperationEntrypointV1::gui, "rename-file", {},
                                                 OperationModeV1::execute, std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, payloadDigest);
                const BatchPlanV1 plan(requestID, payloadDigest, DigestV1::sha256("plan"), LQBench::enginePlanItems(count));
                engine.submit(request, plan);
            }
            const auto report = engine.result(requestID);
            LQBench::failUnless(state, report && report->envelope.state() == ResultEnvelopeStateV1::succeeded,
                                "batch did not succeed");
        }
        growth.report(state);
    }
}

// MARK: - The composed runtime

class DiscardingMainExecutor final : public MainExecutor {
public:
    void post(Task) override {}
    void postAfter(std::chrono::milliseconds, Task) override {}
};

AppOperationCompositionV1 composeOver(const std::string& folder) {
    AppOperationCompositionOptionsV1 options;
    options.dataDirectory = folder + "/data";
    options.mainExecutor = std::make_shared<DiscardingMainExecutor>();
    return AppOperationCompositionV1::make(options);
}

// A file rename of every listed file that appends "-x" to its base name.
AppOperationPreviewCommandV1 renameCommand(const std::string& work, const std::vector<std::string>& names) {
    AppOperationPreviewCommandV1 command;
    command.family = AppOperationFamilyV1::fileRename;
    command.rulePipeline = RenameRulePipeline{};
    command.rulePipeline->baseName.edit = NameEdit::insert("-x", RulePosition::end());
    for (const auto& name : names) command.sources.push_back({name, work + "/" + name, false});
    return command;
}

// Ten previews of the same N files, as a user editing rules makes them; none is executed.
void BM_RuntimeRepeatedPreviews(benchmark::State& state) {
    for (auto _ : state) {
        const LQBench::ScratchFolder scratch("lq-bench-memory", "/dev/shm");
        const std::string work = scratch.path() + "/work";
        const auto names = LQBench::makeFiles(work, state.range(0), LQBench::FileContent::numbered);
        const auto composition = composeOver(scratch.path());
        const AppOperationPreviewCommandV1 command = renameCommand(work, names);
        const Growth growth;
        for (int batch = 0; batch < kBatches; ++batch) composition.runtime()->preview(command);
        growth.report(state);
    }
}

// Ten batches of N files, each previewed and executed (every batch renames the files again).
void BM_RuntimeExecutedBatches(benchmark::State& state) {
    for (auto _ : state) {
        const LQBench::ScratchFolder scratch("lq-bench-memory", "/dev/shm");
        const std::string work = scratch.path() + "/work";
        auto names = LQBench::makeFiles(work, state.range(0), LQBench::FileContent::numbered);
        const auto composition = composeOver(scratch.path());
        const Growth growth;
        for (int batch = 0; batch < kBatches; ++batch) {
            std::optional<ResultEnvelopeV1> result;
            {
                const auto projection = composition.runtime()->preview(renameCommand(work, names));
                result = composition.runtime()->execute(projection.request.requestID(), projection.plan.planDigest(), {});
                for (auto& name : names) name = projection.previewNamesByItemID.at(name);
            }
            LQBench::failUnless(state, result->state() == ResultEnvelopeStateV1::succeeded, "batch did not succeed");
        }
        growth.report(state);
    }
}

// MARK: - The workbench

// Resident bytes as they stand (no trim), and the peak of the resident set so far.
double residentNow() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// The resident set's anonymous part (the heaps, stacks and other private memory), without the
// mapped files (libraries, fonts) that the resident set also counts.
double residentAnonymousNow() {
    double kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "RssAnon: %lf", &kib) == 1) break;
        std::fclose(status);
    }
    return kib * 1024.0;
}

double residentPeak() {
    double peak = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            long kib = 0;
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) peak = static_cast<double>(kib) * 1024.0;
        }
        std::fclose(status);
    }
    return peak;
}

// The main executor run on the benchmark's thread: tasks the workers post wake it up, and delayed
// tasks run once their time has come, as the program's event loop runs them.
class WaitingMainExecutor final : public MainExecutor {
public:
    using Clock = std::chrono::steady_clock;

    void post(Task task) override {
        {
            std::scoped_lock lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_posted.notify_one();
    }
    void postAfter(std::chrono::milliseconds delay, Task task) override {
        {
            std::scoped_lock lock(m_mutex);
            m_timers.emplace(Clock::now() + delay, std::move(task));
        }
        m_posted.notify_one();
    }
    // Runs tasks, waiting for those other threads post or timers make due, until `done()` holds
    // (checked between tasks).
    void runUntil(const std::function<bool()>& done) {
        while (!done()) {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                while (!takeLocked(task)) {
                    if (m_timers.empty()) {
                        m_posted.wait(lock);
                    } else {
                        m_posted.wait_until(lock, m_timers.begin()->first);
                    }
                }
            }
            task();
        }
    }
    // Runs what is queued or due now.
    void drain() {
        for (;;) {
            Task task;
            {
                std::scoped_lock lock(m_mutex);
                if (!takeLocked(task)) return;
            }
            task();
        }
    }
    // Runs every task for `duration`, as an event loop at rest does.
    void runFor(std::chrono::milliseconds duration) {
        const auto until = Clock::now() + duration;
        while (Clock::now() < until) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        drain();
    }

private:
    bool takeLocked(Task& task) {
        if (!m_timers.empty() && m_timers.begin()->first <= Clock::now()) {
            task = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            return true;
        }
        if (m_tasks.empty()) return false;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Task> m_tasks;
    std::multimap<Clock::time_point, Task> m_timers;
};

// The workbench's two view models over the runtime composed on a scratch folder, as the program
// composes them. What undo reads of older batches is kept in unnamed files of a folder on disk, as
// the program keeps it in its data folder: the scratch folder is on tmpfs, whose files are memory.
struct ComposedWorkbench {
    explicit ComposedWorkbench(const std::string& folder)
        : executor(std::make_shared<WaitingMainExecutor>()),
          composition([&] {
              AppOperationCompositionOptionsV1 options;
              options.dataDirectory = coldFolder.path();
              options.withColdStoreInDataDirectory(Infrastructure::LinuxFileSystemCalls::shared());
              coldStore = options.coldStore;
              options.dataDirectory = folder + "/data";
              std::filesystem::create_directories(options.dataDirectory + "/" + AppOperationCompositionV1::journalFolderName);
              std::filesystem::create_directories(options.dataDirectory + "/" + AppOperationCompositionV1::evidenceFolderName);
              options.mainExecutor = executor;
              options.destinationGrantStore = destinationGrants;
              return AppOperationCompositionV1::make(options);
          }()),
          workspace(LQBench::makeBenchWorkspace(executor, folder + "/defaults.json",
                                                [this](MainWorkspaceViewModelEnvironment& environment) {
                                                    environment.coldStore = coldStore;
                                                })) {
        auto operationEnvironment = AppOperationWorkspaceViewModelEnvironment::standard(executor);
        operationEnvironment.userDefaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(folder + "/defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
        // The program's own way of giving memory back, timed: while it walks an arena, a thread
        // allocating from that arena (the main thread included) waits for it.
        operationEnvironment.returnFreedMemory = [returning = operationEnvironment.returnFreedMemory, this] {
            const auto start = std::chrono::steady_clock::now();
            returning();
            const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::scoped_lock lock(returnMutex);
            ++returns;
            longestReturnMilliseconds = std::max(longestReturnMilliseconds, took);
        };
        operations = std::make_unique<AppOperationWorkspaceViewModel>(
            *workspace, composition.runtime(), composition.relaunchRecoveryInspector(), RenameDiagnosticsV1::disabled(),
            ExtractionOperationDiagnosticsV1([](const ExtractionOperationEventV1&) {}), std::nullopt, destinationGrants,
            operationEnvironment);
    }
    ~ComposedWorkbench() {
        operations.reset();
        workspace.reset();
        executor->drain();
    }
    void import(const std::string& folder) {
        bool imported = false;
        workspace->imports().addURLsWithProgress({folder}, [&] { imported = true; });
        executor->runUntil([&] { return imported; });
        settlePreview();
    }
    void settlePreview() {
        executor->runUntil([&] { return !workspace->preview().isLocalPreviewUnderWay(); });
        executor->drain();
    }
    // Lets the workers finish what the last publication left them (freeing the import's copies and
    // giving free pages back), as a workbench at rest has, running what they post meanwhile.
    void settleBackground() { executor->runFor(std::chrono::milliseconds(500)); }
    // A workbench at rest between two batches: long enough for the operation view model's wait for
    // quiet to end and for what it then starts on a worker to finish.
    void rest() {
        executor->runFor(AppOperationWorkspaceViewModelEnvironment{}.quietBeforeReturningMemory +
                         std::chrono::milliseconds(500));
    }
    // A start press, run until the batch has ended; whether it succeeded.
    bool runBatch() {
        bool started = false;
        executor->post([&] {
            workspace->startPrimaryAction();
            started = true;
        });
        using Case = WorkspaceOperationPhase::Case;
        executor->runUntil([&] {
            const Case phase = workspace->operationStatus().phase.kind;
            return started && !workspace->results().runningBatchRequestID() && phase != Case::previewing &&
                             phase != Case::previewReady && phase != Case::running && phase != Case::cancelling;
        });
        const bool succeeded = workspace->operationStatus().phase.kind == Case::succeeded;
        settlePreview();
        return succeeded;
    }

    LQBench::ScratchFolder coldFolder{"lq-bench-cold", "/var/tmp"};
    std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore;
    std::shared_ptr<WaitingMainExecutor> executor;
    std::mutex returnMutex;
    int returns = 0;                       // how often the operation view model gave memory back
    double longestReturnMilliseconds = 0;  // and the longest of them
    std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants =
        std::make_shared<Infrastructure::InMemoryProcessingDestinationGrantStoreV1>();
    AppOperationCompositionV1 composition;
    std::unique_ptr<MainWorkspaceViewModel> workspace;
    std::unique_ptr<AppOperationWorkspaceViewModel> operations;
};

// Inserts "-x" at the end of every base name.
void insertAtEnd(MainWorkspaceViewModel& workspace) {
    WorkspaceRuleDraft draft = workspace.ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "-x";
    draft.insertPosition = WorkspaceRulePosition::end;
    draft.sequenceEnabled = false;
    workspace.setRuleDraft(draft);
}

// Batch `batch` of a session whose names keep their length: "file" and "elif" in turn.
void replaceInTurn(MainWorkspaceViewModel& workspace, int batch) {
    WorkspaceRuleDraft draft = workspace.ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::replace;
    draft.replaceSource = batch % 2 == 0 ? "file" : "elif";
    draft.replaceReplacement = batch % 2 == 0 ? "elif" : "file";
    draft.sequenceEnabled = false;
    workspace.setRuleDraft(draft);
}

constexpr int kSessionBatches = 20;

// The three sessions of BM_WorkbenchExecutedBatches, its second argument.
enum class BatchSession {
    namesGrow = 0,          // every batch appends "-x", so names grow by two characters a batch
    namesKeepLength = 1,    // the batches replace "file" and "elif" in turn: the same work each batch
    longNamesKeepLength = 2 // as namesKeepLength, over files named as the first session leaves them
};

// The suffix every base name carries after `batches` batches of the growing session.
std::string grownSuffix(int batches) {
    std::string suffix;
    for (int i = 0; i < batches; ++i) suffix += "-x";
    return suffix;
}

void BM_WorkbenchExecutedBatches(benchmark::State& state) {
    for (auto _ : state) {
        const auto session = static_cast<BatchSession>(state.range(1));
        const bool namesKeepLength = session != BatchSession::namesGrow;
        const std::string startSuffix =
            session == BatchSession::longNamesKeepLength ? grownSuffix(kSessionBatches) : std::string();
        const LQBench::ScratchFolder scratch("lq-bench-memory", "/dev/shm");
        const std::string work = scratch.path() + "/work";
        LQBench::makeFiles(work, state.range(0), LQBench::FileContent::numbered, startSuffix);
        ComposedWorkbench workbench(scratch.path());
        workbench.import(work);
        if (!namesKeepLength) insertAtEnd(*workbench.workspace);
        workbench.settlePreview();
        const double listed = residentNow();
        double afterFirst = 0;
        double anonymousAfterFirst = 0;
        double heapAfterFirst = 0;
        double afterUndoDepth = 0;     // once the undo depth of batches is kept
        double heapAfterUndoDepth = 0;
        int failed = 0;
        for (int batch = 0; batch < kSessionBatches && failed == 0; ++batch) {
            if (namesKeepLength) {
                replaceInTurn(*workbench.workspace, batch);
                workbench.settlePreview();
            }
            if (!workbench.runBatch()) failed = batch + 1;
            workbench.rest();
            if (batch == 0) {
                anonymousAfterFirst = residentAnonymousNow();
                afterFirst = residentNow();
                heapAfterFirst = heapInUse();
            }
            if (batch + 1 == static_cast<int>(kWorkspaceUndoDepth)) {
                afterUndoDepth = residentNow();
                heapAfterUndoDepth = heapInUse();
            }
        }
        if (failed != 0) {
            const auto& status = workbench.workspace->operationStatus();
            state.SkipWithError(("batch " + std::to_string(failed) + " did not succeed: " + status.message).c_str());
            break;
        }
        const double afterLast = residentNow();
        const double anonymousAfterLast = residentAnonymousNow();
        const double heapAfterLast = heapInUse();
        // Every row shows the name the last batch gave its file.
        const std::string suffix = namesKeepLength ? startSuffix : grownSuffix(kSessionBatches);
        const std::string prefix = namesKeepLength && kSessionBatches % 2 == 1 ? "elif-" : "file-";
        const auto& rows = workbench.workspace->rows();
        const bool named = rows.size() == static_cast<std::size_t>(state.range(0)) &&
                           std::all_of(rows.begin(), rows.end(), [&](const WorkspaceFileRow& row) {
                               return row.originalName.starts_with(prefix) && row.originalName.ends_with(suffix + ".txt") &&
                                      !row.originalName.ends_with("-x" + suffix + ".txt");
                           });
        if (!named) {
            state.SkipWithError(("a row does not show its file's name: " + rows.front().originalName).c_str());
            break;
        }
        state.counters["rss_listed_MiB"] = listed / kMiB;
        state.counters["rss_after_first_MiB"] = afterFirst / kMiB;
        state.counters["rss_after_undo_depth_MiB"] = afterUndoDepth / kMiB;
        state.counters["rss_after_last_MiB"] = afterLast / kMiB;
        state.counters["growth_first_to_last_pct"] = 100.0 * (afterLast - afterFirst) / afterFirst;
        state.counters["rss_anon_after_first_MiB"] = anonymousAfterFirst / kMiB;
        state.counters["rss_anon_after_last_MiB"] = anonymousAfterLast / kMiB;
        // Growth once every kept batch is one the undo depth holds: what later batches add is not
        // kept for undo.
        state.counters["growth_undo_depth_to_last_pct"] = 100.0 * (afterLast - afterUndoDepth) / afterUndoDepth;
        // What each batch kept for undo costs: the heap in use grows by one batch's share per batch
        // until the undo depth is reached.
        state.counters["heap_after_first_MiB"] = heapAfterFirst / kMiB;
        state.counters["heap_after_last_MiB"] = heapAfterLast / kMiB;
        state.counters["heap_per_kept_batch_MiB"] =
            (heapAfterUndoDepth - heapAfterFirst) / static_cast<double>(kWorkspaceUndoDepth - 1) / kMiB;
        state.counters["rss_peak_MiB"] = residentPeak() / kMiB;
        const ArenaFigures arenas = arenaFigures();
        state.counters["arenas"] = arenas.arenas;
        state.counters["arena_free_MiB"] = arenas.freeBytes / kMiB;
        std::scoped_lock lock(workbench.returnMutex);
        state.counters["memory_returns"] = workbench.returns;
        state.counters["longest_return_ms"] = workbench.longestReturnMilliseconds;
    }
}

void BM_WorkbenchListedRows(benchmark::State& state) {
    for (auto _ : state) {
        const LQBench::ScratchFolder scratch("lq-bench-memory", "/dev/shm");
        const std::string work = scratch.path() + "/work";
        LQBench::makeFiles(work, state.range(0), LQBench::FileContent::empty);
        ComposedWorkbench workbench(scratch.path());
        workbench.settlePreview();
        workbench.settleBackground();
        const double idle = residentNow();
        const double idleHeap = heapInUse();
        workbench.import(work);
        workbench.settleBackground();
        const double steady = residentNow();
        const double steadyHeap = heapInUse();
        if (workbench.workspace->rows().size() != static_cast<std::size_t>(state.range(0))) {
            state.SkipWithError("not every file is listed");
            break;
        }
        state.counters["rss_idle_MiB"] = idle / kMiB;
        state.counters["rss_listed_MiB"] = steady / kMiB;
        state.counters["steady_bytes_per_row"] = (steady - idle) / static_cast<double>(state.range(0));
        state.counters["heap_bytes_per_row"] = (steadyHeap - idleHeap) / static_cast<double>(state.range(0));
        state.counters["rss_peak_MiB"] = residentPeak() / kMiB;
    }
}

} // namespace

BENCHMARK(BM_EngineExecutedBatches)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuntimeRepeatedPreviews)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuntimeExecutedBatches)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Second argument: the session (BatchSession). The third session starts where the first ends, so
// its figures after the first batch are what names of that length cost without any earlier batch.
BENCHMARK(BM_WorkbenchExecutedBatches)->Args({10'000, 0})->Args({10'000, 1})->Args({10'000, 2})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkbenchListedRows)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
