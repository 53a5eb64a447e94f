// The workbench as the program builds it (its view model, the task-list area with the file table
// and progress overlay, the main executor on the Qt event loop), offscreen, driven as a user drives
// it: files chosen one by one, a folder of the same files, a start press over the listed rows.
// Counters: `longest_task_ms`, the longest single event the main thread handled (a posted task, a
// paint, a timer), `longest_task_cpu_ms`, the most processor time the main thread spent in one event
// (robust on a loaded machine), `busy_ms`, the main thread's time in events, and `total_ms` to the
// end of the action (the benchmark's time).

#include "TimedApplication.h"

#include "App/Views/Workspace/FileCollectionView.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "BenchSupport.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "WorkspaceBenchSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

using namespace LQBatchRename;
using Clock = std::chrono::steady_clock;

TimedApplication& application() {
    static int argc = 1;
    static char name[] = "bench_workspace_import";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static auto* app = new TimedApplication(argc, argv);
    return *app;
}

class NoChooser final : public WorkspaceItemChooser {
public:
    void choose(QWidget*, const WorkspaceItemChoice&, Completion) override {}
};

class NoFileManager final : public WorkspaceFileManagerRevealing {
public:
    bool revealItem(const std::string&) override { return false; }
    bool openFolder(const std::string&) override { return false; }
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Runs the event loop until `done()` holds, then until nothing has been delivered for 50 ms.
void runUntil(TimedApplication& app, const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (;;) {
        const auto before = app.busy;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (app.busy == before) return;
    }
}

// The workbench on screen: the view model and the task-list area in a 1280 × 800 window.
struct Workbench {
    explicit Workbench(const std::string& scratch)
        : executor(std::make_shared<Views::QtMainExecutor>(&application())),
          viewModel(LQBench::makeBenchWorkspace(executor, scratch + "/defaults.json")) {
        viewModel->setIsHomeVisible(false);
        window.resize(1280, 800);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new FileCollectionView(fileCollectionWorkbench(*viewModel), *executor, chooser, opener, &window));
        window.show();
        runUntil(application(), [] { return true; });
    }
    // Adds `urls` as picked items and runs the loop until the import has ended.
    void add(std::vector<std::string> urls) {
        bool ended = false;
        viewModel->imports().addURLsWithProgress(std::move(urls), [&] { ended = true; });
        runUntil(application(), [&] { return ended; });
    }
    void clear() {
        viewModel->setRows({});
        runUntil(application(), [] { return true; });
    }

    std::shared_ptr<Views::QtMainExecutor> executor;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    NoChooser chooser;
    NoFileManager opener;
    QWidget window;
};

void report(benchmark::State& state, Clock::duration longest, double longestCpuMs, Clock::duration busy,
            Clock::duration total) {
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["longest_task_ms"] = milliseconds(longest);
    state.counters["longest_task_cpu_ms"] = longestCpuMs;
    state.counters["busy_ms"] = milliseconds(busy) / iterations;
    state.counters["total_ms"] = milliseconds(total) / iterations;
}

// Imports `count` files, given one by one or as their folder, into an empty list.
void importFiles(benchmark::State& state, bool individually) {
    auto& app = application();
    LQBench::ScratchFolder scratch{"lq-bench-import"};
    const std::string folder = scratch.path() + "/files";
    const auto names = LQBench::makeFiles(folder, state.range(0), LQBench::FileContent::empty);
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) paths.push_back(folder + "/" + name);
    Workbench workbench(scratch.path());

    Clock::duration longest{};
    double longestCpuMs = 0;
    Clock::duration busy{};
    Clock::duration total{};
    std::size_t listed = 0;
    for (auto _ : state) {
        app.reset();
        const auto start = Clock::now();
        workbench.add(individually ? paths : std::vector<std::string>{folder});
        total += Clock::now() - start;
        longest = std::max(longest, app.longest);
        longestCpuMs = std::max(longestCpuMs, app.longestCpuMs);
        busy += app.busy;
        state.PauseTiming();
        listed = workbench.viewModel->rows().size();
        workbench.clear();
        state.ResumeTiming();
    }
    if (listed != paths.size()) state.SkipWithError(("listed " + std::to_string(listed) + " rows").c_str());
    report(state, longest, longestCpuMs, busy, total);
}

void BM_AddFilesIndividually(benchmark::State& state) { importFiles(state, true); }
void BM_ImportFolderOfFiles(benchmark::State& state) { importFiles(state, false); }

// Runs the event loop until `done()` holds, then on for `after` to take in the turns the action
// left behind. The workbench is never quiet while it waits for a plan: its spinner turns. False
// when `done()` did not come to hold within a minute.
bool runUntilThenFor(const std::function<bool()>& done, std::chrono::milliseconds after) {
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.elapsed() > 60'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    since.restart();
    while (since.elapsed() < after.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
}

// A click on `button` as the window system delivers it: a press and a release on the event loop.
void click(QAbstractButton& button) {
    const QPointF centre = QRectF(button.rect()).center();
    const QPointF global = button.mapToGlobal(centre);
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                         Qt::NoButton, Qt::NoModifier));
}

// A click on the start button over `count` listed files: the rename's checks and its preview
// request, until the request reaches the operation side (then 200 ms more of the loop, whose
// turns count towards the longest task).
void BM_StartPress(benchmark::State& state) {
    auto& app = application();
    LQBench::ScratchFolder scratch{"lq-bench-start"};
    const std::string folder = scratch.path() + "/files";
    LQBench::makeFiles(folder, state.range(0), LQBench::FileContent::empty);
    Workbench workbench(scratch.path());
    workbench.add({folder});

    Clock::duration longest{};
    double longestCpuMs = 0;
    Clock::duration busy{};
    Clock::duration total{};
    auto& viewModel = *workbench.viewModel;
    // The operation side: it takes the request, and answers nothing.
    std::size_t requests = 0;
    Clock::time_point requestedAt;
    auto actions = viewModel.actions();
    actions.requestPreview = [&](const WorkspacePreviewIntent&) {
        ++requests;
        requestedAt = Clock::now();
    };
    viewModel.updateActions(std::move(actions));
    auto* start = workbench.window.findChild<QAbstractButton*>(QStringLiteral("toolbar-start-button"));
    if (start == nullptr || !start->isEnabled()) {
        state.SkipWithError("no start button to press");
        return;
    }
    for (auto _ : state) {
        app.reset();
        const std::size_t before = requests;
        const auto pressed = Clock::now();
        click(*start);
        if (!runUntilThenFor([&] { return requests > before; }, std::chrono::milliseconds(200))) {
            state.SkipWithError(("the press asked for no preview: " + viewModel.operationStatus().message).c_str());
            return;
        }
        total += requestedAt - pressed;
        longest = std::max(longest, app.longest);
        longestCpuMs = std::max(longestCpuMs, app.longestCpuMs);
        busy += app.busy;
        // No operation side answers the request: the workbench goes back to editing for the next press.
        state.PauseTiming();
        auto status = viewModel.operationStatus();
        status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
        status.message.clear();
        viewModel.setOperationStatus(std::move(status));
        runUntil(app, [] { return true; });
        state.ResumeTiming();
    }
    if (workbench.viewModel->rows().size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("rows lost");
    }
    report(state, longest, longestCpuMs, busy, total);
}

BENCHMARK(BM_AddFilesIndividually)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportFolderOfFiles)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartPress)->Arg(10'000)->Arg(100'000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
