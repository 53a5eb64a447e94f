// The workbench's root view with 100,000 listed rows: a feature switch back to the full list,
// measured to the first complete paint of the window, with the visible rows checked exactly.

#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "BenchSupport.h"
#include "WorkspaceBenchSupport.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace LQBatchRename;

// Runs what the view model posts when drained, in posting order; delays are not waited for.
class DrainingExecutor final : public MainExecutor {
public:
    // Appending here while drain takes from the front is what keeps posting order.
    void post(Task task) override { m_tasks.push_back(std::move(task)); }
    // The delay is dropped, so a task posted with a long delay runs ahead of an immediate one
    // posted after it.
    void postAfter(std::chrono::milliseconds, Task task) override { m_tasks.push_back(std::move(task)); }
    void drain() {
        // Tasks may post further tasks while they run, and the same drain picks those up too. The
        // budget ends a drain after 100,000 tasks, so one that keeps reposting itself cannot hang
        // the benchmark; what is left stays queued for the next drain.
        for (int budget = 100'000; !m_tasks.empty() && budget > 0; --budget) {
            // The task leaves the queue before it runs, so one that posts or drains again never
            // finds itself still at the front.
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            task();
        }
    }

private:
    std::deque<Task> m_tasks;
};

// The rows as a one-column table, reset whenever the view model publishes a new list (the list's
// own model and delegate are not part of these views).
class RowsModel final : public QAbstractTableModel {
public:
    explicit RowsModel(MainWorkspaceViewModel& viewModel) : m_viewModel(viewModel) {
        // Qt needs beginResetModel before the rows change and endResetModel after, so the two
        // phases of one change must arrive as a pair; changes to other properties are ignored.
        m_observation = viewModel.observe([this](const WorkspacePropertyChange& change) {
            if (change.property != WorkspacePublishedProperty::rows) return;
            if (change.phase == WorkspaceChangePhase::willChange) beginResetModel(); else endResetModel();
        });
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_viewModel.rows().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    // Rows are read live from the view model and the row number is not range-checked, so callers
    // must pass a valid index within the current list.
    QVariant data(const QModelIndex& index, int role) const override {
        const auto& row = m_viewModel.rows()[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return QString::fromStdString(row.originalName);
        if (role == WorkspaceTaskListView::rowIDRole) return QString::fromStdString(row.id());
        return {};
    }

private:
    MainWorkspaceViewModel& m_viewModel;
    WorkspaceObservationToken m_observation;
};

class NoChooser final : public WorkspaceItemChooser {
public:
    // The completion is dropped uncalled, so a choice asked for during the benchmark would stay
    // unanswered.
    void choose(QWidget*, const WorkspaceItemChoice&, Completion) override {}
};

QApplication& application() {
    // QApplication keeps referring to argc and argv for as long as it lives, hence the static
    // storage. The application is created on the first call and never deleted; later calls return
    // the same one.
    static int argc = 1;
    static char name[] = "bench_workspace_views";
    static char* argv[] = {name, nullptr};
    // This has to precede the constructor, which picks the platform plugin. A platform already set
    // in the environment is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::vector<WorkspaceFileRow> rows(std::int64_t count) {
    std::vector<WorkspaceFileRow> result;
    result.reserve(static_cast<std::size_t>(count));
    for (std::int64_t n = 0; n < count; ++n) {
        // Row 1234 gets the id "row-1234" and the path "/home/user/Pictures/Album
        // 234/IMG_1234.jpg". The remainder spreads the files over at most 1,000 folders, so
        // 100,000 rows put 100 files in each.
        result.emplace_back("row-" + std::to_string(n),
                            WorkspaceFileImportMetadata{"/home/user/Pictures/Album " + std::to_string(n % 1000) +
                                                        "/IMG_" + std::to_string(n) + ".jpg"});
    }
    return result;
}

void BM_FeatureSwitchToFirstPaint(benchmark::State& state) {
    // A QApplication must exist before the first widget is constructed.
    application();
    LQBench::ScratchFolder scratch{"lq-bench-views"};
    auto executor = std::make_shared<DrainingExecutor>();
    auto viewModel = LQBench::makeBenchWorkspace(executor, scratch.path() + "/defaults.json");
    viewModel->setIsHomeVisible(false);
    viewModel->setRows(rows(state.range(0)));
    executor->drain();

    // Declared after the view model and before the window, so the window and its child views are
    // destroyed while both the chooser and the view model still exist.
    NoChooser chooser;
    QWidget window;
    window.resize(1280, 800);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // Filled in by the task list maker below, which must have run before the checks after the loop
    // use the pointer.
    WorkspaceTaskListView* table = nullptr;
    MainWorkspacePanelMakers makers;
    makers.taskListArea = [&](QWidget* parent, const DesignTheme&) -> QWidget* {
        table = new WorkspaceTaskListView(*viewModel, viewModel->list(), *executor, parent);
        table->setModel(new RowsModel(*viewModel));
        // Fixed 40-pixel rows make a row's position depend on its number alone, which the
        // visible-row arithmetic at the end relies on.
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(40);
        return table;
    };
    column->addWidget(new MainWorkspaceView(mainWorkspaceViewWorkbench(*viewModel), chooser, {false, false, QStringLiteral("批量助手")},
                                            std::move(makers), &window));
    // Showing the window and settling its events and posted tasks here keeps the cost of the first
    // display out of the timed loop.
    window.show();
    QCoreApplication::processEvents();
    executor->drain();

    std::size_t otherFeatureRows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Switching away is untimed, and its tasks and events are worked off before timing
        // resumes, so that none of them is charged to the switch back.
        viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
        executor->drain();
        QCoreApplication::processEvents();
        otherFeatureRows = viewModel->rows().size();
        state.ResumeTiming();

        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        executor->drain();
        QCoreApplication::processEvents();
        // grab renders the window and its children into a pixmap before returning, so the paint
        // falls within the timed section.
        benchmark::DoNotOptimize(window.grab());
    }

    // The rows on screen after the switch: from the first row down to the last one the viewport
    // shows, exactly.
    const int rowCount = table->model()->rowCount();
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    const int viewportHeight = table->viewport()->height();
    const int firstVisible = table->rowAt(0);
    const int lastVisible = table->rowAt(viewportHeight - 1);
    // Division rounded up, so a partly visible bottom row counts. A 700-pixel viewport gives (700
    // + 39) / 40 = 18 rows, the last being 17; at 680 pixels it is 719 / 40 = 17 rows, the last
    // being 16.
    const int expectedLast = std::min(rowCount, (viewportHeight + rowHeight - 1) / rowHeight) - 1;
    if (rowCount != state.range(0) || firstVisible != 0 || lastVisible != expectedLast) {
        state.SkipWithError(("visible rows " + std::to_string(firstVisible) + "…" + std::to_string(lastVisible) +
                             " of " + std::to_string(rowCount) + ", expected 0…" + std::to_string(expectedLast))
                                .c_str());
    }
    state.counters["rows"] = rowCount;
    // The other feature keeps its own list: the switch publishes the whole list again.
    state.counters["otherFeatureRows"] = static_cast<double>(otherFeatureRows);
    // Both ends are included: rows 0 to 17 count as 18.
    state.counters["visibleRows"] = lastVisible - firstVisible + 1;
}
BENCHMARK(BM_FeatureSwitchToFirstPaint)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
