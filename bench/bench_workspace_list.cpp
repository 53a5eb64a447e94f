// The workbench's list commands at list sizes a folder import reaches: the name sort (one
// collation key per row, then a stable sort of positions) and the removal of many selected rows.

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceFileFactsReading.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "App/Workspace/WorkspaceRandomSource.h"
#include "BenchSupport.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace LQBatchRename;

// Keeps what is posted without running it: the commands measured here finish without the executor.
class HoldingExecutor final : public MainExecutor {
public:
    void post(Task task) override { tasks.push_back(std::move(task)); }
    void postAfter(std::chrono::milliseconds, Task task) override { tasks.push_back(std::move(task)); }
    std::vector<Task> tasks;
};

struct ListBench {
    LQBench::ScratchFolder scratch{"lq-bench-list"};
    std::shared_ptr<HoldingExecutor> executor = std::make_shared<HoldingExecutor>();
    std::unique_ptr<MainWorkspaceViewModel> viewModel;

    ListBench() {
        MainWorkspaceViewModelEnvironment environment;
        environment.mainExecutor = executor;
        environment.clock = std::make_shared<SystemClock>();
        environment.userDefaults =
            std::make_shared<Infrastructure::UserDefaultsFileStore>(scratch.path() + "/defaults.json");
        environment.workerThreads = BatchRenameCore::systemWorkerThreadStarting();
        environment.folderReader = std::shared_ptr<WorkspaceFolderReading>(&LinuxWorkspaceFolderReader::shared(),
                                                                           [](WorkspaceFolderReading*) {});
        environment.fileSystem = std::shared_ptr<Infrastructure::FileSystemCalling>(
            &Infrastructure::LinuxFileSystemCalls::shared(), [](Infrastructure::FileSystemCalling*) {});
        environment.fileFacts = std::shared_ptr<const WorkspaceFileFactsReading>(
            &LinuxWorkspaceFileFactsReader::shared(), [](const WorkspaceFileFactsReading*) {});
        environment.random = std::shared_ptr<WorkspaceRandomSource>(&SystemWorkspaceRandomSource::shared(),
                                                                    [](WorkspaceRandomSource*) {});
        viewModel = std::make_unique<MainWorkspaceViewModel>(BatchRenameCore::RulePipelineProcessor(),
                                                             WorkspaceActionRouter{},
                                                             BatchRenameCore::RenameDiagnosticsV1::disabled(), false,
                                                             nullptr, std::nullopt, std::move(environment));
    }
};

// Names as a camera or a scan leaves them, in 1,000 folders, shuffled.
std::vector<WorkspaceFileRow> shuffledRows(std::int64_t count) {
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (std::int64_t n = 0; n < count; ++n) {
        const std::string path = "/home/user/Pictures/Album " + std::to_string(n % 1000) + "/IMG_" + std::to_string(n) +
                                 (n % 3 == 0 ? ".JPG" : ".jpg");
        rows.emplace_back("row-" + std::to_string(n), WorkspaceFileImportMetadata{path});
    }
    std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
    return rows;
}

// From a shuffled list to the sorted list published (one change).
void BM_ListNameSort(benchmark::State& state) {
    ListBench bench;
    const auto rows = shuffledRows(state.range(0));
    bench.viewModel->setListSortColumn(WorkspaceListColumn::originalName);
    for (auto _ : state) {
        state.PauseTiming();
        bench.viewModel->setRows(rows);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.viewModel->applyListNameSortIfNeeded());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListNameSort)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// An import batch of 1,000 rows appended to a list in order, as every batch of a folder import
// under a chosen sort column.
void BM_ListNameSortAfterAppend(benchmark::State& state) {
    ListBench bench;
    auto rows = shuffledRows(state.range(0));
    bench.viewModel->setListSortColumn(WorkspaceListColumn::originalName);
    bench.viewModel->setRows(std::vector<WorkspaceFileRow>(rows.begin(), rows.end() - 1000));
    bench.viewModel->applyListNameSortIfNeeded();
    auto appended = bench.viewModel->rows();
    appended.insert(appended.end(), rows.end() - 1000, rows.end());
    for (auto _ : state) {
        state.PauseTiming();
        bench.viewModel->setRows(appended);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.viewModel->applyListNameSortIfNeeded());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListNameSortAfterAppend)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A list already in order: what every import batch and preview refresh pays to find nothing to do.
void BM_ListNameSortUnchanged(benchmark::State& state) {
    ListBench bench;
    bench.viewModel->setRows(shuffledRows(state.range(0)));
    bench.viewModel->setListSortColumn(WorkspaceListColumn::filePath);
    bench.viewModel->applyListNameSortIfNeeded();
    for (auto _ : state) benchmark::DoNotOptimize(bench.viewModel->applyListNameSortIfNeeded());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListNameSortUnchanged)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every other row selected: the worst case for ranges, one change published.
void BM_RemoveSelectedRows(benchmark::State& state) {
    ListBench bench;
    auto rows = shuffledRows(state.range(0));
    for (std::size_t i = 0; i < rows.size(); i += 2) rows[i].isSelected = true;
    for (auto _ : state) {
        state.PauseTiming();
        bench.viewModel->setRows(rows);
        state.ResumeTiming();
        bench.viewModel->removeSelected();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RemoveSelectedRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
