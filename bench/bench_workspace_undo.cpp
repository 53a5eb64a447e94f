// The workbench's undo memory and the promotion of renamed rows over long lists.
//
// BM_UndoSnapshots: the heap that the undo rows of 20 requests over one list of 100,000 rows hold
// (every snapshot kept alive, as the undo memory keeps them), measured as the growth of the heap in
// use (glibc's mallinfo2), beside the heap of one copy of the rows. The argument is how many rows
// change between two requests (0, 1,000 or all of them). BM_UndoSnapshotsCopyingEveryRow is the
// same run with one map copy of the rows per request, for comparison.
//
// BM_UndoSnapshotSetAside / BM_UndoSnapshotReadBack: one snapshot of 100,000 rows written to the
// unnamed-file store (its bytes, then kept: what a worker does when a batch stops being the
// newest) and read back (what an undo of such a batch does on the main thread before it is sent).
// The store's folder is the system's temporary folder. BM_UndoSnapshotSwapIn: what the main thread
// does when the written snapshot takes the place of the one in memory.
//
// BM_PromoteRenamedFolders: promotion after a folder rename of F folders, each holding 9 listed
// folders that were not renamed (10·F rows), in place; the paths need not exist. The preview
// names' recomputation that follows a folder promotion is included.

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/WorkspaceUndoRowSnapshot.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileSystem/FileColdByteStore.h"

#include "BenchSupport.h"
#include "WorkspaceBenchSupport.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace LQBatchRename;

constexpr int kRows = 100'000;
constexpr int kRequests = 20;
constexpr double kMiB = 1024.0 * 1024.0;

double heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

std::vector<WorkspaceFileRow> listedRows() {
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        auto row = WorkspaceFileRow::planned(WorkspaceFileRow::makeID(), "holiday photo " + std::to_string(i) + ".jpeg",
                                             "/home/someone/Pictures/2026 summer/camera roll", false);
        row.status = WorkspaceRowStatus::previewReady();
        rows.push_back(std::move(row));
    }
    return rows;
}

// What a batch changes between two requests: `changed` rows (spread over the list) are renamed,
// and their rows moved to the new names as a committed rename moves them.
void changeRows(std::vector<WorkspaceFileRow>& rows, int changed, int request) {
    if (changed == 0) return;
    const int step = kRows / changed;
    for (int i = 0; i < kRows; i += step) {
        rows[i].previewName = "trip " + std::to_string(request) + " photo " + std::to_string(i) + ".jpeg";
        rows[i].setSourceURL(rows[i].parentPath.str() + "/" + rows[i].previewName);
    }
}

template <class Capture>
void measureSnapshots(benchmark::State& state, Capture capture) {
    const int changed = static_cast<int>(state.range(0));
    double held = 0, oneCopy = 0;
    for (auto _ : state) {
        const double beforeRows = heapInUse();
        auto rows = listedRows();
        oneCopy = heapInUse() - beforeRows;
        const double before = heapInUse();
        {
            auto kept = capture(rows, changed);
            benchmark::DoNotOptimize(kept);
            held = heapInUse() - before;
        }
    }
    state.counters["requests"] = kRequests;
    state.counters["rows_changed_per_request"] = changed;
    state.counters["held_MiB"] = held / kMiB;
    state.counters["one_copy_of_rows_MiB"] = oneCopy / kMiB;
    state.counters["held_per_copy"] = held / oneCopy;
}

void BM_UndoSnapshots(benchmark::State& state) {
    measureSnapshots(state, [](std::vector<WorkspaceFileRow>& rows, int changed) {
        std::vector<WorkspaceUndoRowSnapshot> kept;
        WorkspaceUndoRowSnapshot previous;
        for (int request = 0; request < kRequests; ++request) {
            changeRows(rows, changed, request);
            kept.push_back(WorkspaceUndoRowSnapshot::capture(rows, previous));
            previous = kept.back();
        }
        return kept;
    });
}
BENCHMARK(BM_UndoSnapshots)->Arg(0)->Arg(1'000)->Arg(kRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// One map copy of every row per request (how the undo rows were kept before they were shared).
void BM_UndoSnapshotsCopyingEveryRow(benchmark::State& state) {
    measureSnapshots(state, [](std::vector<WorkspaceFileRow>& rows, int changed) {
        std::vector<std::shared_ptr<const std::unordered_map<std::string, WorkspaceFileRow>>> kept;
        for (int request = 0; request < kRequests; ++request) {
            changeRows(rows, changed, request);
            auto byID = std::make_shared<std::unordered_map<std::string, WorkspaceFileRow>>();
            byID->reserve(rows.size());
            for (const auto& row : rows) byID->emplace(row.id(), row);
            kept.push_back(std::move(byID));
        }
        return kept;
    });
}
BENCHMARK(BM_UndoSnapshotsCopyingEveryRow)->Arg(0)->Arg(1'000)->Arg(kRows)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UndoSnapshotSetAside(benchmark::State& state) {
    const auto snapshot = WorkspaceUndoRowSnapshot::capture(listedRows());
    Infrastructure::FileColdByteStore store("/tmp", Infrastructure::LinuxFileSystemCalls::shared());
    for (auto _ : state) {
        auto setAside = snapshot.setAside(store);
        if (!setAside) {
            state.SkipWithError("the store kept nothing");
            return;
        }
        benchmark::DoNotOptimize(setAside);
    }
    std::string encoded;
    snapshot.appendTo(encoded);
    state.counters["rows"] = static_cast<double>(snapshot.size());
    state.counters["bytes_MiB"] = static_cast<double>(encoded.size()) / kMiB;
}
BENCHMARK(BM_UndoSnapshotSetAside)->Unit(benchmark::kMillisecond);

void BM_UndoSnapshotEncodeOnly(benchmark::State& state) {
    const auto snapshot = WorkspaceUndoRowSnapshot::capture(listedRows());
    for (auto _ : state) {
        std::string encoded;
        snapshot.appendTo(encoded);
        benchmark::DoNotOptimize(encoded);
    }
}
BENCHMARK(BM_UndoSnapshotEncodeOnly)->Unit(benchmark::kMillisecond);

void BM_UndoSnapshotReadBack(benchmark::State& state) {
    Infrastructure::FileColdByteStore store("/tmp", Infrastructure::LinuxFileSystemCalls::shared());
    const auto setAside = WorkspaceUndoRowSnapshot::capture(listedRows()).setAside(store);
    if (!setAside) {
        state.SkipWithError("the store kept nothing");
        return;
    }
    for (auto _ : state) {
        auto loaded = setAside->loaded();
        if (loaded.size() != static_cast<std::size_t>(kRows)) state.SkipWithError("rows lost");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_UndoSnapshotReadBack)->Unit(benchmark::kMillisecond);

// The read-back's decoding alone, from bytes in memory.
void BM_UndoSnapshotDecodeOnly(benchmark::State& state) {
    std::string encoded;
    WorkspaceUndoRowSnapshot::capture(listedRows()).appendTo(encoded);
    for (auto _ : state) benchmark::DoNotOptimize(WorkspaceUndoRowSnapshot::readFrom(encoded));
}
BENCHMARK(BM_UndoSnapshotDecodeOnly)->Unit(benchmark::kMillisecond);

// What the main thread does when a written snapshot is swapped in: the in-memory rows are freed
// (when no later capture shares them).
void BM_UndoSnapshotSwapIn(benchmark::State& state) {
    const auto rows = listedRows();
    Infrastructure::FileColdByteStore store("/tmp", Infrastructure::LinuxFileSystemCalls::shared());
    for (auto _ : state) {
        state.PauseTiming();
        auto held = WorkspaceUndoRowSnapshot::capture(rows);
        auto setAside = held.setAside(store);
        if (!setAside) {
            state.SkipWithError("the store kept nothing");
            return;
        }
        state.ResumeTiming();
        held = std::move(*setAside);
        benchmark::DoNotOptimize(held);
    }
}
BENCHMARK(BM_UndoSnapshotSwapIn)->Unit(benchmark::kMillisecond);

class QueuedMainExecutor final : public MainExecutor {
public:
    void post(Task task) override { m_tasks.push_back(std::move(task)); }
    void postAfter(std::chrono::milliseconds, Task task) override { m_tasks.push_back(std::move(task)); }

private:
    std::deque<Task> m_tasks;
};

void BM_PromoteRenamedFolders(benchmark::State& state) {
    const int folders = static_cast<int>(state.range(0));
    LQBench::ScratchFolder settings("lq-bench-promotion-defaults");
    auto executor = std::make_shared<QueuedMainExecutor>();
    const auto viewModelOwner = LQBench::makeBenchWorkspace(executor, settings.path() + "/defaults.json");
    MainWorkspaceViewModel& viewModel = *viewModelOwner;
    viewModel.setSelectedFeature(WorkspaceFeature::folderRename);

    const std::string root = "/nonexistent-lq-bench/library";
    std::vector<WorkspaceFileRow> rows;
    std::set<std::string> renamed;
    std::map<std::string, std::string> names;
    for (int f = 0; f < folders; ++f) {
        const std::string name = "album " + std::to_string(f);
        rows.push_back(WorkspaceFileRow::planned("folder-" + std::to_string(f), name, root, true));
        renamed.insert(rows.back().id());
        names[rows.back().id()] = "renamed " + name;
        for (int c = 0; c < 9; ++c) {
            rows.push_back(WorkspaceFileRow::planned("child-" + std::to_string(f) + "-" + std::to_string(c),
                                                     "disc " + std::to_string(c), root + "/" + name, true));
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        viewModel.setRows(rows);
        state.ResumeTiming();
        viewModel.results().promoteSuccessfulRenameRows(renamed, names);
    }
    if (viewModel.rows()[1].sourceURL() != root + "/renamed album 0/disc 0") state.SkipWithError("descendant did not follow");
    state.counters["renamed_folders"] = folders;
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_PromoteRenamedFolders)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
