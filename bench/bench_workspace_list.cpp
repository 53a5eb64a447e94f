// The workbench's list commands at list sizes a folder import reaches: the name sort (one
// collation key per row, then a stable sort of positions) and the removal of many selected rows.
// Then the file table on them, offscreen with the design font: a width change (the rows on screen
// exact, then every row), one preview change, a preview of every row, a scroll frame, a jump, a
// keystroke of the inline editor, rows streamed in, and a full re-measure.

#include "App/Views/Workspace/WorkspaceFileTable.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/WorkspaceFileFactsReading.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "App/Workspace/WorkspaceRandomSource.h"
#include "BenchSupport.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "Packages/Support/FileSystemCalling.h"
#include "WorkspaceBenchSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
            std::make_shared<Infrastructure::UserDefaultsFileStore>(scratch.path() + "/defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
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
    bench.viewModel->list().setListSortColumn(WorkspaceListColumn::originalName);
    for (auto _ : state) {
        state.PauseTiming();
        bench.viewModel->setRows(rows);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.viewModel->list().applyListNameSortIfNeeded());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListNameSort)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// An import batch of 1,000 rows appended to a list in order, as every batch of a folder import
// under a chosen sort column.
void BM_ListNameSortAfterAppend(benchmark::State& state) {
    ListBench bench;
    auto rows = shuffledRows(state.range(0));
    bench.viewModel->list().setListSortColumn(WorkspaceListColumn::originalName);
    bench.viewModel->setRows(std::vector<WorkspaceFileRow>(rows.begin(), rows.end() - 1000));
    bench.viewModel->list().applyListNameSortIfNeeded();
    auto appended = bench.viewModel->rows();
    appended.insert(appended.end(), rows.end() - 1000, rows.end());
    for (auto _ : state) {
        state.PauseTiming();
        bench.viewModel->setRows(appended);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.viewModel->list().applyListNameSortIfNeeded());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListNameSortAfterAppend)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A list already in order: what every import batch and preview refresh pays to find nothing to do.
void BM_ListNameSortUnchanged(benchmark::State& state) {
    ListBench bench;
    bench.viewModel->setRows(shuffledRows(state.range(0)));
    bench.viewModel->list().setListSortColumn(WorkspaceListColumn::filePath);
    bench.viewModel->list().applyListNameSortIfNeeded();
    for (auto _ : state) benchmark::DoNotOptimize(bench.viewModel->list().applyListNameSortIfNeeded());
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
        bench.viewModel->list().removeSelected();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RemoveSelectedRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// MARK: - The file table

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_workspace_list";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Camera names, Chinese document names and long descriptive names (which wrap), in 1,000 folders.
std::vector<WorkspaceFileRow> tableRows(std::int64_t count, std::int64_t firstID = 0) {
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (std::int64_t n = firstID; n < firstID + count; ++n) {
        std::string name;
        switch (n % 3) {
        case 0: name = "IMG_" + std::to_string(100000 + n) + ".JPG"; break;
        case 1: name = "项目季度报告_第" + std::to_string(n) + "版_最终修订.docx"; break;
        default: name = "Quarterly planning notes for the regional sales meeting, draft " + std::to_string(n) + ".txt"; break;
        }
        WorkspaceFileRow row("row-" + std::to_string(n),
                             WorkspaceFileImportMetadata{"/home/user/Documents/Archive " + std::to_string(n % 1000) + "/" + name});
        row.previewName = "renamed-" + row.originalName;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The task list's table over `count` rows in a 1280 × 800 window, laid out and painted once.
struct TableBench {
    explicit TableBench(std::int64_t count) {
        viewModel->setIsHomeVisible(false);
        viewModel->setRows(tableRows(count));
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
    }
    // Runs what the view posted: the relayout and the repaint of what changed.
    void settle() { QCoreApplication::processEvents(); }
    // The rows on screen have the model's heights (the view shows every row exactly).
    bool visibleRowsExact() const {
        const int first = std::max(view.rowAt(0), 0);
        const int last = view.rowAt(view.viewport()->height() - 1);
        for (int row = first; row <= (last < 0 ? model.rowCount() - 1 : last); ++row) {
            if (view.rowHeight(row) != model.rowHeight(row)) return false;
        }
        return true;
    }
    bool allRowsExact() const {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (view.rowHeight(row) != model.rowHeight(row)) return false;
        }
        return true;
    }

    QApplication& app = application();
    LQBench::ScratchFolder scratch{"lq-bench-table"};
    std::shared_ptr<HoldingExecutor> executor = std::make_shared<HoldingExecutor>();
    std::unique_ptr<MainWorkspaceViewModel> viewModel = LQBench::makeBenchWorkspace(executor, scratch.path() + "/defaults.json");
    WorkspaceTaskListView view{*viewModel, viewModel->list(), *executor};
    WorkspaceFileTableModel model{{*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()}};
    WorkspaceFileTable table{view, model};
};

double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The window is made narrower and wider in turn: the time until the rows on screen are exact (the
// resize handled) and until every row is (the layout pass done, its heights applied).
void BM_FileTableWidthChange(benchmark::State& state) {
    TableBench bench(state.range(0));
    bench.view.verticalScrollBar()->setValue(bench.view.verticalScrollBar()->maximum() / 2);
    bench.settle();
    bool narrow = true;
    double visible = 0;
    double all = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench.view.resize(narrow ? 1000 : 1280, 800);
        narrow = !narrow;
        const auto shown = std::chrono::steady_clock::now();
        if (!bench.visibleRowsExact()) state.SkipWithError("rows on screen not exact");
        while (bench.model.isSettling()) QCoreApplication::processEvents();
        bench.settle();
        const auto settled = std::chrono::steady_clock::now();
        visible += milliseconds(shown - start);
        all += milliseconds(settled - start);
    }
    if (!bench.allRowsExact()) state.SkipWithError("rows not settled");
    state.counters["visibleExactMs"] = visible / static_cast<double>(state.iterations());
    state.counters["allSettledMs"] = all / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FileTableWidthChange)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// One row's new name (a hand edit or a preview of one row): published, measured, repainted.
void BM_FileTableOnePreviewChange(benchmark::State& state) {
    TableBench bench(state.range(0));
    std::size_t row = 0;
    for (auto _ : state) {
        const std::size_t at = row++ % 20;
        bench.viewModel->editRows({WorkspaceRowsChange::Kind::updated, at, 1}, [&](std::vector<WorkspaceFileRow>& rows) {
            rows[at].previewName = "edited " + std::to_string(row) + " " + rows[at].originalName;
        });
        bench.settle();
    }
}
BENCHMARK(BM_FileTableOnePreviewChange)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A rule change that renames every row: the whole list published again with the same ids, to the
// repaint of the rows on screen, and until every row is measured.
void BM_FileTablePreviewRefreshAll(benchmark::State& state) {
    TableBench bench(state.range(0));
    auto first = bench.viewModel->rows();
    auto second = first;
    for (auto& row : second) row.previewName = "2024-" + row.originalName;
    bool flip = false;
    double all = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto next = flip ? first : second;
        flip = !flip;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bench.viewModel->setRows(std::move(next));
        bench.settle();
        state.PauseTiming();
        if (!bench.visibleRowsExact()) state.SkipWithError("rows on screen not exact");
        while (bench.model.isSettling()) QCoreApplication::processEvents();
        all += milliseconds(std::chrono::steady_clock::now() - start);
        state.ResumeTiming();
    }
    if (!bench.allRowsExact()) state.SkipWithError("rows not exact");
    state.counters["allSettledMs"] = all / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FileTablePreviewRefreshAll)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of a scroll (28 px) and a jump to another part of the list, each painted.
void BM_FileTableScrollFrame(benchmark::State& state) {
    TableBench bench(state.range(0));
    QScrollBar* bar = bench.view.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + 28 >= bar->maximum() ? 0 : bar->value() + 28);
        bench.settle();
    }
}
BENCHMARK(BM_FileTableScrollFrame)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileTableJump(benchmark::State& state) {
    TableBench bench(state.range(0));
    QScrollBar* bar = bench.view.verticalScrollBar();
    std::mt19937 random(11);
    for (auto _ : state) {
        bar->setValue(static_cast<int>(random() % static_cast<unsigned>(std::max(bar->maximum(), 1))));
        bench.settle();
    }
}
BENCHMARK(BM_FileTableJump)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A keystroke in the inline editor: the typed text noted for its row.
void BM_FileTableEditorKeystroke(benchmark::State& state) {
    TableBench bench(state.range(0));
    WorkspaceFileRowActions actions = bench.model.actions(bench.model.index(5, 0));
    std::string typed = "a";
    for (auto _ : state) {
        typed.push_back('b');
        if (typed.size() > 60) typed = "a";
        actions.notePendingBaseName(typed);
        bench.settle();
    }
}
BENCHMARK(BM_FileTableEditorKeystroke)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A folder import streamed in batches of 1,000 rows up to 100,000: each batch measures its own rows.
void BM_FileTableStreamedImport(benchmark::State& state) {
    constexpr std::int64_t batch = 1000;
    for (auto _ : state) {
        TableBench bench(0);
        for (std::int64_t first = 0; first < state.range(0); first += batch) {
            const auto size = static_cast<std::size_t>(first);
            bench.viewModel->editRows({WorkspaceRowsChange::Kind::inserted, size, static_cast<std::size_t>(batch)},
                                      [&](std::vector<WorkspaceFileRow>& rows) {
                                          auto more = tableRows(batch, first);
                                          rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                                                      std::make_move_iterator(more.end()));
                                      });
            QCoreApplication::processEvents();
        }
        if (!bench.allRowsExact()) state.SkipWithError("rows not exact");
    }
}
BENCHMARK(BM_FileTableStreamedImport)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Every row measured again for a new width, without the view.
void BM_FileTableFullRemeasure(benchmark::State& state) {
    TableBench bench(state.range(0));
    const WorkspaceMeasuringFont font = WorkspaceFileTable::measuringFont(WorkspaceFileTable::bodyFont());
    bool narrow = true;
    for (auto _ : state) {
        bench.model.setRowLayout(narrow ? 1000 : 1240, font);
        narrow = !narrow;
    }
}
BENCHMARK(BM_FileTableFullRemeasure)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the pass that measures the rows on screen first, run to its end at once.
void BM_FileTableSettlingPass(benchmark::State& state) {
    TableBench bench(state.range(0));
    const WorkspaceMeasuringFont font = WorkspaceFileTable::measuringFont(WorkspaceFileTable::bodyFont());
    bool narrow = true;
    for (auto _ : state) {
        bench.model.setRowLayout(narrow ? 1000 : 1240, font, 0, 800);
        bench.model.settleRowHeights();
        narrow = !narrow;
    }
}
BENCHMARK(BM_FileTableSettlingPass)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
