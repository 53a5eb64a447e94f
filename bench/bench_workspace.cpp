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

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <functional>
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
    void runUntil(const bool& done) {
        while (!done) {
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
        auto environment = LQBatchRename::MainWorkspaceViewModelEnvironment::standard(executor, nullptr);
        environment.userDefaults =
            std::make_shared<LQBatchRename::Infrastructure::UserDefaultsFileStore>(settings.path() + "/defaults.json");
        auto viewModel = std::make_unique<LQBatchRename::MainWorkspaceViewModel>(
            BatchRenameCore::RulePipelineProcessor(), LQBatchRename::WorkspaceActionRouter(),
            BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr, std::nullopt, environment);
        if (state.range(0) == 1) viewModel->setSelectedFeature(LQBatchRename::WorkspaceFeature::fileAttributes);
        executor->drain();
        bool done = false;
        const auto processStart = processCPUTime();
        const auto wallStart = std::chrono::steady_clock::now();
        state.ResumeTiming();

        viewModel->addURLsWithProgress({root}, [&] { done = true; });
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
        auto environment = LQBatchRename::MainWorkspaceViewModelEnvironment::standard(executor, nullptr);
        environment.userDefaults =
            std::make_shared<LQBatchRename::Infrastructure::UserDefaultsFileStore>(scratch.path() + "/defaults.json");
        environment.workerThreads = std::move(threads);
        viewModel = std::make_unique<LQBatchRename::MainWorkspaceViewModel>(
            BatchRenameCore::RulePipelineProcessor(), LQBatchRename::WorkspaceActionRouter{},
            BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr, std::nullopt, std::move(environment));
        viewModel->setRows(previewRows(count));
    }
    // One edit, from the setter to the last row updated.
    void edit(std::int64_t number) {
        executor->timed([&] { viewModel->setRuleDraft(previewDraft(number)); }, longestEditCall);
        executor->runUntil([&] { return !viewModel->isLocalPreviewUnderWay(); });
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
    for (auto _ : state) bench.viewModel->refreshLocalPreview();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LocalPreviewRefreshNow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
