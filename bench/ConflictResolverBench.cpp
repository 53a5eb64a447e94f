// Resolving a batch is part of every rename preview; these measure the resolver per request on
// the two shapes that walk deepest: one long chain (each entry takes the next one's name) and one
// long cycle (every entry steps aside to a staging name and back). BM_ResolveOneName: every entry
// is renamed to one name, so all but the first take a "(n)" variant of it.

#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolver.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

const ConflictDirectoryKey kDir{"volume-1", "folder-1"};

struct Batch {
    std::vector<ConflictRenameRequest> requests;
    std::vector<ConflictDirectorySnapshot> snapshots;
};

// CJK names as a planner produces them; the key is the composed form, as on a volume that
// normalises names but keeps case.
Batch makeBatch(std::int64_t length, bool cycle) {
    Batch batch;
    std::vector<std::string> live;
    for (std::int64_t i = 0; i < length; ++i) {
        const std::int64_t next = cycle ? (i + 1) % length : i + 1;
        live.push_back("照片 " + std::to_string(i) + ".jpg");
        batch.requests.push_back({"item-" + std::to_string(i), kDir, live.back(), "照片 " + std::to_string(next) + ".jpg",
                                  ConflictItemKind::file, 255});
    }
    batch.snapshots.push_back({kDir, std::move(live)});
    return batch;
}

void resolveBatch(benchmark::State& state, bool cycle) {
    const Batch batch = makeBatch(state.range(0), cycle);
    const ConflictResolver resolver({{kDir, [](const std::string& name) { return UnicodeText::toNFC(name); }}}, 100);
    for (auto _ : state) {
        ConflictPlan plan = resolver.resolve(batch.requests, batch.snapshots, "8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10");
        benchmark::DoNotOptimize(plan);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// N entries "照片 i.jpg" all renamed to "相册.jpg".
void BM_ResolveOneName(benchmark::State& state) {
    const std::int64_t length = state.range(0);
    Batch batch;
    std::vector<std::string> live;
    for (std::int64_t i = 0; i < length; ++i) {
        live.push_back("照片 " + std::to_string(i) + ".jpg");
        batch.requests.push_back({"item-" + std::to_string(i), kDir, live.back(), "相册.jpg", ConflictItemKind::file, 255});
    }
    batch.snapshots.push_back({kDir, std::move(live)});
    const ConflictResolver resolver({{kDir, [](const std::string& name) { return UnicodeText::toNFC(name); }}}, length);
    for (auto _ : state) {
        ConflictPlan plan = resolver.resolve(batch.requests, batch.snapshots, "8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10");
        if (plan.decisions.back().conflictOrdinal != length - 1) state.SkipWithError("unexpected ordinal");
        benchmark::DoNotOptimize(plan);
    }
    state.SetItemsProcessed(state.iterations() * length);
}

void BM_ResolveChain(benchmark::State& state) { resolveBatch(state, false); }
void BM_ResolveCycle(benchmark::State& state) { resolveBatch(state, true); }

} // namespace

BENCHMARK(BM_ResolveChain)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveCycle)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveOneName)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
