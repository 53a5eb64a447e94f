// Cost of running a batch through the execution engine: per item a describer call, three durable
// journal records, an adapter call and the result bookkeeping, plus the thinned progress
// snapshots and the report at the end. The adapter does nothing and the store keeps records in
// memory, so this is the engine's own work. The per-item time must not grow with the batch:
// compare the 1k and 10k runs. The run is on a worker thread, so the CPU column is the whole
// process's.

#include "EngineBenchSupport.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionProgressReportingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

// Keeps every record it is handed, as a store that appends one line per record would.
class InMemoryIncrementalStore final : public OperationJournalIncrementalDurableStore {
public:
    void flush(const OperationJournalV1& journal) override {
        m_records.assign(journal.records.begin(), journal.records.end());
    }
    void append(const JournalRecordV1& record, const OperationJournalV1&) override { m_records.push_back(record); }

private:
    std::deque<JournalRecordV1> m_records; // no relocation as it grows, like an append-only log
};

void BM_EngineBatch(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<BatchPlanItemV1> items = LQBench::enginePlanItems(count);
    const DigestV1 payloadDigest = DigestV1::sha256("payload");
    const DigestV1 planDigest = DigestV1::sha256("plan");

    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<BatchExecutionEngineV1>(
            std::make_shared<LQBench::CommittingAdapter>(), std::make_shared<InMemoryIncrementalStore>(),
            std::make_shared<PlanJournalItemDescriptorV1>(),
            std::make_shared<DiscardingBatchExecutionProgressReporterV1>(), RenameDiagnosticsV1::disabled(),
            JournalRetentionPolicyV1(86'400'000, 604'800'000), 1'700'000'000'000);
        const UUID requestID = UUID::random();
        const OperationRequestV1 request(requestID, OperationEntrypointV1::gui, "rename-file", {},
                                         OperationModeV1::execute, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, payloadDigest);
        const BatchPlanV1 plan(requestID, payloadDigest, planDigest, items);
        state.ResumeTiming();

        engine->submit(request, plan);
        const auto report = engine->result(requestID);
        benchmark::DoNotOptimize(report->envelope.state());

        state.PauseTiming();
        engine.reset(); // tearing down the engine and its journal is not part of the per-item cost
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    // Seconds per item (shown with an SI prefix: "5u" is 5 microseconds).
    state.counters["time_per_item"] = benchmark::Counter(static_cast<double>(count),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_EngineBatch)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
