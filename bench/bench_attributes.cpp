// An attribute batch of N real files through the composed runtime (real journal store, statx
// readings, utimensat writes, read-back verification), against the floor: bare system calls doing
// per item only what the design requires to be durable and effective (three journal lines appended
// and fdatasync'd, one utimensat per requested timestamp). Both run in a fresh folder under
// /var/tmp (a disk, not tmpfs); setup and cleanup are not timed. The preview (grants, readings,
// plan digest) is timed separately.

#include "RuntimeBenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace LQBatchRename;
using namespace LQBench;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

constexpr std::int64_t kModificationSeconds = 1'700'000'000;
constexpr std::int64_t kAccessSeconds = 1'650'000'000;

JSONValue mutation(const char* kind, std::int64_t seconds) {
    return JSONObject{{"kind", JSONValue(kind)}, {"seconds", JSONValue(seconds)}, {"nanoseconds", JSONValue(123'456'789)}};
}

// A fresh folder of `count` empty files, a runtime over it without diagnostics, and the command
// that previews the attribute batch on those files.
AppOperationPreviewCommandV1 prepare(RuntimeBatch& batch, std::int64_t count) {
    batch.freshFolder();
    const std::string work = batch.path() + "/work";
    const auto names = makeFiles(work, count, FileContent::empty);
    batch.compose(RuntimeBatch::Diagnostics::disabled);

    AppOperationPreviewCommandV1 c;
    c.family = AppOperationFamilyV1::attributes;
    for (const auto& name : names) c.sources.push_back({name, work + "/" + name, false});
    c.operationSpec = JSONObject{{"mutations", JSONValue(JSONArray{mutation("modification", kModificationSeconds),
                                                                   mutation("access", kAccessSeconds)})},
                                 {"precisionNanoseconds", JSONValue(2'000'000)},
                                 {"requestedScope", JSONValue("file")}};
    return c;
}

void BM_RuntimeAttributePreview(benchmark::State& state) {
    RuntimeBatch batch;
    for (auto _ : state) {
        state.PauseTiming();
        const auto c = prepare(batch, state.range(0));
        state.ResumeTiming();
        benchmark::DoNotOptimize(batch.runtime().preview(c));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RuntimeAttributeExecute(benchmark::State& state) {
    RuntimeBatch batch;
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto c = prepare(batch, state.range(0));
        const auto projection = batch.runtime().preview(c);
        state.ResumeTiming();

        const double cpuStart = processCpuSeconds();
        batch.execute(state, projection);
        cpuSeconds += processCpuSeconds() - cpuStart;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    reportCpuPerItem(state, cpuSeconds, state.range(0));
}

void BM_AttributeDurabilityFloor(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    std::unique_ptr<ScratchFolder> scratch;
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scratch.reset();
        scratch = std::make_unique<ScratchFolder>();
        const std::string work = scratch->path() + "/work";
        const auto names = makeFiles(work, count, FileContent::empty);
        std::filesystem::create_directories(scratch->path() + "/journals");
        state.ResumeTiming();

        const double cpuStart = processCpuSeconds();
        FloorJournal journal(scratch->path() + "/journals/batch.journal.records");
        const int workDir = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = journal.isOpen() && workDir >= 0;
        for (std::int64_t i = 0; ok && i < count; ++i) {
            const char* name = names[static_cast<std::size_t>(i)].c_str();
            const timespec modification[2] = {{0, UTIME_OMIT}, {kModificationSeconds, 123'456'789}};
            const timespec access[2] = {{kAccessSeconds, 123'456'789}, {0, UTIME_OMIT}};
            ok = journal.append() && journal.append() && // prepared, executing
                 ::utimensat(workDir, name, modification, AT_SYMLINK_NOFOLLOW) == 0 &&
                 ::utimensat(workDir, name, access, AT_SYMLINK_NOFOLLOW) == 0 && journal.append(); // committed
        }
        journal.close();
        if (workDir >= 0) ::close(workDir);
        cpuSeconds += processCpuSeconds() - cpuStart;

        failUnless(state, ok, "a floor system call failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
    reportCpuPerItem(state, cpuSeconds, count);
}

} // namespace

BENCHMARK(BM_RuntimeAttributePreview)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeAttributeExecute)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeDurabilityFloor)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
