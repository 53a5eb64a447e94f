// Memory held over a long session: how much heap the execution engine and the composed operation
// runtime still hold after ten batches of N items, measured as the growth of the heap in use
// (glibc's mallinfo2, all arenas) and of the resident set after malloc_trim, from before the first
// batch to after the last. Every batch's request and plan are dropped by the caller, as the
// workspace does when it moves on; what remains is what the engine or the runtime keeps. Each
// benchmark runs once: the counters are the figures, the time is incidental. The runtime batches
// run in a folder on tmpfs (/dev/shm), where the durable syncs cost nothing.

#include "BenchSupport.h"

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "EngineBenchSupport.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionProgressReportingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace BatchRenameCore;
using namespace LQBatchRename;

constexpr int kBatches = 10;
constexpr double kMiB = 1024.0 * 1024.0;

// Heap bytes in use (small chunks of every arena plus mmap'd chunks).
double heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Resident bytes after giving free heap back to the system.
double residentAfterTrim() {
    ::malloc_trim(0);
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Heap and resident growth between construction and `report`.
class Growth {
public:
    Growth() : m_heap(heapInUse()), m_resident(residentAfterTrim()) {}
    void report(benchmark::State& state) const {
        state.counters["heap_held_MiB"] = (heapInUse() - m_heap) / kMiB;
        state.counters["rss_growth_MiB"] = (residentAfterTrim() - m_resident) / kMiB;
    }

private:
    double m_heap;
    double m_resident;
};

// MARK: - The engine alone

// Accepts every record and keeps none, so only the engine's own memory is measured.
class ForgettingStore final : public OperationJournalIncrementalDurableStore {
public:
    void flush(const OperationJournalV1&) override {}
    void append(const JournalRecordV1&, const OperationJournalV1&) override {}
};

void BM_EngineExecutedBatches(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        BatchExecutionEngineV1 engine(std::make_shared<LQBench::CommittingAdapter>(), std::make_shared<ForgettingStore>(),
                                      std::make_shared<PlanJournalItemDescriptorV1>(),
                                      std::make_shared<DiscardingBatchExecutionProgressReporterV1>(),
                                      RenameDiagnosticsV1::disabled(), JournalRetentionPolicyV1(86'400'000, 604'800'000),
                                      1'700'000'000'000);
        const Growth growth;
        for (int batch = 0; batch < kBatches; ++batch) {
            const UUID requestID = UUID::random();
            const DigestV1 payloadDigest = DigestV1::sha256("payload-" + std::to_string(batch));
            {
                const OperationRequestV1 request(requestID, OperationEntrypointV1::gui, "rename-file", {},
                                                 OperationModeV1::execute, std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, payloadDigest);
                const BatchPlanV1 plan(requestID, payloadDigest, DigestV1::sha256("plan"), LQBench::enginePlanItems(count));
                engine.submit(request, plan);
            }
            const auto report = engine.result(requestID);
            LQBench::failUnless(state, report && report->envelope.state() == ResultEnvelopeStateV1::succeeded,
                                "batch did not succeed");
        }
        growth.report(state);
    }
}

// MARK: - The composed runtime

class DiscardingMainExecutor final : public MainExecutor {
public:
    void post(Task) override {}
    void postAfter(std::chrono::milliseconds, Task) override {}
};

AppOperationCompositionV1 composeOver(const std::string& folder) {
    AppOperationCompositionOptionsV1 options;
    options.dataDirectory = folder + "/data";
    options.mainExecutor = std::make_shared<DiscardingMainExecutor>();
    return AppOperationCompositionV1::make(options);
}

// A file rename of every listed file that appends "-x" to its base name.
AppOperationPreviewCommandV1 renameCommand(const std::string& work, const std::vector<std::string>& names) {
    AppOperationPreviewCommandV1 command;
    command.family = AppOperationFamilyV1::fileRename;
    command.rulePipeline = RenameRulePipeline{};
    command.rulePipeline->baseName.edit = NameEdit::insert("-x", RulePosition::end());
    for (const auto& name : names) command.sources.push_back({name, work + "/" + name, false});
    return command;
}

// Ten previews of the same N files, as a user editing rules makes them; none is executed.
void BM_RuntimeRepeatedPreviews(benchmark::State& state) {
    for (auto _ : state) {
        const LQBench::ScratchFolder scratch("lq-bench-memory", "/dev/shm");
        const std::string work = scratch.path() + "/work";
        const auto names = LQBench::makeFiles(work, state.range(0), LQBench::FileContent::numbered);
        const auto composition = composeOver(scratch.path());
        const AppOperationPreviewCommandV1 command = renameCommand(work, names);
        const Growth growth;
        for (int batch = 0; batch < kBatches; ++batch) composition.runtime()->preview(command);
        growth.report(state);
    }
}

// Ten batches of N files, each previewed and executed (every batch renames the files again).
void BM_RuntimeExecutedBatches(benchmark::State& state) {
    for (auto _ : state) {
        const LQBench::ScratchFolder scratch("lq-bench-memory", "/dev/shm");
        const std::string work = scratch.path() + "/work";
        auto names = LQBench::makeFiles(work, state.range(0), LQBench::FileContent::numbered);
        const auto composition = composeOver(scratch.path());
        const Growth growth;
        for (int batch = 0; batch < kBatches; ++batch) {
            std::optional<ResultEnvelopeV1> result;
            {
                const auto projection = composition.runtime()->preview(renameCommand(work, names));
                result = composition.runtime()->execute(projection.request.requestID(), projection.plan.planDigest(), {});
                for (auto& name : names) name = projection.previewNamesByItemID.at(name);
            }
            LQBench::failUnless(state, result->state() == ResultEnvelopeStateV1::succeeded, "batch did not succeed");
        }
        growth.report(state);
    }
}

} // namespace

BENCHMARK(BM_EngineExecutedBatches)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuntimeRepeatedPreviews)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuntimeExecutedBatches)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
