// The task list's row measurement at the list sizes a folder import reaches: every row measured
// (a new list, a new width), the rows of one screen at a new width, one preview change, a stream
// of appended rows, and a scroll frame of the window arithmetic. Character widths come from a
// table standing in for the font (ASCII of varied widths, CJK 14 px, everything else 12 px), so the
// figures are this code's own cost; the views measure each distinct character once per font.

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"
#include "App/Views/Workspace/WorkspaceListRowHeight.h"
#include "App/Views/Workspace/WorkspaceListWindowing.h"
#include "App/Views/Workspace/WorkspaceVirtualizedRowHeightStore.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace LQBatchRename;

WorkspaceMeasuringFont benchFont(std::uint64_t generation = 0) {
    WorkspaceMeasuringFont font;
    font.key = {"Noto Sans CJK SC", 14, generation};
    font.lineHeight = 20.3;
    font.characterWidth = [](std::string_view character) {
        if (character.size() == 1) return 6.0 + static_cast<double>(static_cast<unsigned char>(character[0]) % 5);
        return character.size() == 3 ? 14.0 : 12.0;
    };
    return font;
}

// Camera names, Chinese document names and long descriptive names, in 1,000 folders.
std::vector<WorkspaceFileRow> benchRows(std::size_t count, std::size_t firstID = 0) {
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(count);
    for (std::size_t n = firstID; n < firstID + count; ++n) {
        std::string name;
        switch (n % 3) {
        case 0: name = "IMG_" + std::to_string(100000 + n) + ".JPG"; break;
        case 1: name = "项目季度报告_第" + std::to_string(n) + "版_最终修订.docx"; break;
        default:
            name = "Quarterly planning notes for the regional sales meeting, draft " + std::to_string(n) + ".txt";
            break;
        }
        const std::string url = "/home/user/Documents/Archive " + std::to_string(n % 1000) + "/" + name;
        WorkspaceFileRow row("row-" + std::to_string(n), WorkspaceFileImportMetadata{url});
        row.previewName = "renamed-" + row.originalName;
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Measuring {
    WorkspaceCharacterWrap wrap;
    WorkspaceListRowHeight heights{wrap};
    WorkspaceVirtualizedRowHeightStore store;
    WorkspaceMeasuringFont font = benchFont();
    WorkspaceVirtualizedRowHeightStore::Measure measureAt(double width) {
        return [this, width](const WorkspaceFileRow& row) {
            return heights.measuredHeight(row, WorkspaceListKind::rename, width, font);
        };
    }
    WorkspaceVirtualizedRowHeightStore::Layout layoutAt(double width) const {
        return {WorkspaceListKind::rename, width, 43, font.key};
    }
};

// A new list: every row measured with cold caches.
void BM_MeasureAllRows(benchmark::State& state) {
    const auto rows = benchRows(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto measuring = std::make_unique<Measuring>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(measuring->store.update(rows, measuring->layoutAt(900), measuring->measureAt(900)));
        state.PauseTiming();
        measuring.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeasureAllRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The window is resized: every row measured again at the new width (character widths known).
void BM_MeasureAllRowsAtANewWidth(benchmark::State& state) {
    const auto rows = benchRows(static_cast<std::size_t>(state.range(0)));
    Measuring measuring;
    measuring.store.update(rows, measuring.layoutAt(900), measuring.measureAt(900));
    double width = 900;
    for (auto _ : state) {
        width = width >= 1400 ? 900 : width + 1;
        benchmark::DoNotOptimize(measuring.store.update(rows, measuring.layoutAt(width), measuring.measureAt(width)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeasureAllRowsAtANewWidth)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The rows of one screen (40) measured at a new width, ahead of the rest.
void BM_MeasureVisibleRowsAtANewWidth(benchmark::State& state) {
    const auto rows = benchRows(static_cast<std::size_t>(state.range(0)));
    Measuring measuring;
    measuring.store.update(rows, measuring.layoutAt(900), measuring.measureAt(900));
    double width = 900;
    std::size_t first = 0;
    for (auto _ : state) {
        width = width >= 1400 ? 901 : width + 1;
        first = (first + 4999) % (rows.size() - 40);
        for (std::size_t i = first; i < first + 40; ++i) {
            benchmark::DoNotOptimize(measuring.heights.height(rows[i], WorkspaceListKind::rename, width, measuring.font));
        }
    }
}
BENCHMARK(BM_MeasureVisibleRowsAtANewWidth)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// One row's preview name changes, told to the store as that row's change.
void BM_OnePreviewChange(benchmark::State& state) {
    auto rows = benchRows(static_cast<std::size_t>(state.range(0)));
    Measuring measuring;
    measuring.store.update(rows, measuring.layoutAt(900), measuring.measureAt(900));
    std::size_t n = 0;
    for (auto _ : state) {
        const std::size_t index = (n * 7919) % rows.size();
        rows[index].previewName = "edited " + std::to_string(n++) + " " + rows[index].originalName;
        benchmark::DoNotOptimize(
            measuring.store.updateRows(rows, index, 1, measuring.layoutAt(900), measuring.measureAt(900)));
    }
}
BENCHMARK(BM_OnePreviewChange)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The whole list handed over again with nothing changed (the store finds that out by itself).
void BM_UnchangedListReconciled(benchmark::State& state) {
    const auto rows = benchRows(static_cast<std::size_t>(state.range(0)));
    Measuring measuring;
    measuring.store.update(rows, measuring.layoutAt(900), measuring.measureAt(900));
    for (auto _ : state) {
        benchmark::DoNotOptimize(measuring.store.update(rows, measuring.layoutAt(900), measuring.measureAt(900)));
    }
}
BENCHMARK(BM_UnchangedListReconciled)->Arg(100'000)->Unit(benchmark::kMillisecond);

// An import streaming 100,000 rows in 100 chunks: the store is updated after every chunk, told of
// the appended rows (argument 1) or left to find them itself (argument 0).
void BM_StreamedImport(benchmark::State& state) {
    const bool toldOfChange = state.range(0) == 1;
    const auto all = benchRows(100'000);
    for (auto _ : state) {
        state.PauseTiming();
        auto measuring = std::make_unique<Measuring>();
        std::vector<WorkspaceFileRow> rows;
        rows.reserve(all.size());
        state.ResumeTiming();
        for (std::size_t chunk = 0; chunk < 100; ++chunk) {
            rows.insert(rows.end(), all.begin() + static_cast<std::ptrdiff_t>(chunk * 1000),
                        all.begin() + static_cast<std::ptrdiff_t>((chunk + 1) * 1000));
            if (toldOfChange) {
                const WorkspaceRowsChange change{WorkspaceRowsChange::Kind::inserted, chunk * 1000, 1000};
                benchmark::DoNotOptimize(
                    measuring->store.update(rows, change, measuring->layoutAt(900), measuring->measureAt(900)));
            } else {
                benchmark::DoNotOptimize(
                    measuring->store.update(rows, measuring->layoutAt(900), measuring->measureAt(900)));
            }
        }
        state.PauseTiming();
        measuring.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StreamedImport)->Arg(0)->Arg(1)->ArgNames({"toldOfChange"})->Unit(benchmark::kMillisecond);

// Line counts of names that take the code-point path against the same names with one combining
// mark, which sends them through the grapheme break iterator.
void BM_LineCount(benchmark::State& state) {
    WorkspaceCharacterWrap wrap;
    const auto font = benchFont();
    std::string name = "项目季度报告_第12版_最终修订_Quarterly planning notes.docx";
    if (state.range(0) == 1) name += "e\u0301";
    for (auto _ : state) benchmark::DoNotOptimize(wrap.lineCount(name, 174, font, 5));
}
BENCHMARK(BM_LineCount)->Arg(0)->Arg(1)->ArgNames({"combiningMark"});

// A scroll frame and a jump of the window over 100,000 rows.
class NoTimers final : public MainExecutor {
public:
    void post(Task) override {}
    void postAfter(std::chrono::milliseconds, Task) override {}
};

void BM_WindowScrollFrame(benchmark::State& state) {
    NoTimers executor;
    WorkspaceListWindowDriver driver(executor);
    driver.setRowCount(100'000);
    driver.setRowHeight(43);
    driver.setViewportHeight(700);
    driver.refresh(true, 0);
    const double step = static_cast<double>(state.range(0));
    double offset = 0;
    for (auto _ : state) {
        offset = offset > 4'000'000 ? 0 : offset + step;
        driver.noteDocumentOffset(offset);
        benchmark::DoNotOptimize(driver.window());
    }
}
BENCHMARK(BM_WindowScrollFrame)->Arg(12)->Arg(20'000)->ArgNames({"step"});

} // namespace
