// The task-list area as the program builds it (the main view model on the Qt main executor, the
// file collection view with its table model and table), offscreen at 10,000 and 100,000 rows: one
// user action, then the event loop run until everything it started is done. Each benchmark reports
// the busiest single turn of the main thread (`longest_task_ms`: the action's own call, or one pass
// of the event loop) and the main thread's total busy time (`total_ms`).

#include "App/Views/Workspace/FileCollectionView.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceDesktopFileManager.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "BenchSupport.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "WorkspaceBenchSupport.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace LQBatchRename;
using BenchClock = std::chrono::steady_clock;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_workspace_table";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class NoChooser final : public WorkspaceItemChooser {
public:
    void choose(QWidget*, const WorkspaceItemChoice&, Completion) override {}
};

std::vector<WorkspaceFileRow> benchRows(std::int64_t count) {
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    const BatchRenameCore::RuleDate created{std::chrono::milliseconds(1'683'353'000'000)};
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::string name;
        switch (i % 3) {
        case 0: name = "IMG_" + n + " 2023-05-06 旅行照片.JPG"; break;
        case 1: name = "Quarterly report " + n + " for the regional planning meeting 2021-11-30.pdf"; break;
        default: name = "会议纪要 2022-01-15 第" + n + "次.docx"; break;
        }
        rows.emplace_back("row-" + n,
                          WorkspaceFileImportMetadata{"/data/archive " + std::to_string(i % 1000) + "/" + name, false,
                                                      created, created});
    }
    return rows;
}

WorkspaceRuleDraft insertDraft(std::int64_t edit) {
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "新_" + std::to_string(edit % 10);
    draft.insertPosition = WorkspaceRulePosition::beginning;
    return draft;
}

// The workbench's task-list area in a 1280 x 800 window, listing `count` rows.
struct TableBench {
    explicit TableBench(std::int64_t count) {
        application();
        viewModel = LQBench::makeBenchWorkspace(executor, scratch.path() + "/defaults.json",
                                                [](MainWorkspaceViewModelEnvironment& environment) {
                                                    environment.workerThreads =
                                                        BatchRenameCore::systemWorkerThreadStarting();
                                                });
        viewModel->setIsHomeVisible(false);
        window.resize(1280, 800);
        area = new FileCollectionView(fileCollectionWorkbench(*viewModel), *executor, chooser, opener, &window);
        area->resize(window.size());
        window.show();
        viewModel->setRows(benchRows(count));
        settle();
        table = area->fileTableModel();
    }

    // Runs the event loop until `done` holds and nothing the action started is left (the preview,
    // the table's measurement); each pass of the loop is one turn.
    void settle(const std::function<bool()>& done = {}) {
        const auto giveUp = BenchClock::now() + std::chrono::seconds(20);
        for (int idle = 0; idle < 3 && BenchClock::now() < giveUp;) {
            const auto start = BenchClock::now();
            const double cpuStart = threadCpuMs();
            const long faultsStart = threadMinorFaults();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            note(BenchClock::now() - start, threadCpuMs() - cpuStart, threadMinorFaults() - faultsStart);
            const bool shown = !done || done();
            if (shown && !doneAt) doneAt = BenchClock::now();
            const bool finished = shown && !viewModel->preview().isLocalPreviewUnderWay() &&
                                  !(table && table->isSettling());
            if (finished) {
                ++idle;
            } else {
                idle = 0;
                QThread::usleep(200); // workers naming rows: the main thread waits
            }
        }
    }
    // One user action, then its aftermath.
    void act(const std::function<void()>& action, const std::function<bool()>& done = {}) {
        const auto start = BenchClock::now();
        const double cpuStart = threadCpuMs();
        const long faultsStart = threadMinorFaults();
        action();
        note(BenchClock::now() - start, threadCpuMs() - cpuStart, threadMinorFaults() - faultsStart);
        doneAt.reset();
        settle(done);
        // From the action to the first turn after which `done` held.
        if (doneAt) shownAfter += std::chrono::duration<double, std::milli>(*doneAt - start).count();
    }
    void note(BenchClock::duration turn, double cpuMs, long faults) {
        const double ms = std::chrono::duration<double, std::milli>(turn).count();
        longest = std::max(longest, ms);
        mostFaults = std::max(mostFaults, faults);
        allFaults += faults;
        longestCpu = std::max(longestCpu, cpuMs);
        total += ms;
    }
    // The main thread's own processor time: on a busy machine a turn's wall time also counts the
    // time other processes held the core.
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }
    // The main thread's minor page faults so far.
    static long threadMinorFaults() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }
    void resetCounters() {
        longest = longestCpu = total = shownAfter = 0;
        mostFaults = allFaults = 0;
    }
    void report(benchmark::State& state, std::int64_t actions) const {
        state.counters["longest_task_ms"] = longest;
        state.counters["longest_task_cpu_ms"] = longestCpu;
        state.counters["total_ms"] = actions > 0 ? total / static_cast<double>(actions) : 0;
        // The main thread's minor page faults: in its busiest turn for faults, and per action.
        state.counters["turn_faults_max"] = static_cast<double>(mostFaults);
        state.counters["faults_per_action"] = actions > 0 ? static_cast<double>(allFaults) / static_cast<double>(actions) : 0;
    }
    std::string firstNewName() const {
        const auto& shown = table->columns();
        const int newName = static_cast<int>(std::find(shown.begin(), shown.end(), WorkspaceListColumn::newName) - shown.begin());
        return table->index(0, newName).data().toString().toStdString() + " / " + viewModel->rows().front().previewName +
               (viewModel->preview().isLocalPreviewUnderWay() ? " (preview under way)" : "") + (table->isSettling() ? " (settling)" : "");
    }
    // The first rows on screen show `prefix` in their new names.
    bool visibleRowsShow(const std::string& prefix) const {
        const int newName = static_cast<int>(std::find(table->columns().begin(), table->columns().end(),
                                                       WorkspaceListColumn::newName) -
                                             table->columns().begin());
        for (int row = 0; row < std::min(table->rowCount(), 10); ++row) {
            if (table->index(row, newName).data().toString().toStdString().find(prefix) == std::string::npos) return false;
        }
        return true;
    }

    LQBench::ScratchFolder scratch{"lq-bench-table"};
    std::shared_ptr<Views::QtMainExecutor> executor = std::make_shared<Views::QtMainExecutor>(&application());
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    NoChooser chooser;
    WorkspaceDesktopFileManager opener;
    QWidget window;
    FileCollectionView* area = nullptr;
    WorkspaceFileTableModel* table = nullptr;
    double longest = 0;
    double longestCpu = 0;
    long mostFaults = 0;
    long allFaults = 0;
    double total = 0;
    // Summed over the actions: how long after each one its `done` first held.
    double shownAfter = 0;
    std::optional<BenchClock::time_point> doneAt;
};

// One keystroke in the insert field: every row gets a new name.
void BM_RuleKeystroke(benchmark::State& state) {
    TableBench bench(state.range(0));
    std::int64_t edit = 0;
    bench.act([&] { bench.viewModel->setRuleDraft(insertDraft(edit++)); });
    bench.resetCounters();
    for (auto _ : state) {
        const std::string prefix = "新_" + std::to_string(edit % 10);
        bench.act([&] { bench.viewModel->setRuleDraft(insertDraft(edit)); },
                  [&] { return bench.visibleRowsShow(prefix); });
        if (!bench.visibleRowsShow(prefix)) {
            state.SkipWithError(("visible rows do not show the edit: " + bench.firstNewName()).c_str());
            break;
        }
        ++edit;
    }
    bench.report(state, state.iterations());
    // From the keystroke until the rows on screen show the new names.
    state.counters["visible_named_ms"] =
        state.iterations() > 0 ? bench.shownAfter / static_cast<double>(state.iterations()) : 0;
}
BENCHMARK(BM_RuleKeystroke)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One row's remove button, in the middle of the list.
void BM_RemoveOneRow(benchmark::State& state) {
    TableBench bench(state.range(0));
    bench.act([&] { bench.viewModel->setRuleDraft(insertDraft(1)); });
    bench.resetCounters();
    for (auto _ : state) {
        const std::size_t before = bench.viewModel->rows().size();
        const std::string id = bench.viewModel->rows()[before / 2].id();
        bench.act([&] { bench.table->actions(id).remove(); });
        LQBench::failUnless(state, bench.table->rowCount() + 1 == static_cast<int>(before), "the row was not removed");
    }
    bench.report(state, state.iterations());
}
BENCHMARK(BM_RemoveOneRow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clear button, then the rows listed again (not measured).
void BM_ClearList(benchmark::State& state) {
    TableBench bench(state.range(0));
    bench.resetCounters();
    double longest = 0;
    double longestCpu = 0;
    double total = 0;
    for (auto _ : state) {
        bench.act([&] { bench.viewModel->list().clear(); });
        LQBench::failUnless(state, bench.table->rowCount() == 0, "the list was not cleared");
        longest = std::max(longest, bench.longest);
        longestCpu = std::max(longestCpu, bench.longestCpu);
        total += bench.total;
        state.PauseTiming();
        bench.viewModel->setRows(benchRows(state.range(0)));
        bench.settle();
        bench.resetCounters();
        state.ResumeTiming();
    }
    bench.longest = longest;
    bench.longestCpu = longestCpu;
    bench.total = total;
    bench.report(state, state.iterations());
}
BENCHMARK(BM_ClearList)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a feature holding the rows to another one and back.
void BM_FeatureSwitch(benchmark::State& state) {
    TableBench bench(state.range(0));
    bench.resetCounters();
    for (auto _ : state) {
        bench.act([&] { bench.viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes); });
        bench.act([&] { bench.viewModel->setSelectedFeature(WorkspaceFeature::fileRename); });
        LQBench::failUnless(state, bench.table->rowCount() == state.range(0), "the rows did not come back");
    }
    bench.report(state, 2 * state.iterations());
}
BENCHMARK(BM_FeatureSwitch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window made narrower or wider by 120 px.
void BM_Resize(benchmark::State& state) {
    TableBench bench(state.range(0));
    bench.resetCounters();
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        bench.act([&] {
            bench.window.resize(narrow ? 1160 : 1280, 800);
            bench.area->resize(bench.window.size());
        });
    }
    bench.report(state, state.iterations());
}
BENCHMARK(BM_Resize)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
