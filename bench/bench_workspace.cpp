// The file import's folder walk over a real tree of 100,000 files in 1,000 folders on disk (under
// /var/tmp, not tmpfs), beside the same tree walked bare with getdents64 and statx. The tree is
// made once per run and removed at the end; making it is not timed. Both walks read the same
// fields of every entry (type, modification and birth time) and see a warm directory cache.
// The workbench's import of the same tree runs through its view model on a timed main executor.
//
// BM_LocalPreviewRefresh: a user types into a rule field with 10,000 or 100,000 rows listed. One
// iteration is one edit of the insert text on the insert tab (with a sequence number, pinyin and an
// extension replacement: four rules), from the setter's call to the last row updated, the main
// executor drained. The counters give the longest single main-thread task of the edit (also its
// time on the processor, preemption left out), the setter's own call and the longest of the tasks
// posted afterwards (names applied in slices). BM_LocalPreviewRefreshOneThread is the same edit
// without worker threads (the whole list named in the setter's call); BM_LocalPreviewRefreshNow is
// refreshLocalPreview() itself, which finishes before it returns (the path of a preview request),
// with the workers' help.
//
// BM_RuntimeOnlyRenameBatch and BM_WorkbenchRenameBatch: one in-place rename batch of 10,000 real
// files (in a fresh folder under /var/tmp for each iteration), previewed and executed through the
// composed runtime alone, then through the workbench's two view models over the same runtime.
// Run them in the same run and compare. BM_ApplyResult: a folder rename's result applied to a
// list of 10,000 or 100,000 rows, the promotion of the renamed rows included.

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "Packages/Support/FileSystemCalling.h"

#include "BenchSupport.h"
#include "RuntimeBenchSupport.h"
#include "WorkspaceBenchSupport.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

const std::string& tree() {
    static const auto scratch = [] {
        auto folder = std::make_unique<LQBench::ScratchFolder>("lq-bench-workspace");
        for (int f = 0; f < kFolders; ++f) {
            LQBench::makeFiles(folder->path() + "/folder-" + std::to_string(f), kFilesPerFolder,
                               LQBench::FileContent::empty);
        }
        return folder;
    }();
    return scratch->path();
}

// getdents64 + statx of every entry, descending into folders through their descriptors.
long bareWalk(int folderFD) {
    long files = 0;
    alignas(struct dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t length = ::getdents64(folderFD, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += record->d_reclen;
            if (record->d_name[0] == '.') continue;
            if (record->d_type == DT_DIR) {
                const int child = ::openat(folderFD, record->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) {
                    files += bareWalk(child);
                    ::close(child);
                }
                continue;
            }
            struct statx status {};
            if (::statx(folderFD, record->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                        STATX_TYPE | STATX_MTIME | STATX_BTIME, &status) == 0 &&
                S_ISREG(status.stx_mode)) {
                ++files;
            }
        }
    }
    return files;
}

void BM_FindBaseline(benchmark::State& state) {
    const std::string& root = tree();
    for (auto _ : state) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const long files = bareWalk(fd);
        ::close(fd);
        if (files != kFolders * kFilesPerFolder) throw std::runtime_error("baseline walk missed files");
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_FindBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// From making the stream to the consumer having read its last event, in batches of 256.
void BM_WalkFolderTree(benchmark::State& state) {
    const std::string& root = tree();
    for (auto _ : state) {
        auto stream = LQBatchRename::WorkspaceFolderWalk::makeFileImportEventStream({root}, 256);
        long files = 0;
        while (auto event = stream->next()) {
            if (const auto* batch = std::get_if<LQBatchRename::FileImportBatch>(&*event)) {
                files += static_cast<long>(batch->items.size());
            }
        }
        if (files != kFolders * kFilesPerFolder) throw std::runtime_error("walk missed files");
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_WalkFolderTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// A main executor on the benchmark's thread that times every task it runs. Timers never fall due
// (the import's notice timer is not part of the import).
class TimedMainExecutor final : public LQBatchRename::MainExecutor {
public:
    void post(Task task) override {
        {
            std::scoped_lock lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_posted.notify_one();
    }
    void postAfter(std::chrono::milliseconds, Task task) override {
        std::scoped_lock lock(m_mutex);
        m_timers.push_back(std::move(task));
    }
    // Runs tasks, waiting for those other threads post, until `done` is set by one of them.
    void runUntil(const bool& done) { runUntil(std::function<bool()>([&done] { return done; })); }
    // The same, until `done()` holds (checked between tasks).
    void runUntil(const std::function<bool()>& done) {
        while (!done()) {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                m_posted.wait(lock, [&] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = threadCPUTime();
            task();
            const auto wall = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, wall);
            longestCPU = std::max(longestCPU, threadCPUTime() - cpuStart);
            busy += wall;
            ++ran;
        }
    }
    void resetCounters() {
        longest = {};
        longestCPU = {};
        busy = {};
        ran = 0;
    }
    // Runs what is queued now, untimed (what the workers post after the import has ended).
    void drain() {
        for (;;) {
            Task task;
            {
                std::scoped_lock lock(m_mutex);
                if (m_tasks.empty()) return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }
    std::chrono::steady_clock::duration longest{};
    std::chrono::nanoseconds longestCPU{}; // the same task's time on the processor, preemption left out
    std::chrono::steady_clock::duration busy{};
    long ran = 0;

private:
    static std::chrono::nanoseconds threadCPUTime() {
        struct timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Task> m_tasks;
    std::vector<Task> m_timers;
};

std::chrono::nanoseconds processCPUTime() {
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// From the import call to the last row applied (after the preview names of the new rows, for the
// rename feature), the main executor drained. Arg 0: file rename with its default rules; arg 1:
// file attributes (no preview names). Counters: the longest main-executor task (wall clock, and its
// time on the processor, which leaves out preemption on a loaded machine), the number of tasks and
// their summed wall time, and the process's processor time over the import's wall time (how many
// threads were busy on average), of the last iteration.
void BM_ImportFolderTree(benchmark::State& state) {
    const std::string& root = tree();
    LQBench::ScratchFolder settings("lq-bench-workspace-defaults");
    std::chrono::steady_clock::duration longest{};
    std::chrono::nanoseconds longestCPU{};
    double tasks = 0;
    double busyMs = 0;
    double busyThreads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto executor = std::make_shared<TimedMainExecutor>();
        auto viewModel = LQBench::makeBenchWorkspace(executor, settings.path() + "/defaults.json");
        if (state.range(0) == 1) viewModel->setSelectedFeature(LQBatchRename::WorkspaceFeature::fileAttributes);
        executor->drain();
        bool done = false;
        const auto processStart = processCPUTime();
        const auto wallStart = std::chrono::steady_clock::now();
        state.ResumeTiming();

        viewModel->imports().addURLsWithProgress({root}, [&] { done = true; });
        executor->runUntil(done);

        state.PauseTiming();
        busyThreads = std::chrono::duration<double>(processCPUTime() - processStart).count() /
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        if (viewModel->rows().size() != static_cast<std::size_t>(kFolders * kFilesPerFolder)) {
            throw std::runtime_error("import missed files");
        }
        longest = std::max(longest, executor->longest);
        longestCPU = std::max(longestCPU, executor->longestCPU);
        tasks = static_cast<double>(executor->ran);
        busyMs = std::chrono::duration<double, std::milli>(executor->busy).count();
        viewModel.reset();
        executor->drain();
        state.ResumeTiming();
    }
    state.counters["longestMainTaskMs"] =
        std::chrono::duration<double, std::milli>(longest).count();
    state.counters["longestMainTaskCPUMs"] = std::chrono::duration<double, std::milli>(longestCPU).count();
    state.counters["mainTasks"] = tasks;
    state.counters["mainBusyMs"] = busyMs;
    state.counters["busyThreads"] = busyThreads;
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_ImportFolderTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// MARK: - Local preview of a long rename list

// The main thread of the benchmark: tasks posted from any thread run on the benchmark's thread
// when it drains the queue; each task is timed. Delayed tasks are kept and never run.
class PreviewEditExecutor final : public LQBatchRename::MainExecutor {
public:
    void post(Task task) override {
        {
            std::scoped_lock lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_posted.notify_all();
    }
    void postAfter(std::chrono::milliseconds, Task task) override {
        std::scoped_lock lock(m_mutex);
        m_delayed.push_back(std::move(task));
    }

    // Runs tasks as they come until `done` holds (checked between tasks, on this thread).
    void runUntil(const std::function<bool()>& done) {
        while (!done()) {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                m_posted.wait(lock, [&] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            timed(task, longestPosted);
        }
    }
    // Runs `task` here as one main-thread task, timed; `also` keeps its own longest.
    void timed(const std::function<void()>& task, double& also) {
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCPUTime();
        task();
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, took);
        longestCPU = std::max(longestCPU, std::chrono::duration<double, std::milli>(threadCPUTime() - cpuStart).count());
        also = std::max(also, took);
    }
    static std::chrono::nanoseconds threadCPUTime() {
        struct timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
    void dropDelayed() {
        std::scoped_lock lock(m_mutex);
        m_delayed.clear();
    }

    double longest = 0;       // milliseconds, of every task
    double longestCPU = 0;    // the longest time a task spent on the processor (preemption left out)
    double longestPosted = 0; // of the tasks posted (the edit's own call left out)

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Task> m_tasks;
    std::vector<Task> m_delayed;
};

// Refuses every thread: the view model names every row on the main thread.
class NoWorkerThreads final : public BatchRenameCore::WorkerThreadStarting {
public:
    std::jthread start(std::function<void()>) override {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads");
    }
};

std::vector<LQBatchRename::WorkspaceFileRow> previewRows(std::int64_t count) {
    std::vector<LQBatchRename::WorkspaceFileRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    const BatchRenameCore::RuleDate created{std::chrono::milliseconds(1'683'353'000'000)};
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::string name;
        switch (i % 3) {
        case 0: name = "IMG_" + n + " 2023-05-06 旅行照片.JPG"; break;
        case 1: name = "Quarterly report " + n + " 2021-11-30.pdf"; break;
        default: name = "会议纪要 2022-01-15 第" + n + "次.docx"; break;
        }
        rows.emplace_back("row-" + n, LQBatchRename::WorkspaceFileImportMetadata{"/data/" + name, false, created, created});
    }
    return rows;
}

LQBatchRename::WorkspaceRuleDraft previewDraft(std::int64_t edit) {
    using namespace LQBatchRename;
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "新_" + std::to_string(edit % 10);
    draft.insertPosition = WorkspaceRulePosition::beginning;
    draft.sequenceEnabled = true;
    draft.sequencePosition = WorkspaceSequencePosition::end;
    draft.sequenceWidth = 6;
    draft.pinyinMode = WorkspacePinyinMode::pinyin;
    draft.appliesToExtension = true;
    draft.extensionEditMode = WorkspaceExtensionEditMode::replace;
    draft.extensionFind = "JPG";
    draft.extensionReplacement = "jpeg";
    return draft;
}

struct PreviewBench {
    PreviewBench(std::int64_t count, std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads) {
        viewModel = LQBench::makeBenchWorkspace(executor, scratch.path() + "/defaults.json",
                                                [&](LQBatchRename::MainWorkspaceViewModelEnvironment& environment) {
                                                    environment.workerThreads = std::move(threads);
                                                });
        viewModel->setRows(previewRows(count));
    }
    // One edit, from the setter to the last row updated.
    void edit(std::int64_t number) {
        executor->timed([&] { viewModel->setRuleDraft(previewDraft(number)); }, longestEditCall);
        executor->runUntil([&] { return !viewModel->preview().isLocalPreviewUnderWay(); });
        executor->dropDelayed();
    }
    bool showsEdit(std::int64_t number) const {
        const auto& rows = viewModel->rows();
        const std::string expected = "xin_" + std::to_string(number % 10);
        return rows.front().previewName.rfind(expected, 0) == 0 && rows.back().previewName.rfind(expected, 0) == 0;
    }

    LQBench::ScratchFolder scratch{"lq-bench-preview"};
    std::shared_ptr<PreviewEditExecutor> executor = std::make_shared<PreviewEditExecutor>();
    std::unique_ptr<LQBatchRename::MainWorkspaceViewModel> viewModel;
    double longestEditCall = 0; // milliseconds: the setter's own call
};

void runPreviewEdits(benchmark::State& state, std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads) {
    PreviewBench bench(state.range(0), std::move(threads));
    std::int64_t number = 0;
    bench.edit(number++); // starts the workers and warms the caches
    bench.executor->longest = 0;
    bench.executor->longestCPU = 0;
    bench.executor->longestPosted = 0;
    bench.longestEditCall = 0;
    for (auto _ : state) {
        bench.edit(number);
        LQBench::failUnless(state, bench.showsEdit(number), "rows do not show the edit");
        ++number;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["longest_main_task_ms"] = bench.executor->longest;
    state.counters["longest_main_task_cpu_ms"] = bench.executor->longestCPU;
    state.counters["longest_edit_call_ms"] = bench.longestEditCall;
    state.counters["longest_posted_task_ms"] = bench.executor->longestPosted;
}

void BM_LocalPreviewRefresh(benchmark::State& state) {
    runPreviewEdits(state, BatchRenameCore::systemWorkerThreadStarting());
}
BENCHMARK(BM_LocalPreviewRefresh)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocalPreviewRefreshOneThread(benchmark::State& state) {
    runPreviewEdits(state, std::make_shared<NoWorkerThreads>());
}
BENCHMARK(BM_LocalPreviewRefreshOneThread)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocalPreviewRefreshNow(benchmark::State& state) {
    PreviewBench bench(state.range(0), BatchRenameCore::systemWorkerThreadStarting());
    bench.edit(0);
    for (auto _ : state) bench.viewModel->preview().refreshLocalPreview();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LocalPreviewRefreshNow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// MARK: - One rename batch through the runtime alone and through the workbench

constexpr std::int64_t kBatchFiles = 10'000;

// A folder of kBatchFiles numbered files under /var/tmp and the operation runtime composed over
// it (journals and evidence below "data", no diagnostic lines), made fresh for each iteration and
// torn down untimed.
struct RenameBatchFolder {
    explicit RenameBatchFolder(std::shared_ptr<LQBatchRename::MainExecutor> mainExecutor) {
        names = LQBench::makeFiles(work, kBatchFiles, LQBench::FileContent::numbered);
        LQBatchRename::AppOperationCompositionOptionsV1 options;
        options.dataDirectory = scratch.path() + "/data";
        std::filesystem::create_directories(options.dataDirectory + "/" +
                                            LQBatchRename::AppOperationCompositionV1::journalFolderName);
        std::filesystem::create_directories(options.dataDirectory + "/" +
                                            LQBatchRename::AppOperationCompositionV1::evidenceFolderName);
        options.mainExecutor = std::move(mainExecutor);
        options.destinationGrantStore = destinationGrants;
        composition.emplace(LQBatchRename::AppOperationCompositionV1::make(options));
    }
    // Every file carries the batch's new name, and no file its old one.
    bool renamed() const {
        return std::filesystem::exists(work + "/file-0-x.txt") &&
               std::filesystem::exists(work + "/file-" + std::to_string(kBatchFiles - 1) + "-x.txt") &&
               !std::filesystem::exists(work + "/file-0.txt") &&
               static_cast<std::int64_t>(std::distance(std::filesystem::directory_iterator(work),
                                                       std::filesystem::directory_iterator())) == kBatchFiles;
    }

    LQBench::ScratchFolder scratch{"lq-bench-batch"};
    const std::string work = scratch.path() + "/work";
    std::vector<std::string> names;
    std::shared_ptr<LQBatchRename::Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants =
        std::make_shared<LQBatchRename::Infrastructure::InMemoryProcessingDestinationGrantStoreV1>();
    std::optional<LQBatchRename::AppOperationCompositionV1> composition;
};

// The runtime's preview and execution of an in-place rename that inserts "-x" at the end of each
// base name, called one after the other on the benchmark's thread.
void BM_RuntimeOnlyRenameBatch(benchmark::State& state) {
    std::optional<RenameBatchFolder> folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset();
        folder.emplace(std::make_shared<LQBench::DiscardingMainExecutor>());
        LQBatchRename::AppOperationPreviewCommandV1 command;
        command.family = LQBatchRename::AppOperationFamilyV1::fileRename;
        command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
        command.rulePipeline->baseName.edit =
            BatchRenameCore::NameEdit::insert("-x", BatchRenameCore::RulePosition::end());
        for (const auto& name : folder->names) command.sources.push_back({name, folder->work + "/" + name, false});
        auto& runtime = *folder->composition->runtime();
        ::sync(); // the files' creation is on disk before the batch starts
        state.ResumeTiming();

        const auto projection = runtime.preview(command);
        const auto result = runtime.execute(projection.request.requestID(), projection.plan.planDigest(), {});

        LQBench::failUnless(state,
                            result.state() == BatchRenameCore::ResultEnvelopeStateV1::succeeded && folder->renamed(),
                            "batch did not succeed");
    }
    folder.reset(); // after the timed loop
    state.SetItemsProcessed(state.iterations() * kBatchFiles);
}
BENCHMARK(BM_RuntimeOnlyRenameBatch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same batch started from the workbench: the files imported into the workbench's view model
// and the rule set (untimed), then from the start press to the batch's result applied to the rows,
// through the operation view model over the same runtime, with the main executor run on the
// benchmark's thread. Counters: the longest main-executor task (wall clock and processor time),
// the number of main-executor tasks and their summed wall time.
void BM_WorkbenchRenameBatch(benchmark::State& state) {
    using namespace LQBatchRename;
    std::optional<RenameBatchFolder> folder;
    std::chrono::steady_clock::duration longest{};
    std::chrono::nanoseconds longestCPU{};
    double tasks = 0;
    double busyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset();
        auto executor = std::make_shared<TimedMainExecutor>();
        folder.emplace(executor);
        auto defaults =
            std::make_shared<Infrastructure::UserDefaultsFileStore>(folder->scratch.path() + "/defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
        auto environment = MainWorkspaceViewModelEnvironment::standard(executor, nullptr, Infrastructure::LinuxFileSystemCalls::shared());
        environment.userDefaults = defaults;
        auto workspace = std::make_unique<MainWorkspaceViewModel>(
            BatchRenameCore::RulePipelineProcessor(), WorkspaceActionRouter(),
            BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr, std::nullopt, environment);
        auto operationEnvironment = AppOperationWorkspaceViewModelEnvironment::standard(executor);
        operationEnvironment.userDefaults = defaults;
        auto operations = std::make_unique<AppOperationWorkspaceViewModel>(
            *workspace, folder->composition->runtime(), folder->composition->relaunchRecoveryInspector(),
            BatchRenameCore::RenameDiagnosticsV1::disabled(),
            ExtractionOperationDiagnosticsV1([](const ExtractionOperationEventV1&) {}), std::nullopt,
            folder->destinationGrants, operationEnvironment);

        bool imported = false;
        workspace->imports().addURLsWithProgress({folder->work}, [&] { imported = true; });
        executor->runUntil(imported);
        WorkspaceRuleDraft draft = workspace->ruleDraft();
        draft.selectedTab = WorkspaceRuleTab::insert;
        draft.insertText = "-x";
        draft.insertPosition = WorkspaceRulePosition::end;
        draft.sequenceEnabled = false;
        workspace->setRuleDraft(draft);
        executor->runUntil(std::function<bool()>([&] { return !workspace->preview().isLocalPreviewUnderWay(); }));
        executor->drain();
        if (workspace->rows().size() != static_cast<std::size_t>(kBatchFiles) ||
            workspace->rows().front().previewName != workspace->rows().front().originalName.substr(
                                                         0, workspace->rows().front().originalName.size() - 4) + "-x.txt") {
            throw std::runtime_error("the workbench does not show the batch's names");
        }
        executor->resetCounters();
        ::sync(); // the files' creation is on disk before the batch starts
        bool started = false;
        const auto settled = [&] {
            using Case = WorkspaceOperationPhase::Case;
            const Case phase = workspace->operationStatus().phase.kind;
            return started && !workspace->results().runningBatchRequestID() && phase != Case::previewing &&
                             phase != Case::previewReady && phase != Case::running && phase != Case::cancelling;
        };
        state.ResumeTiming();

        // The press is a main-executor task of its own, timed with the others.
        executor->post([&] {
            workspace->startPrimaryAction();
            started = true;
        });
        executor->runUntil(std::function<bool()>(settled));

        state.PauseTiming();
        const bool succeeded = workspace->operationStatus().phase.kind == WorkspaceOperationPhase::Case::succeeded &&
                               workspace->rows().back().status.kind == WorkspaceRowStatus::Case::succeeded &&
                               folder->renamed();
        longest = std::max(longest, executor->longest);
        longestCPU = std::max(longestCPU, executor->longestCPU);
        tasks = static_cast<double>(executor->ran);
        busyMs = std::chrono::duration<double, std::milli>(executor->busy).count();
        operations.reset();
        workspace.reset();
        executor->drain();
        if (!succeeded) state.SkipWithError("batch did not succeed");
        state.ResumeTiming();
    }
    folder.reset(); // after the timed loop
    state.counters["longestMainTaskMs"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["longestMainTaskCPUMs"] = std::chrono::duration<double, std::milli>(longestCPU).count();
    state.counters["mainTasks"] = tasks;
    state.counters["mainBusyMs"] = busyMs;
    state.SetItemsProcessed(state.iterations() * kBatchFiles);
}
BENCHMARK(BM_WorkbenchRenameBatch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// MARK: - A folder rename's result applied to a long list

// F renamed folders "album f" in one folder, each listing 9 folders "disc c" (10·F rows, in
// place; the paths need not exist). The batch renamed every album and the first four discs of
// each; the other five discs did not run and follow their album. The plan is bound and handed
// over (untimed); one iteration is applyResult(envelope) with all its slices, the promotion of
// the rows and the preview names' recomputation included.
void BM_ApplyResult(benchmark::State& state) {
    using namespace LQBatchRename;
    using BatchRenameCore::ResultItemStateV1;
    const std::int64_t rowCount = state.range(0);
    const std::int64_t folders = rowCount / 10;
    LQBench::ScratchFolder settings("lq-bench-apply-result-defaults");
    auto executor = std::make_shared<TimedMainExecutor>();
    const auto viewModelOwner = LQBench::makeBenchWorkspace(executor, settings.path() + "/defaults.json");
    MainWorkspaceViewModel& viewModel = *viewModelOwner;
    viewModel.setSelectedFeature(WorkspaceFeature::folderRename);
    executor->drain();

    const std::string root = "/nonexistent-lq-bench/library";
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(static_cast<std::size_t>(rowCount));
    std::vector<BatchRenameCore::BatchPlanItemV1> planItems;
    std::vector<BatchRenameCore::ResultItemV1> resultItems;
    std::int64_t committed = 0;
    const auto result = [&](const std::string& id, ResultItemStateV1 itemState, std::optional<std::string> finalName) {
        resultItems.emplace_back(id, BatchRenameCore::StableOutcomeIDV1::out001, itemState, std::move(finalName),
                                 std::nullopt, false, itemState == ResultItemStateV1::committed, false);
        committed += itemState == ResultItemStateV1::committed;
    };
    for (std::int64_t f = 0; f < folders; ++f) {
        const std::string name = "album " + std::to_string(f);
        rows.push_back(WorkspaceFileRow::planned("folder-" + std::to_string(f), name, root, true));
        result(rows.back().id(), ResultItemStateV1::committed, "renamed " + name);
        for (int c = 0; c < 9; ++c) {
            const std::string disc = "disc " + std::to_string(c);
            rows.push_back(WorkspaceFileRow::planned("child-" + std::to_string(f) + "-" + std::to_string(c), disc,
                                                     root + "/" + name, true));
            if (c < 4) {
                result(rows.back().id(), ResultItemStateV1::committed, "renamed " + disc);
            } else {
                result(rows.back().id(), ResultItemStateV1::notStarted, std::nullopt);
            }
        }
    }
    for (const auto& row : rows) planItems.emplace_back(row.id(), BatchRenameCore::PlanItemEligibilityV1::eligible,
                                                        BatchRenameCore::JSONObject{});
    const BatchRenameCore::DigestV1 payloadDigest(std::string(64, 'a'));
    const BatchRenameCore::DigestV1 planDigest(std::string(64, 'c'));
    const auto total = static_cast<std::int64_t>(resultItems.size());
    const BatchRenameCore::ResultCountsV1 counts(total, committed, 0, 0, total - committed);

    std::int64_t number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        char text[64];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012lld", static_cast<long long>(++number % 1'000'000'000'000));
        const auto requestID = *BatchRenameCore::UUID::parse(text);
        const BatchRenameCore::OperationRequestV1 request(requestID, BatchRenameCore::OperationEntrypointV1::gui,
                                                          "rename-folder", {}, BatchRenameCore::OperationModeV1::preview,
                                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                          std::nullopt, payloadDigest);
        const BatchRenameCore::BatchPlanV1 plan(requestID, payloadDigest, planDigest, planItems);
        const BatchRenameCore::ResultEnvelopeV1 envelope(requestID, planDigest,
                                                         BatchRenameCore::ResultEnvelopeStateV1::partial, counts,
                                                         resultItems, std::nullopt, std::nullopt);
        viewModel.setRows(rows);
        viewModel.results().applyPreview(request, plan, {});
        viewModel.executePreviewedPlan();
        const bool running = viewModel.results().runningBatchRequestID() == requestID;
        state.ResumeTiming();

        viewModel.results().applyResult(envelope);
        // A long list takes the result a slice per turn: every slice is counted.
        viewModel.finishSlicedWorkNow();

        state.PauseTiming();
        const auto& after = viewModel.rows();
        const auto at = [&](std::size_t index, const std::string& path) {
            std::string url = after[index].sourceURL();
            if (url.size() > 1 && url.back() == '/') url.pop_back();
            return url == root + path;
        };
        const bool applied = running && at(0, "/renamed album 0") && at(1, "/renamed album 0/renamed disc 0") &&
                             at(9, "/renamed album 0/disc 8") &&
                             after[9].status.kind == WorkspaceRowStatus::Case::notStarted;
        if (!applied) state.SkipWithError("the result was not applied to the rows");
        executor->drain();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rowCount);
    state.counters["committed_items"] = static_cast<double>(committed);
    state.counters["us_per_row"] = benchmark::Counter(static_cast<double>(rowCount) * 1e-6,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_ApplyResult)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
